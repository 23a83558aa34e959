// SPDX-License-Identifier: GPL-3.0-or-later
// Prints what the settings store costs the GUI thread: a recent list written value
// by value and in one go, a long category text parsed and loaded, and each kind of
// operation against a store that another process keeps locked, and a start's
// reads of a store laid out by someone else. Uses a private
// configuration folder; never touches the user's store. Not part of the program.
//
//   kestrune-settings-bench [--values N]

#include <cstdio>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "filetypecatalogue.h"
#include "settingsstore.h"
#include "settingsstore_linux.h"
#include "storelock_linux.h"

using namespace DiskUsageGlobal;

namespace {

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0)
        return runLockHolder(argv[2]);
    QCoreApplication app(argc, argv);
    int values = 100;
    if (argc == 3 && qstrcmp(argv[1], "--values") == 0)
        values = QByteArray(argv[2]).toInt();
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    QList<std::pair<QString, QString>> recent;
    for (int n = 1; n <= values; ++n)
        recent.append({QStringLiteral("RecentFile") + QString::number(n), QStringLiteral("/home/user/folder %1").arg(n)});

    QElapsedTimer timer;
    timer.start();
    for (const auto &[name, data] : recent)
        writeRegString(RegRoot::CurrentUser, kSettingsKey, name, data);
    const double oneByOne = msSince(timer);
    timer.restart();
    const bool whole = writeRegStrings(RegRoot::CurrentUser, kSettingsKey, recent);
    const double inOneGo = msSince(timer);
    std::printf("recent_values=%d one_by_one_ms=%.1f one_transaction_ms=%.1f stored=%d\n", values, oneByOne, inOneGo,
                int(whole));

    const QString text = QStringLiteral("Many (") + QStringLiteral(".ext, ").repeated(170 * 1000) + QStringLiteral(".last)");
    timer.restart();
    const TParsedFileType parsed = parseFileTypeText(text);
    const double parseMs = msSince(timer);
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 1);
    writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), QStringLiteral("1;") + text);
    timer.restart();
    loadFileTypeCatalogue();
    const double loadMs = msSince(timer);
    std::printf("category_text_chars=%lld extensions=%lld parse_ms=%.1f load_ms=%.1f categories=%lld\n",
                static_cast<long long>(text.size()), static_cast<long long>(parsed.extensions.size()), parseMs, loadMs,
                static_cast<long long>(fileTypeCatalogue.size()));

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), settingsStorePath()});
    if (!holder.waitForReadyRead(30000))
        return 1;
    quint32 number = 0;
    QString string;
    timer.restart();
    const bool read = readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), number);
    const double readMs = msSince(timer);
    timer.restart();
    const bool wrote = writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), 5);
    const double writeMs = msSince(timer);
    timer.restart();
    const bool list = writeRegStrings(RegRoot::CurrentUser, kSettingsKey, recent);
    const double listMs = msSince(timer);
    holder.closeWriteChannel();
    holder.waitForFinished(30000);
    std::printf("locked_read_ms=%.1f ok=%d locked_write_ms=%.1f ok=%d locked_list_ms=%.1f ok=%d\n", readMs, int(read),
                writeMs, int(wrote), listMs, int(list));

    // A store whose values table is a view over a query without end: what a start's
    // reads of it (geometry, recent folders, catalogue) cost before they give up.
    sqlite3 *db = nullptr;
    const QByteArray storeFile = QFile::encodeName(settingsStorePath());
    if (sqlite3_open(storeFile.constData(), &db) != SQLITE_OK
        || sqlite3_exec(db,
                        "ALTER TABLE reg_values RENAME TO real_values;"
                        "CREATE VIEW reg_values AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                        " SELECT key_id, name, name_folded, type, data FROM real_values, n;",
                        nullptr, nullptr, nullptr)
               != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    sqlite3_close(db);
    timer.restart();
    const bool hostileRead = readRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("posX"), number);
    readRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("RecentFile1"), string);
    loadFileTypeCatalogue();
    std::printf("hostile_start_ms=%.1f read_ok=%d categories=%lld\n", msSince(timer), int(hostileRead),
                static_cast<long long>(fileTypeCatalogue.size()));
    return 0;
}
