// SPDX-License-Identifier: GPL-3.0-or-later
// Every Windows test runs on the offscreen platform, as the Linux tests do, and
// with a current-user registry hive of its own, as each Linux test has a home of
// its own. Under Wine the variable set on the Linux side does not reach the
// program, and a command-line -platform would be refused by tests without a
// GUI, so the test sets both up for itself before its application object exists.
#include <string>

#include <windows.h>

#include <QByteArray>
#include <QtGlobal>

namespace {

bool privateCurrentUserHive()
{
    wchar_t program[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const wchar_t *name = program;
    for (const wchar_t *c = program; *c; ++c) {
        if (*c == L'\\' || *c == L'/')
            name = c + 1;
    }
    std::wstring path = L"Software\\KestruneTests\\";
    path += name;
    HKEY hive = nullptr;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive, nullptr)
        != ERROR_SUCCESS)
        return false;
    // From here on HKEY_CURRENT_USER in this process is that key.
    const bool overridden = ::RegOverridePredefKey(HKEY_CURRENT_USER, hive) == ERROR_SUCCESS;
    ::RegCloseKey(hive);
    return overridden;
}

const bool offscreenPlatform = qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
const bool ownHive = privateCurrentUserHive();

} // namespace
