// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QStackedLayout>

#include "diskusageform.h"
#include "screenarea.h"
#include "settingsstore.h"
#include "windowgeometry.h"

using namespace DiskUsageGlobal;

namespace {

// Keeps the window's position and size between runs and ties its closing to the page it hosts. The
// constructor places the window before it builds the page. A close request stores the geometry,
// then is accepted or, while the page is busy, turned into a stop request. The page's closeApp
// signal later calls close(), which passes through the same check again.
const QString kPosX = QStringLiteral("posX");
const QString kPosY = QStringLiteral("posY");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    restoreStoredGeometry();

    stackedLayout = new QStackedLayout;
    diskUsageForm = new DiskUsageForm(this);
    connect(diskUsageForm, &DiskUsageForm::closeApp, this, &MainWindow::OnCloseApp);
    diskUsageForm->show();
    stackedLayout->addWidget(diskUsageForm);
    ui->centralwidget->setLayout(stackedLayout);

    setWindowTitle(QStringLiteral("Kestrune"));
}

MainWindow::~MainWindow()
{
    // The form object is no QObject, so no parent deletes it; the page and the layout belong to
    // Qt's parent chain.
    delete ui;
}

void MainWindow::restoreStoredGeometry()
{
    // Defaults go in first, so a variable that a read leaves untouched still holds a usable value.
    quint32 x = kDefaultWindowX;
    quint32 y = kDefaultWindowY;
    quint32 width = kMinimumWindowWidth;
    quint32 height = kMinimumWindowHeight;
    readRegDword(RegRoot::CurrentUser, kSettingsKey, kPosX, x);
    readRegDword(RegRoot::CurrentUser, kSettingsKey, kPosY, y);
    readRegDword(RegRoot::CurrentUser, kSettingsKey, kWidth, width);
    readRegDword(RegRoot::CurrentUser, kSettingsKey, kHeight, height);

    setGeometry(fitWindowGeometry(x, y, width, height, fullScreenArea()));
}

void MainWindow::saveStoredGeometry()
{
    const QRect area = geometry();
    // A negative coordinate wraps: -8 is stored as 4294967288.
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, kPosX, quint32(area.x()));
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, kPosY, quint32(area.y()));
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, kWidth, quint32(area.width()));
    writeRegDword(RegRoot::CurrentUser, kSettingsKey, kHeight, quint32(area.height()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveStoredGeometry();
    if (diskUsageForm && (diskUsageForm->scanRunning || diskUsageForm->clearRamRunning)) {
        // The scan or release is told to stop; the home page closes us once it has.
        diskUsageForm->requestClose();
        // Ignoring the event keeps the window and its page alive while the work winds down.
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::OnCloseApp()
{
    close();
}
