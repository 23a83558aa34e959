// SPDX-License-Identifier: GPL-3.0-or-later
// An Options page built the way the home page builds it, with handles on the
// widgets the settings tests click, and the row descriptions they compare.
#pragma once

#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include "diskusageeditfiletypesdialog.h"
#include "diskusageoptionsform.h"
#include "filetypecatalogue.h"
#include "settingsstore.h"
#include "widgettestsupport.h"

namespace TestSupport {

// The rows of a tree as the store keeps them: "1;" or "0;", then the text.
inline QStringList describeRows(QTreeWidget *tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = tree->topLevelItem(i);
        lines.append((row->checkState(0) == Qt::Checked ? QStringLiteral("1;") : QStringLiteral("0;")) + row->text(0));
    }
    return lines;
}

// The exclusions the next scan will use, in the same form.
inline QStringList describeFolders()
{
    QStringList lines;
    for (const DiskUsageGlobal::TExcludeFolder &folder : std::as_const(DiskUsageGlobal::excludeFolderList))
        lines.append((folder.enable ? QStringLiteral("1;") : QStringLiteral("0;")) + folder.path);
    return lines;
}

// Each construction is a program start: the catalogue and the exclusions come
// from the store.
struct OptionsPage
{
    std::unique_ptr<DiskUsageOptionsForm> form;
    QTreeWidget *fileTypes = nullptr;
    QTreeWidget *folders = nullptr;
    QPushButton *save = nullptr;
    QPushButton *edit = nullptr;
    QPushButton *restore = nullptr;
    QPushButton *add = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *openOneDrive = nullptr;
    QCheckBox *oneDrive = nullptr;
    QLabel *oneDriveLabel = nullptr;

    OptionsPage()
    {
        DiskUsageGlobal::excludeFolderList.clear();
        DiskUsageGlobal::excludeOneDrive = 0;
        DiskUsageGlobal::loadFileTypeCatalogue();
        form = std::make_unique<DiskUsageOptionsForm>();
        QWidget *fileTypesTab = child<QWidget>(form.get(), "fileTypesTab");
        QWidget *excludeTab = child<QWidget>(form.get(), "excludeFolderTab");
        fileTypes = child<QTreeWidget>(fileTypesTab, "treeWidget");
        folders = child<QTreeWidget>(excludeTab, "excludeTreeWidget");
        save = child<QPushButton>(form.get(), "saveButton");
        edit = child<QPushButton>(fileTypesTab, "FileTypesEditButton");
        restore = child<QPushButton>(fileTypesTab, "FileTypesRestoreButton");
        add = child<QPushButton>(excludeTab, "excludeAddButton");
        remove = child<QPushButton>(excludeTab, "excludeRemoveButton");
        openOneDrive = child<QPushButton>(excludeTab, "openOneDriveButton");
        oneDrive = child<QCheckBox>(excludeTab, "excludeOneDrivecheckBox");
        oneDriveLabel = child<QLabel>(excludeTab, "oneDriveInfoLabel");
        form->initOptionsPage();
        form->resize(681, 491);
        form->show();
    }

    QList<DiskUsageEditFileTypesDialog *> editors() const
    {
        return form->findChildren<DiskUsageEditFileTypesDialog *>(Qt::FindDirectChildrenOnly);
    }

    // Opens the editor of row index and returns it.
    DiskUsageEditFileTypesDialog *openEditor(int index)
    {
        const auto before = editors();
        fileTypes->setCurrentItem(fileTypes->topLevelItem(index));
        QTest::mouseClick(edit, Qt::LeftButton);
        for (DiskUsageEditFileTypesDialog *dialog : editors()) {
            if (!before.contains(dialog))
                return dialog;
        }
        return nullptr;
    }
};

} // namespace TestSupport
