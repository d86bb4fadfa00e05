// A path as text for people: the name's own bytes on POSIX (whatever they
// are), UTF-8 on Windows. Never used to open a file again.
#ifndef VANTELLE_PATHTEXT_H
#define VANTELLE_PATHTEXT_H

#include <filesystem>
#include <string>

namespace vantelle {

inline std::string pathText(const std::filesystem::path &path)
{
#ifdef _WIN32
    // By hand, not u8string(): that throws on a lone surrogate, which NTFS
    // names may hold. Such a unit is written as U+FFFD.
    const std::wstring &units = path.native();
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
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
#else
    return path.native();
#endif
}

} // namespace vantelle

#endif
