// SPDX-License-Identifier: GPL-3.0-or-later
#include "filetypecatalogue.h"

#include <optional>

#include <QDebug>

#include "settingslogging.h"
#include "settingsstore.h"

namespace DiskUsageGlobal {

const QString k3DImageFiles = QStringLiteral("3D Image Files");
const QString kAudioFiles = QStringLiteral("Audio Files");
const QString kBackupFiles = QStringLiteral("Backup Files");
const QString kCompressedFiles = QStringLiteral("Compressed Files");
const QString kDiskImageFiles = QStringLiteral("Disk Image Files");
const QString kDocumentFiles = QStringLiteral("Document Files");
const QString kFontFiles = QStringLiteral("Font Files");
const QString kInstallerFiles = QStringLiteral("Installer and Executable Files");
const QString kRasterImageFiles = QStringLiteral("Raster Image Files");
const QString kVectorImageFiles = QStringLiteral("Vector Image Files");
const QString kVideoFiles = QStringLiteral("Video Files");
const QString kWebFiles = QStringLiteral("Web Files");

QList<TFileTypeCategory> fileTypeCatalogue;

namespace {

struct DefaultCategory
{
    const QString &name;
    const char *extensions;   // space-separated
    const char *icon;
};

// Built on first use, after the name constants above exist whatever the order in
// which the program's globals are initialised.
const QList<DefaultCategory> &defaultTable()
{
    static const QList<DefaultCategory> table = {
        {k3DImageFiles, ".3dm .blend .max", "3dImages16"},
        {kAudioFiles,
         ".aac .aif .iff .m3u .m4a .m4p .mid .mp3 .mpa .oga .ogg .ogv .ogx .ra .spx .wav .wma",
         "Audio16"},
        {kBackupFiles, ".bak .old .tmp", "Backup16"},
        {kCompressedFiles, ".7z .gz .rar .tar.gz .zip .zipx", "CompressedFiles16"},
        {kDiskImageFiles, ".cue .dmg .iso .toast .vcd", "DiskImage16"},
        {kDocumentFiles,
         ".doc .docx .odt .pages .pdf .rtf .tex .txt .wpd .wps .xlr .xls .xlsx .xps",
         "Document16"},
        {kFontFiles, ".fnt .fon .otf .ttf", "Font16"},
        {kInstallerFiles, ".exe .msi .msix .appx", "Install16"},
        {kRasterImageFiles,
         ".avif .bmp .gif .heif .heic .jpg .jpeg .jpe .jif .jfif .jfi .jxl .png .psd .pspimage"
         " .tif .tiff .webp",
         "RasterImage16"},
        {kVectorImageFiles, ".ai .eps .ps .svg", "VectorImage16"},
        {kVideoFiles,
         ".3g2 .3gp .asf .asx .avi .flv .mkv .mov .mp4 .mpg .rm .srt .swf .vob .wmv",
         "Video16"},
        {kWebFiles,
         ".asp .aspx .cer .cfm .csr .css .htm .html .js .jsp .php .rss .xhtml",
         "WebFile16"},
    };
    return table;
}

QString iconResource(const char *name)
{
    return QStringLiteral(":/resources/images/") + QLatin1String(name) + QStringLiteral(".png");
}

// One past the highest number n for which the key holds a value named base + n, so
// that a damaged count (say two thousand million) does not make the loader ask for
// values that cannot be there.
qint64 numberedValueEnd(const RegKey &key, const QString &base)
{
    qint64 end = 0;
    for (const QString &name : key.valueNames()) {
        if (!name.startsWith(base, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const QString digits = name.mid(base.size());
        const qint32 number = digits.toInt(&ok);
        // Only the spelling the loader asks for counts: no sign, no leading zeros.
        if (ok && number >= 0 && QString::number(number) == digits)
            end = qMax(end, qint64(number) + 1);
    }
    return end;
}

} // namespace

QList<TFileTypeCategory> defaultCatalogue()
{
    QList<TFileTypeCategory> result;
    for (const DefaultCategory &entry : defaultTable()) {
        TFileTypeCategory category;
        category.name = entry.name;
        category.extensions =
            QString::fromLatin1(entry.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        result.append(category);
    }
    return result;
}

namespace {

// The default category that the text form names, if any.
std::optional<TFileTypeCategory> defaultCategoryNamed(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const QStringView name = (open >= 0 ? QStringView(text).left(open) : QStringView(text)).trimmed();
    for (const TFileTypeCategory &category : defaultCatalogue()) {
        if (name == category.name)
            return category;
    }
    return std::nullopt;
}

} // namespace

void buildDefaultCatalogue()
{
    fileTypeCatalogue = defaultCatalogue();
}

QString fileTypeText(const QString &name, const QStringList &extensions)
{
    return name + QStringLiteral(" (") + extensions.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString fileTypeText(const TFileTypeCategory &category)
{
    return fileTypeText(category.name, category.extensions);
}

TParsedFileType parseFileTypeText(const QString &text)
{
    TParsedFileType parsed;
    // Views into text: each step moves past what it used, so a long value is read
    // once instead of being copied again at every comma.
    QStringView rest;
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open >= 0) {
        parsed.name = QStringView(text).left(open).trimmed().toString();
        rest = QStringView(text).mid(open + 1);
    } else {
        parsed.name = text.trimmed();
        rest = text;
    }
    // An empty piece in front of a comma ends the list: what follows is kept whole
    // as the last extension rather than guessed at.
    for (qsizetype comma = rest.indexOf(QLatin1Char(',')); comma > 0;
         comma = rest.indexOf(QLatin1Char(','))) {
        parsed.extensions.append(rest.left(comma).trimmed().toString());
        rest = rest.mid(comma + 1).trimmed();
    }
    if (rest.size() >= 2)
        parsed.extensions.append(rest.chopped(1).toString());
    return parsed;
}

TFileTypeCategory categoryFromText(const QString &text, bool enabled)
{
    const TParsedFileType parsed = parseFileTypeText(text);
    TFileTypeCategory category;
    category.name = parsed.name;
    category.extensions = parsed.extensions;
    category.enabled = enabled;
    return category;
}

QString categoryIconPath(const QString &name)
{
    for (const DefaultCategory &entry : defaultTable()) {
        if (name.compare(entry.name, Qt::CaseInsensitive) == 0)
            return iconResource(entry.icon);
    }
    return {};
}

QString categoryIconPathAt(int index)
{
    const QList<DefaultCategory> &table = defaultTable();
    if (index >= 0 && index < table.size())
        return iconResource(table.at(index).icon);
    return iconResource("Document16");
}

bool readFileTypeData()
{
    fileTypeCatalogue.clear();
    qCDebug(lcSettings, "readFileTypeData");

    RegKey key;
    if (key.openForRead(RegRoot::CurrentUser, kSettingsKey)) {
        quint32 storedCount = 0;
        if (!key.queryDword(QStringLiteral("FileTypeDataCount"), storedCount))
            storedCount = 0;
        qCDebug(lcSettings).nospace() << "fileTypeDataCount: " << storedCount;
        // The count is compared as a signed number: one that reads as negative loads nothing.
        const qint32 count = qint32(storedCount);
        const qint64 end = qMin(qint64(count), numberedValueEnd(key, QStringLiteral("FileTypeData")));
        for (qint64 i = 0; i < end; ++i) {
            QString data;
            if (!key.getString(QStringLiteral("FileTypeData") + QString::number(i), data))
                continue;
            const qsizetype separator = data.indexOf(QLatin1Char(';'));
            if (separator < 1)
                continue;
            const bool enabled = data.left(separator) != QLatin1String("0");
            if (data.size() > kMaxStoredCategoryText) {
                // Far beyond any real catalogue: a damaged value. A default
                // category keeps its default extensions; any other is skipped.
                const std::optional<TFileTypeCategory> fallback = defaultCategoryNamed(data.mid(separator + 1));
                if (fallback) {
                    fileTypeCatalogue.append(*fallback);
                    fileTypeCatalogue.last().enabled = enabled;
                }
                continue;
            }
            fileTypeCatalogue.append(categoryFromText(data.mid(separator + 1), enabled));
        }
        key.close();
    }
    return !fileTypeCatalogue.isEmpty();
}

void loadFileTypeCatalogue()
{
    if (!readFileTypeData())
        buildDefaultCatalogue();
}

} // namespace DiskUsageGlobal
