// Tests of the search for jobs that would write to one target: which
// spellings name the same file on each system, and which job keeps it.
#include "outputcollisions.h"

#include "tempfolder.h"

#include "printing.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Paths in the tables are UTF-8 text; on POSIX they are taken as bytes, so
// that a byte that is no UTF-8 stays that byte.
fs::path pathOf(const std::string &text)
{
#ifdef _WIN32
    return fs::u8path(text);
#else
    return fs::path(text);
#endif
}

// earlierSameTargets as numbers, -1 for none, for short tables.
std::vector<int> earlierOf(const std::vector<std::string> &targets)
{
    std::vector<fs::path> paths;
    for (const std::string &target : targets)
        paths.push_back(pathOf(target));
    std::vector<int> earlier;
    for (const std::optional<std::size_t> &index : vantelle::earlierSameTargets(paths))
        earlier.push_back(index ? int(*index) : -1);
    return earlier;
}

struct Case {
    const char *name;
    std::vector<std::string> targets;
    std::vector<int> posix;   // the first earlier job with the same target, -1: none
    std::vector<int> windows;
};

} // namespace

TEST_CASE("the first job of a target keeps it; each later one names that first job")
{
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"different names", {"/out/a.jpg", "/out/b.jpg", "/out/sub/a.jpg"}, {-1, -1, -1}, {-1, -1, -1}},
        {"same name twice", {"/out/IMG_0001.jpg", "/out/IMG_0001.jpg"}, {-1, 0}, {-1, 0}},
        {"three of one name point to the first",
         {"/out/a.jpg", "/out/b.jpg", "/out/a.jpg", "/out/a.jpg"}, {-1, -1, 0, 0}, {-1, -1, 0, 0}},
        {"dot, dot-dot and doubled separators", {"/out/sub/../a.jpg", "/out//./a.jpg", "/out/a.jpg"},
         {-1, 0, 0}, {-1, 0, 0}},
        {"a name is not its prefix", {"/out/a.jpg", "/out/a.jpg.jpg", "/out/a.jp"}, {-1, -1, -1}, {-1, -1, -1}},
        {"letter case", {"/out/IMG.JPG", "/out/img.jpg", "/out/Img.Jpg"}, {-1, -1, -1}, {-1, 0, 0}},
        {"letter case beyond ASCII", {u8"/out/Ärger.jpg", u8"/out/ärger.jpg", u8"/out/ΣΟΦΙΑ.png", u8"/out/σοφια.png"},
         {-1, -1, -1, -1}, {-1, 0, -1, 2}},
        {"letter case of folders", {"/OUT/Trip/a.jpg", "/out/trip/a.jpg"}, {-1, -1}, {-1, 0}},
        {"both separators", {"/out/sub/a.jpg", "/out\\sub\\a.jpg"}, {-1, -1}, {-1, 0}},
        {"text without case stays apart", {u8"/out/照片.jpg", u8"/out/照片 .jpg", u8"/out/照片.jpg"},
         {-1, -1, 0}, {-1, -1, 0}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
#ifdef _WIN32
        CHECK(earlierOf(c.targets) == c.windows);
#else
        CHECK(earlierOf(c.targets) == c.posix);
#endif
    }
}

#ifndef _WIN32
TEST_CASE("POSIX names are bytes: a byte that is no UTF-8 is not its replacement character")
{
    const std::string invalid = "/out/a\xFF.jpg";
    const std::string replaced = "/out/a\xEF\xBF\xBD.jpg";
    CHECK(earlierOf({invalid, replaced, invalid}) == std::vector<int>{-1, -1, 0});
    CHECK(vantelle::comparablePath(fs::path("/out/./x/../a\xFF.jpg")) == invalid);
}
#endif

// Folders compared as the system resolves them: the output folder against a
// searched one.
TEST_CASE("isSameFolder and isInsideFolder: spellings and links of one folder")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "photos" / "2024" / "deep" / "a.jpg", "x"));
    REQUIRE(writeFile(dir / "photos-other" / "b.jpg", "x"));
    struct Row {
        const char *a;
        const char *b;
        bool same;
        bool inside; // a below b
    };
    std::vector<Row> rows = {
        {"photos", "photos", true, false},
        {"photos/", "photos/2024/..", true, false},
        {"photos/./2024", "photos", false, true},
        {"photos/2024/deep", "photos/", false, true},
        {"photos/2024/new", "photos", false, true}, // not made yet: below all the same
        {"photos", "photos/2024", false, false},
        {"photos-other", "photos", false, false}, // a longer name is no sub-folder
        {"missing", "photos", false, false},
    };
#ifndef _WIN32
    fs::create_symlink(dir / "photos", dir / "alias");
    fs::create_symlink(dir / "photos" / "2024", dir / "alias-2024");
    rows.push_back({"alias", "photos", true, false});
    rows.push_back({"alias-2024", "photos", false, true});
    rows.push_back({"photos/2024", "alias", false, true});
#endif
    for (const Row &row : rows) {
        CAPTURE(row.a);
        CAPTURE(row.b);
        CHECK(vantelle::isSameFolder(dir / row.a, dir / row.b) == row.same);
        CHECK(vantelle::isInsideFolder(dir / row.a, dir / row.b) == row.inside);
    }
}
