// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskusageoptionsform.h"
#include "ui_diskusageoptionsform.h"

#include <QDebug>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QRadioButton>
#include <QTreeWidgetItem>
#include <QVariant>
#include <QVBoxLayout>

#include "diskusageeditfiletypesdialog.h"
#include "filetypecatalogue.h"
#include "settingslogging.h"
#include "settingsstore.h"
#include "shellfolders.h"
#include "sizemode.h"
#include "shellservices.h"

using namespace DiskUsageGlobal;

namespace {

// The dynamic property of an editor dialog that names the category row it edits.
constexpr const char *kEditedRow = "editedRow";

} // namespace

DiskUsageOptionsForm::DiskUsageOptionsForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DiskUsageOptionsForm)
{
    ui->setupUi(this);

    saveLayout = new QHBoxLayout;
    saveLayout->setAlignment(Qt::AlignLeft);
    saveLayout->addWidget(ui->saveButton);

    fileTypesLayout = new QVBoxLayout;
    fileTypesLayout->addWidget(ui->treeWidget);
    auto *fileTypesButtons = new QHBoxLayout;
    fileTypesButtons->setAlignment(Qt::AlignLeft);
    fileTypesButtons->addWidget(ui->FileTypesEditButton);
    fileTypesButtons->addWidget(ui->FileTypesRestoreButton);
    fileTypesLayout->addLayout(fileTypesButtons);
    ui->fileTypesTab->setLayout(fileTypesLayout);

    excludeLayout = new QVBoxLayout;
    excludeLayout->setAlignment(Qt::AlignTop);
    excludeLayout->addWidget(ui->excludeOneDrivecheckBox);
    auto *oneDriveRow = new QHBoxLayout;
    oneDriveRow->setAlignment(Qt::AlignLeft);
    oneDriveRow->addWidget(ui->oneDriveIconlabel);
    auto *oneDriveColumn = new QVBoxLayout;
    oneDriveColumn->addWidget(ui->oneDriveInfoLabel);
    oneDriveColumn->addWidget(ui->openOneDriveButton);
    oneDriveRow->addLayout(oneDriveColumn);
    excludeLayout->addLayout(oneDriveRow);
    excludeLayout->addSpacing(20);
    excludeLayout->addWidget(ui->excludeTreeWidget);
    auto *excludeButtons = new QHBoxLayout;
    excludeButtons->setAlignment(Qt::AlignLeft);
    excludeButtons->addWidget(ui->excludeAddButton);
    excludeButtons->addWidget(ui->excludeRemoveButton);
    excludeLayout->addLayout(excludeButtons);
    ui->excludeFolderTab->setLayout(excludeLayout);

    // What every size counts; a result being shown follows the choice too.
    sizeModeGroup = new QGroupBox(tr("Count sizes as"), this);
    sizeModeGroup->setObjectName(QStringLiteral("sizeModeGroup"));
    sizeOnDiskRadio = new QRadioButton(tr("Size on disk"), sizeModeGroup);
    sizeOnDiskRadio->setObjectName(QStringLiteral("sizeOnDiskRadio"));
    fileSizeRadio = new QRadioButton(tr("File size"), sizeModeGroup);
    fileSizeRadio->setObjectName(QStringLiteral("fileSizeRadio"));
    auto *sizeModeLayout = new QHBoxLayout(sizeModeGroup);
    sizeModeLayout->setAlignment(Qt::AlignLeft);
    sizeModeLayout->addWidget(sizeOnDiskRadio);
    sizeModeLayout->addWidget(fileSizeRadio);
    for (QRadioButton *radio : {sizeOnDiskRadio, fileSizeRadio}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked && initDone)
                markChanged();
        });
    }

    mainLayout = new QVBoxLayout;
    mainLayout->addLayout(saveLayout);
    mainLayout->addWidget(sizeModeGroup);
    mainLayout->addWidget(ui->tabWidget);
    setLayout(mainLayout);

    // A check box toggled with the space bar, or by code, changes the row as a click
    // does but sends no click.
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int) { checkCategoryRow(item); });
    connect(ui->excludeTreeWidget, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int) { checkFolderRow(item); });

    ui->treeWidget->setHeaderLabels({tr("File Types")});
    ui->excludeTreeWidget->setHeaderLabels({tr("Folders to Exclude (Max 10)")});
    ui->tabWidget->setCurrentIndex(0);
    ui->saveButton->setEnabled(false);
}

DiskUsageOptionsForm::~DiskUsageOptionsForm()
{
    delete ui;
}

void DiskUsageOptionsForm::initOptionsPage()
{
    readExcludeSettings();
    fillExcludeList();
    fillFileTypeList();
    ui->excludeOneDrivecheckBox->setChecked(excludeOneDrive == 1);
    (readSizeMode() == SizeMode::SizeOnDisk ? sizeOnDiskRadio : fileSizeRadio)->setChecked(true);
    ui->oneDriveInfoLabel->setText(oneDriveFolder());
    if (ui->treeWidget->topLevelItemCount() > 0)
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
    initDone = true;
}

bool DiskUsageOptionsForm::hasUnsavedChanges() const
{
    return ui->saveButton->isEnabled();
}

void DiskUsageOptionsForm::markChanged()
{
    ui->saveButton->setEnabled(true);
}

void DiskUsageOptionsForm::fillFileTypeList()
{
    ui->treeWidget->clear();
    QList<QTreeWidgetItem *> rows;
    for (const TFileTypeCategory &category : std::as_const(fileTypeCatalogue)) {
        auto *row = new QTreeWidgetItem(QStringList{fileTypeText(category)});
        row->setCheckState(0, category.enabled ? Qt::Checked : Qt::Unchecked);
        const QString icon = categoryIconPath(category.name);
        if (!icon.isEmpty())
            row->setIcon(0, QIcon(icon));
        rows.append(row);
    }
    ui->treeWidget->addTopLevelItems(rows);
}

void DiskUsageOptionsForm::fillExcludeList()
{
    ui->excludeTreeWidget->clear();
    QList<QTreeWidgetItem *> rows;
    for (const TExcludeFolder &folder : std::as_const(excludeFolderList)) {
        auto *row = new QTreeWidgetItem(QStringList{folder.path});
        row->setCheckState(0, folder.enable ? Qt::Checked : Qt::Unchecked);
        const QPixmap icon = smallShellIcon(folder.path);
        if (!icon.isNull())
            row->setIcon(0, QIcon(icon));
        rows.append(row);
    }
    ui->excludeTreeWidget->addTopLevelItems(rows);
    if (!rows.isEmpty()) {
        ui->excludeTreeWidget->setCurrentItem(rows.last());
        ui->excludeRemoveButton->setEnabled(true);
    } else {
        ui->excludeRemoveButton->setEnabled(false);
    }
}

void DiskUsageOptionsForm::on_newFileTypeValue(const QString &value)
{
    qCDebug(lcSettings).noquote() << QStringLiteral("on_newFileTypeValue: ") + value;
    QTreeWidget *tree = ui->treeWidget;
    const QVariant editedRow = sender() ? sender()->property(kEditedRow) : QVariant();
    const auto edited = editedRow.value<QPersistentModelIndex>();
    QTreeWidgetItem *row = edited.isValid() ? tree->topLevelItem(edited.row()) : nullptr;
    if (!row && editedRow.isValid()) {
        // Restore rebuilt the rows after this editor was opened. The edit was saved
        // after the Restore, so it goes to the row of the same category, if any.
        const QString name = parseFileTypeText(value).name;
        for (int i = 0; i < tree->topLevelItemCount() && !row; ++i) {
            if (parseFileTypeText(tree->topLevelItem(i)->text(0)).name == name)
                row = tree->topLevelItem(i);
        }
    }
    if (!row) {
        qCDebug(lcSettings).noquote() << QStringLiteral("on_newFileTypeValue: no row for ") + value;
        return;
    }
    row->setText(0, value);
    markChanged();
}

void DiskUsageOptionsForm::on_saveButton_clicked()
{
    fileTypeCatalogue.clear();
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->treeWidget->topLevelItem(i);
        fileTypeCatalogue.append(categoryFromText(row->text(0), row->checkState(0) == Qt::Checked));
    }
    excludeOneDrive = ui->excludeOneDrivecheckBox->isChecked() ? 1 : 0;

    // One transaction for the whole Save: the store never holds half of it.
    RegKey key;
    bool saved = key.createForWrite(RegRoot::CurrentUser, kSettingsKey) && key.beginTransaction();
    saved = saved && saveExcludeFolderData(key);
    saved = saved && saveFileTypeData(key);
    saved = saved && saveExcludeOneDrive(key);
    saved = saved
        && key.setDword(QStringLiteral("SizeMode"),
                        quint32(sizeOnDiskRadio->isChecked() ? SizeMode::SizeOnDisk : SizeMode::FileSize));
    saved = saved && key.commitTransaction();
    const QString reason = key.errorString();
    key.close();

    QList<TExcludeFolder> shown;
    for (int i = 0; i < ui->excludeTreeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->excludeTreeWidget->topLevelItem(i);
        shown.append({row->checkState(0) == Qt::Checked, row->text(0)});
    }
    if (!saved) {
        // The scans of this session still use what the rows show; the rows and
        // Save stay as they are, so the user can try again.
        excludeFolderList = shown;
        showWarning(tr("The settings could not be saved: %1.")
                        .arg(reason.isEmpty() ? tr("the settings file could not be written") : reason),
                    tr("Settings not saved"));
        return;
    }
    // The scans then use exactly what was stored; should the store have become
    // unreadable since, what was just saved.
    readExcludeSettings();
    if (excludeFolderList.size() != shown.size())
        excludeFolderList = shown;
    ui->saveButton->setEnabled(false);
}

void DiskUsageOptionsForm::on_treeWidget_itemClicked(QTreeWidgetItem *item, int)
{
    checkCategoryRow(item);
}

// Check boxes take effect only on Save; a change of a box marks a change when the
// row no longer shows what the list holds. Rows and catalogue are built from each
// other in the same order, so a row is compared with the category at its index:
// a name that merely occurs in another row's text must not decide.
void DiskUsageOptionsForm::checkCategoryRow(QTreeWidgetItem *item)
{
    if (!initDone || fileTypeCatalogue.isEmpty() || !item)
        return;
    const int index = ui->treeWidget->indexOfTopLevelItem(item);
    if (index < 0 || index >= fileTypeCatalogue.size())
        return;
    if ((item->checkState(0) == Qt::Checked) != fileTypeCatalogue.at(index).enabled)
        markChanged();
}

void DiskUsageOptionsForm::on_excludeOneDrivecheckBox_toggled(bool)
{
    if (initDone)
        markChanged();
}

void DiskUsageOptionsForm::on_excludeRemoveButton_clicked()
{
    QTreeWidgetItem *row = ui->excludeTreeWidget->currentItem();
    if (!row)
        return;
    if (removeExcludeFolder(row->text(0))) {
        delete row;
        markChanged();
    }
}

void DiskUsageOptionsForm::on_excludeTreeWidget_itemClicked(QTreeWidgetItem *item, int)
{
    checkFolderRow(item);
}

// As for the categories; folders are compared by their whole path, because one
// excluded folder is often inside another ("/data" and "/data/cache").
void DiskUsageOptionsForm::checkFolderRow(QTreeWidgetItem *item)
{
    if (!initDone || excludeFolderList.isEmpty() || !item)
        return;
    for (const TExcludeFolder &folder : std::as_const(excludeFolderList)) {
        if (folder.path == item->text(0)) {
            if ((item->checkState(0) == Qt::Checked) != folder.enable)
                markChanged();
            return;
        }
    }
}

void DiskUsageOptionsForm::on_openOneDriveButton_clicked()
{
    exploreFolder(this, oneDriveFolder());
}

void DiskUsageOptionsForm::on_excludeAddButton_clicked()
{
    if (!initDone)
        return;
    const QString folderPath = browseForFolder(documentsFolder(), tr("Select folder to exclude..."));
    qCDebug(lcSettings).noquote() << QStringLiteral("folderPath: ") + folderPath;
    if (folderPath.isEmpty())
        return;
    // The rows are rebuilt from the list; boxes the user changed and has not
    // saved yet keep what the user made of them.
    QHash<QString, Qt::CheckState> shown;
    for (int i = 0; i < ui->excludeTreeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ui->excludeTreeWidget->topLevelItem(i);
        shown.insert(row->text(0), row->checkState(0));
    }
    addExcludeFolder(true, folderPath);
    fillExcludeList();
    for (int i = 0; i < ui->excludeTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = ui->excludeTreeWidget->topLevelItem(i);
        const auto state = shown.constFind(row->text(0));
        if (state != shown.cend())
            row->setCheckState(0, *state);
    }
    // Also when the folder was refused.
    markChanged();
}

void DiskUsageOptionsForm::on_FileTypesEditButton_clicked()
{
    QTreeWidgetItem *row = ui->treeWidget->currentItem();
    if (!row)
        return;
    auto *dialog = new DiskUsageEditFileTypesDialog(this);
    // The editor carries the row it serves as a persistent index rather than the
    // item: Restore rebuilds the rows while editors stay open, and the index then
    // becomes invalid instead of pointing at a deleted item.
    const int index = ui->treeWidget->indexOfTopLevelItem(row);
    dialog->setProperty(kEditedRow,
                        QVariant::fromValue(QPersistentModelIndex(ui->treeWidget->model()->index(index, 0))));
    connect(dialog, &DiskUsageEditFileTypesDialog::newValue, this, &DiskUsageOptionsForm::on_newFileTypeValue);
    dialog->setFileTypeText(row->text(0));
    dialog->show();
}

void DiskUsageOptionsForm::on_FileTypesRestoreButton_clicked()
{
    const int current = ui->treeWidget->currentItem()
                            ? ui->treeWidget->indexOfTopLevelItem(ui->treeWidget->currentItem())
                            : -1;
    if (askYesNo(tr("Are you sure you want to restore the file types?"), tr("Confirm to restore"))) {
        buildDefaultCatalogue();
        fillFileTypeList();
        markChanged();
    }
    ui->treeWidget->setCurrentItem(current >= 0 ? ui->treeWidget->topLevelItem(current) : nullptr);
}
