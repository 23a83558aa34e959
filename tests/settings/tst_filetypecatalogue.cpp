// SPDX-License-Identifier: GPL-3.0-or-later

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include "filetypecatalogue.h"
#include "settingsstore.h"
#include "settingstestsupport.h"

using namespace DiskUsageGlobal;

namespace {

void removeStore()
{
    removeSettingsStore();
}

// "1;" or "0;" and the text form: how a loaded category is compared in one string.
QStringList describe(const QList<TFileTypeCategory> &catalogue)
{
    QStringList lines;
    for (const TFileTypeCategory &category : catalogue)
        lines.append((category.enabled ? QStringLiteral("1;") : QStringLiteral("0;")) + fileTypeText(category));
    return lines;
}

} // namespace

// The tests share the global fileTypeCatalogue and one settings store. Each test that reads the
// store therefore removes it first and writes just the values it needs.
class TestFileTypeCatalogue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void defaults();
    void textForm_data();
    void textForm();
    void parse_data();
    void parse();
    void defaultsRoundTrip();
    void icons_data();
    void icons();
    void iconsByIndex();

    void readStored_data();
    void readStored();
    void readDebugLines();
    void longTextsParseInOnePass();
    void firstRunInstallsDefaults();
};

// Qt Test calls this before the other slots, so QStandardPaths gives test locations instead of the
// user's own from the first test on.
void TestFileTypeCatalogue::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestFileTypeCatalogue::defaults()
{
    // A leftover category, disabled and with a size, shows that the build replaces the list:
    // appending would give 13 entries, and the first name would be wrong.
    fileTypeCatalogue = {TFileTypeCategory{QStringLiteral("Old"), {}, false, 5}};
    buildDefaultCatalogue();
    const QList<TFileTypeCategory> &c = fileTypeCatalogue;
    QCOMPARE(c.size(), 12);

    // Position counts as well as content: the tests below look up categories, extension lists and
    // icons by index.
    const QStringList names = {k3DImageFiles, kAudioFiles, kBackupFiles, kCompressedFiles,
                               kDiskImageFiles, kDocumentFiles, kFontFiles, kInstallerFiles,
                               kRasterImageFiles, kVectorImageFiles, kVideoFiles, kWebFiles};
    // The other names are compared with the very constants the catalogue is checked against, so a
    // changed constant could pass; these literals pin the text itself.
    QCOMPARE(names.first(), QStringLiteral("3D Image Files"));
    QCOMPARE(names.at(7), QStringLiteral("Installer and Executable Files"));
    for (int i = 0; i < c.size(); ++i) {
        QCOMPARE(c.at(i).name, names.at(i));
        QVERIFY2(c.at(i).enabled && c.at(i).totalSize == 0, qPrintable(c.at(i).name));
    }
    QCOMPARE(fileTypeText(c.first()), QStringLiteral("3D Image Files (.3dm, .blend, .max)"));
    QCOMPARE(fileTypeText(c.last()),
             QStringLiteral("Web Files (.asp, .aspx, .cer, .cfm, .csr, .css, .htm, .html, .js, .jsp, .php, .rss, .xhtml)"));
    QCOMPARE(fileTypeText(c.at(3)), QStringLiteral("Compressed Files (.7z, .gz, .rar, .tar.gz, .zip, .zipx)"));

    // The orders people trip over.
    const QStringList &raster = c.at(8).extensions;
    // The first must stand directly before the second. Both missing fails too, as indexOf then
    // gives -1 and -1 + 1 is 0.
    QVERIFY(raster.indexOf(QStringLiteral(".heif")) + 1 == raster.indexOf(QStringLiteral(".heic")));
    QVERIFY(raster.indexOf(QStringLiteral(".jpeg")) + 1 == raster.indexOf(QStringLiteral(".jpe")));
    QCOMPARE(raster.size(), 18);
    QVERIFY(c.at(1).extensions.contains(QStringLiteral(".ogv")));
    QCOMPARE(c.at(1).extensions.size(), 17);
    QVERIFY(c.at(10).extensions.contains(QStringLiteral(".srt")));
    QCOMPARE(c.at(10).extensions.size(), 15);
    QCOMPARE(c.at(5).extensions.size(), 14);
}

void TestFileTypeCatalogue::textForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("text");

    QTest::newRow("three") << kBackupFiles << QStringList{".bak", ".old", ".tmp"}
                           << QStringLiteral("Backup Files (.bak, .old, .tmp)");
    QTest::newRow("one") << kFontFiles << QStringList{".ttf"} << QStringLiteral("Font Files (.ttf)");
    // The parentheses stay even with no extensions, which lets the parser tell the name from an
    // empty list.
    QTest::newRow("none") << kWebFiles << QStringList{} << QStringLiteral("Web Files ()");
    QTest::newRow("duplicates-kept") << QStringLiteral("X") << QStringList{".a", ".A", ".a"}
                                     << QStringLiteral("X (.a, .A, .a)");
}

void TestFileTypeCatalogue::textForm()
{
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    QFETCH(QString, text);
    // Both overloads must give the same text; the enabled flag and the size have no part in it.
    QCOMPARE(fileTypeText(name, extensions), text);
    QCOMPARE(fileTypeText(TFileTypeCategory{name, extensions, true, 0}), text);
}

// The rows fix the parser's rules. The name is the trimmed text before the first "(". After it,
// each comma closes an extension, and what remains behind the last comma loses its final
// character, whatever that is.
void TestFileTypeCatalogue::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extensions");

    QTest::newRow("text-form") << QStringLiteral("Backup Files (.bak, .old, .tmp)") << kBackupFiles
                               << QStringList{".bak", ".old", ".tmp"};
    QTest::newRow("no-spaces") << QStringLiteral("Audio Files(.mp3,.wav)") << kAudioFiles
                               << QStringList{".mp3", ".wav"};
    QTest::newRow("empty-list") << QStringLiteral("Web Files ()") << kWebFiles << QStringList{};
    QTest::newRow("single") << QStringLiteral("Font Files (.ttf)") << kFontFiles << QStringList{".ttf"};
    QTest::newRow("name-trimmed") << QStringLiteral("  Font Files   (.ttf)") << kFontFiles << QStringList{".ttf"};
    // Without "(" the whole text is the name, and the split still runs over all of it.
    QTest::newRow("no-parenthesis") << QStringLiteral("Just A Name") << QStringLiteral("Just A Name")
                                    << QStringList{"Just A Nam"};
    // The split cuts off "A" and leaves "B"; without its final character that is empty, and an
    // empty rest adds no extension.
    QTest::newRow("no-parenthesis-commas") << QStringLiteral("A, B") << QStringLiteral("A, B")
                                           << QStringList{"A"};
    // Spaces inside the last ")" stay part of the last extension.
    QTest::newRow("spaces-kept-in-last") << QStringLiteral("X ( .a , .b )") << QStringLiteral("X")
                                         << QStringList{".a", ".b "};
    // A comma at the very start ends the splitting, so the rest ", .a)" becomes one extension,
    // less its final character.
    QTest::newRow("comma-first-stops") << QStringLiteral("X (, .a)") << QStringLiteral("X")
                                       << QStringList{", .a"};
    // Once ".a" is cut off, the rest ", .b)" starts with a comma, and the rule of the row above
    // applies.
    QTest::newRow("empty-piece-stops") << QStringLiteral("X (.a, , .b)") << QStringLiteral("X")
                                       << QStringList{".a", ", .b"};
    // The final character is dropped without a look at what it is: ".bc" loses its c.
    QTest::newRow("no-closing") << QStringLiteral("X (.a, .bc") << QStringLiteral("X")
                                << QStringList{".a", ".b"};
    // Only the first "(" divides name from list; later parentheses belong to the extensions.
    QTest::newRow("inner-parenthesis") << QStringLiteral("X (a(b), c)") << QStringLiteral("X")
                                       << QStringList{"a(b)", "c"};
    QTest::newRow("empty") << QString() << QString() << QStringList{};
    QTest::newRow("open-only") << QStringLiteral("(") << QString() << QStringList{};
    QTest::newRow("close-only-rest") << QStringLiteral("X ()") << QStringLiteral("X") << QStringList{};
}

void TestFileTypeCatalogue::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    const TParsedFileType parsed = parseFileTypeText(text);
    QCOMPARE(parsed.name, name);
    QCOMPARE(parsed.extensions, extensions);
}

// Categories are stored in this text form, so every default has to come back unchanged. An
// extension with a comma in it would not survive the trip.
void TestFileTypeCatalogue::defaultsRoundTrip()
{
    for (const TFileTypeCategory &category : defaultCatalogue()) {
        const TParsedFileType parsed = parseFileTypeText(fileTypeText(category));
        QCOMPARE(parsed.name, category.name);
        QCOMPARE(parsed.extensions, category.extensions);
    }
    // An emptied category must come back with no extensions, not with one empty string.
    const TParsedFileType emptied = parseFileTypeText(fileTypeText(kWebFiles, {}));
    QCOMPARE(emptied.name, kWebFiles);
    QVERIFY(emptied.extensions.isEmpty());
}

void TestFileTypeCatalogue::icons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");

    QTest::newRow("exact") << kAudioFiles << QStringLiteral(":/resources/images/Audio16.png");
    // Letter case is ignored, but the whole name has to match: "Audio" further down finds nothing.
    QTest::newRow("lower-case") << QStringLiteral("audio files") << QStringLiteral(":/resources/images/Audio16.png");
    QTest::newRow("upper-case") << QStringLiteral("3D IMAGE FILES") << QStringLiteral(":/resources/images/3dImages16.png");
    QTest::newRow("installer") << kInstallerFiles << QStringLiteral(":/resources/images/Install16.png");
    QTest::newRow("web") << kWebFiles << QStringLiteral(":/resources/images/WebFile16.png");
    QTest::newRow("not-a-default") << QStringLiteral("My Files") << QString();
    QTest::newRow("prefix-only") << QStringLiteral("Audio") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFileTypeCatalogue::icons()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(categoryIconPath(name), icon);
}

void TestFileTypeCatalogue::iconsByIndex()
{
    const QList<TFileTypeCategory> defaults = defaultCatalogue();
    QStringList seen;
    for (int i = 0; i < defaults.size(); ++i) {
        const QString icon = categoryIconPathAt(i);
        QCOMPARE(icon, categoryIconPath(defaults.at(i).name));
        // No two categories may share an icon, which also shows up a table entry copied twice.
        QVERIFY2(!seen.contains(icon), qPrintable(icon));
        seen.append(icon);
    }
    // Index 5 is the document category. Indexes outside 0 to 11 fall back to its icon, whereas an
    // unknown name gives an empty path.
    QCOMPARE(categoryIconPathAt(5), QStringLiteral(":/resources/images/Document16.png"));
    QCOMPARE(categoryIconPathAt(-1), QStringLiteral(":/resources/images/Document16.png"));
    QCOMPARE(categoryIconPathAt(12), QStringLiteral(":/resources/images/Document16.png"));
}

void TestFileTypeCatalogue::readStored_data()
{
    QTest::addColumn<bool>("writeCount");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<QStringList>("stored");    // FileTypeData0, 1, …; a null string is left out
    QTest::addColumn<int>("numberAt");          // this one is stored as a number, -1 for none
    QTest::addColumn<QStringList>("expected");  // as describe() gives it

    // The third value is disabled, so a loaded list shows that flags travel with their own
    // category.
    const QStringList six = {"1;A (.a)", "1;B (.b)", "0;C (.c)", "1;D (.d)", "1;E (.e)", "1;F (.f)"};
    QTest::newRow("count-3-of-six") << true << 3u << six << -1 << QStringList{"1;A (.a)", "1;B (.b)", "0;C (.c)"};
    // Read as a signed 32-bit number this is -1, and nothing loads although six values are there;
    // the largest positive count, below, loads whatever it finds.
    QTest::newRow("count-negative") << true << 0xFFFFFFFFu << six << -1 << QStringList{};
    QTest::newRow("count-zero") << true << 0u << six << -1 << QStringList{};
    // The values alone are not enough: with no count, nothing loads, as with a count of zero.
    QTest::newRow("count-missing") << false << 0u << six << -1 << QStringList{};
    // A count far beyond the stored values loads what is there, and promptly.
    QTest::newRow("count-huge") << true << 0x7FFFFFFFu << QStringList{"1;A (.a)", "1;B (.b)"} << -1
                                << QStringList{"1;A (.a)", "1;B (.b)"};
    // A gap is passed over and does not end the loading; the categories after it move up.
    QTest::newRow("missing-in-middle") << true << 3u << QStringList{"1;A (.a)", QString(), "1;C (.c)"} << -1
                                       << QStringList{"1;A (.a)", "1;C (.c)"};
    // A value of the wrong type is treated like a missing one.
    QTest::newRow("number-in-middle") << true << 3u << QStringList{"1;A (.a)", "1;B (.b)", "1;C (.c)"} << 1
                                      << QStringList{"1;A (.a)", "1;C (.c)"};
    QTest::newRow("disabled") << true << 2u << QStringList{"1;A (.a)", "0;Font Files (.fnt, .fon, .otf, .ttf)"} << -1
                              << QStringList{"1;A (.a)", "0;Font Files (.fnt, .fon, .otf, .ttf)"};
    QTest::newRow("flag-not-a-number") << true << 1u << QStringList{"x;Font Files (.ttf)"} << -1
                                       << QStringList{"1;Font Files (.ttf)"};
    // The flag is compared as text, not by its number: "00" enables, as "x" does above, while a
    // plain "0" disables.
    QTest::newRow("flag-00-enables") << true << 1u << QStringList{"00;A (.a)"} << -1 << QStringList{"1;A (.a)"};
    // With nothing in front of the semicolon there is no flag, and the value is skipped; so is one
    // without a semicolon, in the next row.
    QTest::newRow("semicolon-at-0") << true << 2u << QStringList{";Web Files (.htm)", "1;B (.b)"} << -1
                                    << QStringList{"1;B (.b)"};
    QTest::newRow("no-semicolon") << true << 2u << QStringList{"Web Files (.htm)", "1;B (.b)"} << -1
                                  << QStringList{"1;B (.b)"};
    // Only the first semicolon ends the flag; the second is part of the name "A;B".
    QTest::newRow("semicolon-in-name") << true << 1u << QStringList{"1;A;B (.a)"} << -1 << QStringList{"1;A;B (.a)"};
    QTest::newRow("empty-list") << true << 1u << QStringList{"0;Web Files ()"} << -1 << QStringList{"0;Web Files ()"};
    // Empty text after the flag still loads, as a category with no name and no extensions, whose
    // text form is " ()".
    QTest::newRow("only-flag") << true << 1u << QStringList{"1;"} << -1 << QStringList{"1; ()"};
    // Values far beyond any real catalogue are damaged: a default category keeps
    // its defaults (and the stored flag), any other is skipped.
    QStringList defaults;
    for (const TFileTypeCategory &category : defaultCatalogue())
        defaults.append(fileTypeText(category));
    // 256 * 1024 repeats of four characters come to 1048576, before the closing piece.
    const QString huge = QStringLiteral(".x, ").repeated(256 * 1024) + QStringLiteral(".y)");
    // The name is still recognised in the damaged value, so the audio defaults, at index 1, come
    // back with the stored flag 0.
    QTest::newRow("1mb-default-keeps-defaults")
        << true << 2u << QStringList{"0;Audio Files (" + huge, "1;B (.b)"} << -1
        << QStringList{"0;" + defaults.at(1), "1;B (.b)"};
    QTest::newRow("1mb-other-skipped") << true << 2u << QStringList{"1;Mine (" + huge, "1;B (.b)"} << -1
                                       << QStringList{"1;B (.b)"};
    // Five characters in front and one behind make the whole value kMaxStoredCategoryText - 1
    // characters long, and it loads in full.
    const QString atLimit = QStringLiteral("1;L (") + QString(kMaxStoredCategoryText - 7, QLatin1Char('l')) + ")";
    QTest::newRow("64k-loaded") << true << 1u << QStringList{atLimit} << -1 << QStringList{atLimit};
}

void TestFileTypeCatalogue::readStored()
{
    QFETCH(bool, writeCount);
    QFETCH(quint32, count);
    QFETCH(QStringList, stored);
    QFETCH(int, numberAt);
    QFETCH(QStringList, expected);

    // Without this, values of the row before would stay behind, and a gap or a missing count in
    // this row could be filled by them.
    removeStore();
    RegKey key;
    QVERIFY(key.createForWrite(RegRoot::CurrentUser, kSettingsKey));
    if (writeCount)
        QVERIFY(key.setDword(QStringLiteral("FileTypeDataCount"), count));
    for (int i = 0; i < stored.size(); ++i) {
        const QString name = QStringLiteral("FileTypeData") + QString::number(i);
        // numberAt wins over the string in the same place. The test is for null, not empty, so
        // that an empty string could still be stored as a value.
        if (i == numberAt)
            QVERIFY(key.setDword(name, 1));
        else if (!stored.at(i).isNull())
            QVERIFY(key.setString(name, stored.at(i)));
    }
    key.close();

    // The catalogue is not cleared first: it still holds what the test before loaded, so
    // readFileTypeData has to empty it itself, even when it finds nothing.
    const bool loaded = readFileTypeData();
    QCOMPARE(loaded, !expected.isEmpty());
    QCOMPARE(describe(fileTypeCatalogue), expected);
    for (const TFileTypeCategory &category : std::as_const(fileTypeCatalogue))
        QCOMPARE(category.totalSize, quint64(0));

    // The program installs the defaults exactly when nothing loaded.
    loadFileTypeCatalogue();
    // This reads the same store a second time, so the size also shows that loading twice does not
    // double the list.
    QCOMPARE(fileTypeCatalogue.size(), expected.isEmpty() ? 12 : int(expected.size()));
}

void TestFileTypeCatalogue::readDebugLines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kestrune.settings.debug=true"));
    // A failed QVERIFY leaves the function early; the guard takes the filter rules back on that
    // path too, so later tests do not print debug lines.
    const auto rulesBack = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    removeStore();
    // A count of 3 with no values behind it: the count is logged, yet the result is false.
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 3));
    // Both messages have to be announced before the call. An announced message that never arrives
    // fails the test, so these lines check the log as well as silence it.
    QTest::ignoreMessage(QtDebugMsg, "readFileTypeData");
    QTest::ignoreMessage(QtDebugMsg, "fileTypeDataCount: 3");
    QVERIFY(!readFileTypeData());
}

// A megabyte of extensions, pasted into an editor or stored by some other program,
// parses whole; stored, it is more than any real category holds and counts as
// damaged. (How long the parse takes is kestrune-settings-bench's figure.)
void TestFileTypeCatalogue::longTextsParseInOnePass()
{
    const int count = 200 * 1000;
    const QString text = QStringLiteral("Many (") + QStringLiteral(".ext, ").repeated(count - 1) + QStringLiteral(".last)");
    // 6 + 199999 * 6 + 6 = 1200006 characters.
    QVERIFY(text.size() > 1000 * 1000);
    const TParsedFileType parsed = parseFileTypeText(text);
    QCOMPARE(parsed.extensions.size(), count);
    QCOMPARE(parsed.extensions.last(), QStringLiteral(".last"));

    removeStore();
    QVERIFY(writeRegDword(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeDataCount"), 1));
    QVERIFY(writeRegString(RegRoot::CurrentUser, kSettingsKey, QStringLiteral("FileTypeData0"), "1;" + text));
    loadFileTypeCatalogue();
    QCOMPARE(fileTypeCatalogue.size(), 12);   // damaged and not a default: the defaults
}

void TestFileTypeCatalogue::firstRunInstallsDefaults()
{
    removeStore();
    // Starting from an empty list shows who does what: readFileTypeData leaves it empty when there
    // is no store, and only loadFileTypeCatalogue puts the defaults in.
    fileTypeCatalogue.clear();
    QVERIFY(!readFileTypeData());
    QVERIFY(fileTypeCatalogue.isEmpty());
    loadFileTypeCatalogue();
    QCOMPARE(describe(fileTypeCatalogue), describe(defaultCatalogue()));
    // Loading never creates the store.
    QVERIFY(!settingsStoreExists());
}

// No GUI application is needed, since icons are compared as path strings and no image is loaded.
QTEST_GUILESS_MAIN(TestFileTypeCatalogue)
#include "tst_filetypecatalogue.moc"
