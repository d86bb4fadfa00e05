// fileinfo.exe: what Windows (here Wine) says about files, for
// scripts/test-windows.sh, which cannot trust cmd's attrib to print Chinese
// names through a pipe.
//
//   fileinfo.exe mark R|H|RH PATH...  adds READONLY and/or HIDDEN
//   fileinfo.exe list FOLDER          every file below FOLDER, hidden ones
//                                     too: "relative/path<TAB>RHSA<TAB>last-write
//                                     FILETIME", UTF-8, "/" between names, one
//                                     line each; RHSA are the letters of the
//                                     READONLY, HIDDEN, SYSTEM and ARCHIVE
//                                     attributes it has ("-" for none)
// Exit status 0, or 1 with a message on standard error.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string utf8(const std::wstring &text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Raw bytes to standard output: no code page conversion on the way.
void put(const std::string &text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

int failed(const std::wstring &what, const std::wstring &path)
{
    std::fprintf(stderr, "fileinfo: %s %s: error %lu\n", utf8(what).c_str(), utf8(path).c_str(),
                 ::GetLastError());
    return 1;
}

int mark(const std::wstring &letters, int count, wchar_t **paths)
{
    DWORD add = 0;
    for (wchar_t c : letters)
        add |= c == L'R' ? FILE_ATTRIBUTE_READONLY : c == L'H' ? FILE_ATTRIBUTE_HIDDEN : 0;
    for (int i = 0; i < count; ++i) {
        const DWORD now = ::GetFileAttributesW(paths[i]);
        if (now == INVALID_FILE_ATTRIBUTES || !::SetFileAttributesW(paths[i], now | add))
            return failed(L"cannot mark", paths[i]);
    }
    return 0;
}

int list(const std::wstring &root, const std::wstring &below)
{
    WIN32_FIND_DATAW found;
    const std::wstring folder = below.empty() ? root : root + L"\\" + below;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return failed(L"cannot list", folder);
    int status = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring relative = below.empty() ? name : below + L"/" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            status |= list(root, relative);
            continue;
        }
        const unsigned long long ticks =
            (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32)
            | found.ftLastWriteTime.dwLowDateTime;
        std::string letters;
        const DWORD a = found.dwFileAttributes;
        for (const auto &[bit, letter] : {std::pair<DWORD, char>{FILE_ATTRIBUTE_READONLY, 'R'},
                                          {FILE_ATTRIBUTE_HIDDEN, 'H'},
                                          {FILE_ATTRIBUTE_SYSTEM, 'S'},
                                          {FILE_ATTRIBUTE_ARCHIVE, 'A'}}) {
            if (a & bit)
                letters += letter;
        }
        put(utf8(relative) + "\t" + (letters.empty() ? "-" : letters) + "\t" + std::to_string(ticks) + "\n");
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return status;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"mark" && argc > 3)
        return mark(argv[2], argc - 3, argv + 3);
    if (command == L"list" && argc == 3)
        return list(argv[2], L"");
    std::fprintf(stderr, "usage: fileinfo.exe mark R|H|RH PATH... | list FOLDER\n");
    return 2;
}
