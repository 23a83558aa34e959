// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the Windows shell backend hands to Explorer and ShellExecute, apart
// from the calls, so the arguments can be checked without a desktop.
namespace DiskUsageGlobal {
namespace WinShell {

// Explorer's arguments to show the item at fileUrl selected in its folder:
// "/select," and the native path, each one argument, so a name with a comma,
// a quote or a leading "-" is only ever that name.
QStringList explorerSelectArguments(const QUrl &fileUrl);

// One ShellExecute call: an empty verb is the default one.
struct ShellRequest
{
    QString verb;
    QString file;
    QString directory;
    int show = 0;
};

// How url is opened: a web address with the default verb and SW_SHOW; a local
// folder explored; a local file opened, with its own path as the directory.
// Paths in native separators; the show command is the SW_ constant.
ShellRequest shellRequest(const QUrl &url, bool isFolder);

// A path in the native form (the scan's UTF-8 of the system's UTF-16 names) as
// the system's own UTF-16 with "\" separators, exactly as the names were
// listed: a name with an unpaired surrogate, which no text form can hold,
// still reaches its entry.
std::wstring widePath(const QByteArray &nativePath);

} // namespace WinShell
} // namespace DiskUsageGlobal
