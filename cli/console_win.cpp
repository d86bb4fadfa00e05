// The console on Windows: arguments and paths are UTF-16 from start to end
// (wmain), and text goes out as UTF-8 bytes, or through WriteConsoleW when
// the stream is a console, which shows any character whatever the code page.
#include "console.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

std::wstring wideOf(std::string_view utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// UTF-16 as generalised UTF-8: like UTF-8, but an unpaired surrogate (which
// NTFS names may hold) becomes its own three bytes instead of U+FFFD, so
// that terminalSafe shows it as the escapes of those bytes and two such
// names never print alike.
std::string generalisedUtf8Of(const std::wstring &units)
{
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            text.push_back(char(c));
        } else if (c < 0x800) {
            text.push_back(char(0xC0 | (c >> 6)));
            text.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(char(0xE0 | (c >> 12)));
            text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(char(0x80 | (c & 0x3F)));
        } else {
            text.push_back(char(0xF0 | (c >> 18)));
            text.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

bool isConsole(HANDLE handle, DWORD &mode)
{
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// WriteConsoleW in pieces: older consoles refuse one large write. A piece
// never ends between the two halves of a surrogate pair.
void writeConsole(HANDLE handle, const std::wstring &text)
{
    constexpr std::size_t Piece = 8192;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t n = std::min(Piece, text.size() - at);
        if (at + n < text.size() && n > 1 && text[at + n - 1] >= 0xD800 && text[at + n - 1] < 0xDC00)
            --n;
        DWORD written = 0;
        if (!::WriteConsoleW(handle, text.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0)
            return;
        at += written;
    }
}

} // namespace

namespace console {

void write(Stream stream, std::string_view text)
{
    std::FILE *file = stream == Stream::Out ? stdout : stderr;
    const HANDLE handle = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (isConsole(handle, mode)) {
        std::fflush(file);
        writeConsole(handle, wideOf(text));
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

std::string textOf(const std::filesystem::path &path)
{
    return generalisedUtf8Of(path.native());
}

bool canRedrawLine()
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!isConsole(handle, mode))
        return false;
    // The erase-line sequence needs the console's terminal mode (Windows 10 on).
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        || ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace console

int wmain(int argc, wchar_t *argv[])
{
    // The pipe passes image bytes through untouched: no CR LF translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<console::Argument> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return vantelleClean(arguments);
}
