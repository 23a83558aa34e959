// SPDX-License-Identifier: GPL-3.0-or-later
#include "shellbackend.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace DiskUsageGlobal {

namespace {

// The freedesktop desktop: the file manager over D-Bus, xdg handlers for URLs,
// Qt's own dialogs for folders and questions.
class DesktopShellBackend final : public ShellBackend
{
public:
    void showItem(const QUrl &fileUrl) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openContainingFolder(fileUrl);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{fileUrl.toString(QUrl::FullyEncoded)} << QString();
        // Asynchronous, so a file manager that is slow to start never blocks the window.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [fileUrl](QDBusPendingCallWatcher *finished) {
                             if (finished->isError())
                                 openContainingFolder(fileUrl);
                             finished->deleteLater();
                         });
    }

    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }

    QString browseForFolder(const QString &startPath, const QString &title) override
    {
        return QFileDialog::getExistingDirectory(nullptr, title, startPath, QFileDialog::ShowDirsOnly);
    }

    bool askYesNo(const QString &text, const QString &caption) override
    {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        return box.exec() == QMessageBox::Yes;
    }

    void showWarning(const QString &text, const QString &caption) override
    {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
        // The text may hold a path, which is never markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

private:
    static void openContainingFolder(const QUrl &fileUrl)
    {
        // Taken from the URL itself, so a name that is not UTF-8 keeps its bytes.
        QDesktopServices::openUrl(fileUrl.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
    }
};

} // namespace

ShellBackend &desktopShellBackend()
{
    static DesktopShellBackend backend;
    return backend;
}

QByteArray encodeNativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString decodeNativePath(const QByteArray &nativePath)
{
    return QFile::decodeName(nativePath);
}

NativeEntryType nativeEntryType(const QByteArray &nativePath)
{
    struct stat info;
    if (::lstat(nativePath.constData(), &info) != 0)
        return NativeEntryType::Missing;
    // A link to a folder shows as the folder, as the text form's lookup shows it.
    struct stat target;
    const bool isFolder = S_ISDIR(info.st_mode)
        || (S_ISLNK(info.st_mode) && ::stat(nativePath.constData(), &target) == 0 && S_ISDIR(target.st_mode));
    return isFolder ? NativeEntryType::Folder : NativeEntryType::Other;
}

} // namespace DiskUsageGlobal
