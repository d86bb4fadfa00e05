// Extended attributes on real files for the tests (Linux): the notes a
// browser leaves on a download, a harmless attribute beside them and a POSIX
// ACL, written and read back by name.
#ifndef VANTELLE_TESTS_PROVENANCEFILES_H
#define VANTELLE_TESTS_PROVENANCEFILES_H

#if defined(__linux__)

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/xattr.h>

namespace {

// What a browser leaves on a downloaded photo, and a note of the user's own.
const std::map<std::string, std::string> kDownloadNotes = {
    {"user.xdg.origin.url", "https://photos.example.com/p/IMG_0042.jpg"},
    {"user.xdg.referrer.url", "https://www.example.org/album?id=7"},
    {"user.xdg.publisher", "wget"},
    {"user.xdg.origin.email", "sender@example.net"},
};
const std::pair<std::string, std::string> kOwnNote = {"user.xdg.comment", "holiday, keep"};

bool setAttribute(const std::filesystem::path &file, const std::string &name, const std::string &value)
{
    return ::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// Every extended attribute of file by name, ACLs included.
std::map<std::string, std::string> attributesOf(const std::filesystem::path &file)
{
    std::map<std::string, std::string> found;
    std::vector<char> names(64 * 1024);
    const ssize_t length = ::listxattr(file.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length;) {
        const std::string name(names.data() + at);
        std::vector<char> value(64 * 1024);
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        found[name] = size < 0 ? "(unreadable)" : std::string(value.data(), std::size_t(size));
        at += ssize_t(name.size()) + 1;
    }
    return found;
}

// Gives file an ACL with one named user besides the owner (what
// "setfacl -m u:12345:r" writes): the kernel's xattr form, version 2, then
// tag, permissions and id for each entry. False where the filesystem has no ACLs.
bool setAcl(const std::filesystem::path &file)
{
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        bytes[0] = char(tag & 0xFF), bytes[1] = char(tag >> 8), bytes[2] = char(perm);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = char((id >> (8 * i)) & 0xFF);
        return bytes;
    };
    constexpr std::uint32_t none = 0xFFFFFFFF;
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, none) + entry(0x02, 4, 12345)
        + entry(0x04, 4, none) + entry(0x10, 4, none) + entry(0x20, 0, none);
    return setAttribute(file, "system.posix_acl_access", acl);
}

} // namespace

#endif
#endif
