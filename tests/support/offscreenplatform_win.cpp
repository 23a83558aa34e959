// SPDX-License-Identifier: GPL-3.0-or-later
// Every Windows test runs on the offscreen platform, as the Linux tests do.
// Under Wine the variable set on the Linux side does not reach the program,
// and a command-line -platform would be refused by tests without a GUI, so
// the test sets it for itself before its application object exists.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool offscreenPlatform = qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));

} // namespace
