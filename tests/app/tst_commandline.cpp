// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: what each form of it asks for, and the scan it saves
// without a window, run as a user would run it.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "commandline.h"
#include "resulttree.h"
#include "savedscan.h"
#include "settingsstore.h"

using namespace DiskUsageGlobal;

// Tests the command line at two levels: the parser is called inside this process, and the built
// program is started as a child process and judged by its exit code, its output streams and the
// files it leaves. Tables of rows drive the parser, the short answers and the failing exports. The
// successful export stands alone, because it builds a folder tree, has the child scan and save it,
// then opens the saved file and walks down the result. Declaring the action a metatype lets it be
// a column of the parser's table.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The program run with arguments, as from a terminal with no display; the
// exit code, or -1 when it did not end.
int runProgram(const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child keeps the rest of the environment, so it resolves its home and configuration
    // folders as this process does.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform forced here, such as offscreen, would let a program that makes a window start
    // without a display, and so hide the failure these tests look for.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    QString program = QStringLiteral(KESTRUNE_PROGRAM);
#ifdef Q_OS_WIN
    // The build names it by its Linux path; under Wine that folder is on Z:.
    if (program.startsWith(QLatin1Char('/')))
        program = QDir::toNativeSeparators(QStringLiteral("Z:") + program);
#endif
    process.start(program, arguments);
    // A program that cannot be started, is still running after two minutes or has crashed ends
    // here with -1, which no test expects. The caller's buffers are then left untouched.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    // QProcess collects both streams while it waits, so a talkative child does not block on a full
    // pipe and the text can be fetched after it has ended.
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitCode();
}

bool makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    // The length is set without writing any content. The parent folder must exist already, since
    // opening a file does not create it.
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// The child of folder named name, or -1.
qint64 childNamed(const ResultTree &tree, ResultTree::Index folder, const QByteArray &name)
{
    // Children of an entry have consecutive indexes, so the first index and the count are enough
    // to visit them. The result is signed to leave room for -1; callers check for that before
    // casting back to Index.
    const ResultTree::Entry &entry = tree.entry(folder);
    for (ResultTree::Index i = 0; i < entry.childCount(); ++i) {
        const std::string_view child = tree.name(entry.firstChild() + i);
        // The view is built with its length, so the comparison does not depend on a terminating
        // zero in the tree's name storage.
        if (QByteArrayView(child.data(), qsizetype(child.size())) == name)
            return entry.firstChild() + i;
    }
    return -1;
}

#ifndef Q_OS_WIN
// Digests are only compared with each other. A store that cannot be opened gives a fixed text
// instead, so one that appears or vanishes between two calls counts as a change too.
QByteArray storeDigest()
{
    QFile store(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/Kestrune/registry.sqlite"));
    if (!store.open(QIODevice::ReadOnly))
        return "no store";
    return QCryptographicHash::hash(store.readAll(), QCryptographicHash::Sha256);
}
#endif

} // namespace

// Qt Test calls a slot ending in _data before the slot it is named after, which then runs once for
// each row.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void exportWithoutDisplay();
    void exportFailures_data();
    void exportFailures();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("path");
    // Error rows leave both paths blank, and parse() does not compare them there.
    QTest::addColumn<QString>("saveFile");

    // Relative arguments are expected to resolve against the current folder, so the expected paths
    // are built from it at run time.
    const QString here = QDir::currentPath();
    const auto inHere = [&here](const char *name) { return QDir::toNativeSeparators(here + QLatin1Char('/') + QLatin1String(name)); };
    QTest::newRow("nothing") << QStringList{} << CommandLine::Action::Window << QString() << QString();
    QTest::newRow("folder") << QStringList{here} << CommandLine::Action::Scan << QDir::toNativeSeparators(here) << QString();
    // The expected path is the current folder itself, so the ".." has to be resolved and not
    // merely appended.
    QTest::newRow("relative-folder") << QStringList{QStringLiteral("sub/..")} << CommandLine::Action::Scan
                                     << QDir::toNativeSeparators(here) << QString();
    // The suffix, in either case, selects opening a saved scan. Compare the next row, where a name
    // without it is taken as a folder to scan; neither has to exist for the parser to decide.
    QTest::newRow("json-that-is-not-there") << QStringList{QStringLiteral("scan.JSON")} << CommandLine::Action::Open
                                            << inHere("scan.JSON") << QString();
    QTest::newRow("missing-folder") << QStringList{QStringLiteral("nowhere")} << CommandLine::Action::Scan
                                    << inHere("nowhere") << QString();
    QTest::newRow("open") << QStringList{QStringLiteral("--open"), QStringLiteral("any.name")}
                          << CommandLine::Action::Open << inHere("any.name") << QString();
    // The file to save comes first and the folder to scan second. The next row shows that options
    // may also follow these two, without changing their order.
    QTest::newRow("export") << QStringList{QStringLiteral("--export"), QStringLiteral("out.json"), here}
                            << CommandLine::Action::Export << QDir::toNativeSeparators(here) << inHere("out.json");
    QTest::newRow("export-options-after") << QStringList{QStringLiteral("out.json"), here, QStringLiteral("--export"), QStringLiteral("-q")}
                                          << CommandLine::Action::Export << QDir::toNativeSeparators(here) << inHere("out.json");
    // After a bare "--" even a word that looks like an option is a path.
    QTest::newRow("dash-name-after-double-dash") << QStringList{QStringLiteral("--"), QStringLiteral("--open")}
                                                 << CommandLine::Action::Scan << inHere("--open") << QString();
    // Help does not rescue a bad line: the unknown option in front of it still gives an error.
    QTest::newRow("unknown-option-before-help") << QStringList{QStringLiteral("--bogus"), QStringLiteral("--help")}
                               << CommandLine::Action::Error << QString() << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("-h")} << CommandLine::Action::Help << QString() << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << CommandLine::Action::Version << QString() << QString();
    QTest::newRow("unknown-option") << QStringList{QStringLiteral("--bogus")} << CommandLine::Action::Error << QString() << QString();
    QTest::newRow("two-folders") << QStringList{here, here} << CommandLine::Action::Error << QString() << QString();
    QTest::newRow("export-one-path") << QStringList{QStringLiteral("--export"), here} << CommandLine::Action::Error
                                     << QString() << QString();
    // Two paths are present, enough for --export alone, so it is the combination with --open that
    // has to be refused.
    QTest::newRow("export-and-open") << QStringList{QStringLiteral("--export"), QStringLiteral("--open"), QStringLiteral("a"), here}
                                     << CommandLine::Action::Error << QString() << QString();
    QTest::newRow("open-nothing") << QStringList{QStringLiteral("--open")} << CommandLine::Action::Error << QString() << QString();
    // The same -q is accepted in the "export-options-after" row, where --export goes with it.
    QTest::newRow("quiet-without-export") << QStringList{QStringLiteral("-q"), here} << CommandLine::Action::Error
                                          << QString() << QString();
    // One empty argument is not the same as no arguments: it must give an error, not a window.
    QTest::newRow("empty-path") << QStringList{QString()} << CommandLine::Action::Error << QString() << QString();
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, path);
    QFETCH(QString, saveFile);

    // The parser expects the program's name as the first item, as in the argument list Qt
    // supplies, so it is put in front of each row.
    const CommandLine line = CommandLine::parse(QStringList{QStringLiteral("kestrune")} + arguments);
    QCOMPARE(line.action, action);
    // Checks both directions: an error carries a text, and any other action carries none.
    QCOMPARE(line.error.isEmpty(), action != CommandLine::Action::Error);
    if (action != CommandLine::Action::Error) {
        QCOMPARE(line.path, path);
        QCOMPARE(line.saveFile, saveFile);
    }
}

// Nothing but a window needs a display: a program that made one would fail here.
void TestCommandLine::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdoutStart");
    QTest::addColumn<QByteArray>("stderrStart");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage: kestrune") << QByteArray();
    // Only the major version is fixed here, so a minor release does not break the row.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("kestrune 3.") << QByteArray();
    QTest::newRow("bad-option") << QStringList{QStringLiteral("--bogus")} << 1 << QByteArray()
                                << QByteArray("kestrune: Unknown option --bogus.");
    QTest::newRow("export-without-folder") << QStringList{QStringLiteral("--export"), QStringLiteral("x.json")} << 1
                                           << QByteArray() << QByteArray("kestrune: --export needs");
}

void TestCommandLine::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutStart);
    QFETCH(QByteArray, stderrStart);
    QByteArray out;
    QByteArray err;
    QCOMPARE(runProgram(arguments, &out, &err), exitCode);
    QVERIFY2(out.startsWith(stdoutStart), out.constData());
    QVERIFY2(err.startsWith(stderrStart), err.constData());
    // Every text starts with an empty one, so the check above proves nothing for rows that expect
    // no output; they need this one.
    if (stdoutStart.isEmpty())
        QVERIFY(out.isEmpty());
}

// The server's half of scan-here, look-there: the user's exclusions apply,
// the settings stay as they were, and nothing is printed off a terminal.
void TestCommandLine::exportWithoutDisplay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/keep/deeper")));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/skip")));
    QVERIFY(makeFile(tree + QStringLiteral("/keep/a.txt"), 1000));
    QVERIFY(makeFile(tree + QStringLiteral("/keep/deeper/b.mp3"), 20000));
    QVERIFY(makeFile(tree + QStringLiteral("/skip/big.iso"), 300000));
#ifndef Q_OS_WIN
    // A Windows test's registry hive is its own, and a program it starts reads
    // the user's: there the program's exclusions cannot be set up from here.
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("ExludeFolder0"),
                           QStringLiteral("1;") + QDir::toNativeSeparators(tree + QStringLiteral("/skip"))));
    // Taken after the exclusion is written, so that a later difference can only come from what
    // happened during the export.
    const QByteArray storeBefore = storeDigest();
#endif

    const QString saved = dir.filePath(QStringLiteral("out/scan.json"));
    // The export does not create the folder it saves into; the "target-folder-missing" row expects
    // a failure there. It lies beside the scanned tree, so the scan does not meet its own output.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    QByteArray out;
    QByteArray err;
    QCOMPARE(runProgram({QStringLiteral("--export"), saved, tree}, &out, &err), 0);
    QVERIFY2(out.isEmpty() && err.isEmpty(), (out + err).constData());
#ifndef Q_OS_WIN
    QCOMPARE(storeDigest(), storeBefore);
#endif

    SavedScanInfo info;
    SavedScanError error;
    const std::unique_ptr<ResultTree> opened = openScanFile(saved, &info, &error);
    // Stops the test with the reader's own message before the null pointer could be used below.
    QVERIFY2(opened, qPrintable(error.text()));
    QCOMPARE(info.progname, QStringLiteral("kestrune"));
    QVERIFY(info.timestamp > 0);
    const std::string_view root = opened->name(ResultTree::kRoot);
    // The root is named by its full native path, while the entries below it are looked up by bare
    // names.
    QCOMPARE(decodeFileName(root), QDir::toNativeSeparators(tree));
    const qint64 skip = childNamed(*opened, ResultTree::kRoot, "skip");
    // An excluded folder still has an entry of its own. Where the exclusion could be set up, it
    // must also be marked and have no children, so big.iso is absent from the result.
    QVERIFY(skip >= 0);
#ifndef Q_OS_WIN
    QVERIFY(opened->entry(ResultTree::Index(skip)).excluded());
    QCOMPARE(opened->entry(ResultTree::Index(skip)).childCount(), 0u);
#endif
    const qint64 keep = childNamed(*opened, ResultTree::kRoot, "keep");
    // Each lookup is checked before its result is cast, because -1 turned into an Index would no
    // longer mean "not found".
    QVERIFY(keep >= 0);
    const qint64 deeper = childNamed(*opened, ResultTree::Index(keep), "deeper");
    QVERIFY(deeper >= 0);
    const qint64 song = childNamed(*opened, ResultTree::Index(deeper), "b.mp3");
    QVERIFY(song >= 0);
    // The length given by makeFile() has to survive the scan, the save and the reading back, two
    // folders below the root.
    QCOMPARE(opened->entry(ResultTree::Index(song)).size(), 20000ull);
}

void TestCommandLine::exportFailures_data()
{
    QTest::addColumn<QString>("target");   // relative to a scratch folder
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("folder-missing") << QStringLiteral("out.json") << QStringLiteral("missing")
                                    << QByteArray("cannot be scanned");
    QTest::newRow("target-folder-missing") << QStringLiteral("no/such/folder/out.json") << QStringLiteral(".")
                                           << QByteArray("out.json");
    // Both names resolve to the scratch folder, which cannot be written as a file. Only the
    // program's prefix is expected, leaving the rest of the wording open.
    QTest::newRow("target-is-a-folder") << QStringLiteral(".") << QStringLiteral(".") << QByteArray("kestrune: ");
}

void TestCommandLine::exportFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, folder);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray err;
    // Code 2 means the line was understood but the export failed; a line that is refused gives 1,
    // as in answersWithoutDisplay_data().
    QCOMPARE(runProgram({QStringLiteral("--export"), dir.filePath(target), dir.filePath(folder)}, nullptr, &err), 2);
    QVERIFY2(err.startsWith("kestrune: ") && err.contains(message), err.constData());
    // Nothing half-written is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The test needs no display itself, since any window would be made in the child process.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
