// SPDX-License-Identifier: GPL-3.0-or-later
#include "webaddresses.h"

#include <QUrl>
#include <QUrlQuery>

namespace DiskUsageGlobal {

QString shopAddress(const QString &host, const QString &cid, const QString &productId)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/cart"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("CID"), cid);
    query.addQueryItem(QStringLiteral("CLR"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("PRODUCTID"), productId);
    url.setQuery(query);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

QString productPageAddress(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/LantrelPlus.php"));
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

QString webAddressHost(const QString &address)
{
    return QUrl(address).host();
}

QString configuredWebSiteAddress()
{
    return QStringLiteral(KESTRUNE_WEBSITE_URL);
}

QString configuredShopAddress()
{
    return shopAddress(QStringLiteral(KESTRUNE_SHOP_HOST), QStringLiteral(KESTRUNE_SHOP_CID),
                       QStringLiteral(KESTRUNE_SHOP_PRODUCTID));
}

QString configuredProductPageAddress()
{
    return productPageAddress(QStringLiteral(KESTRUNE_PRODUCT_HOST));
}

} // namespace DiskUsageGlobal
