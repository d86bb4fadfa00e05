/*
 * Builds the about box from its form and fills the placeholders in the form's texts with
 * build-time constants.
 */
#include "aboutmedlg.h"
#include "ui_aboutmedlg.h"

AboutMeDlg::AboutMeDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutMeDlg)
{
    ui->setupUi(this);
    // A close button and nothing else in the title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    ui->lb2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->lb5->setText(ui->lb5->text().arg(QStringLiteral(VANTELLE_HOMEPAGE)));
    // Both values go in at once, so a percent sign in the first is not taken for a placeholder.
    ui->teCopyright->setHtml(
        ui->teCopyright->toHtml().arg(QStringLiteral(VANTELLE_EMAIL), QStringLiteral(VANTELLE_QQ)));
}

AboutMeDlg::~AboutMeDlg()
{
    delete ui;
}
