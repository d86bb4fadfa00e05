#include "commandline.h"
#include "mainwindow.h"
#include "translations.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// --help and --version only print, so they need no display: they are seen
// before the window's application object, which would want one.
bool onlyPrints(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        for (const char *option : {"-h", "--help", "-v", "--version"}) {
            if (std::strcmp(argument, option) == 0)
                return true;
        }
    }
    return false;
}

// Prints what the command line asks for that is not the window; returns
// the exit status, or -1 when the window is to open.
int print(const CommandLine &line)
{
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(commandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("vantelle %s\n", VANTELLE_VERSION);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "vantelle: %s\n\n%s", line.error.toLocal8Bit().constData(),
                     commandLineHelp().toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Open:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Every text of the program, in the sources and in the settings file, is
    // UTF-8, which is what Qt 6 assumes for C strings: no codec to install.
    if (onlyPrints(argc, argv)) {
        QCoreApplication app(argc, argv);
        installTranslations(QLocale::system());
        return print(parseCommandLine(processArguments(argc, argv)));
    }

    QApplication app(argc, argv);
    // Wayland finds the window's icon and name through its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(VANTELLE_APP_ID));
    installTranslations(QLocale::system());
    // The application object has taken Qt's own options out of argv.
    const CommandLine line = parseCommandLine(processArguments(argc, argv));
    if (const int status = print(line); status >= 0)
        return status;

    MainWindow window;
    window.show();
    if (!line.paths.empty()) {
        // Once the window is on screen, so that its boxes have a parent to show over.
        QTimer::singleShot(0, &window, [&window, &line] { window.openPaths(line.paths); });
    }
    return app.exec();
}
