// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on Windows: the registry itself, under the current user's hive.
#include "settingsstore.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <windows.h>

#include <QCoreApplication>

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

// A value as the registry holds it, to put back what a failed group of writes changed.
struct StoredValue
{
    QString name;
    bool existed = false;
    DWORD type = 0;
    QByteArray data;
};

StoredValue storedValue(HKEY key, const QString &name)
{
    StoredValue value;
    value.name = name;
    DWORD size = 0;
    if (::RegQueryValueExW(key, wide(name), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return value;
    value.data.resize(qsizetype(size));
    value.existed = ::RegQueryValueExW(key, wide(name), nullptr, &value.type,
                                       reinterpret_cast<BYTE *>(value.data.data()), &size)
        == ERROR_SUCCESS;
    value.data.resize(qsizetype(size));
    return value;
}

LSTATUS setValue(HKEY key, const QString &name, DWORD type, const void *data, DWORD bytes)
{
    return ::RegSetValueExW(key, wide(name), 0, type, static_cast<const BYTE *>(data), bytes);
}

} // namespace

struct RegKey::Private
{
    // One write of a group, applied at its commit.
    struct Write
    {
        QString name;
        std::optional<quint32> dword;
        std::optional<QString> text;   // neither: the value is removed
    };

    HKEY handle = nullptr;
    bool grouping = false;
    std::vector<Write> pending;
    LSTATUS lastError = ERROR_SUCCESS;

    LSTATUS apply(const Write &write) const
    {
        if (write.dword) {
            const DWORD data = *write.dword;
            return setValue(handle, write.name, REG_DWORD, &data, sizeof(data));
        }
        if (write.text) {
            // UTF-16 with its terminating null: 2 * (characters + 1) bytes.
            const qsizetype bytes = 2 * (write.text->size() + 1);
            if (bytes > qsizetype(0x7FFFFFFF))
                return ERROR_INVALID_DATA;
            return setValue(handle, write.name, REG_SZ, write.text->utf16(), DWORD(bytes));
        }
        return ::RegDeleteValueW(handle, wide(write.name));
    }

    bool write(Write write)
    {
        if (!handle)
            return false;
        if (grouping) {
            pending.push_back(std::move(write));
            return true;
        }
        lastError = apply(write);
        return lastError == ERROR_SUCCESS;
    }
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
    d->lastError = ::RegOpenKeyExW(rootKey(root), wide(subKey), 0, KEY_READ, &handle);
    if (d->lastError != ERROR_SUCCESS)
        return false;
    d->handle = handle;
    return true;
}

bool RegKey::createForWrite(RegRoot root, const QString &subKey)
{
    close();
    HKEY handle = nullptr;
    // Read access too: the same handle lists and removes the key's values.
    d->lastError = ::RegCreateKeyExW(rootKey(root), wide(subKey), 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr,
                                     &handle, nullptr);
    if (d->lastError != ERROR_SUCCESS)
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
    // Writes of a group that was not committed are dropped.
    d->grouping = false;
    d->pending.clear();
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
    return d->write({valueName, value, std::nullopt});
}

bool RegKey::setString(const QString &valueName, const QString &value)
{
    return d->write({valueName, std::nullopt, value});
}

bool RegKey::deleteValue(const QString &valueName)
{
    if (!d->handle)
        return false;
    if (!d->grouping) {
        const LSTATUS status = ::RegDeleteValueW(d->handle, wide(valueName));
        if (status != ERROR_FILE_NOT_FOUND)
            d->lastError = status;
        return status == ERROR_SUCCESS;
    }
    // Whether it exists at this point of the group: the group's last write of
    // that name decides, or else the registry.
    bool exists = false;
    auto earlier = std::find_if(d->pending.rbegin(), d->pending.rend(), [&valueName](const Private::Write &write) {
        return write.name.compare(valueName, Qt::CaseInsensitive) == 0;
    });
    if (earlier != d->pending.rend())
        exists = earlier->dword || earlier->text;
    else
        exists = ::RegQueryValueExW(d->handle, wide(valueName), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (exists)
        d->pending.push_back({valueName, std::nullopt, std::nullopt});
    return exists;
}

bool RegKey::beginTransaction()
{
    if (!d->handle || d->grouping)
        return false;
    d->grouping = true;
    d->pending.clear();
    return true;
}

// The registry has no transactions of its own: the group's writes are applied
// one by one, and when one fails, what the others changed is put back.
bool RegKey::commitTransaction()
{
    if (!d->handle || !d->grouping)
        return false;
    d->grouping = false;
    std::vector<Private::Write> writes;
    writes.swap(d->pending);
    std::vector<StoredValue> before;
    for (const Private::Write &write : writes) {
        const bool seen = std::any_of(before.begin(), before.end(), [&write](const StoredValue &value) {
            return value.name.compare(write.name, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            before.push_back(storedValue(d->handle, write.name));
    }
    for (const Private::Write &write : writes) {
        const LSTATUS status = d->apply(write);
        // Removing a value that a failed write never made is no failure.
        if (status != ERROR_SUCCESS && !(status == ERROR_FILE_NOT_FOUND && !write.dword && !write.text)) {
            d->lastError = status;
            for (const StoredValue &value : before) {
                if (value.existed)
                    setValue(d->handle, value.name, value.type, value.data.constData(), DWORD(value.data.size()));
                else
                    ::RegDeleteValueW(d->handle, wide(value.name));
            }
            return false;
        }
    }
    d->lastError = ERROR_SUCCESS;
    return true;
}

QString RegKey::errorString() const
{
    switch (d->lastError) {
    case ERROR_SUCCESS:
        return {};
    case ERROR_ACCESS_DENIED:
        return QCoreApplication::translate("RegKey", "the settings key may not be written");
    default:
        return qt_error_string(int(d->lastError));
    }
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
