// Real files in a fresh temporary folder, and the few facts about the system
// that decide what a test may expect (root, Wine).
#ifndef VANTELLE_TESTS_TEMPFOLDER_H
#define VANTELLE_TESTS_TEMPFOLDER_H

#include "printing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A uniquely named folder under the system's temporary folder, removed with
// everything in it (read-only bits cleared first) when the test ends.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device device;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path candidate = fs::temp_directory_path() / ("vantelle-test-" + std::to_string(device()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                m_path = candidate;
        }
        REQUIRE_MESSAGE(!m_path.empty(), "cannot create a temporary folder");
    }
    ~TempFolder()
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            if (!it->is_symlink() && it->is_directory())
                ::chmod(it->path().c_str(), 0700);
#endif
        }
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const fs::path &path() const { return m_path; }
    fs::path operator/(const fs::path &name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Writes bytes to path, making its folder first.
[[maybe_unused]] bool writeFile(const fs::path &path, const std::string &bytes)
{
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// The bytes of a file; empty when it cannot be read.
[[maybe_unused]] std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted names in a folder as UTF-8, hidden ones too: a leftover temporary
// file shows up. Empty when the folder is missing.
[[maybe_unused]] std::vector<std::string> entriesOf(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below folder, relative to it with "/" between names, sorted.
[[maybe_unused]] std::vector<std::string> filesBelow(const fs::path &folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).generic_u8string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

[[maybe_unused]] std::string joined(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? "" : " | ") + name;
    return out;
}

#ifdef _WIN32
[[maybe_unused]] bool runningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
#else
// Permission bits do not stop root.
[[maybe_unused]] bool isRoot()
{
    return ::geteuid() == 0;
}

[[maybe_unused]] mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

[[maybe_unused]] mode_t modeOf(const fs::path &p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
#endif

} // namespace

#endif
