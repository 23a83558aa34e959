// SPDX-License-Identifier: GPL-3.0-or-later
#include "shellservices.h"

#include <QDebug>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

#include "shellbackend.h"
#include "shelllogging.h"

namespace DiskUsageGlobal {

namespace {

ShellBackend *installedBackend = nullptr;

// The callers hand over folders with or without a trailing separator; the file
// manager wants the item itself. The root stays the root.
QString withoutTrailingSeparator(const QString &path)
{
    QString result = QDir::fromNativeSeparators(path);
    if (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QPixmap shellIcon(const QString &path, int size)
{
    const QFileInfo info(path);
    // A path that does not exist has no icon of its own; the caller keeps what it shows.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return {};
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(info);
    if (icon.isNull())
        return {};
    return icon.pixmap(size, size);
}

// Local paths reach the desktop only as file URLs, so a name beginning with "-"
// or holding spaces or quotes can never be taken for an option or a command.
QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

ShellBackend &shellBackend()
{
    return installedBackend ? *installedBackend : desktopShellBackend();
}

void setShellBackend(ShellBackend *backend)
{
    installedBackend = backend;
}

void showInExplorer(const QString &path, QObject *parent)
{
    Q_UNUSED(parent)
    const QString item = withoutTrailingSeparator(path);
    if (item.isEmpty())
        return;
    shellBackend().showItem(localUrl(item));
}

void exploreFolder(QWidget *window, const QString &path)
{
    Q_UNUSED(window)
    qCDebug(lcShell) << "path: " << path;
    const QString folder = withoutTrailingSeparator(path);
    if (folder.isEmpty())
        return;
    shellBackend().openUrl(localUrl(folder));
}

void openFile(const QString &path)
{
    if (path.isEmpty())
        return;
    shellBackend().openUrl(localUrl(QDir::fromNativeSeparators(path)));
}

void openWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses; anything else from a build setting is not ours to run.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return;
    shellBackend().openUrl(url);
}

QString browseForFolder(const QString &startPath, const QString &title)
{
    return shellBackend().browseForFolder(startPath, title);
}

bool askYesNo(const QString &text, const QString &caption)
{
    return shellBackend().askYesNo(text, caption);
}

void showWarning(const QString &text, const QString &caption)
{
    shellBackend().showWarning(text, caption);
}

QPixmap smallShellIcon(const QString &path)
{
    return shellIcon(path, 16);
}

QPixmap extraLargeShellIcon(const QString &path)
{
    return shellIcon(path, 48);
}

} // namespace DiskUsageGlobal
