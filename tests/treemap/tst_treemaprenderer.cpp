// SPDX-License-Identifier: GPL-3.0-or-later
// The shaded image: each file in its category's colour (by the scan's own
// matching of names), folders' own area neutral, folders not read marked,
// nothing at all when stopped.

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QTest>

#include "filetypecatalogue.h"
#include "resulttree.h"
#include "treemapfixtures.h"
#include "treemaprenderer.h"

using namespace TreemapFixtures;
using DiskUsageGlobal::TFileTypeCategory;

namespace {

// How far apart two colours' hues are, in degrees; 0 when either is grey.
int hueDistance(const QColor &a, const QColor &b)
{
    // Qt gives a grey the hue -1, which is no angle: without this test a grey against a hue of 10
    // would count as 11 degrees apart.
    if (a.hsvHue() < 0 || b.hsvHue() < 0)
        return 0;
    const int distance = std::abs(a.hsvHue() - b.hsvHue());
    // Hues lie on a circle, so the shorter way round counts: 350 and 10 differ by 340 as numbers
    // but by 20 degrees.
    return std::min(distance, 360 - distance);
}

// Shading scales a colour's channels alike: the colour among choices whose
// direction in RGB space is nearest to pixel's.
QRgb nearestDirection(QRgb pixel, const QList<QRgb> &choices)
{
    // Scales a colour to length 1, which takes its brightness out. Black has length 0 and gives
    // NaN; no comparison below then holds and the search returns 0.
    const auto unit = [](QRgb colour, double *out) {
        const double length =
            std::sqrt(double(qRed(colour)) * qRed(colour) + double(qGreen(colour)) * qGreen(colour)
                      + double(qBlue(colour)) * qBlue(colour));
        out[0] = qRed(colour) / length;
        out[1] = qGreen(colour) / length;
        out[2] = qBlue(colour) / length;
    };
    double target[3];
    unit(pixel, target);
    QRgb best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRgb choice : choices) {
        double direction[3];
        unit(choice, direction);
        // The squared distance orders the choices as the distance itself would. A pixel (100, 50,
        // 0) and a choice (200, 100, 0) both become (0.894, 0.447, 0), so their distance is 0
        // although one is half as bright.
        const double distance = std::pow(direction[0] - target[0], 2) + std::pow(direction[1] - target[1], 2)
            + std::pow(direction[2] - target[2], 2);
        // Being strict, this keeps the earlier of two equally near choices. An empty list leaves
        // best at 0.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = choice;
        }
    }
    return best;
}

// The candidates a drawn pixel is matched against: whatever a tile may be filled with. The
// background and the mark are left out, so a pixel of either would be taken for the nearest of
// these.
QList<QRgb> everyColour(const TreemapColours &colours)
{
    QList<QRgb> all = colours.categories;
    all << colours.otherFiles << colours.folderArea;
    return all;
}

// Turns a category's name into its place in the catalogue, which is also the index fileColour
// takes. The match is exact, and an unknown name ends the test program, so callers need not check
// the result.
int positionOf(const QList<TFileTypeCategory> &categories, const QString &name)
{
    for (int i = 0; i < categories.size(); ++i) {
        if (categories.at(i).name == name)
            return i;
    }
    qFatal("no category %s", qPrintable(name));
}

// Made on the first call and then shared by the tests, hence const. A test that needs another
// colour changes a copy.
const TreemapColours &lightColours()
{
    static const TreemapColours colours = TreemapColours::forPalette(QPalette(Qt::black, Qt::white));
    return colours;
}

} // namespace

// The tests call renderTreemap directly, so the result is there when the call returns and no
// waiting is needed. Qt Test runs a slot ending in _data first and then the slot of the same name
// once for each of its rows.
class TestTreemapRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesTakeTheirCategorysColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");   // empty: in none
        QTest::addColumn<bool>("enabled");
        using namespace DiskUsageGlobal;
        QTest::newRow("a 3D image") << "model.blend" << k3DImageFiles << true;
        QTest::newRow("audio") << "song.mp3" << kAudioFiles << true;
        QTest::newRow("a backup") << "letter.bak" << kBackupFiles << true;
        QTest::newRow("an archive") << "bundle.zip" << kCompressedFiles << true;
        QTest::newRow("a two-dot archive") << "bundle.tar.gz" << kCompressedFiles << true;
        QTest::newRow("a disk image") << "install.iso" << kDiskImageFiles << true;
        QTest::newRow("a document") << "report.pdf" << kDocumentFiles << true;
        QTest::newRow("a font") << "face.ttf" << kFontFiles << true;
        QTest::newRow("an installer") << "setup.exe" << kInstallerFiles << true;
        QTest::newRow("a photo") << "holiday.jpg" << kRasterImageFiles << true;
        // The same extension as the row before in capitals, which must reach the same category.
        QTest::newRow("a photo named in capitals") << "HOLIDAY.JPG" << kRasterImageFiles << true;
        QTest::newRow("a drawing") << "plan.svg" << kVectorImageFiles << true;
        QTest::newRow("a video") << "film.mkv" << kVideoFiles << true;
        QTest::newRow("a web page") << "index.html" << kWebFiles << true;
        QTest::newRow("a name of no category") << "Makefile" << QString() << true;
        QTest::newRow("an extension of no category") << "data.xyz" << QString() << true;
        // The name still matches the audio category, but one turned off must not colour it: the
        // file is drawn like one of no category.
        QTest::newRow("a category turned off") << "song.mp3" << kAudioFiles << false;
    }
    void filesTakeTheirCategorysColour()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(bool, enabled);
        QList<TFileTypeCategory> categories = DiskUsageGlobal::defaultCatalogue();
        // -1 stands for no category; the tests of position below keep it from being used as an
        // index.
        const int position = category.isEmpty() ? -1 : positionOf(categories, category);
        if (position >= 0)
            categories[position].enabled = enabled;
        // The file takes most of the map, beside a few others.
        TreeBuilder builder;
        // The file holds 6,000,000 of 7,200,000 bytes, five sixths of the map, so the centre of
        // its tile is far from its neighbours. add returns the record of the first entry added,
        // which is this file.
        const Index first = builder.add(ResultTree::kRoot, {file(name.toStdString(), 6000000), file("a.pdf", 500000),
                                                            file("b.mp4", 400000), file("c", 300000)});
        const std::shared_ptr<ResultTree> tree = builder.take();
        const TreemapRendering rendering =
            renderTreemap(*tree, ResultTree::kRoot, QSize(320, 200), categories, lightColours());
        QVERIFY(!rendering.image.isNull());
        const int tile = rendering.layout.tileOf(first);
        // Tile 0 is the top folder itself and -1 means not drawn, so a drawn file must be above
        // both.
        QVERIFY(tile > 0);
        const QRgb pixel = rendering.image.pixel(rendering.layout.tile(tile).center());
        const QRgb expected =
            position >= 0 && enabled ? lightColours().fileColour(position) : lightColours().otherFiles;
        // Shading changes the pixel's brightness, so it can't be compared with the flat colour;
        // its direction among the candidates is compared instead.
        QCOMPARE(nearestDirection(pixel, everyColour(lightColours())), expected);
        // nearestDirection names some candidate however far off it is. This bounds the error as
        // well, to 8 degrees of hue; it says nothing when the expected colour is grey, as the
        // distance is then 0.
        QVERIFY(hueDistance(QColor::fromRgb(pixel), QColor::fromRgb(expected)) <= 8);
    }

    void categoryColoursAreTwelveAndTellApart()
    {
        const QList<QRgb> colours = TreemapColours::defaultCategoryColours();
        // A category finds its colour by its position, so the two lists must be equally long. A
        // category added to the catalogue needs a colour here too.
        QCOMPARE(colours.size(), DiskUsageGlobal::defaultCatalogue().size());
        // No two alike, none grey: every pair differs in hue or clearly in lightness.
        for (int i = 0; i < colours.size(); ++i) {
            const QColor a = QColor::fromRgb(colours.at(i));
            // Saturation runs from 0 to 255. A colour close to grey has no firm hue, and
            // hueDistance would make nothing of it.
            QVERIFY(a.hsvSaturation() > 60);
            for (int j = i + 1; j < colours.size(); ++j) {
                const QColor b = QColor::fromRgb(colours.at(j));
                // Either difference is enough: hues of 355 and 10 are only 15 degrees apart, so
                // such a pair must differ by 25 in lightness.
                QVERIFY2(hueDistance(a, b) >= 20 || std::abs(a.lightness() - b.lightness()) >= 25,
                         qPrintable(QStringLiteral("colours %1 and %2").arg(i).arg(j)));
            }
        }
    }

    void fileColoursStayOnADarkPalette()
    {
        // This constructor takes the button and window colours and derives the others. Base and
        // Text are then set outright, because the checks below compare the background and the mark
        // with them.
        QPalette dark(Qt::white, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
        dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
        const TreemapColours onDark = TreemapColours::forPalette(dark);
        QCOMPARE(onDark.categories, lightColours().categories);
        QCOMPARE(onDark.otherFiles, lightColours().otherFiles);
        QCOMPARE(onDark.folderArea, lightColours().folderArea);
        QCOMPARE(onDark.background, dark.color(QPalette::Base).rgb());
        QCOMPARE(onDark.mark, dark.color(QPalette::Text).rgb());
        QVERIFY(onDark.mark != lightColours().mark);
    }

    void foldersOwnAreaIsNeutral()
    {
        // One file of a folder is drawn; a thousand too small to draw leave the
        // rest of the folder's rectangle its own.
        TreeBuilder builder;
        const Index folder = builder.add(ResultTree::kRoot, {TreemapFixtures::folder("many"), file("x.mp3", 1000)});
        std::vector<Item> files{file("big.pdf", 4000000)};
        // With 4000 files of 20 bytes beside one of 4,000,000, each gets about 0.3 of a pixel in a
        // map of 60,000. Together they still hold some 1,200 pixels, enough for the folder to have
        // area of its own.
        for (int i = 0; i < 4000; ++i)
            files.push_back(file("t" + std::to_string(i) + ".zip", 20));
        builder.add(folder, files);
        const std::shared_ptr<ResultTree> tree = builder.take();
        const TreemapRendering rendering = renderTreemap(*tree, ResultTree::kRoot, QSize(300, 200),
                                                         DiskUsageGlobal::defaultCatalogue(), lightColours());
        const TreemapLayout &layout = rendering.layout;
        const int folderTile = layout.tileOf(folder);
        QVERIFY(folderTile >= 0);
        // A pixel of the folder that none of its drawn files takes.
        const QRect rect = layout.tile(folderTile).rect();
        // A negative x means not found yet, and both loops stop once it is set.
        QPoint own(-1, -1);
        for (int y = rect.top(); y <= rect.bottom() && own.x() < 0; ++y) {
            for (int x = rect.left(); x <= rect.right() && own.x() < 0; ++x) {
                // tileAt gives the innermost tile at a point, so it answers with the folder only
                // where no drawn child covers it.
                if (layout.tileAt(QPoint(x, y)) == folderTile)
                    own = QPoint(x, y);
            }
        }
        QVERIFY(own.x() >= 0);
        QCOMPARE(nearestDirection(rendering.image.pixel(own), everyColour(lightColours())), lightColours().folderArea);
    }

    void foldersNotReadAreMarked_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("marked");
        QTest::newRow("read whole") << int(TFolderState::Listed) << false;
        QTest::newRow("read in part") << int(TFolderState::PartlyRead) << true;
        QTest::newRow("not entered: another file system") << int(TFolderState::FileSystemMount) << true;
    }
    void foldersNotReadAreMarked()
    {
        QFETCH(int, state);
        QFETCH(bool, marked);
        TreeBuilder builder;
        // The folder holds 400,000 of 500,000 bytes, so it gets about four fifths of the 24,000
        // pixels, room enough for hatching to show.
        const Index folder = builder.add(ResultTree::kRoot, {TreemapFixtures::folder("f", TFolderState(state)),
                                                             file("beside", 100000)});
        builder.add(folder, {file("inside", 400000)});
        const std::shared_ptr<ResultTree> tree = builder.take();
        // A mark colour no shading makes: pure red.
        TreemapColours colours = lightColours();
        colours.mark = qRgb(255, 0, 0);
        const TreemapRendering rendering =
            renderTreemap(*tree, ResultTree::kRoot, QSize(200, 120), DiskUsageGlobal::defaultCatalogue(), colours);
        const QRect rect = rendering.layout.rectOf(folder);
        // Pixels must equal the mark exactly. A folder read whole must have none, and a marked one
        // at least one but fewer than half of its rectangle.
        int markPixels = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                markPixels += rendering.image.pixel(x, y) == colours.mark ? 1 : 0;
        }
        QCOMPARE(markPixels > 0, marked);
        // The mark is hatching: the files still show between its lines.
        QVERIFY(markPixels < rect.width() * rect.height() / 2);
    }

    void theImageIsOfTheSizeAskedFor_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("a wide image") << QSize(640, 200);
        QTest::newRow("a single pixel") << QSize(1, 1);
        QTest::newRow("a column") << QSize(3, 500);
    }
    void theImageIsOfTheSizeAskedFor()
    {
        QFETCH(QSize, size);
        TreeBuilder builder;
        // A file of no bytes is among the entries, so that a share of zero is laid out at each
        // size too.
        const Index first = builder.add(ResultTree::kRoot, {TreemapFixtures::folder("d"), file("a", 10), file("b", 0)});
        builder.add(first, {file("c", 30), file("d", 20)});
        const std::shared_ptr<ResultTree> tree = builder.take();
        const TreemapRendering rendering =
            renderTreemap(*tree, ResultTree::kRoot, size, DiskUsageGlobal::defaultCatalogue(), lightColours());
        QCOMPARE(rendering.image.size(), size);
        QCOMPARE(rendering.image.format(), QImage::Format_RGB32);
        // Tile 0 is the top folder, and it must fill the image to the edge even at one pixel.
        QCOMPARE(rendering.layout.tile(0).rect(), QRect(QPoint(0, 0), size));
    }

    void aStoppedRenderingGivesNothing_data()
    {
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("a stop flag set") << true;
        QTest::newRow("a newer request") << false;
    }
    void aStoppedRenderingGivesNothing()
    {
        QFETCH(bool, byFlag);
        TreeBuilder builder;
        std::vector<Item> files;
        // Sizes run from 1 to 96,001 bytes; the added 1 keeps a file from being empty.
        for (int i = 0; i < 20000; ++i)
            files.push_back(file("f" + std::to_string(i) + ".txt", quint64(i % 97) * 1000 + 1));
        builder.add(ResultTree::kRoot, files);
        const std::shared_ptr<ResultTree> tree = builder.take();
        // Both ways of stopping hold before the rendering starts, so the outcome doesn't hang on
        // timing.
        const std::atomic_bool flag{true};
        const std::atomic<quint64> latest{2};
        // The second kind of stop compares numbers: this rendering is request 1 while the latest
        // is 2, so it is out of date.
        const TreemapRendering rendering =
            renderTreemap(*tree, ResultTree::kRoot, QSize(400, 300), DiskUsageGlobal::defaultCatalogue(),
                          lightColours(), byFlag ? TreemapStop(&flag) : TreemapStop(&latest, 1));
        QVERIFY(rendering.image.isNull());
        QVERIFY(rendering.layout.isEmpty());
    }

    void theTopWithoutBytesIsAllItsOwnArea()
    {
        TreeBuilder builder;
        // Neither entry has bytes, so the total is 0 and there are no shares to divide the area
        // by. Only the top's own tile may come out.
        builder.add(ResultTree::kRoot, {file("empty", 0), TreemapFixtures::folder("nothing")});
        const std::shared_ptr<ResultTree> tree = builder.take();
        const TreemapRendering rendering = renderTreemap(*tree, ResultTree::kRoot, QSize(50, 40),
                                                         DiskUsageGlobal::defaultCatalogue(), lightColours());
        QCOMPARE(rendering.layout.tileCount(), 1);
        QCOMPARE(nearestDirection(rendering.image.pixel(25, 20), everyColour(lightColours())),
                 lightColours().folderArea);
    }
};

// Images and colours need no window system, so a core application is enough. The moc file is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestTreemapRenderer)
#include "tst_treemaprenderer.moc"
