// The floor a dry run is measured against: walks a folder tree and reads the
// first 64 KiB of every regular file in it, as cheaply as a program can (one
// process, each folder opened once, each file opened relative to its folder,
// one read into one reused buffer, the entry's type from the listing).
// Prints the count of files and of bytes read.
//
//   vantelle-bench-readheads FOLDER...
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t HeadSize = 64 * 1024;

struct Totals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Reads the heads of the files below the open folder dirFd, which it closes.
void walk(int dirFd, std::vector<char> &buffer, Totals &totals)
{
    DIR *listing = ::fdopendir(dirFd);
    if (listing == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat state;
            if (::fstatat(dirFd, name, &state, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(state.st_mode) ? DT_DIR : S_ISREG(state.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            folders.emplace_back(name);
        } else if (type == DT_REG) {
            const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
            ++totals.files;
            if (got > 0)
                totals.bytes += std::uint64_t(got);
        }
    }
    for (const std::string &name : folders) {
        const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child >= 0)
            walk(child, buffer, totals);
    }
    ::closedir(listing);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<char> buffer(HeadSize);
    Totals totals;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        walk(fd, buffer, totals);
    }
    std::printf("%llu files, %llu bytes read\n", static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes));
    return 0;
}
