// The console on POSIX: arguments and paths are bytes, written out as they are.
#include "console.h"

#include <cstdio>

#include <unistd.h>

namespace console {

void write(Stream stream, std::string_view text)
{
    std::FILE *file = stream == Stream::Out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

std::string textOf(const std::filesystem::path &path)
{
    return path.native();
}

bool canRedrawLine()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace console

int main(int argc, char *argv[])
{
    std::vector<console::Argument> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return vantelleClean(arguments);
}
