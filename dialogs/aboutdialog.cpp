// SPDX-License-Identifier: GPL-3.0-or-later
#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "shellservices.h"
#include "webaddresses.h"

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);

    const QString site = DiskUsageGlobal::configuredWebSiteAddress();
    const QString host = DiskUsageGlobal::webAddressHost(site);
    ui->label_5->setText(tr(KESTRUNE_PLATFORM_TEXT));
    ui->versionLabel->setText(tr("Version: %1").arg(QStringLiteral(KESTRUNE_VERSION)));

    ui->webLabel->setText(host);
    ui->webLabel->setTextFormat(Qt::RichText);
    ui->webLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), host.toHtmlEscaped()));
    ui->webLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                          | Qt::LinksAccessibleByKeyboard);
    // The link opens through the shell services rather than by QLabel itself, so
    // that every web address the program opens takes the same road.
    ui->webLabel->setOpenExternalLinks(false);
    connect(ui->webLabel, &QLabel::linkActivated, this,
            [](const QString &link) { DiskUsageGlobal::openWebAddress(link); });

    ui->label->setText(QStringLiteral("Kestrune"));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::on_closeButton_clicked()
{
    deleteLater();
}
