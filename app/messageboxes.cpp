#include "messageboxes.h"

#include <QPushButton>

int showMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                   const QString &text, const QStringList &buttonTexts,
                   int defaultButton, int escapeButton)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton *> buttons;
    for (const QString &buttonText : buttonTexts)
        buttons.append(box.addButton(buttonText, QMessageBox::ActionRole));
    box.setDefaultButton(buttons.value(defaultButton));
    box.setEscapeButton(buttons.value(escapeButton));
    // Centred on the window once shown and sized: Qt's own placement can go
    // by where the window was asked to be, before the window manager put it.
    if (parent && parent->window()->isVisible()) {
        box.setWindowModality(Qt::ApplicationModal); // as exec() would, before it shows the box
        box.show();
        const QRect frame = box.frameGeometry();
        box.move(parent->window()->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    box.exec();
    return int(buttons.indexOf(static_cast<QPushButton *>(box.clickedButton())));
}
