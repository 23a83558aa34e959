// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

    MainWindow window;
    window.show();
    return app.exec();
}
