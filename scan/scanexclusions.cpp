// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanexclusions.h"

#include "direnum.h"

namespace DiskUsageGlobal {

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

void TScanExclusions::prepare(const QString &childPrefix, FolderRules &rules) const
{
    using Match = FolderRules::Match;
    // fullPath = childPrefix + name starts with prefix exactly when the prefix
    // is covered by childPrefix, or extends it by a start of the name (which
    // never holds a separator).
    const auto classify = [&childPrefix](const QString &prefix, QString &rest) {
        if (prefix.size() <= childPrefix.size())
            return childPrefix.startsWith(prefix, Qt::CaseSensitive) ? Match::Always : Match::Never;
        if (!prefix.startsWith(childPrefix, Qt::CaseSensitive))
            return Match::Never;
        rest = prefix.mid(childPrefix.size());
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
        verdict.inOneDrive = name->startsWith(m_oneDriveRest, Qt::CaseSensitive);
        break;
    }
    verdict.excluded = m_excludeOneDrive && verdict.inOneDrive;
    for (const Rule &rule : m_rules) {
        if (rule.match == Match::Always || name->startsWith(rule.rest, Qt::CaseSensitive)) {
            verdict.excluded = true;
            verdict.matchedPath = rule.path;
            break;
        }
    }
    return verdict;
}

} // namespace DiskUsageGlobal
