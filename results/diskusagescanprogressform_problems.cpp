// SPDX-License-Identifier: GPL-3.0-or-later
// The General tab's notice of folders the scan could not read, and the dialog
// that lists them.
#include "diskusagescanprogressform.h"
#include "ui_diskusagescanprogressform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "diskusageunreadablefoldersdialog.h"
#include "diskusageworkerthread.h"

using namespace DiskUsageGlobal;

// Builds a one-line notice with an icon, a text and a Show button, and fills it from
// unreadableFolders. The notice has to be created first, as showUnreadableNotice() uses the widget
// and label made here. Its button opens a modal dialog that is given the same list. The general
// tab owns the notice, and the caller gets the pointer to place it.
QWidget *DiskUsageScanProgressForm::createUnreadableNotice()
{
    unreadableNotice = new QWidget(ui->generalTab);
    unreadableNotice->setObjectName(QStringLiteral("unreadableNotice"));
    auto *icon = new QLabel(unreadableNotice);
    icon->setPixmap(QPixmap(QStringLiteral(":/resources/images/FolderUnreadable16.png")));
    unreadableNoticeLabel = new QLabel(unreadableNotice);
    unreadableNoticeLabel->setObjectName(QStringLiteral("unreadableNoticeLabel"));
    // Without this the label would guess the format and could read markup into a translated text.
    unreadableNoticeLabel->setTextFormat(Qt::PlainText);
    unreadableShowButton = new QPushButton(tr("Show"), unreadableNotice);
    unreadableShowButton->setObjectName(QStringLiteral("unreadableShowButton"));
    connect(unreadableShowButton, &QPushButton::clicked, this, &DiskUsageScanProgressForm::OnShowUnreadableFolders);
    auto *layout = new QHBoxLayout(unreadableNotice);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon);
    layout->addWidget(unreadableNoticeLabel);
    layout->addWidget(unreadableShowButton);
    // The stretch takes the spare width, keeping the icon, text and button together at the leading
    // edge.
    layout->addStretch(1);
    // Hidden explicitly, so it does not appear along with its parent before showUnreadableNotice()
    // has set a text.
    unreadableNotice->hide();
    return unreadableNotice;
}

// A scan where everything was read shows no notice at all.
void DiskUsageScanProgressForm::showUnreadableNotice()
{
    if (unreadableFolders.isEmpty()) {
        unreadableNotice->hide();
        return;
    }
    unreadableNoticeLabel->setText(
        unreadableFolders.size() == 1
            ? tr("1 folder could not be read; the sizes above it leave it out.")
            : tr("%1 folders could not be read; the sizes above them leave them out.").arg(unreadableFolders.size()));
    unreadableNotice->show();
}

void DiskUsageScanProgressForm::OnShowUnreadableFolders()
{
    auto *dialog = new DiskUsageUnreadableFoldersDialog(this);
    // Filled before exec(), which does not return until the dialog is closed.
    dialog->setFolders(unreadableFolders);
    dialog->exec();
}
