// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "direnum.h"
#include "recordingshellbackend.h"
#include "resultdetailsdialog.h"
#include "ui_resultdetailsdialog.h"

using namespace DiskUsageGlobal;

namespace {

// The size text is made from the number, so the two agree, while the last access text is the same
// fixed string for every file. The raw access time is not set here, so a test that sorts by time
// has to fill it in itself.
TDataFileInfo dataFile(const QString &name, const QString &folder, qint64 size, int index)
{
    TDataFileInfo file;
    file.fileName = name;
    file.folderPath = folder;
    file.size = size;
    file.sizeText = sizeToText(size);
    file.lastAccessText = QStringLiteral("Thu Jan 4 09:05:03 2024");
    file.index = index;
    return file;
}

// Reads column 0 row by row from the model, not from the view. This shows the sorted order because
// a sort in the dialog moves the rows of fileModel itself.
QStringList namesInOrder(const QStandardItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

} // namespace

// Each test fills a local list, points the dialog's fileList at it and calls fillList(), which
// sorts, selects and sets the buttons. The list is declared before the dialog so that it outlives
// it. A RecordingShellBackend is not handed to the dialog: it only has to exist before a button is
// clicked, and its lists then tell what was asked of the shell.
class tst_ResultDetailsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensLargestFirstWithTheFirstRowSelected();
    void emptyCategoryDisablesBothButtons();
    void headerClicksReverseTheOrderEachTime();
    void buttonsHandTheFilePathToTheShell_data();
    void buttonsHandTheFilePathToTheShell();
    void cellsCannotBeEdited();
    void lastAccessTimeSortsByTime();
};

void tst_ResultDetailsDialog::opensLargestFirstWithTheFirstRowSelected()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only this one of the three listed files is created on disk; the icon checks below depend on
    // that.
    QFile existing(dir.filePath(QStringLiteral("present.txt")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    TMainDataFile list;
    // Deliberately not largest first: the dialog sorts by the raw size itself.
    list.files << dataFile(QStringLiteral("present.txt"), dir.path(), 2000, 100)
               << dataFile(QStringLiteral("missing.txt"), dir.path(), 10 * 1024 * 1024, 101)
               << dataFile(QStringLiteral("mid.txt"), dir.path(), 900 * 1024, 102);
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();

    QCOMPARE(namesInOrder(dialog.fileModel),
             (QStringList{QStringLiteral("missing.txt"), QStringLiteral("mid.txt"), QStringLiteral("present.txt")}));
    const QTreeView *view = dialog.form()->dataFilesTreeView;
    QCOMPARE(view->currentIndex().row(), 0);
    QVERIFY(view->selectionModel()->isRowSelected(0, {}));
    QVERIFY(view->isColumnHidden(4));
    QVERIFY(view->isColumnHidden(5));
    QCOMPARE(dialog.fileModel.index(0, 3).data().toString(), dir.path());
    // missing.txt was given index 101 and is the largest (10485760 against 921600 and 2000), so
    // finding 101 in row 0 shows that the hidden columns move with their row.
    QCOMPARE(dialog.fileModel.index(0, 5).data().toInt(), 101);
    // Row 2 is present.txt, the smallest and the one that exists; row 0 is missing.txt, which was
    // never created.
    QVERIFY2(!dialog.fileModel.item(2, 0)->icon().isNull(), "an existing file gets its shell icon");
    QVERIFY2(dialog.fileModel.item(0, 0)->icon().isNull(), "a file the shell does not know gets no icon");
    QVERIFY(dialog.form()->explorerButton->isEnabled());
    QVERIFY(dialog.form()->openFileButton->isEnabled());
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void tst_ResultDetailsDialog::emptyCategoryDisablesBothButtons()
{
    TMainDataFile list;
    RecordingShellBackend shell;
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();
    QCOMPARE(dialog.fileModel.rowCount(), 0);
    QVERIFY(!dialog.form()->explorerButton->isEnabled());
    QVERIFY(!dialog.form()->openFileButton->isEnabled());
    // A disabled button ignores click(), so no request may reach the shell from a dialog without a
    // current file.
    dialog.form()->explorerButton->click();
    QVERIFY(shell.shownItems.isEmpty());
}

void tst_ResultDetailsDialog::headerClicksReverseTheOrderEachTime()
{
    TMainDataFile list;
    // By text "1.95 KB" < "10.00 MB" < "900.00 KB"; by size 2000 < 900 KiB < 10 MiB.
    list.files << dataFile(QStringLiteral("b-big"), QStringLiteral("/d"), 10 * 1024 * 1024, 100)
               << dataFile(QStringLiteral("c-mid"), QStringLiteral("/d"), 900 * 1024, 101)
               << dataFile(QStringLiteral("a-small"), QStringLiteral("/d"), 2000, 102);
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();
    const QStringList largestFirst{QStringLiteral("b-big"), QStringLiteral("c-mid"), QStringLiteral("a-small")};
    QCOMPARE(namesInOrder(dialog.fileModel), largestFirst);

    QHeaderView *header = dialog.form()->dataFilesTreeView->header();
    // Emitting the header's signal stands for a click on a section, so the dialog need not be
    // shown or laid out.
    const auto click = [&](int section) { Q_EMIT header->sectionClicked(section); };

    click(1);
    // The test does not fix which way the first click sorts. It reads the flag and asks only that
    // the rows agree with it.
    const bool firstAscending = !dialog.sortDescending;
    QStringList bySize = largestFirst;
    // Ascending gives a-small, c-mid, b-big; descending leaves the order as the dialog opened.
    if (firstAscending)
        std::reverse(bySize.begin(), bySize.end());
    QCOMPARE(namesInOrder(dialog.fileModel), bySize);

    click(1);
    std::reverse(bySize.begin(), bySize.end());
    QCOMPARE(namesInOrder(dialog.fileModel), bySize);
    // If the first click sorted ascending, the flag was false and is now true, which equals
    // firstAscending; the other case mirrors it.
    QCOMPARE(dialog.sortDescending, firstAscending);

    // One flag for all columns: the next click on Name continues the alternation.
    click(0);
    // Neither a, b, c nor its reverse matches an order by size (b, c, a or a, c, b), so a click on
    // Name that still sorted by size would fail.
    QStringList byName{QStringLiteral("a-small"), QStringLiteral("b-big"), QStringLiteral("c-mid")};
    if (dialog.sortDescending)
        std::reverse(byName.begin(), byName.end());
    QCOMPARE(namesInOrder(dialog.fileModel), byName);
    QCOMPARE(dialog.sortDescending, !firstAscending);
}

void tst_ResultDetailsDialog::buttonsHandTheFilePathToTheShell_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder") << QStringLiteral("/home/me/Music") << QStringLiteral("song.ogg")
                            << QStringLiteral("/home/me/Music/song.ogg");
    // The folder already ends in a separator; joining with another would give "//swap.img".
    QTest::newRow("root-no-doubled-separator") << QStringLiteral("/") << QStringLiteral("swap.img")
                                               << QStringLiteral("/swap.img");
    // A folder of only a few characters still needs the separator, or the path would become
    // "/abx.pdf".
    QTest::newRow("short-folder-is-not-a-root") << QStringLiteral("/ab") << QStringLiteral("x.pdf")
                                                << QStringLiteral("/ab/x.pdf");
    // Both characters are legal in a file name and must come through as part of the path, not as a
    // scheme or a list separator.
    QTest::newRow("name-with-colon-and-semicolon") << QStringLiteral("/data") << QStringLiteral("a:b;c.txt")
                                                   << QStringLiteral("/data/a:b;c.txt");
}

void tst_ResultDetailsDialog::buttonsHandTheFilePathToTheShell()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    TMainDataFile list;
    list.files << dataFile(name, folder, 4096, 100);
    RecordingShellBackend shell;
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();
    // No row is chosen here first: fillList() has already made the first row current, and the
    // buttons act on it.
    dialog.form()->explorerButton->click();
    dialog.form()->openFileButton->click();
    // Comparing whole lists also shows that each button makes one request and does not set off the
    // other's.
    QCOMPARE(shell.shownItems, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QCOMPARE(shell.openedUrls, QList<QUrl>{QUrl::fromLocalFile(expected)});
}

// An edit would send Open and Show to another path; neither a double-click nor
// the edit key opens an editor, and the buttons keep the scanned file's path.
void tst_ResultDetailsDialog::cellsCannotBeEdited()
{
    TMainDataFile list;
    list.files << dataFile(QStringLiteral("old.txt"), QStringLiteral("/data"), 4096, 100);
    RecordingShellBackend shell;
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();
    dialog.show();
    // The double-click below is aimed at a cell's place on screen, which needs a dialog that is
    // shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeView *view = dialog.form()->dataFilesTreeView;
    for (const int column : {0, 2, 3}) {
        const QModelIndex cell = dialog.fileModel.index(0, column);
        view->setCurrentIndex(cell);
        // visualRect() is in viewport coordinates, so the mouse event goes to the viewport, while
        // the key goes to the view that handles it.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        QTest::keyClick(view, Qt::Key_F2);
        // An open text editor would be a line edit somewhere below the view; findChildren()
        // searches all levels, so it would be found.
        QVERIFY2(view->findChildren<QLineEdit *>().isEmpty(), qPrintable(QString::number(column)));
    }
    dialog.form()->explorerButton->click();
    QCOMPARE(shell.shownItems, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/old.txt"))});
}

// The texts start with the weekday, so by text Fri < Mon < Wed; by time the
// Wednesday of 2023 comes first.
void tst_ResultDetailsDialog::lastAccessTimeSortsByTime()
{
    // Text and raw time come from the same moment here, replacing the fixed text of dataFile().
    // Noon keeps the weekday the same under any shift of less than twelve hours.
    const auto accessedAt = [](const QString &name, const QDateTime &utc) {
        TDataFileInfo file = dataFile(name, QStringLiteral("/d"), 4096, 100);
        file.lastAccessTime = fileTimeFromUnix(utc.toSecsSinceEpoch(), 0);
        file.lastAccessText = fileTimeToText(file.lastAccessTime);
        return file;
    };
    TMainDataFile list;
    list.files << accessedAt(QStringLiteral("monday"), QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC))
               << accessedAt(QStringLiteral("friday"), QDateTime(QDate(2024, 1, 5), QTime(12, 0), Qt::UTC))
               << accessedAt(QStringLiteral("wednesday"), QDateTime(QDate(2023, 6, 7), QTime(12, 0), Qt::UTC));
    ResultDetailsDialog dialog;
    dialog.fileList = &list;
    dialog.fillList();
    // All sizes are equal, so the opening sort leaves the files in list order and monday is in row
    // 0. The check confirms that the text does begin with the weekday.
    QVERIFY(dialog.fileModel.index(0, 2).data().toString().startsWith(QLatin1String("Mon")));

    QStringList oldestFirst{QStringLiteral("wednesday"), QStringLiteral("monday"), QStringLiteral("friday")};
    QHeaderView *header = dialog.form()->dataFilesTreeView->header();
    Q_EMIT header->sectionClicked(2);
    QStringList expected = oldestFirst;
    // Sorted by text the names run friday, monday, wednesday, exactly the reverse of the order by
    // time. The names alone could therefore not tell the two sorts apart; taking the direction
    // from the flag does.
    if (dialog.sortDescending)
        std::reverse(expected.begin(), expected.end());
    QCOMPARE(namesInOrder(dialog.fileModel), expected);
    Q_EMIT header->sectionClicked(2);
    // The second click on the same column must only turn the order round.
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(namesInOrder(dialog.fileModel), expected);
}

QTEST_MAIN(tst_ResultDetailsDialog)
#include "tst_resultdetailsdialog.moc"
