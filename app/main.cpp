// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "commandline.h"
#include "console.h"
#include "diskusageform.h"
#include "exportscan.h"
#include "mainwindow.h"

namespace {

// What needs no window runs under a core application, so that it needs no
// display either.
int runWithoutWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    Console::attachToParent();
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("kestrune %s\n", KESTRUNE_VERSION);
        return 0;
    case CommandLine::Action::Export:
        return exportScan(line.path, line.saveFile, line.quiet);
    case CommandLine::Action::Error:
        std::fprintf(stderr, "kestrune: %s\nTry 'kestrune --help'.\n", qPrintable(line.error));
        return 1;
    case CommandLine::Action::Window:
    case CommandLine::Action::Scan:
    case CommandLine::Action::Open:
        break;
    }
    // The arguments read differently once the application has them (on
    // Windows, as UTF-16 rather than in the code page).
    std::fprintf(stderr, "kestrune: these arguments need a window.\nTry 'kestrune --help'.\n");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Only a window needs a display: help, version, an export and a mistake
    // in the arguments are answered without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!CommandLine::parse(arguments).needsWindow())
        return runWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    MainWindow window;
    window.show();
    // Once the window is up, as if its button had been clicked.
    if (line.action == CommandLine::Action::Scan)
        QTimer::singleShot(0, window.homePage(), [&window, &line] { window.homePage()->startScanForPath(line.path); });
    else if (line.action == CommandLine::Action::Open)
        QTimer::singleShot(0, window.homePage(), [&window, &line] { window.homePage()->openSavedScan(line.path); });
    return app.exec();
}
