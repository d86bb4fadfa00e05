// Running the field's own tools (exiftool, djpeg, ffmpeg, ...) as
// independent oracles: a path quoted for the shell, and what a command
// prints.
#ifndef VANTELLE_TESTS_SHELLCOMMAND_H
#define VANTELLE_TESTS_SHELLCOMMAND_H

#include <algorithm>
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

// The lines of text but those that end in end: a tool's report without the
// lines a test expects there (a time set to zero, say).
[[maybe_unused]] std::string withoutLinesEndingIn(const std::string &text, const std::string &end)
{
    std::string kept;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t next = std::min(text.find('\n', p), text.size() - 1) + 1;
        const std::string line = text.substr(p, next - p);
        if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0)
            kept += line;
        p = next;
    }
    return kept;
}

} // namespace

#endif
