// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Turns the argument list into one CommandLine: a loop sorts options from paths, empty paths are
// refused, and then the flags and the number of paths pick the action. A broken rule returns at
// once with the Error action and its message. Paths are made absolute only in the branches that
// accept them, so the checks before that see what the user typed. The usage text is kept apart
// from the parser.
QString absolute(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

CommandLine failure(const QString &error)
{
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = error;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("CommandLine", text); };
    CommandLine line;
    QStringList paths;
    bool open = false;
    bool exportScan = false;
    bool optionsEnded = false;
    // Starts at 1 to step over the program's name; with nothing after it the loop never runs and
    // the Window action stays.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" counts as a path, and after "--" everything does, so a folder named "-x" is
        // reached with "-- -x".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            paths << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Returns before the rest is read: "--help --bogus" shows the help, while "--bogus
            // --help" is an error.
            line.action = Action::Help;
            return line;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.action = Action::Version;
            return line;
        } else if (argument == QLatin1String("--open")) {
            open = true;
        } else if (argument == QLatin1String("--export")) {
            exportScan = true;
        } else if (argument == QLatin1String("--quiet") || argument == QLatin1String("-q")) {
            line.quiet = true;
        } else {
            return failure(tr("Unknown option %1.").arg(argument));
        }
    }
    // Must come before absolute(), which would turn an empty path into the current folder.
    for (const QString &path : std::as_const(paths)) {
        if (path.isEmpty())
            return failure(tr("An empty path was given."));
    }
    if (exportScan) {
        if (open)
            return failure(tr("--export and --open cannot be used together."));
        if (paths.size() != 2)
            return failure(tr("--export needs the file to write and the folder to scan: --export FILE PATH."));
        line.action = Action::Export;
        line.saveFile = absolute(paths.at(0));
        line.path = absolute(paths.at(1));
        return line;
    }
    // Only reached without --export, since that branch has returned by now.
    if (line.quiet)
        return failure(tr("--quiet goes with --export only."));
    if (paths.size() > 1)
        return failure(tr("Only one folder or saved scan can be given."));
    if (open) {
        if (paths.isEmpty())
            return failure(tr("--open needs the saved scan to open: --open FILE."));
        line.action = Action::Open;
        line.path = absolute(paths.first());
        return line;
    }
    if (paths.isEmpty())
        return line;
    line.path = absolute(paths.first());
    const QFileInfo info(line.path);
    // What exists decides before the name does: a folder called "x.json" is scanned and a file
    // called "x" is opened. Only for a missing path does the ending count, so a missing "old.JSON"
    // becomes Open and a missing "old" becomes Scan.
    const bool savedScan = (info.exists() && !info.isDir())
        || (!info.exists() && paths.first().endsWith(QLatin1String(".json"), Qt::CaseInsensitive));
    line.action = savedScan ? Action::Open : Action::Scan;
    return line;
}

QString CommandLine::usage()
{
    return QCoreApplication::translate("CommandLine",
        "Usage: kestrune [PATH | FILE.json]\n"
        "       kestrune --open FILE\n"
        "       kestrune --export FILE PATH [--quiet]\n"
        "\n"
        "A disk usage analyser. With a folder, it scans the folder at once; with a\n"
        "saved scan, it shows it.\n"
        "\n"
        "  --open FILE          show the saved scan FILE (ncdu's JSON export format)\n"
        "  --export FILE PATH   scan the folder PATH without a window and save the\n"
        "                       result to FILE, which ncdu, gdu and Kestrune open\n"
        "  -q, --quiet          with --export: no progress line\n"
        "  -h, --help           show this text\n"
        "  -v, --version        show the version\n"
        "\n"
        "Exit codes: 0 done, 1 bad arguments, 2 the scan or the save failed.\n");
}
