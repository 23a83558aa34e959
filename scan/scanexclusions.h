// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "settingsstore.h"

// The walk's exclusion and OneDrive tests on an entry's full path as the walk
// builds it (the folder's path, the separator, the name), letter case significant.
// They match whole folders: an entry is inside a folder when its path equals the
// folder's path or continues with a separator after it, so "/data" excludes
// "/data" and "/data/x" but not "/database". A folder path that ends with a
// separator ("/", "/data/") takes in what lies below it. The tests are prepared
// once per folder: for most folders no entry can match and the entries' names
// need not even be decoded.
namespace DiskUsageGlobal {

// True when path is folder itself or lies below it, by the rule above. An empty
// folder contains nothing.
bool isSameOrBelow(const QString &path, const QString &folder);

class TScanExclusions
{
public:
    // The outcome for one entry.
    struct Verdict
    {
        bool inOneDrive = false;
        bool excluded = false;
        const QString *matchedPath = nullptr;   // the exclusion entry that matched, if any
    };

    // The tests that can match an entry of one folder.
    class FolderRules
    {
    public:
        // True when some test depends on the entry's name (false: verdict(nullptr) is enough).
        bool needsName() const { return m_needsName; }
        // True when no entry of the folder can be in OneDrive or excluded.
        bool isEmpty() const { return m_oneDrive == Match::Never && m_rules.empty(); }
        // The verdict for the entry name (may be nullptr when needsName() is false).
        Verdict verdict(const QString *name) const;
        // No test at all.
        void clear()
        {
            m_oneDrive = Match::Never;
            m_rules.clear();
            m_needsName = false;
        }

    private:
        friend class TScanExclusions;
        enum class Match { Never, Always, ByName };
        struct Rule
        {
            Match match;
            QString rest;          // what the name must be (ByName)
            const QString *path;   // the exclusion entry's path
        };
        Match m_oneDrive = Match::Never;
        QString m_oneDriveRest;
        bool m_excludeOneDrive = false;
        std::vector<Rule> m_rules;   // the enabled entries that can match, in list order
        bool m_needsName = false;
    };

    // Takes the settings of one scan. oneDrivePath is "" when there is none;
    // only excludeOneDrive == 1 excludes it. The list is copied.
    void reset(const QString &oneDrivePath, quint32 excludeOneDrive, const QList<TExcludeFolder> &folders);

    // Prepares the tests for the entries of a folder whose paths are
    // childPrefix + name. The rules point into this object; keep it alive and unchanged.
    void prepare(const QString &childPrefix, FolderRules &rules) const;
    // True when no entry of any folder can be in OneDrive or excluded.
    bool isEmpty() const { return m_oneDrivePath.isEmpty() && m_paths.isEmpty(); }

private:
    QString m_oneDrivePath;
    bool m_excludeOneDrive = false;
    QList<QString> m_paths;   // the enabled entries' paths, in list order
};

} // namespace DiskUsageGlobal
