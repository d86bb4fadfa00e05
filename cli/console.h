// What differs between the systems for a console program: how the arguments
// arrive, how a path becomes text, how text reaches a terminal. One file per
// system implements it (console_posix.cpp, console_win.cpp); the rest of
// vantelle-clean is the same everywhere.
#ifndef VANTELLE_CONSOLE_H
#define VANTELLE_CONSOLE_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// One command-line argument as the system gives it: bytes on POSIX, UTF-16
// on Windows. A path taken from it is never decoded and re-encoded.
using Argument = std::filesystem::path::string_type;

enum class Stream { Out, Err };

// Writes UTF-8 text to standard output or standard error and flushes it, so
// that the lines of the two streams come out in the order they were written.
void write(Stream stream, std::string_view text);

// A path as text for messages, not yet escaped (see terminaltext.h): the
// bytes of the name on POSIX, whatever they are; on Windows the UTF-16 name
// as generalised UTF-8 (an unpaired surrogate as its own three bytes).
std::string textOf(const std::filesystem::path &path);

// True when standard error is a terminal that can redraw a line in place
// (carriage return and the erase-line sequence).
bool canRedrawLine();

} // namespace console

// The program itself, called by the system's entry point with the arguments
// after the program name; returns the exit status. Standard input and output
// are in binary mode by then.
int vantelleClean(const std::vector<console::Argument> &arguments);

#endif
