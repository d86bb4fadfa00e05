/*
 * Builds the window, carries its options between the controls and the shared settings record, and
 * saves them on closing. The constructor loads the record, fills the controls from it with their
 * signals blocked, then applies by hand the rules those signals would have triggered. From then on
 * the controls hold the current values, and the record follows only when syncSettings(true) runs,
 * as it does before a search and on closing.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutmedlg.h"
#include "xpath.h"

#include <QCloseEvent>
#include <QMenu>
#include <QSignalBlocker>

#include <vector>

namespace {

// A partially checked box counts as off.
bool isChecked(const QCheckBox *box)
{
    return box->checkState() == Qt::Checked;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // Has to come first: it creates the widgets used below and connects the on_... slots by name,
    // so from here on a changed control can already run a handler.
    ui->setupUi(this);

    aboutMenu = new QMenu(this);
    aboutMenu->addAction(ui->aboutMe);
    ui->tbAbout->setMenu(aboutMenu);

    ui->twFileList->setColumnWidth(0, 400);
    ui->twFileList->setColumnWidth(1, 250);
    // Without this policy the list never emits the signal connected below.
    ui->twFileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->twFileList, &QWidget::customContextMenuRequested, this, &MainWindow::showFileRowMenu);

    settings = XPath::instance();
    settings->load(QString::fromLatin1(SettingsFileName));
    {
        // No handler may run while the stored values go in: no search starts
        // and nothing is copied back before every control has its value.
        const QList<QWidget *> controls = {
            ui->lePath, ui->leFilterText, ui->cbLimitDepth, ui->sbPathDepth,
            ui->cbOverwrite, ui->cbNewFile, ui->leNewPath, ui->cbReserveAttribute,
            ui->cbReserveWriteTime, ui->cbReserveCreationTime, ui->cbReserveOrientation,
            ui->cbReserveColorProfile, ui->cbReserveHdr, ui->cbReserveDate, ui->cbReserveCredit, ui->cbReserveMotion, ui->cbTopHint,
        };
        std::vector<QSignalBlocker> blockers;
        // Room for all at once, so no blocker is moved while the vector grows. They unblock at the
        // closing brace.
        blockers.reserve(controls.size());
        for (QWidget *control : controls)
            blockers.emplace_back(control);
        syncSettings(false);
    }

    // The handlers were blocked above, so what depends on these boxes is brought in line here.
    applyLimitDepthRule(isChecked(ui->cbLimitDepth));
    applyNewFileRule(isChecked(ui->cbNewFile));
    if (isChecked(ui->cbTopHint))
        applyTopHint(true);
}

MainWindow::~MainWindow()
{
    // The settings pointer is not to be used after this. Deleting ui frees only the struct of
    // pointers; the widgets are the window's children and go with it.
    XPath::destroyInstance();
    delete ui;
}

// A new option needs a line in both branches, and its control a place in the constructor's blocked
// list.
void MainWindow::syncSettings(bool fromUi)
{
    if (fromUi) {
        settings->TopPath = ui->lePath->text();
        settings->FilterText = ui->leFilterText->text();
        settings->LimitDepth = isChecked(ui->cbLimitDepth);
        settings->PathDepth = ui->sbPathDepth->value();
        settings->Overwrite = isChecked(ui->cbOverwrite);
        settings->NewFile = isChecked(ui->cbNewFile);
        settings->NewPath = ui->leNewPath->text();
        settings->ReserveAttribute = isChecked(ui->cbReserveAttribute);
        settings->ReserveWriteTime = isChecked(ui->cbReserveWriteTime);
        settings->ReserveCreationTime = isChecked(ui->cbReserveCreationTime);
        settings->ReserveOrientation = isChecked(ui->cbReserveOrientation);
        settings->ReserveColorProfile = isChecked(ui->cbReserveColorProfile);
        settings->ReserveHdr = isChecked(ui->cbReserveHdr);
        settings->ReserveDate = isChecked(ui->cbReserveDate);
        settings->ReserveCredit = isChecked(ui->cbReserveCredit);
        settings->ReserveMotion = isChecked(ui->cbReserveMotion);
        settings->TopHint = isChecked(ui->cbTopHint);
        // Only the record is normalised; the path fields keep the text as typed.
        settings->normalizePaths();
    } else {
        ui->lePath->setText(settings->TopPath);
        ui->leFilterText->setText(settings->FilterText);
        ui->cbLimitDepth->setChecked(settings->LimitDepth);
        ui->sbPathDepth->setValue(settings->PathDepth);
        ui->cbOverwrite->setChecked(settings->Overwrite);
        ui->cbNewFile->setChecked(settings->NewFile);
        ui->leNewPath->setText(settings->NewPath);
        ui->cbReserveAttribute->setChecked(settings->ReserveAttribute);
        ui->cbReserveWriteTime->setChecked(settings->ReserveWriteTime);
        ui->cbReserveCreationTime->setChecked(settings->ReserveCreationTime);
        ui->cbReserveOrientation->setChecked(settings->ReserveOrientation);
        ui->cbReserveColorProfile->setChecked(settings->ReserveColorProfile);
        ui->cbReserveHdr->setChecked(settings->ReserveHdr);
        ui->cbReserveDate->setChecked(settings->ReserveDate);
        ui->cbReserveCredit->setChecked(settings->ReserveCredit);
        ui->cbReserveMotion->setChecked(settings->ReserveMotion);
        ui->cbTopHint->setChecked(settings->TopHint);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The record may be older than the controls, so it is refreshed before it is written.
    syncSettings(true);
    settings->save(QString::fromLatin1(SettingsFileName));
    // The window closes whatever became of the save, whose outcome is not looked at here.
    event->accept();
}

void MainWindow::on_aboutMe_triggered()
{
    AboutMeDlg dialog(this);
    dialog.setModal(true);
    // Blocks in its own event loop until closed, so the dialog can live on the stack.
    dialog.exec();
}
