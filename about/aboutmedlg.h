#ifndef VANTELLE_ABOUTMEDLG_H
#define VANTELLE_ABOUTMEDLG_H

#include <QDialog>

namespace Ui {
class AboutMeDlg;
}

// The about box: logo, name and version, web page, a data-safety warning,
// contact lines and the version history.
class AboutMeDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutMeDlg(QWidget *parent = nullptr);
    ~AboutMeDlg() override;

private:
    Ui::AboutMeDlg *ui = nullptr;
};

#endif
