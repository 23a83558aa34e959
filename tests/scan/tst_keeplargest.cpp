// SPDX-License-Identifier: GPL-3.0-or-later
// The rule by which a scan keeps its lists of largest things, against the
// plain statement of it: a stable sort of every offer, largest first, cut to
// the limit.

#include <QList>
#include <QTest>

#include <algorithm>
#include <vector>

#include "keeplargest.h"

using namespace DiskUsageGlobal;

namespace {

struct Item
{
    qint64 size = 0;
    int offer = 0;   // its place among the offers; -1 for the items before first
};

// Offers sizes one by one to a list of limit items that follows first items of
// another list, and checks each outcome and the list that results.
template<typename List>
void checkOffers(const QList<qint64> &sizes, int limit, int first)
{
    // The items of another list, sized so that comparing with them would
    // change where the offers go.
    List list;
    for (int i = 0; i < first; ++i)
        list.push_back({i % 2 ? qint64(1000) : qint64(0), -1});
    const List before = list;
    const auto sizeOf = [](const Item &item) { return item.size; };

    std::vector<bool> kept;
    int made = 0;
    for (int offer = 0; offer < sizes.size(); ++offer) {
        const qint64 size = sizes.at(offer);
        const bool wasKept = keepLargest(list, std::size_t(first), std::size_t(limit), size, sizeOf, [&] {
            ++made;
            return Item{size, offer};
        });
        kept.push_back(wasKept);
        const auto ranked = list.cbegin() + first;
        const bool inList
            = std::any_of(ranked, list.cend(), [offer](const Item &item) { return item.offer == offer; });
        QCOMPARE(inList, wasKept);
        QVERIFY(list.cend() - ranked <= limit);
    }
    // Each kept item was made once, and no item that was left out.
    QCOMPARE(made, int(std::count(kept.begin(), kept.end(), true)));

    // The other list is untouched.
    QVERIFY(int(list.size()) >= first);
    for (int i = 0; i < first; ++i) {
        QCOMPARE(list[i].offer, before[i].offer);
        QCOMPARE(list[i].size, before[i].size);
    }

    // What is kept is what a stable sort of every offer, largest first, keeps.
    std::vector<Item> expected;
    for (int offer = 0; offer < sizes.size(); ++offer)
        expected.push_back({sizes.at(offer), offer});
    std::stable_sort(expected.begin(), expected.end(), [](const Item &a, const Item &b) { return a.size > b.size; });
    expected.resize(std::min(expected.size(), std::size_t(limit)));
    QCOMPARE(std::size_t(list.size()) - std::size_t(first), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(list[first + int(i)].offer, expected[i].offer);

    // An offer left out means that no later offer no larger is kept.
    for (int offer = 0; offer < sizes.size(); ++offer) {
        if (kept[std::size_t(offer)])
            continue;
        for (int later = offer + 1; later < sizes.size(); ++later) {
            if (sizes.at(later) <= sizes.at(offer))
                QVERIFY2(!kept[std::size_t(later)], qPrintable(QStringLiteral("offer %1").arg(later)));
        }
    }
}

} // namespace

class TestKeepLargest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsWhatAStableSortKeeps_data();
    void keepsWhatAStableSortKeeps();
};

void TestKeepLargest::keepsWhatAStableSortKeeps_data()
{
    QTest::addColumn<QList<qint64>>("sizes");   // in the order they are offered
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("first");             // items of another list before the ranked one

    QTest::newRow("fewer-than-the-limit") << QList<qint64>{5, 9, 1} << 10 << 0;
    QTest::newRow("descending") << QList<qint64>{9, 8, 7, 6, 5, 4} << 3 << 0;
    QTest::newRow("ascending") << QList<qint64>{1, 2, 3, 4, 5, 6} << 3 << 0;
    QTest::newRow("ties-keep-the-earlier-ahead") << QList<qint64>{4, 7, 4, 7, 4} << 10 << 0;
    QTest::newRow("equal-to-the-last-of-a-full-list") << QList<qint64>{8, 6, 6, 6, 6} << 3 << 0;
    QTest::newRow("all-equal") << QList<qint64>(25, 100) << 20 << 0;
    QTest::newRow("limit-one") << QList<qint64>{3, 3, 5, 2, 5, 9} << 1 << 0;
    QTest::newRow("zero-sizes") << QList<qint64>{0, 0, 1, 0} << 2 << 0;
    QTest::newRow("mixed") << QList<qint64>{50, 10, 90, 10, 70, 30, 90, 20, 60, 40, 80, 10, 100, 5, 70, 70}
                           << 10 << 0;
    QTest::newRow("after-another-list-of-larger-items") << QList<qint64>{1, 4, 2, 4, 3} << 3 << 4;
    QTest::newRow("after-another-list-of-smaller-items") << QList<qint64>{10, 40, 20, 40, 30} << 3 << 2;
}

void TestKeepLargest::keepsWhatAStableSortKeeps()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(int, limit);
    QFETCH(int, first);
    // The walk keeps its lists in both kinds of container.
    checkOffers<std::vector<Item>>(sizes, limit, first);
    if (QTest::currentTestFailed())
        return;
    checkOffers<QList<Item>>(sizes, limit, first);
}

QTEST_GUILESS_MAIN(TestKeepLargest)
#include "tst_keeplargest.moc"
