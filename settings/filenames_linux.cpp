// SPDX-License-Identifier: GPL-3.0-or-later
// File names on Linux are bytes; the shown text decodes them as Qt does.
#include "filenames.h"

#include <QFile>

namespace DiskUsageGlobal {

const QChar kPathSeparator = QLatin1Char('/');

QByteArray encodeFileName(const QString &path)
{
    return QFile::encodeName(path);
}

QString decodeFileName(std::string_view bytes)
{
    return QString::fromLocal8Bit(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace DiskUsageGlobal
