// Tests of the image file search over real folder trees: the order it lists
// files in, what it passes over, how deep it goes, and how it follows links.
#include "cleanjob.h"
#include "platform/fileattributes.h"
#include "imagewalk.h"

#include "tempfolder.h"

#include "printing.h"

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using vantelle::FoundImage;
using vantelle::ImageWalk;

namespace {

// The found paths relative to top, with "/" between names.
std::vector<std::string> relativeTo(const fs::path &top, const std::vector<FoundImage> &found)
{
    std::vector<std::string> paths;
    for (const FoundImage &image : found)
        paths.push_back(image.path.lexically_relative(top).generic_u8string());
    return paths;
}

std::vector<std::string> walk(ImageWalk &walker, const fs::path &top)
{
    std::vector<FoundImage> found;
    CHECK(walker.walk(top, found));
    for (const FoundImage &image : found) {
        // Every path starts with the searched folder as given.
        const auto mismatch = std::mismatch(top.begin(), top.end(), image.path.begin(), image.path.end());
        CHECK(mismatch.first == top.end());
    }
    return relativeTo(top, found);
}

std::vector<std::string> walk(const fs::path &top, int depth = 0)
{
    ImageWalk walker;
    walker.setDepthLimit(depth);
    return walk(walker, top);
}

void makeHidden(const fs::path &path)
{
#ifdef _WIN32
    const auto word = fileattr::readAttributes(path);
    REQUIRE(word);
    REQUIRE(fileattr::writeAttributes(path, *word | FILE_ATTRIBUTE_HIDDEN));
#else
    (void)path; // a leading dot is what hides it
#endif
}

#ifdef _WIN32
const char *const kHiddenFile = "hidden.jpg";
const char *const kHiddenFolder = "hidden";
#else
const char *const kHiddenFile = ".hidden.jpg";
const char *const kHiddenFolder = ".hidden";
#endif

// A tree of every kind of entry the walk meets:
//   top/ A.JPG b.Jpeg c.PNG d.gif e.jpg.txt f.WebP g.bmp jpg <hidden>.jpg
//        x.jpg/inner.png          a folder named like an image
//        <hidden>/secret.jpg
//        sub/ B.jpg a.png notes.txt deep/ z.jfif w.jpe
//        Zeta/ q.jpg
//        旅行/照片.jpg
void makeTree(const fs::path &top)
{
    for (const char *file : {"A.JPG", "b.Jpeg", "c.PNG", "d.gif", "e.jpg.txt", "f.WebP", "g.bmp", "jpg", "x.jpg/inner.png",
                             "sub/B.jpg", "sub/a.png", "sub/notes.txt", "sub/deep/z.jfif", "sub/deep/w.jpe",
                             "Zeta/q.jpg"})
        REQUIRE(writeFile(top / file, "x"));
    REQUIRE(writeFile(top / fs::u8path(u8"\u65c5\u884c") / fs::u8path(u8"\u7167\u7247.jpg"), "x"));
    REQUIRE(writeFile(top / kHiddenFile, "x"));
    REQUIRE(writeFile(top / kHiddenFolder / "secret.jpg", "x"));
    makeHidden(top / kHiddenFile);
    makeHidden(top / kHiddenFolder);
}

const std::vector<std::string> kTreeOrder = {
    "A.JPG", "b.Jpeg", "c.PNG", "d.gif", "f.WebP",
    "sub/a.png", "sub/B.jpg", "sub/deep/w.jpe", "sub/deep/z.jfif",
    "x.jpg/inner.png",
    "Zeta/q.jpg",
    u8"\u65c5\u884c/\u7167\u7247.jpg",
};

} // namespace

TEST_CASE("walk: files before folders, each by name ignoring case; hidden entries and non-images passed over")
{
    const TempFolder dir;
    makeTree(dir / "top");
    CHECK(walk(dir / "top") == kTreeOrder);

    ImageWalk walker;
    walk(walker, dir / "top");
    CHECK(walker.failures().empty());
}

TEST_CASE("walk: the depth limit")
{
    const TempFolder dir;
    makeTree(dir / "top");
    struct Row {
        int depth;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {1, {"A.JPG", "b.Jpeg", "c.PNG", "d.gif", "f.WebP"}},
        {2, {"A.JPG", "b.Jpeg", "c.PNG", "d.gif", "f.WebP", "sub/a.png", "sub/B.jpg", "x.jpg/inner.png", "Zeta/q.jpg",
             u8"\u65c5\u884c/\u7167\u7247.jpg"}},
        {3, kTreeOrder},
        {0, kTreeOrder}, // no limit
    };
    for (const Row &row : rows) {
        INFO("depth ", row.depth);
        CHECK(walk(dir / "top", row.depth) == row.found);
    }
}

TEST_CASE("walk: names in walk order")
{
    struct Row {
        const char *less, *more;
    };
    const Row rows[] = {
        {"a.jpg", "B.jpg"},
        {"B.jpg", "c.jpg"},
        {"ab.jpg", "abc.jpg"},          // a prefix first
        {"A.jpg", "a.jpg"},             // same but for case: byte order
        {"z.jpg", "\xC3\xA9.jpg"},       // é after ASCII
        {"\xC3\x89" "a.jpg", "\xC3\xA9" "b.jpg"}, // É and é fold together
        {"\xCE\xB1.jpg", "\xCE\xA9.jpg"}, // α before Ω, ignoring case
        {"\xD0\x90.jpg", "\xD0\xB1.jpg"}, // Cyrillic А before б
        {"\xEF\xBC\xA1.jpg", "\xEF\xBD\x82.jpg"}, // full-width Ａ before ｂ
        {"z.jpg", "\xFF.jpg"},           // a byte that is no UTF-8 after all text
        {"\xF0\x9F\x98\x80.jpg", "\xFE.jpg"}, // ... after the highest planes too
        {"\x80.jpg", "\xFE.jpg"},         // such bytes in byte order
    };
    for (const Row &row : rows) {
        INFO(row.less, " < ", row.more);
#ifdef _WIN32
        if (static_cast<unsigned char>(row.more[0]) >= 0xFE)
            continue; // no such name on Windows
#endif
        const fs::path less = fs::u8path(row.less), more = fs::u8path(row.more);
        CHECK(vantelle::walkOrderLess(less, more));
        CHECK_FALSE(vantelle::walkOrderLess(more, less));
        CHECK_FALSE(vantelle::walkOrderLess(less, less));
    }
}

TEST_CASE("walk: the images of an excluded folder are passed over, each with its identity")
{
    const TempFolder dir;
    makeTree(dir / "top");
    REQUIRE(writeFile(dir / "top" / "out" / "cleaned.jpg", "x"));
    REQUIRE(writeFile(dir / "top" / "out" / "sub" / "older.png", "x"));
    REQUIRE(writeFile(dir / "top" / "out" / "notes.txt", "x"));
    ImageWalk walker;
    walker.excludeFolder(dir / "top" / "out");
    walker.excludeFolder(dir / "top" / "missing"); // no folder there: nothing excluded, no failure
    CHECK(walk(walker, dir / "top") == kTreeOrder);
    CHECK(walker.failures().empty());
    const std::vector<vantelle::PassedOver> &passed = walker.passedOver();
    REQUIRE(passed.size() == 2u);
    CHECK(passed[0].path == dir / "top" / "out" / "cleaned.jpg");
    CHECK(passed[1].path == dir / "top" / "out" / "sub" / "older.png");
    const auto originals = walker.originalsPassedOver();
    REQUIRE(originals);
    CHECK(originals->size() == 2u);
    for (const vantelle::PassedOver &entry : passed) {
        CHECK(entry.reason == vantelle::CleanError::InOutputFolder);
        platform::SourceFile file;
        REQUIRE_FALSE(file.open(entry.path));
        platform::FileSnapshot snapshot;
        REQUIRE_FALSE(file.snapshot(snapshot));
        CHECK(snapshot.id == entry.id);
        CHECK(originals->count(snapshot.id) == 1u);
    }
#ifndef _WIN32
    // Nor through a link: the folder itself is excluded, not its name; its
    // images are passed over where the walk first reaches them.
    fs::create_symlink("out", dir / "top" / "alias");
    ImageWalk again;
    again.excludeFolder(dir / "top" / "out");
    CHECK(walk(again, dir / "top") == kTreeOrder);
    REQUIRE(again.passedOver().size() == 2u);
    CHECK(again.passedOver()[0].path == dir / "top" / "alias" / "cleaned.jpg");
#endif
    ImageWalk plain; // nothing excluded: nothing passed over, no identities kept
    CHECK(walk(plain, dir / "top").size() == kTreeOrder.size() + 2);
    CHECK(plain.passedOver().empty());
    CHECK_FALSE(plain.originalsPassedOver());
}

TEST_CASE("walk: stopped by its progress callback")
{
    const TempFolder dir;
    makeTree(dir / "top");
    std::uint64_t last = 0;
    ImageWalk walker;
    walker.setProgress([&last](std::uint64_t seen) {
        CHECK(seen == last + 1);
        last = seen;
        return seen < 3;
    });
    std::vector<FoundImage> found;
    CHECK_FALSE(walker.walk(dir / "top", found));
    CHECK(last == 3u);
    CHECK(relativeTo(dir / "top", found) == std::vector<std::string>{"A.JPG", "b.Jpeg"});
}

TEST_CASE("walk: a folder that cannot be opened is a failure, not a stop")
{
    const TempFolder dir;
    ImageWalk walker;
    std::vector<FoundImage> found;
    CHECK(walker.walk(dir / "missing", found));
    CHECK(found.empty());
    REQUIRE(walker.failures().size() == 1u);
    CHECK(walker.failures().front().path == dir / "missing");
    CHECK(walker.failures().front().error == std::errc::no_such_file_or_directory);
#ifndef _WIN32
    if (!isRoot()) {
        makeTree(dir / "top");
        ::chmod((dir / "top" / "sub").c_str(), 0);
        ImageWalk locked;
        std::vector<std::string> expected;
        for (const std::string &path : kTreeOrder) {
            if (path.rfind("sub/", 0) != 0)
                expected.push_back(path);
        }
        CHECK(walk(locked, dir / "top") == expected);
        REQUIRE(locked.failures().size() == 1u);
        CHECK(locked.failures().front().path == dir / "top" / "sub");
    }
#endif
}

#ifndef _WIN32
TEST_CASE("walk: links are followed, loops end, broken links are passed over as such (POSIX)")
{
    const TempFolder dir;
    const fs::path top = dir / "top";
    makeTree(top);
    REQUIRE(writeFile(dir / "elsewhere" / "far.png", "x"));
    fs::create_symlink("A.JPG", top / "link-to-A.jpg");
    fs::create_symlink("nowhere.jpg", top / "broken.jpg");
    fs::create_symlink("../../top", top / "sub" / "loop"); // back to the searched folder
    fs::create_symlink(".", top / "sub" / "deep" / "self"); // a folder to itself
    fs::create_symlink("..", top / "sub" / "deep" / "up");
    fs::create_symlink("../elsewhere", top / "outside");

    const std::vector<std::string> expected = {
        "A.JPG", "b.Jpeg", "c.PNG", "d.gif", "f.WebP", "link-to-A.jpg",
        "outside/far.png",
        "sub/a.png", "sub/B.jpg", "sub/deep/w.jpe", "sub/deep/z.jfif",
        "x.jpg/inner.png",
        "Zeta/q.jpg",
        u8"\u65c5\u884c/\u7167\u7247.jpg",
    };
    ImageWalk walker;
    CHECK(walk(walker, top) == expected);
    CHECK(walker.failures().empty());
    REQUIRE(walker.passedOver().size() == 1u);
    CHECK(walker.passedOver().front().path == top / "broken.jpg");
    CHECK(walker.passedOver().front().reason == vantelle::CleanError::BrokenLink);
}

// The job refuses what the walk passes over, for the same reason: the
// command line, which names files, and the search agree.
TEST_CASE("walk: entries named like images that are no regular files are passed over with their reason (POSIX)")
{
    struct Row {
        const char *name;
        vantelle::CleanError reason;
    };
    const Row rows[] = {
        {"fifo.jpg", vantelle::CleanError::NotRegularFile},
        {"socket.jpg", vantelle::CleanError::NotRegularFile},
        {"device.jpg", vantelle::CleanError::NotRegularFile},   // a link to /dev/null
        {"dangling.jpg", vantelle::CleanError::BrokenLink},
        {"loop.jpg", vantelle::CleanError::BrokenLink},         // a link to itself
        {"to-missing-folder.png", vantelle::CleanError::BrokenLink},
    };
    const TempFolder dir;
    const fs::path top = dir / "top";
    REQUIRE(writeFile(top / "photo.jpg", "x"));
    REQUIRE(::mkfifo((top / "fifo.jpg").c_str(), 0600) == 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    REQUIRE(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (top / "socket.jpg").string();
    REQUIRE(socketPath.size() < sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    REQUIRE(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    fs::create_symlink("/dev/null", top / "device.jpg");
    fs::create_symlink("nowhere.jpg", top / "dangling.jpg");
    fs::create_symlink("loop.jpg", top / "loop.jpg");
    fs::create_symlink("gone/a.png", top / "to-missing-folder.png");
    fs::create_symlink("/dev/null", top / "device.txt"); // not named like an image: not a concern

    ImageWalk walker;
    CHECK(walk(walker, top) == std::vector<std::string>{"photo.jpg"});
    CHECK(walker.failures().empty());
    CHECK_FALSE(walker.originalsPassedOver());
    std::vector<std::string> passedNames;
    for (const vantelle::PassedOver &entry : walker.passedOver())
        passedNames.push_back(entry.path.filename().string());
    CHECK(passedNames == std::vector<std::string>{"dangling.jpg", "device.jpg", "fifo.jpg", "loop.jpg", "socket.jpg",
                                                  "to-missing-folder.png"});
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const auto entry = std::find_if(walker.passedOver().begin(), walker.passedOver().end(),
                                        [&row, &top](const vantelle::PassedOver &e) { return e.path == top / row.name; });
        REQUIRE(entry != walker.passedOver().end());
        CHECK(entry->reason == row.reason);
        // Its place among the found images: before or after photo.jpg.
        CHECK(entry->foundBefore == (std::string(row.name) > "photo.jpg" ? 1u : 0u));
        // Named directly, the file is refused for the same reason, in place
        // or copied, and nothing is written.
        vantelle::CleanOptions copy;
        copy.outputRoot = dir / "out";
        CHECK(vantelle::clean(top / row.name, vantelle::CleanOptions()).error == row.reason);
        CHECK(vantelle::clean(top / row.name, copy).error == row.reason);
        CHECK_FALSE(fs::exists(dir / "out" / row.name));
    }
    ::close(sock);
}

TEST_CASE("walk: a folder reached through a second link is walked once, where it is first reached (POSIX)")
{
    const TempFolder dir;
    const fs::path top = dir / "top";
    REQUIRE(writeFile(top / "sub" / "a.jpg", "x"));
    fs::create_symlink("sub", top / "alias");
    CHECK(walk(top) == std::vector<std::string>{"alias/a.jpg"});
}

TEST_CASE("walk: two links per folder over many levels visit each folder once (POSIX)")
{
    // Each level links twice to the next: walked by path, the one photo at
    // the bottom would be found 2^16 times.
    const TempFolder dir;
    const fs::path top = dir / "top";
    const int levels = 16;
    for (int i = 0; i < levels; ++i) {
        const fs::path level = top / ("l" + std::to_string(i));
        fs::create_directories(level);
        fs::create_symlink("../l" + std::to_string(i + 1), level / "a");
        fs::create_symlink("../l" + std::to_string(i + 1), level / "b");
    }
    REQUIRE(writeFile(top / ("l" + std::to_string(levels)) / "photo.jpg", "x"));
    std::vector<FoundImage> found;
    ImageWalk walker;
    CHECK(walker.walk(top, found));
    CHECK(found.size() == 1u);
}

TEST_CASE("walk: names that are no UTF-8 are listed as their bytes (POSIX)")
{
    const TempFolder dir;
    const fs::path top = dir / "top";
    const std::string latin1 = "\xE9t\xE9.jpg"; // été in Latin-1
    const std::string folder = "\xC4rger";    // Ärger in Latin-1
    REQUIRE(writeFile(top / latin1, "x"));
    REQUIRE(writeFile(top / "d.jpg", "x"));
    REQUIRE(writeFile(top / folder / "x.png", "x"));
    std::vector<FoundImage> found;
    ImageWalk walker;
    CHECK(walker.walk(top, found));
    REQUIRE(found.size() == 3u);
    // Bytes that are no UTF-8 sort after all text.
    CHECK(found[0].path == top / "d.jpg");
    CHECK(found[1].path.native() == (top / latin1).native());
    CHECK(found[2].path.native() == (top / folder / "x.png").native());
    CHECK(readFile(found[1].path) == "x");
}
#endif
