// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "shellservices.h"

// A shell backend for tests: records every desktop request instead of carrying it
// out, and answers folder dialogs and Yes/No questions from queues the test fills.
// Installs itself on construction and restores the desktop backend on destruction.
class RecordingShellBackend final : public DiskUsageGlobal::ShellBackend
{
public:
    RecordingShellBackend() { DiskUsageGlobal::setShellBackend(this); }
    ~RecordingShellBackend() override { DiskUsageGlobal::setShellBackend(nullptr); }
    RecordingShellBackend(const RecordingShellBackend &) = delete;
    RecordingShellBackend &operator=(const RecordingShellBackend &) = delete;

    struct Question
    {
        QString text;
        QString caption;
    };
    struct FolderRequest
    {
        QString startPath;
        QString title;
    };

    QList<QUrl> shownItems;           // showItem()
    QList<QUrl> openedUrls;           // openUrl()
    QList<Question> questions;        // askYesNo()
    QList<Question> warnings;         // showWarning()
    QList<FolderRequest> folderRequests;
    QList<FolderRequest> fileRequests;   // saveFileName() and openFileName(), their start and title

    // Answers for the next questions and folder dialogs, taken from the front.
    // With nothing queued, a question is answered No and a folder dialog cancelled.
    QList<bool> answers;
    QStringList chosenFolders;
    QStringList chosenFiles;   // for the file dialogs; with none queued they are cancelled

    void showItem(const QUrl &fileUrl) override { shownItems.append(fileUrl); }
    void openUrl(const QUrl &url) override { openedUrls.append(url); }
    QString browseForFolder(const QString &startPath, const QString &title) override
    {
        folderRequests.append({startPath, title});
        return chosenFolders.isEmpty() ? QString() : chosenFolders.takeFirst();
    }
    bool askYesNo(const QString &text, const QString &caption) override
    {
        questions.append({text, caption});
        return !answers.isEmpty() && answers.takeFirst();
    }
    void showWarning(const QString &text, const QString &caption) override { warnings.append({text, caption}); }
    QString saveFileName(const QString &suggested, const QString &title, const QString &) override
    {
        fileRequests.append({suggested, title});
        return chosenFiles.isEmpty() ? QString() : chosenFiles.takeFirst();
    }
    QString openFileName(const QString &startFolder, const QString &title, const QString &) override
    {
        fileRequests.append({startFolder, title});
        return chosenFiles.isEmpty() ? QString() : chosenFiles.takeFirst();
    }

    // The file system's bytes of the path a recorded file URL names.
    static QByteArray nativePathOf(const QUrl &fileUrl)
    {
        return QByteArray::fromPercentEncoding(fileUrl.path(QUrl::FullyEncoded).toLatin1());
    }
};
