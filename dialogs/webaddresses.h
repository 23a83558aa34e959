// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The web addresses the program opens. Their hosts and the shop's identifiers are
// build settings (CMake cache variables), not run-time options.
namespace DiskUsageGlobal {

// https://<host>/cart?CID=<cid>&CLR=0&PRODUCTID=<productId>, the query keys in this order.
QString shopAddress(const QString &host, const QString &cid, const QString &productId);
// https://<host>/LantrelPlus.php
QString productPageAddress(const QString &host);
// The host part of a web address ("www.example.org" for "https://www.example.org/x").
QString webAddressHost(const QString &address);

// The addresses of this build.
QString configuredWebSiteAddress();
QString configuredShopAddress();
QString configuredProductPageAddress();

} // namespace DiskUsageGlobal
