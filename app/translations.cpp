/*
 * Loads the translation catalogues that fit a locale and installs them on the application object,
 * which must already exist to own them.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QList<QTranslator *> installTranslations(const QLocale &locale)
{
    QList<QTranslator *> installed;
    const auto install = [&installed](QTranslator *translator, bool loaded) {
        // A translator that fails either step is deleted now, or it would linger as the
        // application's child.
        if (loaded && QCoreApplication::installTranslator(translator))
            installed << translator;
        else
            delete translator;
    };
    if (locale.language() == QLocale::C)
        return installed;

    auto *qt = new QTranslator(QCoreApplication::instance());
    install(qt, qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    if (locale.language() == QLocale::English) {
        auto *own = new QTranslator(QCoreApplication::instance());
        // Qt asks the last installed translator first, so these texts take precedence over qtbase.
        install(own, own->load(QStringLiteral(":/i18n/vantelle_en.qm")));
    }
    return installed;
}
