// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on Windows: the registry itself, under the current user's hive.
#include "settingsstore.h"

#include <vector>

#include <windows.h>

namespace DiskUsageGlobal {

namespace {

HKEY rootKey(RegRoot root)
{
    switch (root) {
    case RegRoot::CurrentUser:
        break;
    }
    return HKEY_CURRENT_USER;
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// A string read with RegGetValueW; the value may grow between asking for its
// size and reading it, so the read is retried with the size it then reports.
bool readString(HKEY key, const QString &valueName, QString &out)
{
    constexpr DWORD kFlags = RRF_RT_REG_SZ;   // expandable strings come back expanded
    DWORD bytes = 0;
    LSTATUS status = ::RegGetValueW(key, nullptr, wide(valueName), kFlags, nullptr, nullptr, &bytes);
    for (int attempt = 0; attempt < 4 && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA); ++attempt) {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = DWORD(buffer.size() * sizeof(wchar_t));
        status = ::RegGetValueW(key, nullptr, wide(valueName), kFlags, nullptr, buffer.data(), &size);
        if (status == ERROR_SUCCESS) {
            // Up to the first null: the data may hold more than one.
            const std::size_t length = ::wcsnlen(buffer.data(), size / sizeof(wchar_t));
            out = QString::fromWCharArray(buffer.data(), qsizetype(length));
            return true;
        }
        bytes = size;
    }
    return false;
}

} // namespace

struct RegKey::Private
{
    HKEY handle = nullptr;
};

RegKey::RegKey() : d(std::make_unique<Private>()) {}

RegKey::~RegKey()
{
    close();
}

bool RegKey::openForRead(RegRoot root, const QString &subKey)
{
    close();
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(rootKey(root), wide(subKey), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    d->handle = handle;
    return true;
}

bool RegKey::createForWrite(RegRoot root, const QString &subKey)
{
    close();
    HKEY handle = nullptr;
    // Read access too: the same handle lists and removes the key's values.
    if (::RegCreateKeyExW(rootKey(root), wide(subKey), 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr, &handle,
                          nullptr)
        != ERROR_SUCCESS)
        return false;
    d->handle = handle;
    return true;
}

bool RegKey::isOpen() const
{
    return d->handle != nullptr;
}

void RegKey::close()
{
    if (d->handle) {
        ::RegCloseKey(d->handle);
        d->handle = nullptr;
    }
}

bool RegKey::queryDword(const QString &valueName, quint32 &out) const
{
    if (!d->handle)
        return false;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(d->handle, nullptr, wide(valueName), RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return false;
    out = quint32(value);
    return true;
}

bool RegKey::getString(const QString &valueName, QString &out) const
{
    out.clear();
    if (!d->handle)
        return false;
    return readString(d->handle, valueName, out);
}

bool RegKey::setDword(const QString &valueName, quint32 value)
{
    if (!d->handle)
        return false;
    const DWORD data = value;
    return ::RegSetValueExW(d->handle, wide(valueName), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data),
                            sizeof(data))
        == ERROR_SUCCESS;
}

bool RegKey::setString(const QString &valueName, const QString &value)
{
    if (!d->handle)
        return false;
    // UTF-16 with its terminating null: 2 * (characters + 1) bytes.
    const qsizetype bytes = 2 * (value.size() + 1);
    if (bytes > qsizetype(0x7FFFFFFF))
        return false;
    return ::RegSetValueExW(d->handle, wide(valueName), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.utf16()),
                            DWORD(bytes))
        == ERROR_SUCCESS;
}

bool RegKey::deleteValue(const QString &valueName)
{
    if (!d->handle)
        return false;
    return ::RegDeleteValueW(d->handle, wide(valueName)) == ERROR_SUCCESS;
}

QStringList RegKey::valueNames() const
{
    QStringList names;
    if (!d->handle)
        return names;
    DWORD longest = 0;
    if (::RegQueryInfoKeyW(d->handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                           nullptr, nullptr, nullptr)
        != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> name(std::size_t(longest) + 1);
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(name.size());
        const LSTATUS status = ::RegEnumValueW(d->handle, index, name.data(), &length, nullptr, nullptr,
                                               nullptr, nullptr);
        if (status == ERROR_MORE_DATA) {
            // A longer name was added since the key was asked.
            name.resize(name.size() * 2);
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name.data(), qsizetype(length)));
    }
    return names;
}

} // namespace DiskUsageGlobal
