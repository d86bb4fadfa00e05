#ifndef VANTELLE_MESSAGEBOXES_H
#define VANTELLE_MESSAGEBOXES_H

#include <QMessageBox>
#include <QStringList>

// A modal message box with buttons of the given texts, numbered from 0 in
// the order given. defaultButton is the number of the button that Enter
// presses; escapeButton the one that Escape presses, or -1 for none chosen
// (a box with a single button still closes on Escape through it). Returns
// the number of the button that closed the box, -1 when none did.
int showMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                   const QString &text, const QStringList &buttonTexts,
                   int defaultButton, int escapeButton);

#endif
