// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file-type catalogue: the ordered categories by which a scan sorts data
// files, their one-line text form "Name (.a, .b)" and their icons.
namespace DiskUsageGlobal {

// The twelve default category names, in catalogue order.
extern const QString k3DImageFiles;
extern const QString kAudioFiles;
extern const QString kBackupFiles;
extern const QString kCompressedFiles;
extern const QString kDiskImageFiles;
extern const QString kDocumentFiles;
extern const QString kFontFiles;
extern const QString kInstallerFiles;
extern const QString kRasterImageFiles;
extern const QString kVectorImageFiles;
extern const QString kVideoFiles;
extern const QString kWebFiles;

struct TFileTypeCategory
{
    QString name;
    QStringList extensions;   // with their leading dot, in the user's order and case
    bool enabled = true;
    quint64 totalSize = 0;    // bytes matched by the running scan
};

// The process-wide catalogue. A category's position is its index in the results.
extern QList<TFileTypeCategory> fileTypeCatalogue;

// The twelve default categories, all enabled.
QList<TFileTypeCategory> defaultCatalogue();
// Replaces fileTypeCatalogue with the defaults.
void buildDefaultCatalogue();

// "Name (.a, .b)"; a category without extensions gives "Name ()".
QString fileTypeText(const TFileTypeCategory &category);
QString fileTypeText(const QString &name, const QStringList &extensions);

// Splits a text form into its name and extensions (the inverse of fileTypeText,
// lenient with texts that do not follow the form).
struct TParsedFileType
{
    QString name;
    QStringList extensions;
};
TParsedFileType parseFileTypeText(const QString &text);
// The category a text form stands for, on or off.
TFileTypeCategory categoryFromText(const QString &text, bool enabled);

// The icon resource of a default category, compared by name ignoring case;
// "" for any other name.
QString categoryIconPath(const QString &name);
// The icon resource of the default category at index; the document icon for
// any index outside the default table.
QString categoryIconPathAt(int index);

// The longest stored category value the loader takes (the flag, ";" and the text
// form): the twelve defaults together are under 1,000 characters. A longer value
// is damaged; a default category named in it keeps its default extensions.
constexpr qsizetype kMaxStoredCategoryText = 64 * 1024;

// Loads fileTypeCatalogue from the settings store. Returns true when at least one
// category was loaded; the caller installs the defaults otherwise.
bool readFileTypeData();

// Loads the stored catalogue, or the defaults when the store yields none.
void loadFileTypeCatalogue();

} // namespace DiskUsageGlobal
