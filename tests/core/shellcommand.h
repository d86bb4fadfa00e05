// Running the field's own tools (exiftool, djpeg, ffmpeg, ...) as
// independent oracles: a path quoted for the shell, and what a command
// prints.
#ifndef VANTELLE_TESTS_SHELLCOMMAND_H
#define VANTELLE_TESTS_SHELLCOMMAND_H

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The path in single quotes, each quote inside it closed, escaped and
// reopened: any name reaches the command as one word.
[[maybe_unused]] std::string shellQuoted(const std::filesystem::path &path)
{
    std::string text = "'";
    for (const char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// What a shell command prints on standard output; its wait status in status
// (-1 when it could not be started).
[[maybe_unused]] std::string commandOutput(const std::string &command, int &status)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

[[maybe_unused]] std::string commandOutput(const std::string &command)
{
    int status = 0;
    return commandOutput(command, status);
}

} // namespace

#endif
