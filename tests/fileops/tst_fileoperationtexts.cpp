// SPDX-License-Identifier: GPL-3.0-or-later
// The questions asked before moving to the Trash or deleting, and the report
// of an operation that did not finish.

#include <QTest>

#include "fileoperationtexts.h"

using namespace DiskUsageGlobal;

// A QTest column hands its values over through Qt's metatype system, so both types used as columns
// below are registered. The macro has to stand at global scope, hence the full names.
Q_DECLARE_METATYPE(DiskUsageGlobal::EntryKind)
Q_DECLARE_METATYPE(DiskUsageGlobal::TFileOperationResult)

namespace {

#ifdef Q_OS_WIN
// What "%T" in the rows of questions_data() turns into, so one table of expected questions serves
// each platform.
const char *const kTrashName = "Recycle Bin";
#else
const char *const kTrashName = "Trash";
#endif

// The third value is 0 throughout, and no expected text shows it: the report is built from path
// and reason.
TFileOperationFailure failure(const char *path, const char *reason)
{
    return {QString::fromUtf8(path), QString::fromUtf8(reason), 0};
}

} // namespace

// Compares finished sentences with values built by hand, so no file is touched and nothing is
// moved or deleted. Qt Test calls a function ending in _data first, then the test of the same name
// once for each row it added. The expected strings are written out in full: a changed word, plural
// or line break in the texts has to be changed here too.
class TestFileOperationTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void questions_data();
    void questions();
    void deleteInstead();
    void failureText_data();
    void failureText();
};

void TestFileOperationTexts::questions_data()
{
    QTest::addColumn<EntryKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("files");
    // Counts the folders below the item, without the item itself; the question adds one for it.
    QTest::addColumn<quint64>("folders");
    QTest::addColumn<QString>("trash");   // "%T" stands for the Trash's name
    QTest::addColumn<QString>("remove");

    // Sizes are in steps of 1024 with two decimals: 1536 / 1024 = 1.50 KB. A single file gets no
    // counts.
    QTest::newRow("file") << EntryKind::File << "report.pdf" << quint64(1536) << quint64(0) << quint64(0)
                          << "Move \"report.pdf\" (1.50 KB) to the %T?"
                          << "Delete \"report.pdf\" (1.50 KB) permanently? This cannot be undone.";
    // 56 folders inside plus "Photos" itself make the 57 in the text. The first factor is a
    // quint64 so that 3 * 1024 * 1024 * 1024 does not overflow an int.
    QTest::newRow("folder") << EntryKind::Folder << "Photos" << quint64(3) * 1024 * 1024 * 1024 << quint64(1234)
                            << quint64(56) << "Move \"Photos\" (3.00 GB, 1234 files in 57 folders) to the %T?"
                            << "Delete \"Photos\" (3.00 GB, 1234 files in 57 folders) permanently? This cannot be "
                               "undone.";
    // Both counts are 1 here, the folder being the item itself (0 + 1), and both words turn
    // singular.
    QTest::newRow("folder-of-one-file") << EntryKind::Folder << "x" << quint64(2) * 1024 * 1024 << quint64(1)
                                        << quint64(0) << "Move \"x\" (2.00 MB, 1 file in 1 folder) to the %T?"
                                        << "Delete \"x\" (2.00 MB, 1 file in 1 folder) permanently? This cannot be "
                                           "undone.";
    // Without files but with folders inside, the counts are still given: 2 + 1 = 3 folders.
    QTest::newRow("folders-without-files") << EntryKind::Folder << "tree" << quint64(0) << quint64(0) << quint64(2)
                                           << "Move \"tree\" (0.00 KB, 0 files in 3 folders) to the %T?"
                                           << "Delete \"tree\" (0.00 KB, 0 files in 3 folders) permanently? This "
                                              "cannot be undone.";
    // Only when both counts are zero do the words "an empty folder" replace them; "0 files in 1
    // folder" would be the other way to say it.
    QTest::newRow("empty-folder") << EntryKind::Folder << "new" << quint64(0) << quint64(0) << quint64(0)
                                  << "Move \"new\" (0.00 KB, an empty folder) to the %T?"
                                  << "Delete \"new\" (0.00 KB, an empty folder) permanently? This cannot be undone.";
    // A link is asked about without its size (the 12 is not shown), and the text says that its
    // target stays.
    QTest::newRow("link") << EntryKind::Link << "to-data" << quint64(12) << quint64(0) << quint64(0)
                          << "Move the link \"to-data\" to the %T? What it points to is left as it is."
                          << "Delete the link \"to-data\" permanently? What it points to is left as it is. This "
                             "cannot be undone.";
    // The name goes in as it is, with neither quotes nor markup escaped. 100 / 1024 rounds to 0.10
    // KB.
    QTest::newRow("name-with-quotes-and-markup")
        << EntryKind::File << "say \"hi\" <b>.txt" << quint64(100) << quint64(0) << quint64(0)
        << "Move \"say \"hi\" <b>.txt\" (0.10 KB) to the %T?"
        << "Delete \"say \"hi\" <b>.txt\" (0.10 KB) permanently? This cannot be undone.";
}

void TestFileOperationTexts::questions()
{
    QFETCH(EntryKind, kind);
    QFETCH(QString, name);
    QFETCH(quint64, size);
    QFETCH(quint64, files);
    QFETCH(quint64, folders);
    QFETCH(QString, trash);
    QFETCH(QString, remove);
    const TItemSummary item{name, kind, size, files, folders};
    QCOMPARE(trashName(), QString::fromLatin1(kTrashName));
    // replace() changes the string in place, which is fine as QFETCH made a local copy. The delete
    // question has no "%T", since it never names the Trash.
    QCOMPARE(trashQuestion(item), trash.replace(QLatin1String("%T"), QLatin1String(kTrashName)));
    QCOMPARE(deleteQuestion(item), remove);
    QCOMPARE(trashCaption(), QStringLiteral("Move to ") + QLatin1String(kTrashName));
    QCOMPARE(deleteCaption(), QStringLiteral("Delete Permanently"));
    QCOMPARE(failureCaption(), QStringLiteral("Not Removed"));
}

// Asked after a move that found no Trash: the message of that result comes first, then an empty
// line, then the delete question with "instead" added.
void TestFileOperationTexts::deleteInstead()
{
    TFileOperationResult result;
    result.stop = FileOperationStop::NoTrash;
    result.message = QStringLiteral("\"/mnt/usb/a\" cannot be moved to the Trash: its file system has no Trash.");
    // No folders inside still gives "1 folder", the item itself.
    QCOMPARE(deleteInsteadQuestion({QStringLiteral("a"), EntryKind::Folder, 1024, 2, 0}, result),
             result.message
                 + QStringLiteral("\n\nDelete \"a\" (1.00 KB, 2 files in 1 folder) permanently instead? This cannot "
                                  "be undone."));
    // For a link, "instead" belongs to the question, ahead of the sentences about the target and
    // about undoing.
    QCOMPARE(deleteInsteadQuestion({QStringLiteral("l"), EntryKind::Link, 9, 0, 0}, result),
             result.message
                 + QStringLiteral("\n\nDelete the link \"l\" permanently instead? What it points to is left as it "
                                  "is. This cannot be undone."));
}

void TestFileOperationTexts::failureText_data()
{
    QTest::addColumn<TFileOperationResult>("result");
    QTest::addColumn<QString>("text");

    // A result left at its defaults counts as done and gives an empty text, so there is nothing to
    // report.
    QTest::newRow("done") << TFileOperationResult{} << QString();

    // The only failure repeats the path and reason of the message, so it is not listed again. What
    // went before the stop is summed up: 300 / 1024 = 0.29 KB.
    TFileOperationResult stoppedAt;
    stoppedAt.stop = FileOperationStop::Failed;
    stoppedAt.message = QStringLiteral("Deleting stopped at \"/x/ro/a\": Permission denied");
    stoppedAt.failures = {failure("/x/ro/a", "Permission denied")};
    stoppedAt.removedFiles = 3;
    stoppedAt.removedFolders = 1;
    stoppedAt.removedBytes = 300;
    QTest::newRow("stopped-part-way") << stoppedAt
                                      << "Deleting stopped at \"/x/ro/a\": Permission denied\n\n"
                                         "Removed before it stopped: 3 files and 1 folder (0.29 KB).";

    // The message names only "/x", so both obstacles are listed, one to a line and in the order
    // they were added. Nothing was removed, so there is no closing sum.
    TFileOperationResult refused;
    refused.stop = FileOperationStop::Refused;
    refused.message = QStringLiteral("\"/x\" cannot be deleted as a whole.");
    refused.failures = {failure("/x/ro", "Permission denied"), failure("/x/m", "Another file system is mounted here")};
    QTest::newRow("every-obstacle-listed") << refused
                                           << "\"/x\" cannot be deleted as a whole.\n\n"
                                              "/x/ro: Permission denied\n"
                                              "/x/m: Another file system is mounted here";
    // moreFailures counts failures beyond those in the list; it adds a last line and leaves the
    // listed ones alone.
    TFileOperationResult many = refused;
    many.moreFailures = 5;
    QTest::newRow("more-than-listed") << many
                                      << "\"/x\" cannot be deleted as a whole.\n\n"
                                         "/x/ro: Permission denied\n"
                                         "/x/m: Another file system is mounted here\n"
                                         "and 5 more";
    TFileOperationResult oneMore = refused;
    oneMore.failures.removeLast();
    oneMore.moreFailures = 1;
    QTest::newRow("one-more") << oneMore
                              << "\"/x\" cannot be deleted as a whole.\n\n"
                                 "/x/ro: Permission denied\n"
                                 "and 1 more";

    // The failure the message already names and explains is not repeated, but
    // one named with another reason is.
    TFileOperationResult otherReason = stoppedAt;
    // Same path as in the message but another reason, so the line is kept. The sum shows singular
    // and plural side by side, "1 file and 0 folders", and 2048 bytes as 2.00 KB.
    otherReason.failures = {failure("/x/ro/a", "Operation not permitted")};
    otherReason.removedFiles = 1;
    otherReason.removedFolders = 0;
    otherReason.removedBytes = 2048;
    QTest::newRow("failure-beside-message") << otherReason
                                            << "Deleting stopped at \"/x/ro/a\": Permission denied\n\n"
                                               "/x/ro/a: Operation not permitted\n\n"
                                               "Removed before it stopped: 1 file and 0 folders (2.00 KB).";

    // A stop after the item itself went (it is counted, not "removed before").
    TFileOperationResult elsewhere;
    elsewhere.stop = FileOperationStop::Failed;
    elsewhere.message = QStringLiteral("\"/h/a\" was moved to \"/files/a\", which is not a Trash folder.");
    // Path and reason both occur in the message already, so no line is added for them. The one
    // removed file is the item itself, as itemRemoved tells, and the sum is left out.
    elsewhere.failures = {failure("/h/a", "/files/a")};
    elsewhere.itemRemoved = true;
    elsewhere.removedFiles = 1;
    QTest::newRow("item-gone-elsewhere") << elsewhere << elsewhere.message;

    // A stop without failures goes straight from message to sum: 768 / 1024 = 0.75 KB.
    TFileOperationResult stopped;
    stopped.stop = FileOperationStop::Stopped;
    stopped.message = QStringLiteral("Deleting was stopped.");
    stopped.removedFiles = 256;
    stopped.removedBytes = 768;
    QTest::newRow("stopped") << stopped
                             << "Deleting was stopped.\n\nRemoved before it stopped: 256 files and 0 folders "
                                "(0.75 KB).";
}

void TestFileOperationTexts::failureText()
{
    QFETCH(TFileOperationResult, result);
    QFETCH(QString, text);
    // The qualified name is needed: inside the class, failureText alone would find the test slot
    // and not the function under test.
    QCOMPARE(DiskUsageGlobal::failureText(result), text);
}

QTEST_GUILESS_MAIN(TestFileOperationTexts)
#include "tst_fileoperationtexts.moc"
