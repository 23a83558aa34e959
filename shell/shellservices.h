// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include "shellfolders.h"

class QObject;
class QWidget;

// Everything the program asks of the user's desktop: special folders, the file
// manager, opening documents and web addresses, the folder picker, file icons and
// Yes/No questions. Every call goes through one replaceable backend so that tests
// can record what would be opened or asked, and answer questions, without a desktop.
namespace DiskUsageGlobal {

// The desktop operations that have side effects or need a user. The default
// backend talks to the real desktop; tests install a recording one.
class ShellBackend
{
public:
    virtual ~ShellBackend() = default;

    // Asks the file manager to show the item at fileUrl selected in its folder.
    virtual void showItem(const QUrl &fileUrl) = 0;
    // Opens a URL (a local folder, a file or a web address) with the desktop's handler.
    virtual void openUrl(const QUrl &url) = 0;
    // Lets the user pick a folder; returns "" on Cancel.
    virtual QString browseForFolder(const QString &startPath, const QString &title) = 0;
    // Asks a Yes/No question; true only for Yes.
    virtual bool askYesNo(const QString &text, const QString &caption) = 0;
    // Tells the user that something failed; returns when the message is closed.
    // By default a Qt message box with a warning icon and an OK button.
    virtual void showWarning(const QString &text, const QString &caption);
    // Lets the user name a file to write, starting at suggested; "" on Cancel.
    // filter: QFileDialog's name filters. By default the Qt file dialog.
    virtual QString saveFileName(const QString &suggested, const QString &title, const QString &filter);
    // Lets the user pick a file to read, starting in startFolder; "" on Cancel.
    virtual QString openFileName(const QString &startFolder, const QString &title, const QString &filter);
};

// The backend in use. Never null: the desktop backend unless a test installed another.
ShellBackend &shellBackend();
// Installs backend (not owned) for all later calls; nullptr restores the desktop backend.
void setShellBackend(ShellBackend *backend);

// Paths come in two forms. The text form is a path as the program shows it.
// The native form is the file system's own bytes (encodeNativePath of the
// text form, where that leads back to the entry): a name that is not valid in
// the file-name encoding is shown decoded, with replacement characters, and
// only its bytes still reach it. Local paths reach the desktop as file URLs
// built from the bytes, so nothing is lost on the way and a name beginning with
// "-" or holding spaces or quotes is never taken for an option or a command.

// Shows path selected in the file manager. A trailing separator is dropped first.
// parent is accepted for the callers' sake; nothing is owned by it.
void showInExplorer(const QString &path, QObject *parent);
void showInExplorer(const QByteArray &nativePath, QObject *parent);
// Opens the folder at path in the file manager. A trailing separator is dropped first.
void exploreFolder(QWidget *window, const QString &path);
void exploreFolder(QWidget *window, const QByteArray &nativePath);
// Opens a local file with its associated program.
void openFile(const QString &path);
void openFile(const QByteArray &nativePath);
// The file URL of a path in the native form.
QUrl nativeFileUrl(const QByteArray &nativePath);
// Opens a web address in the default browser.
void openWebAddress(const QString &address);
// The folder picker; returns "" when cancelled.
QString browseForFolder(const QString &startPath, const QString &title);
// A Yes/No question with a warning icon and no owner window; true only for Yes.
bool askYesNo(const QString &text, const QString &caption);
// A warning with an OK button and no owner window, for a failure the user must know of.
void showWarning(const QString &text, const QString &caption);
// The file dialogs for writing and for reading a file; "" when cancelled.
QString saveFileName(const QString &suggested, const QString &title, const QString &filter);
QString openFileName(const QString &startFolder, const QString &title, const QString &filter);

// The desktop's icon for the file, folder or drive at path, 16 or 48 pixels;
// a null pixmap means "no icon". GUI thread only.
QPixmap smallShellIcon(const QString &path);
QPixmap smallShellIcon(const QByteArray &nativePath);
QPixmap extraLargeShellIcon(const QString &path);

} // namespace DiskUsageGlobal
