// SPDX-License-Identifier: GPL-3.0-or-later
#include "webaddresses.h"

#include <QUrl>
#include <QUrlQuery>

namespace DiskUsageGlobal {

namespace {

// A host setting that is not a host name gives no address at all rather than
// one that points somewhere else.
QString checked(const QUrl &url)
{
    // The host is tested as well because a URL with a scheme and path but no host can still count
    // as valid.
    return url.isValid() && !url.host().isEmpty() ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace

QString shopAddress(const QString &host, const QString &cid, const QString &productId)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // StrictMode refuses a host with characters not allowed there, such as "example.org/x",
    // instead of repairing it; the host then stays empty and checked() returns an empty string.
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/cart"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("CID"), cid);
    query.addQueryItem(QStringLiteral("CLR"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("PRODUCTID"), productId);
    url.setQuery(query);
    return checked(url);
}

QString productPageAddress(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/LantrelPlus.php"));
    return checked(url);
}

QString webAddressHost(const QString &address)
{
    return QUrl(address).host();
}

QString configuredWebSiteAddress()
{
    // QStringLiteral takes only a literal, so the build must define this setting with its quotes.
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
