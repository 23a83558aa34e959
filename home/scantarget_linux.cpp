// SPDX-License-Identifier: GPL-3.0-or-later
#include "scantarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QFile>

namespace DiskUsageGlobal {

namespace {

QString reasonFor(int error)
{
    switch (error) {
    case ENOENT:
        return QCoreApplication::translate("DiskUsageForm", "it does not exist");
    case ENOTDIR:
        return QCoreApplication::translate("DiskUsageForm", "it is not a folder");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("DiskUsageForm", "permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

QString scanTargetProblem(const QString &path)
{
    if (path.isEmpty())
        return reasonFor(ENOENT);
    const QByteArray native = QFile::encodeName(path);
    // Opened the way the scan opens it: reading a folder's list needs read
    // permission, and looking at its entries needs search permission.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return reasonFor(errno);
    const bool searchable = ::faccessat(fd, ".", X_OK, 0) == 0;
    const int error = errno;
    ::close(fd);
    return searchable ? QString() : reasonFor(error);
}

} // namespace DiskUsageGlobal
