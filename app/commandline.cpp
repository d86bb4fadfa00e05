/*
 * Turns the process's arguments into one action with a list of paths, and holds the help text.
 * processArguments gathers the arguments as native paths; parseCommandLine then sorts them in a
 * single pass, where the first help, version or unknown option settles the answer and drops the
 * paths gathered so far.
 */
#include "commandline.h"

#include "nativepath.h"

#include <QCoreApplication>

namespace {

bool is(const std::filesystem::path &argument, const char *option)
{
    // Compared in the platform's own string type, so an argument that is not valid text needs no
    // conversion.
    return argument.native() == std::filesystem::path(option).native();
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::filesystem::path> &arguments)
{
    CommandLine line;
    bool optionsEnd = false;
    for (const std::filesystem::path &argument : arguments) {
        // A lone "-" and an empty argument are too short to be options and count as paths.
        const bool looksLikeOption = !optionsEnd && argument.native().size() > 1 && argument.native()[0] == '-';
        if (!looksLikeOption) {
            line.paths.push_back(argument);
        } else if (is(argument, "--")) {
            // The marker itself is dropped, but a second "--" after it is a path.
            optionsEnd = true;
        } else if (is(argument, "-h") || is(argument, "--help")) {
            line.action = CommandLine::Action::Help;
            line.paths.clear();
            return line;
        } else if (is(argument, "-v") || is(argument, "--version")) {
            line.action = CommandLine::Action::Version;
            line.paths.clear();
            return line;
        } else {
            line.action = CommandLine::Action::Error;
            line.error = QCoreApplication::translate("CommandLine", "未知的选项：%1").arg(fromNativePath(argument));
            line.paths.clear();
            return line;
        }
    }
    return line;
}

std::vector<std::filesystem::path> processArguments(int argc, char *argv[])
{
    std::vector<std::filesystem::path> arguments;
#ifdef Q_OS_WIN
    // argv is in the ANSI code page there; Qt reads the wide command line.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // The application object must exist by now: without one Qt returns an empty list.
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(toNativePath(all.at(i)));
#else
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
#endif
    return arguments;
}

QString commandLineHelp()
{
    return QCoreApplication::translate(
        "CommandLine",
        "用法：vantelle [选项] [路径...]\n"
        "\n"
        "给出一个目录：查找其中的图像和视频文件。\n"
        "给出图像或视频文件：确认后直接清理其扩展信息并覆盖原文件，与拖放到窗口中相同。\n"
        "\n"
        "选项：\n"
        "  -h, --help     显示本帮助\n"
        "  -v, --version  显示版本\n"
        "  --             其后的参数都是路径\n");
}
