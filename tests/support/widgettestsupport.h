// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers for tests that drive widgets the way a user does.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

namespace TestSupport {

// The child object called name; a missing one ends the test program, since
// every later step would only fail on a null pointer.
template<typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Deletes what deleteLater() left, as the event loop would.
inline void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Clicks a row's check box the way the user does, so the click handler runs
// after the box changed. Returns whether the box changed.
inline bool clickCheckBox(QTreeWidget *tree, QTreeWidgetItem *row)
{
    const Qt::CheckState before = row->checkState(0);
    tree->scrollToItem(row);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(row);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    return row->checkState(0) != before;
}

} // namespace TestSupport
