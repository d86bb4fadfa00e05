// Tests of cleaning real files: where a cleaned file goes, which files are
// cleaned and how, what happens to attributes and times, that a failed or
// overtaken write never harms a file, and that inspect(), CleanJob and
// CleanBatch agree with clean().
#include "cleanbatch.h"
#include "cleanjob.h"
#include "leftovers.h"
#include "pathtext.h"
#include "platform/fileattributes.h"

#include "bytes.h"
#include "provenancefiles.h"
#include "sampleimages.h"
#include "tempfolder.h"
#include "writerprocess.h"

#include "printing.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using vantelle::CleanError;
using vantelle::CleanOptions;
using vantelle::CleanResult;
using fileattr::FileTime;

namespace {

// Options for a cleaned copy below out, of files found below top.
CleanOptions intoFolder(const fs::path &out, const fs::path &top = fs::path())
{
    // Leaving top out gives an empty searchRoot, which matches no source, so the copy lands
    // directly below out whatever folder it came from: /pics/2020/a.jpg goes to /e/out/a.jpg. All
    // other options keep their defaults, so an existing target is refused and attributes are kept
    // unless the caller says otherwise.
    CleanOptions options;
    options.outputRoot = out;
    options.searchRoot = top;
    return options;
}

// Compares errors by their text, so a failed check prints words rather than a number. The detail
// is passed empty on purpose: two results with the same error then compare equal even when one
// names a path and the other does not.
std::string nameOf(CleanError error)
{
    return vantelle::describeFailure(error, std::string());
}

// The cleaned file a plan describes, from the source's bytes.
Bytes outputOf(const vantelle::Plan &plan, const Bytes &input)
{
    // Pieces are joined in plan order. A made piece brings its own bytes; any other piece is a
    // range of input, so input must be the very bytes the plan was worked out from. A range
    // running past the end would be cut short by append without a sound, and an offset past the
    // end would throw.
    Bytes out;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            out.append(piece.bytes.begin(), piece.bytes.end());
        else
            out.append(input, std::size_t(piece.offset), std::size_t(piece.size));
    }
    return out;
}

#ifdef _WIN32
// Differs from the 0 that defaultWord() returns here, so a kept word can be told from a fresh one.
const std::uint32_t kSampleWord = FILE_ATTRIBUTE_HIDDEN;
#else
// A mode that a usual umask does not produce: with 022 a new file gets 0644, and 0604 would need a
// umask that takes write and read from the group but only write from others. A copy showing 0604
// therefore got it from the source.
const std::uint32_t kSampleWord = 0604;
#endif

// The attribute word as far as a test can compare it: the bits it sets.
std::uint32_t watchedBits(std::uint32_t word)
{
#ifdef _WIN32
    // Windows sets further bits on its own, such as the archive bit on a newly written file.
    // Comparing whole words would fail on those, so only the three bits named here count.
    return word & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
#else
    return word;
#endif
}

// The attribute word a new file gets when none is handed on.
std::uint32_t defaultWord()
{
#ifdef _WIN32
    return 0;
#else
    // The mode open() gives a file asked for with 0666: a umask of 022 leaves 0644.
    return 0666 & ~std::uint32_t(currentUmask());
#endif
}

// Restores the working folder when the test ends, however it ends.
class WorkingFolder {
public:
    // The old folder is taken in the initializer, before the body changes it. The working folder
    // belongs to the whole process, so relative paths on other threads move with it while an
    // object of this class lives.
    explicit WorkingFolder(const fs::path &folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder()
    {
        // A destructor that throws ends the program, so the form that reports through ec is used
        // and a failure to go back is ignored.
        std::error_code ec;
        fs::current_path(m_previous, ec);
    }

private:
    fs::path m_previous;
};

} // namespace

// ---------------------------------------------------------------- where the cleaned file goes

TEST_CASE("targetPathFor: the cleaned copy repeats the sub-folders below the searched folder")
{
    // An empty out means cleaning in place. The target is written with forward slashes on both
    // systems, and top plays the part of the searched folder.
    struct Row {
        const char *name;
        const char *out, *top, *source, *target;
    };
    // The test creates none of these paths. Where top is a leading run of whole path components,
    // the rest of the source is repeated: /d/pics/2020/a.JPG less /d/pics leaves 2020/a.JPG below
    // /e/out. Where it is not, only the file name is kept, so /d/pic does not match
    // /d/pictures/x/a.jpg and the copy becomes /e/out/a.jpg. Letter case counts in that
    // comparison.
    const Row rows[] = {
        {"in_place", "", "/d/pics", "/d/pics/2020/a.jpg", "/d/pics/2020/a.jpg"},
        {"in_place_bare_name", "", "", "a.jpg", "a.jpg"},
        {"sub_folder_kept", "/e/out", "/d/pics", "/d/pics/2020/a.JPG", "/e/out/2020/a.JPG"},
        {"deeper_sub_folders", "/e/out", "/d/pics", "/d/pics/a/b/c.png", "/e/out/a/b/c.png"},
        {"directly_in_top", "/e/out", "/d/pics", "/d/pics/a.jpg", "/e/out/a.jpg"},
        {"top_with_trailing_separator", "/e/out", "/d/pics/", "/d/pics/2020/a.jpg", "/e/out/2020/a.jpg"},
        {"doubled_separators", "/e/out", "/d//pics//", "/d/pics//2020/a.jpg", "/e/out/2020/a.jpg"},
        {"output_with_trailing_separator", "/e/out/", "/d/pics", "/d/pics/2020/a.jpg", "/e/out/2020/a.jpg"},
        {"prefix_of_a_name_is_no_match", "/e/out", "/d/pic", "/d/pictures/x/a.jpg", "/e/out/a.jpg"},
        {"name_prefix_of_top_is_no_match", "/e/out", "/d/pictures", "/d/pic/x/a.jpg", "/e/out/a.jpg"},
        {"source_above_top", "/e/out", "/d/pics/2020", "/d/pics/a.jpg", "/e/out/a.jpg"},
        {"other_letter_case", "/e/out", "/d/Pics", "/d/pics/2020/a.jpg", "/e/out/a.jpg"},
        {"empty_top_matches_nothing", "/e/out", "", "/pics/2020/a.jpg", "/e/out/a.jpg"},
        {"root_top", "/e/out", "/", "/pics/a.jpg", "/e/out/pics/a.jpg"},
        {"relative_top", "/e/out", "pics", "pics/2020/a.jpg", "/e/out/2020/a.jpg"},
        {"dot_in_top", "/e/out", "./pics", "pics/2020/a.jpg", "/e/out/2020/a.jpg"},
        {"relative_output", "out", "/d/pics", "/d/pics/2020/a.jpg", "out/2020/a.jpg"},
        {"bare_name_named_directly", "/e/out", "", "a.jpg", "/e/out/a.jpg"},
        {"bare_name_in_current_folder", "/e/out", ".", "a.jpg", "/e/out/a.jpg"},
        // The current folder searched: its sub-folders are repeated too.
        {"current_folder_searched", "/e/out", ".", "./2020/a.jpg", "/e/out/2020/a.jpg"},
        {"current_folder_searched_with_separator", "/e/out", "./", "2020/a.jpg", "/e/out/2020/a.jpg"},
        {"current_folder_searched_absolute_source", "/e/out", ".", "/d/pics/a.jpg", "/e/out/a.jpg"},
#ifdef _WIN32
        {"backslashes_below_top", "E:/out", "D:/pics", "D:\\pics\\sub\\a.jpg", "E:/out/sub/a.jpg"},
        {"drive_top", "E:/out", "D:\\", "D:\\pics\\a.jpg", "E:/out/pics/a.jpg"},
#endif
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        CleanOptions options = intoFolder(row.out, row.top);
        // generic_string() turns the system's separators into forward slashes, so one expected
        // text serves Windows and POSIX.
        CHECK(vantelle::targetPathFor(row.source, options).generic_string() == row.target);
    }
}

// ---------------------------------------------------------------- cleaning files

TEST_CASE("clean: a copy below the output folder keeps the sub-folder and leaves the source")
{
    const TempFolder dir;
    // The names are awkward by design: characters outside ASCII, a leading dash, a space and an
    // upper-case suffix must all reach the target unchanged. u8path() reads them as UTF-8 even
    // where the system's narrow encoding is another one.
    const fs::path top = dir / fs::u8path(u8"\u7167\u7247 2020");
    const fs::path source = top / fs::u8path(u8"\u65c5\u884c") / "-a b.JPG";
    REQUIRE(writeFile(source, DirtyJpeg));

    const CleanResult result = vantelle::clean(source, intoFolder(dir / "out", top));
    CHECK(result.ok());
    CHECK(result.reason() == "cleaned");
    const fs::path target = dir / "out" / fs::u8path(u8"\u65c5\u884c") / "-a b.JPG";
    CHECK(result.target == target);
    CHECK(toHex(readFile(target)) == toHex(CleanJpeg));
    CHECK((readFile(source) == DirtyJpeg));
    CHECK(result.bytesRead == DirtyJpeg.size());
    // The size removed is the difference between the source and the written file, so with
    // bytesRead it also gives the size of the copy.
    CHECK(result.bytesRemoved == DirtyJpeg.size() - CleanJpeg.size());
    CHECK(entriesOf(target.parent_path()) == std::vector<std::string>{"-a b.JPG"});
}

TEST_CASE("clean: an existing target is replaced only when allowed")
{
    // One target goes through both answers in turn. The refused attempt has to leave the older
    // content and no temporary file, because the second attempt starts from that state and is
    // expected to end with exactly one entry as well.
    const TempFolder dir;
    const fs::path source = dir / "in" / "a.png", target = dir / "out" / "a.png";
    REQUIRE(writeFile(source, DirtyPng));
    REQUIRE(writeFile(target, "older result"));

    CleanOptions options = intoFolder(dir / "out", dir / "in");
    const CleanResult refused = vantelle::clean(source, options);
    CHECK(refused.error == CleanError::TargetExists);
    CHECK(readFile(target) == "older result");
    CHECK(entriesOf(dir / "out") == std::vector<std::string>{"a.png"});

    options.replaceExisting = true;
    const CleanResult allowed = vantelle::clean(source, options);
    CHECK(allowed.ok());
    CHECK(toHex(readFile(target)) == toHex(CleanPng));
    CHECK(entriesOf(dir / "out") == std::vector<std::string>{"a.png"});
    CHECK((readFile(source) == DirtyPng));
}

TEST_CASE("clean: a folder at the copy's name is left as it is, with or without force")
{
    const TempFolder dir;
    const fs::path source = dir / "in" / "a.jpg";
    REQUIRE(writeFile(source, DirtyJpeg));
    REQUIRE(writeFile(dir / "out" / "a.jpg" / "inside.txt", "kept"));
    // Both rounds expect CannotWrite, not TargetExists: leave to replace covers a file at the
    // copy's name, and a folder with content must survive it. The two rounds can share one tree
    // because neither may change it.
    for (const bool force : {false, true}) {
        CAPTURE(force);
        CleanOptions options = intoFolder(dir / "out", dir / "in");
        options.replaceExisting = force;
        const CleanResult result = vantelle::clean(source, options);
        CHECK(nameOf(result.error) == nameOf(CleanError::CannotWrite));
        CHECK(entriesOf(dir / "out") == std::vector<std::string>{"a.jpg"});
        CHECK(readFile(dir / "out" / "a.jpg" / "inside.txt") == "kept");
    }
}

TEST_CASE("clean: a copy never replaces its own source nor an original passed over, with or without leave")
{
    // The output folder is the source's own folder (a file named directly),
    // or holds an original the search passed over under the copy's name.
    const TempFolder dir;
    const fs::path top = dir / "photos";
    const fs::path named = top / "2024" / "b.jpg";
    const fs::path source = top / "a.jpg", original = top / "2024" / "a.jpg";
    REQUIRE(writeFile(named, DirtyJpeg));
    REQUIRE(writeFile(source, DirtyJpeg));
    REQUIRE(writeFile(original, DirtyPng));
    // open() and snapshot() return a value that is false on success, hence REQUIRE_FALSE. The
    // snapshot is taken only for its id, which identifies the file itself rather than its path.
    platform::SourceFile file;
    REQUIRE_FALSE(file.open(original));
    platform::FileSnapshot snapshot;
    REQUIRE_FALSE(file.snapshot(snapshot));
    file.close();

    for (const bool force : {false, true}) {
        CAPTURE(force);
        // With an empty searchRoot the copy of 2024/b.jpg below 2024 is 2024/b.jpg, the source
        // itself. An empty outputRoot would mean cleaning in place and be allowed; an output
        // folder that merely leads back to the source is refused, with force too.
        CleanOptions ownFolder = intoFolder(top / "2024", fs::path());
        ownFolder.replaceExisting = force;
        const CleanResult itself = vantelle::clean(named, ownFolder);
        CHECK(nameOf(itself.error) == nameOf(CleanError::WouldReplaceOriginal));
        CHECK(itself.reason() == "its copy would replace an original; left as it is: " + vantelle::pathText(named));

        // Here top is the searched folder, so photos/a.jpg maps to 2024/a.jpg, which is where the
        // other original lies.
        CleanOptions passedOver = intoFolder(top / "2024", top);
        passedOver.replaceExisting = force;
        // The set holds file ids, so the original is recognised by what it is and not by how its
        // path is spelled. It must be filled by the caller: the next step shows that without it
        // the same file counts as an ordinary target.
        passedOver.originals = std::make_shared<const std::set<platform::FileId>>(std::set<platform::FileId>{snapshot.id});
        CHECK(nameOf(vantelle::clean(source, passedOver).error) == nameOf(CleanError::WouldReplaceOriginal));
        // Without the passed-over originals it is an ordinary existing target.
        passedOver.originals = nullptr;
        // Tried only without force. With force and no set of originals the clean would be entitled
        // to replace 2024/a.jpg, and the check below that it still holds DirtyPng would fail.
        if (!force)
            CHECK(nameOf(vantelle::clean(source, passedOver).error) == nameOf(CleanError::TargetExists));
    }
    CHECK((readFile(named) == DirtyJpeg));
    CHECK((readFile(source) == DirtyJpeg));
    CHECK((readFile(original) == DirtyPng));
    CHECK(entriesOf(top / "2024") == std::vector<std::string>{"a.jpg", "b.jpg"});
}

TEST_CASE("clean: in place, the source is replaced and nothing is left over")
{
    const TempFolder dir;
    const fs::path source = dir / "a.jpeg";
    REQUIRE(writeFile(source, DirtyJpeg));
    CleanOptions options;
    options.replaceExisting = false; // writing over the source replaces it whatever this says

    const CleanResult result = vantelle::clean(source, options);
    CHECK(result.ok());
    CHECK(result.target == source);
    CHECK(toHex(readFile(source)) == toHex(CleanJpeg));
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"a.jpeg"});

    // Cleaning a clean file changes nothing.
    const CleanResult again = vantelle::clean(source, options);
    CHECK(again.ok());
    // The second pass finds nothing to leave out, so the result of a clean is a fixed point: its
    // output fed back in comes out byte for byte the same.
    CHECK(again.bytesRemoved == 0u);
    CHECK(toHex(readFile(source)) == toHex(CleanJpeg));

#ifndef _WIN32
    // A symbolic link is cleaned through: the file it names changes, the
    // link stays a link.
    const fs::path real = dir / "real.png", link = dir / "link.png";
    REQUIRE(writeFile(real, DirtyPng));
    // The link's text is relative and is resolved from the folder that holds the link, not from
    // the working folder of the test.
    fs::create_symlink("real.png", link);
    CHECK(vantelle::clean(link, options).ok());
    CHECK(fs::is_symlink(link));
    CHECK(toHex(readFile(real)) == toHex(CleanPng));
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"a.jpeg", "link.png", "real.png"});
#endif
}

TEST_CASE("clean: which files are cleaned")
{
    struct Row {
        const char *name;
        std::string file; // the source's name; "" for none, ending in "/" for a folder
        Bytes content;
        CleanError error;
        Bytes written; // the cleaned file when error is None
    };
    // The suffix only decides whether a file is looked at; the content decides how it is cleaned.
    // A PNG named a.jpg comes out as CleanPng, while a JPEG named a.bmp is refused unread as a
    // type. The long name has 204 bytes: a temporary name of the form dot, name, dot, 16 hex
    // digits and .vtmp needs 227, still within the 255 that common filesystems allow. A vector is
    // used because one more row is added below.
    std::vector<Row> rows = {
        {"upper_case_suffix", "a.JPG", DirtyJpeg, CleanError::None, CleanJpeg},
        {"jfif_suffix", "a.jfif", DirtyJpeg, CleanError::None, CleanJpeg},
        {"jpe_suffix", "a.Jpe", DirtyJpeg, CleanError::None, CleanJpeg},
        {"jpeg_suffix", "a.jPeG", DirtyJpeg, CleanError::None, CleanJpeg},
        {"png_stream_named_jpg", "a.jpg", DirtyPng, CleanError::None, CleanPng},
        {"jpeg_stream_named_png", "a.png", DirtyJpeg, CleanError::None, CleanJpeg},
        {"jpeg_stream_named_gif", "a.gif", DirtyJpeg, CleanError::None, CleanJpeg},
        {"webp_suffix", "a.WebP", DirtyJpeg, CleanError::None, CleanJpeg},
        {"bmp_suffix", "a.bmp", DirtyJpeg, CleanError::UnsupportedType, ""},
        {"no_suffix", "jpg", DirtyJpeg, CleanError::UnsupportedType, ""},
        {"suffix_then_more", "a.jpg.txt", DirtyJpeg, CleanError::UnsupportedType, ""},
        {"text_named_png", "a.png", "hello", CleanError::NotAnImage, ""},
        {"empty_file", "a.jpg", "", CleanError::NotAnImage, ""},
        {"one_byte", "a.jpg", "\xFF", CleanError::NotAnImage, ""},
        {"png_signature_only", "a.png", PNG_SIG, CleanError::None, PNG_SIG},
        {"missing", "", "", CleanError::NotFound, ""},
        {"folder_named_like_an_image", "x.jpg/", "", CleanError::NotRegularFile, ""},
        {"very_long_name", std::string(200, 'n') + ".jpg", DirtyJpeg, CleanError::None, CleanJpeg},
        {"chinese_name", fs::u8path(u8"\u7167\u7247.jpg").u8string(), DirtyJpeg, CleanError::None, CleanJpeg},
    };
#ifndef _WIN32
    // The name is a mark for the loop below, which makes the FIFO as x.jpg so that the suffix
    // passes and only the kind of file can be the reason to refuse. A plain open of a FIFO for
    // reading waits until a writer comes, so a clean that did that would hang here.
    rows.push_back({"fifo_named_like_an_image", "fifo", "", CleanError::NotRegularFile, ""});
#endif

    for (const bool inPlace : {false, true}) {
        for (const Row &row : rows) {
            INFO("case: ", row.name, inPlace ? " (in place)" : " (into a folder)");
            // A fresh folder for each row and mode, since the listings below are compared whole
            // and would otherwise show files of earlier rows.
            const TempFolder dir;
            const fs::path in = dir / "in", out = dir / "out";
            fs::path source = in / fs::u8path(row.file);
            fs::create_directories(in);
            if (row.file.empty()) {
                source = in / "absent.jpg";
            } else if (row.file.back() == '/') {
                source = in / fs::u8path(row.file.substr(0, row.file.size() - 1));
                fs::create_directories(source);
#ifndef _WIN32
            } else if (row.file == "fifo") {
                source = in / "x.jpg";
                REQUIRE(::mkfifo(source.c_str(), 0644) == 0);
#endif
            } else {
                REQUIRE(writeFile(source, row.content));
            }
            // Taken after the source is made and before the clean, so that a temporary file left
            // beside the source, or a source that vanished, shows as a difference.
            const std::vector<std::string> before = entriesOf(in);

            const CleanResult result = vantelle::clean(source, inPlace ? CleanOptions() : intoFolder(out, in));
            CHECK(nameOf(result.error) == nameOf(row.error));
            CHECK(result.ok() == (row.error == CleanError::None));
            CHECK(entriesOf(in) == before); // nothing left behind, nothing new
            if (inPlace) {
                // The target is filled in for failed files too, so a report can name the file
                // whatever happened.
                CHECK(result.target == source);
                // The missing file, the folder and the FIFO have no bytes to compare, and reading
                // the FIFO would block. For the others a failure must leave the original content.
                if (fs::is_regular_file(source))
                    CHECK(toHex(readFile(source)) == toHex(result.ok() ? row.written : row.content));
            } else if (result.ok()) {
                CHECK(filesBelow(out) == std::vector<std::string>{fs::u8path(row.file).u8string()});
                CHECK(toHex(readFile(result.target)) == toHex(row.written));
                CHECK((readFile(source) == row.content));
            } else {
                // Not even the output folder may appear for a file that was refused: the decision
                // has to fall before any folder is made.
                CHECK_FALSE(fs::exists(out));
            }
        }
    }
}

// With the keep options on, the cleaned file has the source's attribute word
// and times; the access time goes with either time option. In place, the
// replaced file's attribute word stays in any case.
TEST_CASE("clean: keep options carry attributes and times")
{
    struct Row {
        const char *name;
        bool attributes, writeTime, creationTime;
    };
    const Row rows[] = {
        {"all_kept", true, true, true},
        {"only_attributes", true, false, false},
        {"only_write_time", false, true, false},
        {"only_creation_time", false, false, true},
        {"nothing_kept", false, false, false},
    };
    // Both times lie years in the past, so a kept time cannot be mistaken for the time of the test
    // run. Their fractions are whole multiples of 100 nanoseconds, the step in which Windows
    // counts file times, so they survive the round trip there and can be compared exactly.
    const FileTime access{1000000000, 123456700}, write{1200000000, 987654300};
    for (const bool inPlace : {false, true}) {
        for (const Row &row : rows) {
            INFO("case: ", row.name, inPlace ? " (in place)" : " (into a folder)");
            const TempFolder dir;
            const fs::path source = dir / "in" / "a.jpg";
            REQUIRE(writeFile(source, DirtyJpeg));
            REQUIRE(fileattr::writeAttributes(source, kSampleWord));
            REQUIRE(fileattr::writeTimes(source, {std::nullopt, access, write}));
            // Read before the clean, because in place the source is replaced by it. The creation
            // time was not set above but passed as nullopt, so whatever the system gave the file
            // is what the copy is compared with.
            const fileattr::FileTimes sourceTimes = fileattr::readTimes(source);

            CleanOptions options = inPlace ? CleanOptions() : intoFolder(dir / "out", dir / "in");
            options.keepAttributes = row.attributes;
            options.keepWriteTime = row.writeTime;
            options.keepCreationTime = row.creationTime;
            // Compared below with two seconds of slack: time() counts whole seconds and a
            // filesystem may stamp from a coarser clock, so a file written just after this line
            // can carry a slightly earlier time.
            const auto started = std::int64_t(std::time(nullptr));
            const CleanResult result = vantelle::clean(source, options);
            REQUIRE(result.ok());
            const fs::path target = result.target;

            const auto word = fileattr::readAttributes(target);
            REQUIRE(word);
            // In place the sample word is expected even with keepAttributes off: cleaning a photo
            // where it lies must not change who may read it. For a copy without the option the
            // expected word is that of any new file.
            CHECK(watchedBits(*word) == ((row.attributes || inPlace) ? kSampleWord : watchedBits(defaultWord())));
            const fileattr::FileTimes times = fileattr::readTimes(target);
            REQUIRE(times.write);
            REQUIRE(times.access);
            if (row.writeTime)
                CHECK(*times.write == write);
            else
                CHECK(times.write->seconds >= started - 2);
            // Wine moves a file's access time when asked the type of an
            // open handle (GetFileType), before the source's times are read.
            if (row.writeTime || row.creationTime) {
#ifdef _WIN32
                if (!runningUnderWine())
#endif
                    CHECK(*times.access == access);
            } else {
                // With neither time option the access time is left alone, so it is that of the
                // newly made file.
                CHECK(times.access->seconds >= started - 2);
            }
#ifdef _WIN32
            // Checked only where the source reported a creation time. On the other systems the
            // value has no use, and the cast below keeps the compiler from warning about it.
            if (row.creationTime && sourceTimes.creation && !runningUnderWine())
                CHECK(times.creation == sourceTimes.creation);
#else
            (void)sourceTimes;
#endif
        }
    }
}

TEST_CASE("clean: an output folder that cannot be made")
{
    const TempFolder dir;
    const fs::path source = dir / "in" / "a.jpg";
    REQUIRE(writeFile(source, DirtyJpeg));
    REQUIRE(writeFile(dir / "blocker", "a file where a folder should go"));
    // The path runs through a regular file, so the folder cannot be made, not even by root, whom
    // permission bits would not stop.
    const CleanResult result = vantelle::clean(source, intoFolder(dir / "blocker" / "out", dir / "in"));
    CHECK(result.error == CleanError::CannotCreateFolder);
    // The detail carries the folder that could not be made, not the path of the photo.
    CHECK(fs::path(result.detail) == dir / "blocker" / "out");
    CHECK((readFile(source) == DirtyJpeg));
    CHECK(readFile(dir / "blocker") == "a file where a folder should go");
}

#ifndef _WIN32
TEST_CASE("clean: a failed write leaves the source intact (POSIX)")
{
    // A file-size limit makes the write fail part way, like a full disk; it
    // stops root as well as anyone.
    const TempFolder dir;
    const fs::path source = dir / "big.jpg";
    // Dropping the 60000-byte segment still leaves more than 200000 bytes of scan to write, twice
    // the limit set below, so the write must break off part way. The source is written before the
    // limit is in force.
    const Bytes big = SOI + seg(0xE1, Bytes(60000, 'x')) + SOS + Bytes(200000, '\x11') + EOI;
    REQUIRE(writeFile(source, big));

    struct rlimit old {};
    REQUIRE(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, which is the case under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, which is what makes the restore after the clean possible. The restore comes
    // before the first check, so output of the test run itself is not cut off.
    limited.rlim_cur = 100000;
    REQUIRE(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const CleanResult result = vantelle::clean(source, CleanOptions());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    CHECK(result.error == CleanError::CannotWrite);
    CHECK_FALSE(result.detail.empty());
    CHECK(result.reason() == "cannot write: " + result.detail);
    CHECK((readFile(source) == big));
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"big.jpg"});
}
#endif

TEST_CASE("clean: a file that may not be written is not replaced")
{
    const TempFolder dir;
    const fs::path path = dir / "locked.jpg";
    REQUIRE(writeFile(path, DirtyJpeg));
#ifdef _WIN32
    REQUIRE(fileattr::writeAttributes(path, FILE_ATTRIBUTE_READONLY));
#else
    if (isRoot()) {
        MESSAGE("permission bits do not stop root: not checked");
        return;
    }
    REQUIRE(fileattr::writeAttributes(path, 0444));
#endif
    // On POSIX a rename asks for leave on the folder, not on the file it replaces, so the system
    // alone would let a read-only photo be swapped out. The refusal has to come from the clean
    // itself.
    const CleanResult result = vantelle::clean(path, CleanOptions());
    CHECK(result.error == CleanError::CannotWrite);
    CHECK((readFile(path) == DirtyJpeg));
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"locked.jpg"});
}

// Cleaned in place, a file must not lose what was written to it while it was
// being cleaned: the swap is refused when the source is no longer as read.
namespace {

// Writes to the file without waiting: a writer the system keeps out while
// a clean has the file (a lease being broken, a sharing violation) writes
// nothing.
void writeWithoutWaiting(const fs::path &file, bool cutShort)
{
#ifdef _WIN32
    // Errors are dropped here on purpose: the caller finds out whether the write got through by
    // reading the file afterwards.
    std::error_code ec;
    if (cutShort)
        fs::resize_file(file, 10, ec);
    else
        std::ofstream(file, std::ios::binary | std::ios::app) << "more";
#else
    // O_NONBLOCK matters on Linux: an open for writing that meets a lease then fails at once, yet
    // still tells the holder that a writer came. Without it the open would wait for the lease to
    // go, and the one who must let go is the job on this same thread.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // Either change shows in the file's size: 10 bytes left, or 4 more. The ! uses the result,
    // since a cast to void alone does not quiet compilers that warn when such a result is ignored.
    if (cutShort)
        (void)!::ftruncate(fd, 10);
    else
        (void)!::write(fd, "more", 4);
    ::close(fd);
#endif
}

} // namespace

TEST_CASE("CleanJob: a source that changes between prepare and commit is left as it is")
{
    // The changes are plain function pointers, which the lambdas convert to because they capture
    // nothing. The error named is the one expected when the change really reached the file; the
    // loop adjusts it when the system kept the writer out.
    struct Row {
        const char *name;
        void (*change)(const fs::path &source);
        CleanError error;
    };
    const Row rows[] = {
        {"untouched", [](const fs::path &) {}, CleanError::None},
        {"grown", [](const fs::path &s) { writeWithoutWaiting(s, false); }, CleanError::Changed},
        {"cut short", [](const fs::path &s) { writeWithoutWaiting(s, true); }, CleanError::Changed},
        {"swapped for another file",
         [](const fs::path &s) {
             // Windows may refuse to replace a file the clean has open.
             writeFile(s.parent_path() / "new.jpg", DirtyPng);
             // Both calls report through ec instead of throwing. When the rename is refused,
             // new.jpg is still there and the remove clears it, so the listing at the end holds
             // either way; when it worked, the remove finds nothing.
             std::error_code ec;
             fs::rename(s.parent_path() / "new.jpg", s, ec);
             fs::remove(s.parent_path() / "new.jpg", ec);
         },
         CleanError::Changed},
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        const TempFolder dir;
        const fs::path source = dir / "photo.jpg";
        REQUIRE(writeFile(source, DirtyJpeg));
        vantelle::CleanJob job;
        REQUIRE(job.prepare(source, CleanOptions()).ok());
        row.change(source);
        // What the file holds after the change is read here and not assumed, because the same row
        // can end in a changed or an untouched file. A refused commit must leave precisely these
        // bytes.
        const Bytes changed = readFile(source);
        CleanError expected = row.error;
        if (expected == CleanError::Changed && changed == DirtyJpeg) {
            // The system kept the writer out. Linux: its open broke the
            // job's lease, and the job stops; Windows: it could not open
            // the file at all, and the clean goes on.
#ifdef _WIN32
            expected = CleanError::None;
#else
            // A rename does not open the photo for writing, so a lease cannot hold it back. If the
            // bytes are unchanged in that row, the test itself did not do what it set out to do.
            REQUIRE(std::string(row.name) != "swapped for another file");
            expected = CleanError::BeingWritten;
#endif
        }
        const CleanResult result = job.commit();
        CHECK(nameOf(result.error) == nameOf(expected));
        if (result.ok())
            CHECK(toHex(readFile(source)) == toHex(CleanJpeg));
        else
            CHECK((readFile(source) == changed));
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{"photo.jpg"});
    }
}

TEST_CASE("CleanJob: a failed prepare writes nothing and cannot be committed")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "notes.jpg", "not an image"));
    vantelle::CleanJob job;
    const CleanResult prepared = job.prepare(dir / "notes.jpg", CleanOptions());
    CHECK(prepared.error == CleanError::NotAnImage);
    // The job remembers why prepare failed and commit returns that same error, so a caller that
    // commits without looking at the first result still gets the reason and no file is touched.
    CHECK(job.commit().error == CleanError::NotAnImage);
    CHECK(readFile(dir / "notes.jpg") == "not an image");
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"notes.jpg"});
}

TEST_CASE("clean: a file given by a bare name in the current folder")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "a.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "b.png", DirtyPng));
    // Declared after dir, so it is destroyed first: the process leaves the temporary folder before
    // that folder is removed. Windows does not remove a folder that is some process's working
    // folder.
    const WorkingFolder here(dir.path());

    // A bare name has an empty parent path, so the folder in which to put the new file beside it
    // has to be taken as the current one.
    const CleanResult inPlace = vantelle::clean("a.jpg", CleanOptions());
    CHECK(inPlace.ok());
    CHECK(toHex(readFile(dir / "a.jpg")) == toHex(CleanJpeg));

    const CleanResult copied = vantelle::clean("b.png", intoFolder("out"));
    CHECK(copied.ok());
    // The reported target stays relative, as the output folder was given, and is not turned into
    // an absolute path.
    CHECK(copied.target == fs::path("out") / "b.png");
    CHECK(toHex(readFile(dir / "out" / "b.png")) == toHex(CleanPng));
    CHECK(filesBelow(dir.path()) == std::vector<std::string>{"a.jpg", "b.png", "out/b.png"});
}

// The dry run lists what cleaning leaves out, so the two must agree.
TEST_CASE("inspect: agrees with what clean removes and writes nothing")
{
    const Bytes image = SOI + BODY + EOI;
    // Chosen so that the plan has something to decide: nothing to remove, a second image after the
    // first, data cut off in the middle, bytes after the end, and one that yields no plan at all.
    // All are written as photo.jpg, PNG data included, since the content decides.
    const std::pair<const char *, Bytes> cases[] = {
        {"dirty_jpeg", DirtyJpeg},
        {"dirty_png", DirtyPng},
        {"clean_jpeg", CleanJpeg},
        {"two_images_second_with_exif", image + SOI + APP1_EXIF + BODY + EOI + "trailer"},
        {"second_image_without_eoi", image + SOI + APP1_EXIF + DQT + "cut"},
        {"cut_short_in_scan", SOI + APP1_EXIF + BODY + hex("12 34")},
        {"png_with_trailing_data", DirtyPng + "rest"},
        {"not_an_image", "hello"},
    };
    for (const auto &[name, content] : cases) {
        INFO("case: ", name);
        const TempFolder dir;
        const fs::path source = dir / "in" / "photo.jpg";
        REQUIRE(writeFile(source, content));
        const CleanOptions options = intoFolder(dir / "out", dir / "in");

        vantelle::Plan plan;
        // Runs before clean() because the next check wants no output folder to exist, and clean()
        // is what makes one.
        const CleanResult inspected = vantelle::inspect(source, options, plan);
        CHECK_FALSE(fs::exists(dir / "out"));
        CHECK((readFile(source) == content));

        const CleanResult cleaned = vantelle::clean(source, options);
        CHECK(nameOf(inspected.error) == nameOf(cleaned.error));
        CHECK(inspected.target == cleaned.target);
        CHECK(inspected.bytesRead == cleaned.bytesRead);
        CHECK(inspected.bytesRemoved == cleaned.bytesRemoved);
        // Without a cleaned file there is nothing to compare the plan with. The agreement on
        // error, target and sizes has been checked by then for failures too.
        if (!cleaned.ok())
            continue;
        CHECK(inspected.bytesRemoved == plan.removedSize());
        // The strongest form of agreement: the plan applied by hand to the source gives the same
        // bytes as the file clean() wrote, so sizes that match by chance are not enough.
        CHECK(toHex(readFile(cleaned.target)) == toHex(outputOf(plan, content)));
    }

    vantelle::Plan plan;
    const TempFolder dir;
    CHECK(vantelle::inspect(dir / "missing.jpg", CleanOptions(), plan).error == CleanError::NotFound);
}

// A batch only changes when the new files reach the disk, never what they are.
TEST_CASE("CleanBatch: the same files and results as clean() one by one")
{
    const Bytes image = SOI + BODY + EOI;
    const std::map<std::string, Bytes> files = {
        {"a.jpg", DirtyJpeg},
        {"b.png", DirtyPng},
        {"c.jpg", "not an image"},
        {"d.bmp", DirtyJpeg},
        {"e.jpeg", image + SOI + APP1_EXIF + BODY + EOI},
        {"f.jpg", CleanJpeg},
        {"g.JPG", SOI + APP1_EXIF + BODY},
        {"sub/h.png", DirtyPng + "tail"},
        {"sub/i.jpg", DirtyJpeg},
    };
    std::vector<std::string> names;
    for (const auto &file : files)
        names.push_back(file.first);
    // Given to both ways of cleaning but not written to disk, so a file that fails to open must be
    // reported by the batch as well.
    names.push_back("missing.jpg");

    for (const bool inPlace : {true, false}) {
        INFO(std::string(inPlace ? "in place" : "into a folder"));
        const TempFolder dir;
        // Two equal trees, because cleaning in place changes its input: with one tree the second
        // way would be given files the first had already cleaned.
        for (const char *tree : {"single", "batched"}) {
            for (const auto &[name, content] : files)
                REQUIRE(writeFile(dir / tree / "in" / fs::u8path(name), content));
        }
        const auto optionsFor = [&](const char *tree) {
            return inPlace ? CleanOptions() : intoFolder(dir / tree / "out", dir / tree / "in");
        };

        // Declared outside the block that holds the batch, since its callbacks write into batched
        // and may run as late as finish().
        std::map<std::string, CleanResult> single, batched;
        for (const std::string &name : names)
            single[name] = vantelle::clean(dir / "single" / "in" / fs::u8path(name), optionsFor("single"));
        {
            // Ten names are added, and seven of them are images under a supported suffix. Neither
            // number divides by three, so the last batch is a part one whichever way they are
            // counted, and finish() has to deal with it.
            vantelle::CleanBatch batch(3); // several full batches and a part one
            for (const std::string &name : names) {
                batch.add(dir / "batched" / "in" / fs::u8path(name), optionsFor("batched"),
                          [&batched, name](const CleanResult &result) {
                              CHECK_MESSAGE(batched.count(name) == 0, "reported twice: ", name);
                              batched[name] = result;
                          });
            }
            batch.finish();
        }
        // A REQUIRE, since operator[] below would quietly add an empty result for a name that was
        // not reported.
        REQUIRE(batched.size() == names.size());
        for (const std::string &name : names) {
            INFO("file: ", name);
            CHECK(nameOf(batched[name].error) == nameOf(single[name].error));
            CHECK(batched[name].bytesRemoved == single[name].bytesRemoved);
        }
        CHECK(filesBelow(dir / "batched") == filesBelow(dir / "single"));
        for (const std::string &file : filesBelow(dir / "single")) {
            INFO("file: ", file);
            CHECK(toHex(readFile(dir / "batched" / fs::u8path(file))) == toHex(readFile(dir / "single" / fs::u8path(file))));
        }
        // Equal trees alone would also come from two ways that both did nothing, so one file is
        // compared with the known clean bytes.
        CHECK(toHex(readFile(dir / "batched" / (inPlace ? "in" : "out") / "a.jpg")) == toHex(CleanJpeg));
    }
}

// Batches of several threads hand their files to one committer thread that
// holds fewer files than they write: they wait for it, and every file is
// swapped in once, reported once, as clean() would leave it.
TEST_CASE("CleanBatch: batches sharing a committer thread clean every file once")
{
    const TempFolder dir;
    std::vector<fs::path> files;
    // Each third file is a PNG, counted from 0, which gives 8 PNG and 16 JPEG files. The same i %
    // 3 picks the expected bytes at the end, so a result written under a wrong name would show.
    for (int i = 0; i < 24; ++i) {
        files.push_back(dir / ("photo-" + std::to_string(i) + (i % 3 ? ".jpg" : ".png")));
        REQUIRE(writeFile(files.back(), i % 3 ? DirtyJpeg : DirtyPng));
    }
    // Checked on this thread: the results come on the committer's.
    std::mutex lock;
    std::map<fs::path, CleanResult> results;
    std::vector<fs::path> twice;
    // Builds the callback for one file. It keeps its own copy of the path and only records under
    // the lock; a second report does not overwrite the first but goes into twice.
    const auto record = [&lock, &results, &twice](const fs::path &file) {
        return [&lock, &results, &twice, file](const CleanResult &result) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!results.emplace(file, result).second)
                twice.push_back(file);
        };
    };
    {
        auto committer = std::make_shared<vantelle::BatchCommitter>(true, 3);
        // Each call makes its own batch and shares only the committer. Starting at 0 or 1 and
        // stepping by 2 splits the 24 files into 12 even and 12 odd ones, so no file is added by
        // both threads.
        const auto cleanEvery = [&](std::size_t first) {
            vantelle::CleanBatch batch(2, committer);
            for (std::size_t i = first; i < files.size(); i += 2)
                batch.add(files[i], CleanOptions(), record(files[i]));
            batch.send();
        };
        std::thread other(cleanEvery, 1);
        cleanEvery(0);
        other.join();
        // The order matters: join() ensures that both batches have sent their files, then finish()
        // lets the committer work them off. After that no callback runs any more, so twice and
        // results are read below without the lock.
        committer->finish();
    }
    CHECK(twice.empty());
    REQUIRE(results.size() == files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        INFO("file: ", vantelle::pathText(files[i]));
        CHECK(nameOf(results[files[i]].error) == nameOf(CleanError::None));
        CHECK(toHex(readFile(files[i])) == toHex(i % 3 ? CleanJpeg : CleanPng));
    }
    CHECK(entriesOf(dir.path()).size() == files.size()); // no temporary file left
}

#ifndef _WIN32
// ---------------------------------------------------------------- hostile trees

TEST_CASE("CleanJob, CleanBatch: a name swapped for a link between reading and the swap redirects nothing (POSIX)")
{
    // Whoever can write the photo folder swaps the photo for a link to
    // another file while it is being cleaned in place: that file must not
    // be replaced, nor the link, and the photo is reported as changed. The
    // batch is how the command line cleans in place; nothing there may
    // clean the name again.
    for (const bool batched : {false, true}) {
        INFO(std::string(batched ? "batch" : "one job"));
        const TempFolder dir;
        const fs::path source = dir / "photos" / "a.jpg";
        const fs::path other = dir / "photos" / "b.jpg";
        const fs::path victim = dir / "victim.jpg";
        REQUIRE(writeFile(source, DirtyJpeg));
        REQUIRE(writeFile(other, DirtyJpeg));
        REQUIRE(writeFile(victim, DirtyPng));
        // Removes the photo and puts a link to the victim under its name. The victim holds PNG
        // data, so a write that followed the link would be seen at once.
        const auto swap = [&] {
            fs::remove(source);
            fs::create_symlink(victim, source);
        };
        std::map<fs::path, CleanResult> results;
        if (batched) {
            // Room for eight while two are added, so the batch is not filled and nothing is
            // swapped in early. The swap of names must fall after the reading and before the
            // commit, or the test would prove nothing.
            vantelle::CleanBatch batch(8);
            for (const fs::path &file : {source, other}) {
                batch.add(file, CleanOptions(), [&results, file](const CleanResult &result) {
                    CHECK_MESSAGE(results.count(file) == 0, "reported twice: ", file);
                    results[file] = result;
                });
            }
            REQUIRE(results.empty()); // both pending
            swap();
            batch.finish();
        } else {
            vantelle::CleanJob job;
            REQUIRE(job.prepare(source, CleanOptions()).ok());
            swap();
            results[source] = job.commit();
            // The second photo is cleaned on its own here so that the checks below serve both
            // rounds. In the batch it shows that one changed file does not stop its neighbour.
            results[other] = vantelle::clean(other, CleanOptions());
        }
        CHECK(nameOf(results[source].error) == nameOf(CleanError::Changed));
        CHECK(results[other].ok());
        CHECK(toHex(readFile(victim)) == toHex(DirtyPng));
        CHECK(fs::is_symlink(source));
        CHECK(toHex(readFile(other)) == toHex(CleanJpeg));
        CHECK(entriesOf(dir / "photos") == std::vector<std::string>{"a.jpg", "b.jpg"});
    }
}

#ifdef __linux__
// ---------------------------------------------------------------- another program writing the photo

namespace {

// Whether the system can tell writers of files here (a lease needs a local
// filesystem that has them and a file of this user's).
bool writersCanBeWatched(const fs::path &file)
{
    // open() returns a value that is false on success. The tests ask this before they start a
    // writer: anything but Watching means the system would not report one, and the test is skipped
    // with a message.
    platform::SourceFile probe;
    return !probe.open(file) && probe.watchWriters() == platform::WriterWatch::Watching;
}

// Waits until a process has file open for writing (or waits to open it).
bool someoneWrites(const fs::path &file)
{
    // Up to 2000 tries with 10 milliseconds between them, so at least 20 seconds before giving up.
    // A fresh probe is opened each time, as the answer is wanted anew. Tests put the result in a
    // REQUIRE: going on before the writer has arrived would make them a race.
    for (int tries = 0; tries < 2000; ++tries) {
        platform::SourceFile probe;
        if (!probe.open(file) && probe.watchWriters() == platform::WriterWatch::Writing)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST_CASE("clean: a photo another program has open for writing is left as it is (Linux)")
{
    // A writer adding to the photo in bursts: while it has the file open,
    // however long it pauses, no clean may swap in what it has written so
    // far, and its later bytes must still reach the photo.
    const std::string added = "more of the photo";
    for (const bool inPlace : {true, false}) {
        INFO(std::string(inPlace ? "in place" : "into a folder"));
        const TempFolder dir;
        const fs::path photo = dir / "in" / "photo.jpg";
        REQUIRE(writeFile(photo, DirtyJpeg));
        if (!writersCanBeWatched(photo)) {
            MESSAGE("writers of files cannot be watched on this filesystem; skipped");
            return;
        }
        WriterProcess writer(photo);
        REQUIRE(writer.opened());
        // The copy into a folder is refused as well. The source would not be lost there, but the
        // copy would hold only as much of the photo as the writer had written so far.
        const CleanResult result = vantelle::clean(photo, inPlace ? CleanOptions() : intoFolder(dir / "out"));
        CHECK(nameOf(result.error) == nameOf(CleanError::BeingWritten));
        CHECK(result.reason() == "being written by another program; left as it is");
        CHECK(toHex(readFile(photo)) == toHex(DirtyJpeg));
        CHECK(entriesOf(dir / "in") == std::vector<std::string>{"photo.jpg"});
        CHECK_FALSE(fs::exists(dir / "out" / "photo.jpg"));
        REQUIRE(writer.appendAndEnd(added));
        // The writer appends through the file it opened before the clean. Finding its bytes under
        // the photo's name shows that this name still stands for the same file and was not given
        // to a new one.
        CHECK(toHex(readFile(photo)) == toHex(DirtyJpeg + added));
    }
}

TEST_CASE("CleanJob, CleanBatch: a program that opens the photo for writing during the clean stops it (Linux)")
{
    // The writer opens the file after it was read and checked, before the
    // swap: it waits until the job lets go of the file, the job fails, and
    // the writer's bytes then go into the photo, not into a replaced file.
    const std::string added = "more of the photo";
    for (const bool batched : {false, true}) {
        INFO(std::string(batched ? "batch" : "one job"));
        const TempFolder dir;
        const fs::path photo = dir / "photo.jpg";
        const fs::path other = dir / "other.jpg";
        REQUIRE(writeFile(photo, DirtyJpeg));
        REQUIRE(writeFile(other, DirtyJpeg));
        if (!writersCanBeWatched(photo)) {
            MESSAGE("writers of files cannot be watched on this filesystem; skipped");
            return;
        }
        std::map<fs::path, CleanResult> results;
        if (batched) {
            vantelle::CleanBatch batch(8);
            const auto add = [&](const fs::path &file) {
                batch.add(file, CleanOptions(), [&results, file](const CleanResult &result) { results[file] = result; });
            };
            add(photo);
            WriterProcess writer(photo);
            // The writer is another process, so its start takes an unknown time. The test goes on
            // only once its open is seen waiting.
            REQUIRE(someoneWrites(photo));
            CHECK_FALSE(writer.opened(100)); // held back by the pending job
            add(other);                      // the batch looks at its pending files: the photo goes now
            // Reported from within add(), before finish(): a program kept waiting is let in as
            // soon as the batch notices it, not when the whole batch is done.
            REQUIRE(results.count(photo) == 1);
            CHECK(nameOf(results[photo].error) == nameOf(CleanError::BeingWritten));
            REQUIRE(writer.appendAndEnd(added));
            batch.finish();
        } else {
            vantelle::CleanJob job;
            REQUIRE(job.prepare(photo, CleanOptions()).ok());
            WriterProcess writer(photo);
            REQUIRE(someoneWrites(photo));
            // The job can be asked without committing. Asking does not let the writer in, as the
            // next check shows.
            CHECK(job.writerArrived());
            CHECK_FALSE(writer.opened(100));
            results[photo] = job.commit();
            CHECK(nameOf(results[photo].error) == nameOf(CleanError::BeingWritten));
            // Must come after commit(): until the job gives up the file the writer is still held
            // in its open and cannot append anything.
            REQUIRE(writer.appendAndEnd(added));
            results[other] = vantelle::clean(other, CleanOptions());
        }
        CHECK(toHex(readFile(photo)) == toHex(DirtyJpeg + added));
        CHECK(results[other].ok());
        CHECK(toHex(readFile(other)) == toHex(CleanJpeg));
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{"other.jpg", "photo.jpg"});
    }
}
TEST_CASE("CleanBatch: a writer arriving while the file waits for the committer stops its swap (Linux)")
{
    // The batch looked for writers when the photo was added; the writer
    // comes after, while the photo is handed over and waits for its flush.
    const std::string added = "more of the photo";
    const TempFolder dir;
    const fs::path photo = dir / "photo.jpg";
    const fs::path other = dir / "other.jpg";
    REQUIRE(writeFile(photo, DirtyJpeg));
    REQUIRE(writeFile(other, DirtyJpeg));
    if (!writersCanBeWatched(photo)) {
        MESSAGE("writers of files cannot be watched on this filesystem; skipped");
        return;
    }
    std::mutex lock;
    std::map<fs::path, CleanResult> results;
    auto committer = std::make_shared<vantelle::BatchCommitter>(true);
    vantelle::CleanBatch batch(8, committer);
    // The photo is added last on purpose. A later add() would make the batch look at its pending
    // files and find the writer itself, and the check on the committer's side would not be
    // reached.
    for (const fs::path &file : {other, photo}) {
        batch.add(file, CleanOptions(), [&lock, &results, file](const CleanResult &result) {
            const std::lock_guard<std::mutex> hold(lock);
            results[file] = result;
        });
    }
    WriterProcess writer(photo);
    REQUIRE(someoneWrites(photo));
    batch.send();
    // Waits for the files sent so far while the committer stays in use; finish() ends it further
    // down. The results are therefore still read under the lock.
    committer->wait();
    {
        const std::lock_guard<std::mutex> hold(lock);
        REQUIRE(results.size() == 2);
        CHECK(nameOf(results[photo].error) == nameOf(CleanError::BeingWritten));
        CHECK(results[other].ok());
    }
    // Only after the photo's result has come: by then the file has been let go and the writer can
    // get in and append.
    REQUIRE(writer.appendAndEnd(added));
    committer->finish();
    CHECK(toHex(readFile(photo)) == toHex(DirtyJpeg + added));
    CHECK(toHex(readFile(other)) == toHex(CleanJpeg));
    CHECK(entriesOf(dir.path()) == std::vector<std::string>{"other.jpg", "photo.jpg"});
}
#endif // __linux__

TEST_CASE("clean: below the output folder no link is followed (POSIX)")
{
    // Force makes no difference to the expected results: leave to replace a file is not leave to
    // follow or replace a link.
    struct Row {
        const char *name;
        bool force;
    };
    for (const Row row : {Row{"without force", false}, Row{"with force", true}}) {
        INFO("case: ", row.name);
        const TempFolder dir;
        const fs::path top = dir / "top";
        REQUIRE(writeFile(top / "sub" / "a.jpg", DirtyJpeg));
        REQUIRE(writeFile(top / "b.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "elsewhere" / "keep.txt", "mine"));
        REQUIRE(writeFile(dir / "victim.jpg", "not yours"));
        fs::create_directories(dir / "out");
        // The first link stands where the sub-folder of top/sub/a.jpg would be made, the second
        // where the copy of top/b.jpg would go. Following the first would put a file into
        // elsewhere; following the second would overwrite the victim.
        fs::create_symlink(dir / "elsewhere", dir / "out" / "sub");  // where a folder goes
        fs::create_symlink(dir / "victim.jpg", dir / "out" / "b.jpg"); // where a file goes
        CleanOptions options = intoFolder(dir / "out", top);
        options.replaceExisting = row.force;

        const CleanResult folder = vantelle::clean(top / "sub" / "a.jpg", options);
        CHECK(nameOf(folder.error) == nameOf(CleanError::IsLink));
        // rfind with position 0 can only match at the start, so this asks whether the reason
        // begins with these words; what follows them is left open.
        CHECK(folder.reason().rfind("is a link; not followed", 0) == 0);
        CHECK(entriesOf(dir / "elsewhere") == std::vector<std::string>{"keep.txt"});

        const CleanResult file = vantelle::clean(top / "b.jpg", options);
        CHECK(nameOf(file.error) == nameOf(CleanError::IsLink));
        CHECK(readFile(dir / "victim.jpg") == "not yours");
        CHECK(fs::is_symlink(dir / "out" / "b.jpg"));
    }
}

TEST_CASE("clean: a file named directly that is a link is cleaned where it points (POSIX)")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "real" / "a.jpg", DirtyJpeg));
    fs::create_symlink(dir / "real" / "a.jpg", dir / "link.jpg");
    // The opposite of the output side: a link the user names as the source is followed. The new
    // file replaces the real one in its own folder, and the link keeps pointing at that name.
    const CleanResult result = vantelle::clean(dir / "link.jpg", CleanOptions());
    CHECK(result.ok());
    CHECK(fs::is_symlink(dir / "link.jpg"));
    CHECK(toHex(readFile(dir / "real" / "a.jpg")) == toHex(CleanJpeg));
    CHECK(entriesOf(dir / "real") == std::vector<std::string>{"a.jpg"});
}

TEST_CASE("clean: in place, a file with other names fails rather than leave them dirty (POSIX)")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "a.jpg", DirtyJpeg));
    // A clean in place swaps a new file in under one name. The other name would go on standing for
    // the old file with everything in it, while the result said it was cleaned, so this is an
    // error.
    fs::create_hard_link(dir / "a.jpg", dir / "other-name.jpg");
    const CleanResult result = vantelle::clean(dir / "a.jpg", CleanOptions());
    CHECK(nameOf(result.error) == nameOf(CleanError::HardLinked));
    CHECK(readFile(dir / "a.jpg") == DirtyJpeg);
    CHECK(fs::hard_link_count(dir / "a.jpg") == 2u);
    // Into another folder the copy is new: the names of the source stay as they are.
    CHECK(vantelle::clean(dir / "a.jpg", intoFolder(dir / "out")).ok());
}

TEST_CASE("clean: extended attributes travel with the kept attributes (POSIX)")
{
    const TempFolder dir;
    const fs::path source = dir / "a.jpg";
    REQUIRE(writeFile(source, DirtyJpeg));
    // Also serves as the probe for support. Three bytes are stored, without a closing zero, so the
    // later reads must return 3 and take the text by length.
    if (::setxattr(source.c_str(), "user.vantelle.test", "tag", 3, 0) != 0) {
        MESSAGE("this filesystem keeps no user extended attributes: not checked");
        return;
    }
    char value[16] = {};
    // doctest runs the test from the top once for each SUBCASE, so each starts with a new folder
    // and a dirty source that carries the attribute.
    SUBCASE("in place")
    {
        REQUIRE(vantelle::clean(source, CleanOptions()).ok());
        CHECK(::getxattr(source.c_str(), "user.vantelle.test", value, sizeof value) == 3);
        CHECK(std::string(value, 3) == "tag");
    }
    SUBCASE("into a folder, attributes kept and not kept")
    {
        REQUIRE(vantelle::clean(source, intoFolder(dir / "out")).ok());
        CHECK(::getxattr((dir / "out" / "a.jpg").c_str(), "user.vantelle.test", value, sizeof value) == 3);
        CleanOptions bare = intoFolder(dir / "bare");
        bare.keepAttributes = false;
        REQUIRE(vantelle::clean(source, bare).ok());
        // A negative answer means the attribute is not there: with keepAttributes off nothing of
        // it may reach the copy.
        CHECK(::getxattr((dir / "bare" / "a.jpg").c_str(), "user.vantelle.test", value, sizeof value) < 0);
    }
}

TEST_CASE("clean: where a download came from never travels with the kept attributes, and is shown (Linux)")
{
    const TempFolder dir;
    const fs::path source = dir / "a.jpg";
    REQUIRE(writeFile(source, DirtyJpeg));
    if (!setAttribute(source, kOwnNote.first, kOwnNote.second)) {
        MESSAGE("this filesystem keeps no user extended attributes: not checked");
        return;
    }
    for (const auto &[name, value] : kDownloadNotes)
        REQUIRE(setAttribute(source, name, value));
    if (!setAcl(source))
        MESSAGE("this filesystem keeps no POSIX ACLs: ACLs not checked");
    // What a cleaned copy keeps: the user's own note, and the ACL where there is one.
    std::map<std::string, std::string> kept = attributesOf(source);
    // Each erase must remove exactly one entry. That shows the notes were really on the source;
    // otherwise a clean that found none would pass without having dropped anything.
    for (const auto &note : kDownloadNotes)
        REQUIRE(kept.erase(note.first) == 1);
    REQUIRE(kept.count(kOwnNote.first) == 1);

    SUBCASE("in place")
    {
        REQUIRE(vantelle::clean(source, CleanOptions()).ok());
        CHECK(toHex(readFile(source)) == toHex(CleanJpeg));
        // Whole maps are compared, so a value that changed, a note that stayed and an attribute
        // that was lost are all caught.
        CHECK(attributesOf(source) == kept);
    }
    SUBCASE("into a folder")
    {
        REQUIRE(vantelle::clean(source, intoFolder(dir / "out")).ok());
        CHECK(attributesOf(dir / "out" / "a.jpg") == kept);
        CHECK(attributesOf(source).size() == kept.size() + kDownloadNotes.size()); // the source as it was
    }
    SUBCASE("shown among what the photo gives away")
    {
        vantelle::Plan plan;
        vantelle::Disclosure disclosure;
        REQUIRE(vantelle::inspect(source, CleanOptions(), plan, disclosure).ok());
        using vantelle::Telling;
        // find() gives a pointer, so it is required to be set before the next line reads through
        // it.
        REQUIRE(disclosure.find(Telling::DownloadedFrom));
        CHECK(disclosure.find(Telling::DownloadedFrom)->value == "https://photos.example.com/p/IMG_0042.jpg");
        REQUIRE(disclosure.find(Telling::LinkedFrom));
        CHECK(disclosure.find(Telling::LinkedFrom)->value == "https://www.example.org/album?id=7");
        // More than one field can be an OriginNote, while find() hands back a single field, so
        // these are gathered by key. An unexpected extra note would show in the comparison.
        std::map<std::string, std::string> notes;
        for (const vantelle::TellingField &field : disclosure.fields) {
            if (field.what == Telling::OriginNote)
                notes[field.key] = field.value;
        }
        CHECK(notes == std::map<std::string, std::string>{{"user.xdg.origin.email", "sender@example.net"},
                                                          {"user.xdg.publisher", "wget"}});
        CHECK(disclosure.find(Telling::Comment)); // beside what the bytes give away
        CHECK(vantelle::tellingName(Telling::DownloadedFrom) == std::string("Downloaded from"));
    }
    SUBCASE("a hostile address is shown escaped and shortened")
    {
        // Holds a terminal control sequence that would set the window title, a line break, and
        // 2000 letters. Printed raw, it could act on the terminal or fake a further line of the
        // report.
        REQUIRE(setAttribute(source, "user.xdg.origin.url",
                             "https://evil.example/\x1b]0;owned\x07\nnext line" + std::string(2000, 'a')));
        vantelle::Plan plan;
        vantelle::Disclosure disclosure;
        REQUIRE(vantelle::inspect(source, CleanOptions(), plan, disclosure).ok());
        const vantelle::TellingField *origin = disclosure.find(vantelle::Telling::DownloadedFrom);
        REQUIRE(origin);
        // The escape and bell characters come out as visible text, a backslash, an x and two hex
        // digits, and the line break as a space. The 2000 letters are cut so that the whole stays
        // below 200 bytes.
        CHECK(origin->value.rfind("https://evil.example/\\x1b]0;owned\\x07 next line", 0) == 0);
        CHECK(origin->value.size() < 200);
    }
}

TEST_CASE("clean: the new file is never open to others while it is written (POSIX)")
{
    // A private photo stays private: the copy gets its mode before anyone
    // can open it, and a copy whose mode is not kept gets the umask's.
    const TempFolder dir;
    const fs::path source = dir / "private.jpg";
    REQUIRE(writeFile(source, DirtyJpeg));
    REQUIRE(::chmod(source.c_str(), 0600) == 0);
    vantelle::CleanJob job;
    REQUIRE(job.prepare(source, CleanOptions()).ok());
    struct stat st {};
    // Looks at the new file through its open handle, between prepare and commit, while it has not
    // yet taken the photo's name. Permission is checked when a file is opened, so a reader who got
    // in during a short open spell would keep access after the mode was tightened.
    REQUIRE(::fstat(int(job.writtenHandle()), &st) == 0);
    // 077 covers all rights of group and others: 0600 & 077 is 0, while 0644 & 077 would be 044.
    CHECK((st.st_mode & 077) == 0);
    REQUIRE(job.commit().ok());
    REQUIRE(::stat(source.c_str(), &st) == 0);
    CHECK((st.st_mode & 07777) == 0600);

    CleanOptions bare = intoFolder(dir / "out");
    bare.keepAttributes = false;
    // umask() tells the old mask only by setting a new one, so a second call puts it back. Under
    // 022 the copy is expected with 0644, although its source has 0600.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    REQUIRE(vantelle::clean(source, bare).ok());
    REQUIRE(::stat((dir / "out" / "private.jpg").c_str(), &st) == 0);
    CHECK((st.st_mode & 07777) == (0666 & ~mask));
}

TEST_CASE("clean: only regular files are read (POSIX)")
{
    const TempFolder dir;
    // The device gives zeros without end, so a clean that read until the end of the file would not
    // return. The link is followed, and it is the kind of the file behind it that is refused.
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    const CleanResult result = vantelle::clean(dir / "zero.jpg", CleanOptions());
    CHECK(nameOf(result.error) == nameOf(CleanError::NotRegularFile));
}

TEST_CASE("CleanJob: a file the search listed as a regular file and that changed since is left as it is (POSIX)")
{
    // Such a path is opened as it is, with no look at the entry first: what
    // took its place meanwhile is refused by the open or the look after it.
    struct Row {
        const char *label;
        std::function<void(const fs::path &photo, const fs::path &victim)> change;
        CleanError expected;
    };
    // Each change stands for something that happened after the search. The victim is a proper
    // JPEG, so a link followed by mistake would clean without complaint and show up as a copy
    // below out. The FIFO has no writer, so an open that waits for one would hang.
    const std::vector<Row> rows = {
        {"unchanged", [](const fs::path &, const fs::path &) {}, CleanError::None},
        {"a link now", [](const fs::path &photo, const fs::path &victim) {
             fs::remove(photo);
             fs::create_symlink(victim, photo);
         }, CleanError::Changed},
        {"a FIFO now", [](const fs::path &photo, const fs::path &) {
             fs::remove(photo);
             REQUIRE(::mkfifo(photo.c_str(), 0644) == 0);
         }, CleanError::NotRegularFile},
        {"a folder now", [](const fs::path &photo, const fs::path &) {
             fs::remove(photo);
             fs::create_directory(photo);
         }, CleanError::NotRegularFile},
        {"gone", [](const fs::path &photo, const fs::path &) { fs::remove(photo); }, CleanError::NotFound},
    };
    for (const Row &row : rows) {
        INFO(row.label);
        const TempFolder dir;
        const fs::path top = dir / "photos", photo = top / "sub" / "a.jpg", victim = dir / "victim.jpg";
        REQUIRE(writeFile(photo, DirtyJpeg));
        REQUIRE(writeFile(victim, DirtyJpeg));
        row.change(photo, victim);
        // The kept folders are handed to the job by pointer, so they are declared first and
        // outlive it.
        vantelle::KeptFolders folders;
        vantelle::CleanJob job;
        CleanResult result = job.prepare(vantelle::FoundFile{photo, top, true}, intoFolder(dir / "out", top), &folders);
        // Commit only follows a prepare that worked, so result holds the error of whichever step
        // failed, and the row need not say which.
        if (result.ok())
            result = job.commit();
        CHECK(nameOf(result.error) == nameOf(row.expected));
        CHECK((readFile(victim) == DirtyJpeg));
        if (row.expected == CleanError::None)
            CHECK(toHex(readFile(dir / "out" / "sub" / "a.jpg")) == toHex(CleanJpeg));
        else
            CHECK_FALSE(fs::exists(dir / "out" / "sub" / "a.jpg"));
    }
}

TEST_CASE("CleanJob: folders kept from one job to the next serve only their own paths, and no link swapped in (POSIX)")
{
    // Files of two folders with the same names, interleaved: each job must
    // read its own source and write below its own sub-folder.
    const TempFolder dir;
    const fs::path top = dir / "photos", out = dir / "out";
    // The two files named x.jpg differ in size, dirty below a and clean below b. The number of
    // bytes read therefore tells which of them a job really opened.
    REQUIRE(writeFile(top / "a" / "x.jpg", DirtyJpeg));
    REQUIRE(writeFile(top / "b" / "x.jpg", CleanJpeg));
    REQUIRE(writeFile(top / "a" / "y.jpg", DirtyJpeg));
    REQUIRE(writeFile(top / "x.jpg", CleanJpeg));
    REQUIRE(writeFile(dir / "elsewhere" / "keep.txt", "mine"));
    const CleanOptions options = intoFolder(out, top);
    vantelle::KeptFolders folders;
    // A new job for each file, with the same folders passed to all of them: what one job leaves
    // open there is what the next may reuse.
    const auto cleanFound = [&](const fs::path &source) {
        vantelle::CleanJob job;
        const CleanResult prepared = job.prepare(vantelle::FoundFile{source, top, true}, options, &folders);
        return prepared.ok() ? job.commit() : prepared;
    };
    struct Step {
        fs::path source;
        std::size_t bytesRead;
    };
    // The order goes from a to b, back to a, up to the top and to b again, so a kept folder used
    // for the wrong path would read or write the wrong file in some step.
    const std::vector<Step> steps = {{top / "a" / "x.jpg", DirtyJpeg.size()},
                                     {top / "b" / "x.jpg", CleanJpeg.size()},
                                     {top / "a" / "y.jpg", DirtyJpeg.size()},
                                     {top / "x.jpg", CleanJpeg.size()},
                                     {top / "b" / "x.jpg", CleanJpeg.size()}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        INFO("step ", i, ": ", steps[i].source);
        const CleanResult result = cleanFound(steps[i].source);
        // The last step finds its earlier copy there.
        CHECK(nameOf(result.error) == nameOf(i + 1 < steps.size() ? CleanError::None : CleanError::TargetExists));
        // Holds for the last step too: a source whose target exists is still read, and its size
        // reported, although no copy is written.
        CHECK(result.bytesRead == steps[i].bytesRead);
    }
    CHECK(entriesOf(out) == std::vector<std::string>{"a", "b", "x.jpg"});
    CHECK(entriesOf(out / "a") == std::vector<std::string>{"x.jpg", "y.jpg"});
    CHECK(entriesOf(out / "b") == std::vector<std::string>{"x.jpg"});
    for (const fs::path &copy : {out / "a" / "x.jpg", out / "a" / "y.jpg", out / "b" / "x.jpg", out / "x.jpg"})
        CHECK(toHex(readFile(copy)) == toHex(CleanJpeg));

    // The kept sub-folder is moved away and a link to another folder takes
    // its name: nothing is written through the link, by this job or the
    // next one that opens the path again.
    REQUIRE(writeFile(top / "b" / "z.jpg", DirtyJpeg));
    REQUIRE(writeFile(top / "b" / "w.jpg", DirtyJpeg));
    // A folder that is held open stays the same folder after a rename, so a job using the kept one
    // could still write into b-moved.
    fs::rename(out / "b", out / "b-moved");
    fs::create_symlink(dir / "elsewhere", out / "b");
    const CleanResult kept = cleanFound(top / "b" / "z.jpg");
    // Two outcomes are accepted: the copy went into the folder that was kept, now b-moved, or the
    // job failed and no copy is there. A success without a copy, or a copy after a failure, is
    // not.
    CHECK(kept.ok() == fs::exists(out / "b-moved" / "z.jpg"));
    CHECK(cleanFound(top / "x.jpg").error == CleanError::TargetExists); // another output folder kept
    // The job before this one wrote directly below out, so the folder b has to be opened by its
    // path again, and that is where the link is met.
    CHECK(nameOf(cleanFound(top / "b" / "w.jpg").error) == nameOf(CleanError::IsLink));
    CHECK(entriesOf(dir / "elsewhere") == std::vector<std::string>{"keep.txt"});
    CHECK(fs::is_symlink(out / "b"));
}
#endif

TEST_CASE("clean: temporary files a killed run left behind are removed, nothing else")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "src" / "a.jpg", DirtyJpeg));
    const fs::path out = dir / "out";
    // The name and the age are the two things that vary; removed is what a clean of an unrelated
    // photo into the same folder is expected to do.
    struct Row {
        const char *name;
        bool old;     // last written two hours ago
        bool removed; // what the clean into out does with it
    };
#ifdef __linux__
    REQUIRE(writeFile(out / "probe", "probe"));
    // Where writers can be told, one nobody writes is a dead run's at once.
    const bool atOnce = writersCanBeWatched(out / "probe");
    // Gone before the rows are written, since the last check compares the whole listing of out.
    fs::remove(out / "probe");
#else
    // Here there is no way used to tell that nobody has the file open, so a file written just now
    // has to stay and only age marks one as abandoned.
    const bool atOnce = false;
#endif
    // A temporary name is a dot, the file name, a dot, 16 lower-case hex digits and .vtmp. The
    // last three rows each break one part: upper-case digits, no leading dot, no digits. They are
    // old yet stay, so age alone does not condemn a file.
    const Row rows[] = {
        {".a.jpg.0123456789abcdef.vtmp", true, true},     // a dead run's
        {".b.jpg.fedcba9876543210.vtmp", false, false},   // a live run's: being written
        {".f.jpg.00000000000000ff.vtmp", false, atOnce},  // written just now, nobody has it open
        {".c.jpg.0123456789ABCDEF.vtmp", true, false},    // not a name Vantelle makes
        {"d.jpg.0123456789abcdef.vtmp", true, false},
        {".e.jpg.vtmp", true, false},
    };
    for (const Row &row : rows)
        REQUIRE(writeFile(out / row.name, "left"));
    // A second pass over the rows, because writing a file sets its time to now; the two hours are
    // taken off once the content is in place.
    for (const Row &row : rows) {
        if (row.old)
            fs::last_write_time(out / row.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    CHECK(vantelle::isLeftoverTemporaryName(rows[0].name));
    CHECK_FALSE(vantelle::isLeftoverTemporaryName(rows[3].name));
#ifndef _WIN32
    // The live run is another process with its file open for writing.
    WriterProcess live(out / rows[1].name);
    // Required before the clean starts: until the other process has the file open, nothing would
    // set it apart from the fresh one that nobody writes.
    REQUIRE(live.opened());
#endif
    REQUIRE(vantelle::clean(dir / "src" / "a.jpg", intoFolder(out)).ok());
    std::vector<std::string> expected = {"a.jpg"};
    for (const Row &row : rows) {
        if (!row.removed)
            expected.push_back(row.name);
    }
    // entriesOf() returns sorted names, so the expected list is sorted the same way; the names
    // with a leading dot come before a.jpg.
    std::sort(expected.begin(), expected.end());
    CHECK(entriesOf(out) == expected);
}

#ifdef VANTELLE_CLEAN_PROGRAM
// ---------------------------------------------------------------- a killed run

namespace {

// Runs the command line on folder in place, quietly; its process id.
pid_t startCleaning(const fs::path &folder)
{
    const pid_t pid = ::fork();
    // The child becomes the program and does not return from execl unless that fails. It then
    // leaves with 127, the shell's number for a command that cannot be run, through _exit, so that
    // buffers and exit handlers copied from the test process are not run a second time.
    if (pid == 0) {
        const std::string name = folder.native();
        ::execl(VANTELLE_CLEAN_PROGRAM, "vantelle-clean", "-i", "-q", "-j", "2", "--", name.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // This is -1 when the fork failed, so callers have to look at it before they send a signal.
    return pid;
}

int exitStatusOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // As in a shell, an end by signal is 128 plus its number: SIGKILL, 9, gives 137. The value -1
    // means the process could not be waited for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> leftoversBelow(const fs::path &folder)
{
    // Searches all sub-folders and lists regular files only. The test is made on the bare file
    // name, since the path has folders in front of it.
    std::vector<std::string> found;
    for (const std::string &file : filesBelow(folder)) {
        if (vantelle::isLeftoverTemporaryName(fs::u8path(file).filename()))
            found.push_back(file);
    }
    return found;
}

} // namespace

TEST_CASE("vantelle-clean -i killed at any moment: every photo old or new, and the next run leaves no temporary file (POSIX)")
{
    // Photos large enough that the kill lands in reading, writing, the
    // flush and the swaps alike.
    const Bytes dirty = SOI + APP0_JFIF + seg(0xE1, lit("Exif\0\0") + Bytes(60000, 'e')) + seg(0xFE, Bytes(60000, 'c'))
        + BODY + Bytes(400000, '\x55') + EOI;
    const TempFolder dir;
    // One photo is cleaned in an ordinary way to learn what a finished one looks like. If it came
    // out equal to the dirty bytes, the check for old or new below could not tell anything, hence
    // the REQUIRE.
    REQUIRE(writeFile(dir / "model" / "p.jpg", dirty));
    REQUIRE(vantelle::clean(dir / "model" / "p.jpg", CleanOptions()).ok());
    const Bytes cleaned = readFile(dir / "model" / "p.jpg");
    REQUIRE(cleaned != dirty);

    // 24 rounds of 40 photos make 960 files to check. Each photo is a little over 520000 bytes, so
    // a round writes about 21 MB of sources.
    constexpr int Rounds = 24;
    constexpr int Photos = 40;
    const auto fill = [&](const fs::path &folder) {
        for (int i = 0; i < Photos; ++i)
            REQUIRE(writeFile(folder / ("p" + std::to_string(i) + ".jpg"), dirty));
    };
    // How long a whole run takes here, to spread the kills over it.
    fill(dir / "whole");
    const auto started = std::chrono::steady_clock::now();
    REQUIRE(exitStatusOf(startCleaning(dir / "whole")) == 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    // A fixed seed repeats the same random sequence, but the delays are scaled to the measured
    // time, so the moments of the kills still differ from run to run.
    std::mt19937 random(20261215);
    int killedWithLeftover = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Each round has its own folder, and what a kill leaves there stays, so that the single
        // run at the end meets the leftovers of all rounds together.
        const fs::path folder = dir / "killed" / std::to_string(round);
        fill(folder);
        const pid_t run = startCleaning(folder);
        // A failed fork would give -1, and a signal sent to -1 goes to all processes the user may
        // signal, so the test must stop here first.
        REQUIRE(run > 0);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long long>(0, std::max<long long>(1, whole.count()))(random)));
        ::kill(run, SIGKILL);
        // kill() only sends the signal; waiting makes sure the process is gone before its files
        // are read, and clears it from the process table. The status is not checked, since the run
        // may have finished before the signal came.
        exitStatusOf(run);
        // Counted for the message only. Whether a kill lands while a temporary file has a name
        // depends on timing, so no number can be required.
        if (!leftoversBelow(folder).empty())
            ++killedWithLeftover;
        for (int i = 0; i < Photos; ++i) {
            const Bytes now = readFile(folder / ("p" + std::to_string(i) + ".jpg"));
            INFO("round ", round, ", photo ", i);
            // The heart of the test: a photo is whole in its old or its new form, and a missing,
            // short or mixed one fails.
            CHECK((now == dirty || now == cleaned));
        }
    }
    MESSAGE(killedWithLeftover, " of ", Rounds, " kills left a named temporary file");
    // The next run finds every leftover abandoned and removes it at once.
    REQUIRE(exitStatusOf(startCleaning(dir / "killed")) == 0);
    // Looks below the whole temporary folder, so the model and the uninterrupted run must have
    // left no temporary file either.
    CHECK(leftoversBelow(dir.path()).empty());
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < Photos; ++i)
            CHECK((readFile(dir / "killed" / std::to_string(round) / ("p" + std::to_string(i) + ".jpg")) == cleaned));
    }
}
#endif
