// SPDX-License-Identifier: GPL-3.0-or-later
// Telling plain ASCII names and texts from the others, byte by byte and unit
// by unit.

#include <QByteArray>
#include <QString>
#include <QTest>

#include <string_view>

#include "asciitext.h"

using namespace DiskUsageGlobal;

class TestAsciiText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytes_data();
    void bytes();
    void text_data();
    void text();
};

void TestAsciiText::bytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ascii");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("plain-name") << QByteArray("report 2024.TXT") << true;
    QTest::newRow("controls-and-delete") << QByteArray("\x01\t\n\x7f", 4) << true;
    QTest::newRow("nul-inside") << QByteArray("a\0b", 3) << true;
    QTest::newRow("first-byte-above-ascii") << QByteArray("\x80") << false;
    QTest::newRow("utf-8-letter") << QByteArray("caf\xc3\xa9") << false;
    QTest::newRow("invalid-utf-8-at-the-end") << QByteArray("name\xff") << false;
    QTest::newRow("high-byte-first") << QByteArray("\xfe" "abc") << false;
}

void TestAsciiText::bytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ascii);
    QCOMPARE(isAscii(std::string_view(bytes.constData(), std::size_t(bytes.size()))), ascii);
    // Bytes that are ASCII read as Latin-1 are ASCII text, and only those.
    QCOMPARE(isAscii(QString::fromLatin1(bytes)), ascii);
}

void TestAsciiText::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ascii");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("plain") << QStringLiteral("Documents") << true;
    QTest::newRow("delete") << QString(QChar(0x7f)) << true;
    QTest::newRow("first-unit-above-ascii") << QString(QChar(0x80)) << false;
    QTest::newRow("latin-letter") << QStringLiteral("caf\u00e9") << false;
    QTest::newRow("surrogate-pair") << QString::fromUcs4(U"x\U0001F600") << false;
    QTest::newRow("unpaired-surrogate") << QString(QChar(0xdc00)) << false;
    QTest::newRow("replacement-character") << QString(QChar(0xfffd)) << false;
}

void TestAsciiText::text()
{
    QFETCH(QString, text);
    QFETCH(bool, ascii);
    QCOMPARE(isAscii(text), ascii);
    // UTF-8 keeps ASCII as it is and gives every other character bytes above
    // it (an unpaired surrogate has no UTF-8 form: Qt writes "?" for it).
    if (text.isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(isAscii(std::string_view(utf8.constData(), std::size_t(utf8.size()))), ascii);
    }
}

QTEST_GUILESS_MAIN(TestAsciiText)
#include "tst_asciitext.moc"
