// SPDX-License-Identifier: GPL-3.0-or-later
#include "shellservices.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "shellbackend.h"
#include "shelllogging.h"

namespace DiskUsageGlobal {

namespace {

ShellBackend *installedBackend = nullptr;

// The native form of a path the program shows.
QByteArray nativeForm(const QString &path)
{
    return encodeNativePath(QDir::fromNativeSeparators(path));
}

// The item itself, not a folder's contents: "/x/" is "/x". The root stays the root.
QByteArray withoutTrailingSeparator(QByteArray path)
{
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

void ShellBackend::showWarning(const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    // The text may hold a path, which is never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ShellBackend::saveFileName(const QString &suggested, const QString &title, const QString &filter)
{
    return QFileDialog::getSaveFileName(nullptr, title, suggested, filter);
}

QString ShellBackend::openFileName(const QString &startFolder, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(nullptr, title, startFolder, filter);
}

ShellBackend &shellBackend()
{
    return installedBackend ? *installedBackend : desktopShellBackend();
}

void setShellBackend(ShellBackend *backend)
{
    installedBackend = backend;
}

QUrl nativeFileUrl(const QByteArray &nativePath)
{
    const QString path = decodeNativePath(nativePath);
    if (encodeNativePath(path) == nativePath)
        return QUrl::fromLocalFile(path);
    // Percent-encoding keeps every byte: a sequence that is not UTF-8 stays
    // encoded in the URL instead of becoming a replacement character.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(nativePath.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

void showInExplorer(const QString &path, QObject *parent)
{
    showInExplorer(nativeForm(path), parent);
}

void showInExplorer(const QByteArray &nativePath, QObject *parent)
{
    Q_UNUSED(parent)
    const QByteArray item = withoutTrailingSeparator(nativePath);
    if (item.isEmpty())
        return;
    shellBackend().showItem(nativeFileUrl(item));
}

void exploreFolder(QWidget *window, const QString &path)
{
    exploreFolder(window, nativeForm(path));
}

void exploreFolder(QWidget *window, const QByteArray &nativePath)
{
    Q_UNUSED(window)
    qCDebug(lcShell) << "path: " << decodeNativePath(nativePath);
    const QByteArray folder = withoutTrailingSeparator(nativePath);
    if (folder.isEmpty())
        return;
    shellBackend().openUrl(nativeFileUrl(folder));
}

void openFile(const QString &path)
{
    openFile(nativeForm(path));
}

void openFile(const QByteArray &nativePath)
{
    if (nativePath.isEmpty())
        return;
    shellBackend().openUrl(nativeFileUrl(nativePath));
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

QString saveFileName(const QString &suggested, const QString &title, const QString &filter)
{
    return shellBackend().saveFileName(suggested, title, filter);
}

QString openFileName(const QString &startFolder, const QString &title, const QString &filter)
{
    return shellBackend().openFileName(startFolder, title, filter);
}

} // namespace DiskUsageGlobal
