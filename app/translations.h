#ifndef VANTELLE_TRANSLATIONS_H
#define VANTELLE_TRANSLATIONS_H

#include <QList>
#include <QLocale>

class QTranslator;

// Installs the catalogues for locale, before any window is built: Qt's own
// (qtbase_<language> from Qt's translations folder), so that the folder
// chooser and the standard buttons speak the user's language, and, for an
// English locale only, the program's English texts. Every other language
// keeps the program's Chinese texts. The translators belong to the
// application object; returns those installed.
QList<QTranslator *> installTranslations(const QLocale &locale);

#endif
