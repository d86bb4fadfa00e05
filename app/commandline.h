#ifndef VANTELLE_COMMANDLINE_H
#define VANTELLE_COMMANDLINE_H

#include <QString>

#include <filesystem>
#include <vector>

// What `vantelle [--help | --version] [--] [PATH...]` asks for. The paths
// stay as the system gave them (bytes on POSIX), so that a name that is not
// valid text still names its file.
struct CommandLine {
    enum class Action { Open, Help, Version, Error };
    Action action = Action::Open;
    std::vector<std::filesystem::path> paths;
    QString error; // with Action::Error: what was wrong, in words
};

// The arguments after the program's name, Qt's own options already taken
// out by the application object.
CommandLine parseCommandLine(const std::vector<std::filesystem::path> &arguments);

// The arguments of this process after the program's name: argv's bytes on
// POSIX, the wide command line on Windows.
std::vector<std::filesystem::path> processArguments(int argc, char *argv[]);

// The text of --help.
QString commandLineHelp();

#endif
