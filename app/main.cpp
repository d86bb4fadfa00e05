#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Every text of the program, in the sources and in the settings file, is
    // UTF-8, which is what Qt 6 assumes for C strings: no codec to install.
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
