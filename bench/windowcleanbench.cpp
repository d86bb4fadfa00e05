// Times the window's clean button over N small JPEGs cleaned in place
// against `vantelle-clean -i` over the same files. Each round makes fresh
// copies of one small JPEG for each side, then times the window from the
// answer to its overwrite question until the click returns with every row
// done (the list is searched before, untimed), and the command line from its
// start until it exits (its own search included). The median of the rounds
// is printed for both, with the ratio.
//
//   vantelle-bench-window-clean [--files N] [--rounds N]
#include "mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool makeCopies(const QString &folder, const QByteArray &jpeg, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// The window: search folder, then clean in place. Milliseconds, or -1 when
// not every row says it was cleaned.
double timeWindow(const QString &folder, int files)
{
    MainWindow w;
    w.show();
    child<QLineEdit>(&w, "lePath")->setText(folder);
    if (child<QCheckBox>(&w, "cbNewFile")->isChecked())
        child<QCheckBox>(&w, "cbNewFile")->click();
    child<QToolButton>(&w, "tbFindFile")->click();
    auto *list = child<QTreeWidget>(&w, "twFileList");
    if (list->topLevelItemCount() != files)
        return -1;

    // The overwrite question is answered "是" as it shows; the clock starts there.
    QElapsedTimer clock;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&clock] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("是")) {
                clock.start();
                button->click();
                return;
            }
        }
    });
    answer.start(0);
    child<QToolButton>(&w, "tbDelExif")->click();
    const double ms = clock.nsecsElapsed() / 1e6;
    answer.stop();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(2) != QStringLiteral("清理成功"))
            return -1;
    }
    return ms;
}

double timeCommandLine(const QString &program, const QString &folder)
{
    QElapsedTimer clock;
    clock.start();
    QProcess clean;
    clean.start(program, {QStringLiteral("-i"), folder});
    if (!clean.waitForFinished(-1) || clean.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int files = 2000;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    QFile source(QStringLiteral(VANTELLE_BENCH_JPEG));
    if (files < 1 || rounds < 1 || !source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray jpeg = source.readAll();

    QTemporaryDir scratch;
    // The window reads and writes its settings file in the working folder.
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path()))
        return 2;
    std::vector<double> window, commandLine;
    for (int round = 0; round < rounds; ++round) {
        const QString w = scratch.filePath(QStringLiteral("w%1").arg(round));
        const QString c = scratch.filePath(QStringLiteral("c%1").arg(round));
        if (!makeCopies(w, jpeg, files) || !makeCopies(c, jpeg, files))
            return 2;
        window.push_back(timeWindow(w, files));
        commandLine.push_back(timeCommandLine(QStringLiteral(VANTELLE_CLEAN), c));
        if (window.back() < 0 || commandLine.back() < 0) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 1;
        }
        QDir(w).removeRecursively();
        QDir(c).removeRecursively();
    }
    const double wm = median(window), cm = median(commandLine);
    std::printf("%d JPEGs of %lld bytes cleaned in place, median of %d rounds\n", files,
                static_cast<long long>(jpeg.size()), rounds);
    std::printf("%-28s %10s\n", "", "ms");
    std::printf("%-28s %10.0f\n", "window (clean button)", wm);
    std::printf("%-28s %10.0f\n", "vantelle-clean -i", cm);
    std::printf("%-28s %10.2f\n", "window / command line", wm / cm);
    return 0;
}
