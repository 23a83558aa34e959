// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace DiskUsageGlobal {
class RegKey;
}

class QGroupBox;
class QHBoxLayout;
class QRadioButton;
class QTreeWidgetItem;
class QVBoxLayout;

namespace Ui {
class DiskUsageOptionsForm;
}

// The Options tab of the home page: the file-type categories with their check
// boxes, the extension editor and Restore; the excluded folders and the OneDrive
// exclusion; one Save that writes everything to the settings store. Until Save,
// check boxes and edited extensions live only in the rows (Restore, Add and Remove
// also change the process-wide lists at once). The page has unsaved changes
// exactly while its Save button is enabled.
class DiskUsageOptionsForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageOptionsForm)

public:
    explicit DiskUsageOptionsForm(QWidget *parent = nullptr);
    ~DiskUsageOptionsForm() override;

    // Loads the exclusion settings and fills both lists; called once after construction.
    void initOptionsPage();
    bool hasUnsavedChanges() const;

    // Loads excludeFolderList from the store's "ExludeFolder" 0 to 9 values. Returns
    // false, leaving the list empty, when the settings key cannot be opened.
    bool readExcludeFolderData();
    // readExcludeFolderData(), then excludeOneDrive from "ExcludeOneDriveFolder".
    void readExcludeSettings();
    // Appends a folder to excludeFolderList unless the list is full (ten), already
    // holds the path in any letter case, or the path is empty. Returns whether it
    // was added.
    bool addExcludeFolder(bool enable, const QString &path);
    // Removes the first folder whose path equals path ignoring case. Returns whether
    // one was removed.
    bool removeExcludeFolder(const QString &path);
    // Write the category rows, respectively the folder rows, with their check states.
    // Return whether everything was stored.
    bool saveFileTypeData();
    bool saveExcludeFolderData();

public Q_SLOTS:
    // An editor's new text for the row it was opened for.
    void on_newFileTypeValue(const QString &value);
    // Save: the rows become the catalogue and the exclusion settings, and are stored.
    void on_saveButton_clicked();

private Q_SLOTS:
    void on_treeWidget_itemClicked(QTreeWidgetItem *item, int column);
    void on_excludeOneDrivecheckBox_toggled(bool checked);
    void on_excludeRemoveButton_clicked();
    void on_excludeTreeWidget_itemClicked(QTreeWidgetItem *item, int column);
    void on_openOneDriveButton_clicked();
    void on_excludeAddButton_clicked();
    void on_FileTypesEditButton_clicked();
    void on_FileTypesRestoreButton_clicked();

private:
    Ui::DiskUsageOptionsForm *ui = nullptr;
    bool initDone = false;
    // "Count sizes as": the measure every figure counts.
    QGroupBox *sizeModeGroup = nullptr;
    QRadioButton *sizeOnDiskRadio = nullptr;
    QRadioButton *fileSizeRadio = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *saveLayout = nullptr;
    QVBoxLayout *fileTypesLayout = nullptr;
    QVBoxLayout *excludeLayout = nullptr;

    void fillFileTypeList();
    void fillExcludeList();
    void markChanged();
    // The change checks, however a row's check box changed (mouse, keyboard, code).
    void checkCategoryRow(QTreeWidgetItem *item);
    void checkFolderRow(QTreeWidgetItem *item);
    // The writers of Save on one open key; each returns whether its writes were stored.
    bool saveFileTypeData(DiskUsageGlobal::RegKey &key);
    bool saveExcludeFolderData(DiskUsageGlobal::RegKey &key);
    bool saveExcludeOneDrive(DiskUsageGlobal::RegKey &key);
};
