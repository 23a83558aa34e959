// SPDX-License-Identifier: GPL-3.0-or-later
// Prints why the folder named by the argument cannot be scanned ("" when it
// can), so a test can ask as another user.
#include <QCoreApplication>
#include <QTextStream>

#include "scantarget.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    QTextStream(stdout) << "[" << DiskUsageGlobal::scanTargetProblem(arguments.at(1)) << "]\n";
    return 0;
}
