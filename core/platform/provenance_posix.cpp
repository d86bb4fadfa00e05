// POSIX side of the provenance notes: the extended attributes of the open
// file (Linux; other systems' attributes are not read here).
#include "platform/provenance.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace platform {

std::error_code readProvenance(const SourceFile &file, std::vector<ProvenanceValue> &out)
{
#if defined(__linux__)
    const int fd = static_cast<int>(file.nativeHandle());
    std::vector<char> names(1024);
    ssize_t length;
    while ((length = ::flistxattr(fd, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (length < 0)
        return errno == ENOTSUP ? std::error_code() : std::error_code(errno, std::generic_category());
    std::vector<char> value;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char *name = names.data() + at;
        if (!isProvenanceAttribute(name))
            continue;
        // The whole value (the kernel holds at most 64 KiB): a value cut
        // short by the buffer is not read at all.
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            continue; // gone meanwhile
        value.resize(static_cast<std::size_t>(size) + 1);
        size = ::fgetxattr(fd, name, value.data(), value.size());
        if (size < 0) {
            if (errno == ENODATA || errno == ERANGE)
                continue;
            return std::error_code(errno, std::generic_category());
        }
        readProvenanceAttribute(name, std::string_view(value.data(), static_cast<std::size_t>(size)), out);
    }
#else
    (void)file;
    (void)out;
#endif
    return {};
}

} // namespace platform
