// SPDX-License-Identifier: GPL-3.0-or-later
// MaxData texts: escaped names and the breakdown panel's reading rules.

#include <QTest>

#include "maxdata.h"

using namespace DiskUsageGlobal;

using Entries = QList<TMaxDataEntry>;
// addColumn and QFETCH move the expected list through the meta-type system, so the list type has
// to be known to it.
Q_DECLARE_METATYPE(Entries)

namespace QTest {
// When a comparison of two lists fails, QCOMPARE prints the first differing entries through this,
// for example a.txt|2048|0. The returned string is allocated for QTest, which frees it.
template<>
char *toString(const TMaxDataEntry &entry)
{
    return QTest::toString(QStringLiteral("%1|%2|%3").arg(entry.name).arg(entry.size).arg(entry.kind));
}
} // namespace QTest

namespace DiskUsageGlobal {
// Sits in the entry type's namespace so that Qt's list comparison, compiled elsewhere, finds it by
// argument-dependent lookup.
bool operator==(const TMaxDataEntry &a, const TMaxDataEntry &b)
{
    return a.name == b.name && a.size == b.size && a.kind == b.kind;
}
} // namespace DiskUsageGlobal

class TestMaxData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void escapeRoundTrip_data();
    void escapeRoundTrip();
    void unescapeLeavesOtherPercents_data();
    void unescapeLeavesOtherPercents();
};

void TestMaxData::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<Entries>("entries");

    QTest::newRow("file-and-folder") << "a.txt:2048:0;Docs:1000:1;1" << 11
                                     << Entries{{"a.txt", 2048, 0}, {"Docs", 1000, 1}};
    // Only a semicolon completes an entry, so the lone digit yields none.
    QTest::newRow("empty-folder") << "0" << 11 << Entries{};
    QTest::newRow("no-text") << "" << 11 << Entries{};
    QTest::newRow("semicolon-first-ends") << ";a:1:0;0" << 11 << Entries{};
    QTest::newRow("entry-without-colon") << "lonely;0" << 11 << Entries{{"lonely", 0, 0}};
    // With a single colon, the number after it is the kind and the size stays 0.
    QTest::newRow("no-second-colon-no-size") << "n:12;0" << 11 << Entries{{"n", 0, 12}};
    QTest::newRow("second-colon-at-start-no-size") << "n::1;0" << 11 << Entries{{"n", 0, 1}};
    QTest::newRow("other-kind-read-as-is") << "x:5:7;1" << 11 << Entries{{"x", 5, 7}};
    // The text has to be split at the raw separators before names are unescaped; the other way
    // round, %3A would cut the first name after 12.
    QTest::newRow("escaped-names") << "12%3A30%3Bshot%25.png:9:0;we%3Aird:4:1;1" << 11
                                   << Entries{{"12:30;shot%.png", 9, 0}, {"we:ird", 4, 1}};
    QTest::newRow("count-after-last-not-read") << "a:1:0;junk:without:end" << 11 << Entries{{"a", 1, 0}};
    // Twelve entries run from f0 with 100 down to f11 with 89; the expected list stops at f10 with
    // 90.
    QString twelve;
    Entries eleven;
    for (int i = 0; i < 12; ++i) {
        twelve += QStringLiteral("f%1:%2:0;").arg(i).arg(100 - i);
        if (i < 11)
            eleven.append({QStringLiteral("f%1").arg(i), 100 - i, 0});
    }
    QTest::newRow("at-most-eleven") << twelve + "0" << 11 << eleven;
    QTest::newRow("limit") << "a:1:0;b:2:0;c:3:1;3" << 2 << Entries{{"a", 1, 0}, {"b", 2, 0}};
}

void TestMaxData::parse()
{
    QFETCH(QString, text);
    QFETCH(int, maxEntries);
    QFETCH(Entries, entries);
    QCOMPARE(parseMaxData(text, maxEntries), entries);
}

void TestMaxData::escapeRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("screenshot-time") << "Screenshot 12:30:45.png" << "Screenshot 12%3A30%3A45.png";
    QTest::newRow("semicolon") << "a;b" << "a%3Bb";
    QTest::newRow("percent") << "100%" << "100%25";
    // The percent sign is escaped too, or a file really named %3A would come back as a colon.
    QTest::newRow("escape-lookalike") << "%3A" << "%253A";
    QTest::newRow("all-three") << "%:;" << "%25%3A%3B";
    QTest::newRow("non-latin") << QString::fromUtf8("日本:語") << QString::fromUtf8("日本%3A語");
}

void TestMaxData::escapeRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, escaped);
    QCOMPARE(escapeMaxDataName(name), escaped);
    QCOMPARE(unescapeMaxDataName(escaped), name);

    // The name is also tried inside a full text, where an unescaped separator would spill into its
    // neighbour. The closing digit follows the last semicolon and adds no entry.
    QString text;
    appendMaxDataEntry(text, name, 42, 1);
    appendMaxDataEntry(text, QStringLiteral("x"), 7, 0);
    text += QLatin1Char('1');
    QCOMPARE(parseMaxData(text), (Entries{{name, 42, 1}, {"x", 7, 0}}));
}

void TestMaxData::unescapeLeavesOtherPercents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    // Escapes are written with upper-case hex but read in either case.
    QTest::newRow("lower-case-hex") << "a%3ab%3bc" << "a:b;c";
    QTest::newRow("other-escape-kept") << "a%20b" << "a%20b";
    QTest::newRow("not-hex") << "%zz" << "%zz";
    // An escape cut off by the end of the text stays as it is, without reading past the end.
    QTest::newRow("cut-short") << "ab%3" << "ab%3";
    QTest::newRow("lone-percent") << "%" << "%";
}

void TestMaxData::unescapeLeavesOtherPercents()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(unescapeMaxDataName(text), name);
}

QTEST_GUILESS_MAIN(TestMaxData)
#include "tst_maxdata.moc"
