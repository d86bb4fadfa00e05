#ifndef VANTELLE_FOUNDPATH_H
#define VANTELLE_FOUNDPATH_H

#include <filesystem>
#include <utility>

// A file's path exactly as the search found it (the bytes of the name on
// POSIX), kept as its bare native string: a std::filesystem::path also
// holds each of its components, several hundred bytes more for every row of
// a long list. Reads as a path wherever one is wanted.
class FoundPath
{
public:
    FoundPath() = default;
    explicit FoundPath(const std::filesystem::path &path)
        : native(path.native())
    {
    }
    FoundPath &operator=(const std::filesystem::path &path)
    {
        native = path.native();
        return *this;
    }
    bool empty() const { return native.empty(); }
    operator std::filesystem::path() const { return std::filesystem::path(native); }

private:
    std::filesystem::path::string_type native;
};

#endif
