// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do on its command line:
//   kestrune                      the window
//   kestrune PATH                 the window, scanning the folder PATH at once
//   kestrune FILE.json            the window, showing the saved scan FILE
//   kestrune --open FILE          the same for a file of any name
//   kestrune --export FILE PATH   no window: scan PATH and save it to FILE
//   kestrune --help | --version
struct CommandLine
{
    enum class Action { Window, Scan, Open, Export, Help, Version, Error };

    Action action = Action::Window;
    QString path;       // Scan and Export: the folder; Open: the file
    QString saveFile;   // Export: where the scan goes
    bool quiet = false; // Export: no progress line
    QString error;      // Error: what is wrong, for the user

    // Reads arguments (the program's name first, as QCoreApplication gives
    // them). A lone path is a saved scan when it names a file or ends in
    // ".json", else a folder to scan; relative paths are taken from the
    // current folder.
    static CommandLine parse(const QStringList &arguments);
    // Whether the action opens the program's window (and so needs a display).
    bool needsWindow() const
    {
        return action == Action::Window || action == Action::Scan || action == Action::Open;
    }
    // The usage text --help prints.
    static QString usage();
};
