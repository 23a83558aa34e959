// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanexclusions.h"

#include "direnum.h"

namespace DiskUsageGlobal {

// Turns a scan's exclusion settings into cheap tests on entry names. The settings are stored
// first; then each folder's prefix is compared with the stored paths once, which leaves only the
// rules that can still match there, and each entry is judged against those. The prepared rules
// hold pointers to strings in m_paths, so storing new settings invalidates them and they must be
// prepared again.
void TScanExclusions::reset(const QString &oneDrivePath, quint32 excludeOneDrive,
                            const QList<TExcludeFolder> &folders)
{
    m_oneDrivePath = oneDrivePath;
    m_excludeOneDrive = excludeOneDrive == 1;
    m_paths.clear();
    for (const TExcludeFolder &folder : folders) {
        if (folder.enable)
            m_paths.append(folder.path);
    }
}

bool isSameOrBelow(const QString &path, const QString &folder)
{
    if (folder.isEmpty() || !path.startsWith(folder, Qt::CaseSensitive))
        return false;
    // The size test comes first so that at() is reached only when path is longer than folder.
    return path.size() == folder.size() || folder.endsWith(kPathSeparator)
        || path.at(folder.size()) == kPathSeparator;
}

void TScanExclusions::prepare(const QString &childPrefix, FolderRules &rules) const
{
    using Match = FolderRules::Match;
    // The entries' paths are childPrefix + name, and a name holds no separator.
    // Every entry is inside the folder when childPrefix already is; otherwise only
    // the entry that is the folder itself can be.
    const auto classify = [&childPrefix](const QString &folder, QString &rest) {
        if (folder.endsWith(kPathSeparator) ? childPrefix.startsWith(folder, Qt::CaseSensitive)
                                            : isSameOrBelow(childPrefix, folder))
            return Match::Always;
        if (folder.size() <= childPrefix.size() || !folder.startsWith(childPrefix, Qt::CaseSensitive))
            return Match::Never;
        // With prefix "/", "/data" leaves "data", a name to compare; "/data/x" leaves "data/x",
        // which no single name can equal. "/data/" leaves "data/", so the folder's own entry does
        // not match, only what lies below it.
        rest = folder.mid(childPrefix.size());
        return rest.contains(kPathSeparator) ? Match::Never : Match::ByName;
    };

    rules.m_rules.clear();
    rules.m_needsName = false;
    rules.m_excludeOneDrive = m_excludeOneDrive;
    rules.m_oneDrive = Match::Never;
    if (!m_oneDrivePath.isEmpty())
        rules.m_oneDrive = classify(m_oneDrivePath, rules.m_oneDriveRest);
    if (rules.m_oneDrive == Match::ByName)
        rules.m_needsName = true;
    for (const QString &path : m_paths) {
        QString rest;
        const Match match = classify(path, rest);
        if (match == Match::Never)
            continue;
        rules.m_rules.push_back({match, rest, &path});
        if (match == Match::ByName)
            rules.m_needsName = true;
        else
            break;   // an entry that matches every name hides the ones after it
    }
}

TScanExclusions::Verdict TScanExclusions::FolderRules::verdict(const QString *name) const
{
    Verdict verdict;
    switch (m_oneDrive) {
    case Match::Never:
        break;
    case Match::Always:
        verdict.inOneDrive = true;
        break;
    case Match::ByName:
        verdict.inOneDrive = *name == m_oneDriveRest;
        break;
    }
    // An entry excluded only through OneDrive keeps a null matchedPath.
    verdict.excluded = m_excludeOneDrive && verdict.inOneDrive;
    for (const Rule &rule : m_rules) {
        // Always is tested before the name is dereferenced, since name may be null when no rule is
        // ByName.
        if (rule.match == Match::Always || *name == rule.rest) {
            verdict.excluded = true;
            verdict.matchedPath = rule.path;
            break;
        }
    }
    return verdict;
}

} // namespace DiskUsageGlobal
