// Tests of the platform layer (file attributes, time stamps, atomic replace,
// open files and folders) against real files in a fresh temporary folder.
// Runs natively and, built for Windows, under Wine.
#include "platform/atomicfile.h"
#include "platform/fileattributes.h"
#include "platform/files.h"
#include "platform/provenance.h"

#include "provenancefiles.h"
#include "tempfolder.h"

#include "printing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using fileattr::FileTime;
using fileattr::FileTimes;

namespace {

// Takes its argument by value, so a test can pass a braced list in any order. The result is
// compared with entriesOf, whose listings these tests expect in sorted order.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Walks the string one character at a time: the lead byte gives the length, the bytes after it
// must be continuation bytes, and the index then jumps to the next lead byte. That is enough to
// show a name that was cut in the middle of a character. An empty string passes.
bool validUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length. U+7167 is stored as E7 85 A7: 0xE7 >> 4
        // is 14, so n is 3. A stray continuation byte such as 0x85 matches none of the patterns
        // and gets 0.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length check has to come before the inner loop, which reads s[i + k] for k up to n -
        // 1. A three-byte character with only two bytes left stops here.
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// While a write is open, the target's folder holds nothing new (Linux: the
// temporary file has no name until the commit) or one hidden temporary file
// named after the target.
bool looksLikeTemp(const std::vector<std::string> &before, const std::vector<std::string> &during,
                   const std::string &targetName)
{
    std::vector<std::string> extra;
    // set_difference needs both ranges sorted by the same order, so before and during must be
    // listings as entriesOf gives them, not lists put together in another order.
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(), std::back_inserter(extra));
#if defined(__linux__)
    // On Linux an unchanged listing is accepted, but a named temporary file is accepted there too,
    // by the checks below. On other systems the listing must show the temporary file.
    if (extra.empty() && during == before)
        return true;
#endif
    // The two sizes together mean that one name was added and none went away. If one name had
    // vanished while another came, extra would still hold one name, but the listings would be
    // equally long.
    if (extra.size() != 1 || during.size() != before.size() + 1)
        return false;
    const std::string &name = extra.front();
    const std::string suffix = ".vtmp";
    // At most the first 10 bytes of the target's name are compared, because the temporary name may
    // carry a shortened form of a long one. For "big.jpg" the whole 7 bytes are compared.
    const std::size_t head = std::min<std::size_t>(targetName.size(), 10);
    // The size check comes first because name.size() - suffix.size() would wrap around for a name
    // shorter than the suffix. With the five-byte suffix, a name needs at least 7 bytes: the dot,
    // the suffix and something between them.
    return name.size() > suffix.size() + 1 && name[0] == '.'
        && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
        && name.compare(1, head, targetName, 0, head) == 0 && validUtf8(name);
}

// A std::error_code converts to true when it holds an error, so each "!" means that the step
// worked, and the && chain stops at the first step that did not. The result says only that
// something failed, not which step. After a failure the destructor of file drops whatever was
// begun.
bool replaceWith(const fs::path &target, const std::string &content, bool durable, bool replaceExisting = true)
{
    AtomicFile file;
    return !file.open(target, replaceExisting) && !file.write(content.data(), content.size()) && !file.commit(durable);
}

// What a written time reads back as: Windows keeps 100 ns ticks.
FileTime stored(FileTime t)
{
#ifdef _WIN32
    // Rounds down to a whole tick: 987654321 becomes 987654300. This also works before 1970,
    // because the nanoseconds count forward from the second even there: {-1, 999999999} becomes
    // {-1, 999999900}.
    t.nanoseconds -= t.nanoseconds % 100;
#endif
    return t;
}

// A time that could not be read counts as a mismatch, so a check fails plainly instead of reading
// an empty optional.
bool sameTime(const std::optional<FileTime> &read, const FileTime &expected)
{
    return read && *read == expected;
}

// The standard fixes the sequence of mt19937, so the same seed gives the same bytes on every run
// and a failure can be repeated. Callers pass different seeds to get unrelated contents.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

// The file names used with Chinese characters: 照片 测试.jpg in 相册.
const fs::path kChineseFile = fs::u8path(u8"\u7167\u7247 \u6d4b\u8bd5.jpg");
// u8path takes UTF-8 and converts it to the native form, which is wide on Windows. The escapes
// keep the names independent of the encoding the compiler assumes for the source.
const fs::path kChineseFolder = fs::u8path(u8"\u76f8\u518c");

#ifdef _WIN32
const std::uint32_t kSampleWord = FILE_ATTRIBUTE_HIDDEN; // an attribute word a file can take
#else
// Gives others more than the group, unlike the 0644 that a umask of 022 leaves on a new file, so a
// word that was never applied shows up in the comparison.
const std::uint32_t kSampleWord = 0604;
#endif

// The attribute word as far as a test can compare it: the bits it sets.
std::uint32_t watchedBits(std::uint32_t word)
{
#ifdef _WIN32
    // Leaves out bits the system may add by itself, such as ARCHIVE. FILE_ATTRIBUTE_NORMAL masks
    // to 0, which is also what a file with none of the three bits gives, so the two compare as
    // equal.
    return word & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
#else
    return word;
#endif
}

// Makes a symbolic link at link that leads to target (as written: relative
// to the link's folder, or absolute). False where links cannot be made:
// Windows without the privilege or developer mode, and Wine, whose
// CreateSymbolicLinkW makes nothing.
bool makeLink(const fs::path &target, const fs::path &link, bool toFolder = false)
{
#ifdef _WIN32
    constexpr DWORD kAllowUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kAllowUnprivileged);
    // Success is judged by what now stands at the link's path, not by what the call returned.
    // GetFileAttributesW describes the link itself, so a link to a missing file counts as made
    // too.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, REPARSE_POINT among them, so without the first
    // comparison a link that was never made would look like one.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code ec;
    if (toFolder)
        fs::create_directory_symlink(target, link, ec);
    else
        fs::create_symlink(target, link, ec);
    return !ec;
#endif
}

} // namespace

// ---------------------------------------------------------------- attributes and times

TEST_CASE("attributes: read and written as the system keeps them")
{
    const TempFolder dir;
    const fs::path file = dir / "attributes.jpg";
    writeFile(file, "x");
#ifdef _WIN32
    // NORMAL comes last, so the loop ends with READONLY and HIDDEN both cleared, which also checks
    // that the bits can be taken away again.
    const std::uint32_t words[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL};
    for (std::uint32_t word : words) {
        INFO("attributes ", word);
        CHECK(fileattr::writeAttributes(file, word));
        const auto read = fileattr::readAttributes(file);
        REQUIRE(read);
        CHECK(watchedBits(*read) == watchedBits(word));
    }
    // A word read from a folder carries DIRECTORY; writing it back must work.
    const auto folderWord = fileattr::readAttributes(dir.path());
    REQUIRE(folderWord);
    CHECK((*folderWord & FILE_ATTRIBUTE_DIRECTORY));
    CHECK(fileattr::writeAttributes(dir.path(), *folderWord));
#else
    // The modes include 0, where not even the owner may read: changing and asking for a mode needs
    // no read permission on the file itself. The last three carry the set-user-ID, set-group-ID
    // and sticky bits, which a mask of 0777 would lose.
    for (std::uint32_t mode : {0640u, 0444u, 0755u, 0600u, 0u, 04711u, 02750u, 01777u}) {
        INFO("mode ", mode);
        CHECK(fileattr::writeAttributes(file, mode));
        // The mode is checked with a helper of the tests before readAttributes is asked, so that a
        // wrong write and an equally wrong read cannot cancel each other out.
        CHECK(modeOf(file) == mode);
        CHECK(fileattr::readAttributes(file) == std::optional<std::uint32_t>(mode));
    }
    // Only permission bits: the file type never leaks into the word.
    CHECK(fileattr::readAttributes(dir.path()).value_or(0xFFFFFFFF) <= 07777);
    // Links are followed, both ways.
    const fs::path link = dir / "attributes-link.jpg";
    fs::create_symlink(file.filename(), link);
    CHECK(fileattr::writeAttributes(link, 0604));
    CHECK(modeOf(file) == 0604);
    CHECK(fileattr::readAttributes(link) == std::optional<std::uint32_t>(0604));
#endif
    const fs::path missing = dir / "missing.jpg";
    CHECK_FALSE(fileattr::readAttributes(missing));
    CHECK_FALSE(fileattr::writeAttributes(missing, 0));
    CHECK_FALSE(fs::exists(missing));
}

// writeTimes returns a mask of the fields it set, and an empty optional means "leave this one
// alone". The test checks both the mask and the times read back, because either could be wrong
// while the other is right.
TEST_CASE("times: read and written to the system's resolution")
{
    const TempFolder dir;
    const fs::path file = dir / "times.jpg";
    writeFile(file, "x");

    struct Row {
        const char *label;
        FileTime access, write;
    };
    // Access and write differ in each row, so mixed-up fields show. Seconds are rounded down and
    // nanoseconds count forward from them: {-1, 999999999} is one nanosecond before 1970. The
    // seconds for 2100, 4102444800, do not fit a signed 32-bit number.
    const Row rows[] = {
        {"2023 with nanoseconds", {1700000000, 123456789}, {1700003600, 987654321}},
        {"the epoch", {0, 0}, {1, 1}},
        {"before 1970", {-315619200, 500000000}, {-1, 999999999}},
        {"year 2100", {4102444800, 999999900}, {4102444801, 100}},
    };
    for (const Row &row : rows) {
        INFO(row.label);
        FileTimes times;
        times.access = row.access;
        times.write = row.write;
        // The creation time was left empty, so its bit must be missing from the mask. Both others
        // must be there, not just one of them.
        CHECK(fileattr::writeTimes(file, times) == (fileattr::Access | fileattr::Write));
        const FileTimes read = fileattr::readTimes(file);
        CHECK(sameTime(read.access, stored(row.access)));
        CHECK(sameTime(read.write, stored(row.write)));
    }

    // One field at a time: the other stays as it was.
    const FileTime baseAccess{1600000000, 0}, baseWrite{1600000001, 0};
    // The braces fill creation, access and write in that order. This sets a known base whose
    // seconds differ from the later new times, so a field that was not left alone can be told
    // apart.
    CHECK(fileattr::writeTimes(file, {std::nullopt, baseAccess, baseWrite}) == (fileattr::Access | fileattr::Write));
    const FileTime newWrite{1650000000, 250000000};
    CHECK(fileattr::writeTimes(file, {std::nullopt, std::nullopt, newWrite}) == fileattr::Write);
    FileTimes read = fileattr::readTimes(file);
    CHECK(sameTime(read.access, baseAccess));
    CHECK(sameTime(read.write, stored(newWrite)));
    const FileTime newAccess{1650000002, 0};
    CHECK(fileattr::writeTimes(file, {std::nullopt, newAccess, std::nullopt}) == fileattr::Access);
    read = fileattr::readTimes(file);
    CHECK(sameTime(read.access, newAccess));
    CHECK(sameTime(read.write, stored(newWrite)));

    // Nothing given, or an impossible time: nothing set, nothing changed.
    CHECK(fileattr::writeTimes(file, {}) == 0);
    // The nanoseconds must stay below 1000000000. One impossible time spoils the whole call: the
    // access time {1, 0} is valid, yet it is not set either, and the mask is 0.
    CHECK(fileattr::writeTimes(file, {std::nullopt, FileTime{1, 0}, FileTime{2, 1000000000}}) == 0);
    read = fileattr::readTimes(file);
    CHECK(sameTime(read.access, newAccess));
    CHECK(sameTime(read.write, stored(newWrite)));

    // A read-only file and a folder still take new times.
    const FileTime t{1500000000, 400000000};
#ifdef _WIN32
    CHECK(fileattr::writeAttributes(file, FILE_ATTRIBUTE_READONLY));
#else
    CHECK(fileattr::writeAttributes(file, 0444));
#endif
    // For an explicit time POSIX asks for ownership, not write permission, so mode 0444 is no
    // obstacle. The 400000000 ns of t are a whole number of 100 ns ticks, so the checks below can
    // do without stored().
    CHECK(fileattr::writeTimes(file, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    read = fileattr::readTimes(file);
    CHECK(sameTime(read.access, t));
    CHECK(sameTime(read.write, t));
    const fs::path folder = dir / "times-folder";
    fs::create_directory(folder);
    CHECK(fileattr::writeTimes(folder, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    CHECK(sameTime(fileattr::readTimes(folder).write, t));

    const fs::path missing = dir / "missing.jpg";
    // All three times are given, so the empty mask can only come from the missing file. The check
    // at the end makes sure that the call did not create it.
    CHECK(fileattr::writeTimes(missing, {t, t, t}) == 0);
    const FileTimes none = fileattr::readTimes(missing);
    CHECK_FALSE(none.creation);
    CHECK_FALSE(none.access);
    CHECK_FALSE(none.write);
    CHECK_FALSE(fs::exists(missing));
}

TEST_CASE("times: creation time where the system keeps one")
{
    const TempFolder dir;
    const fs::path file = dir / "creation.jpg";
    writeFile(file, "x");
    // The window of 300 seconds to either side leaves room for a filesystem whose clock or time
    // resolution differs from that of this process.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const FileTimes before = fileattr::readTimes(file);
    if (before.creation) { // a fresh file was created just now
        CHECK(before.creation->seconds > now - 300);
        CHECK(before.creation->seconds < now + 300);
    }

    const FileTime old{978307200, 0}; // 2001-01-01
    const FileTimes all{old, old, old};
    // The creation time is asked for on each system, and the mask has to admit where it was not
    // set. The times read before this call let the POSIX branch show that the birth time did not
    // move.
    const unsigned mask = fileattr::writeTimes(file, all);
    const FileTimes after = fileattr::readTimes(file);
    CHECK(sameTime(after.access, old));
    CHECK(sameTime(after.write, old));
#ifdef _WIN32
    if (runningUnderWine()) {
        // Wine keeps no creation time of its own: only check that the others were set.
        CHECK((mask & (fileattr::Access | fileattr::Write)) == (fileattr::Access | fileattr::Write));
    } else {
        CHECK(mask == (fileattr::Creation | fileattr::Access | fileattr::Write));
        CHECK(sameTime(after.creation, old));
    }
#else
    // Birth time cannot be set here: never claimed, never changed.
    CHECK(mask == (fileattr::Access | fileattr::Write));
    // Both sides must agree on whether there is a birth time at all. Without this check, one that
    // disappeared would just skip the comparison below.
    CHECK(after.creation.has_value() == before.creation.has_value());
    if (before.creation && after.creation)
        CHECK(*after.creation == *before.creation);
#endif
}

// ---------------------------------------------------------------- atomic replacement

TEST_CASE("atomic file: a new file appears whole at the commit")
{
    const TempFolder dir;
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // i * 131 alone repeats every 256 bytes, so whole blocks could change places unnoticed. i >> 9
    // adds one every 512 bytes, which makes neighbouring blocks differ. The 17 bytes beyond 3 MiB
    // leave an uneven tail after any larger power-of-two buffer.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 9));
    struct Row {
        const char *name;
        std::string content;
        bool durable;
    };
    const Row rows[] = {
        {"small.jpg", "abc", false},
        {"big.jpg", big, true},
        {"empty.jpg", "", true},
    };
    for (const Row &row : rows) {
        INFO(row.name);
        const fs::path target = dir / row.name;
        AtomicFile file;
        // Taken before the open, as the state that looksLikeTemp compares against. The folder is
        // empty at this point, since each round removes its target at the end.
        const std::vector<std::string> before = entriesOf(dir.path());
        CHECK_FALSE(file.open(target, true));
        CHECK(looksLikeTemp(before, entriesOf(dir.path()), row.name));
        // written in pieces of different sizes
        std::size_t at = 0;
        // The pieces grow as 1, 7, 49, 343 and so on. The 3145745 bytes of big.jpg take nine
        // writes: eight add up to 960800, and the ninth is cut to the 2184945 bytes left. "abc"
        // goes in as 1 and 2 bytes. The empty file gets no write at all, and the commit must still
        // create it.
        for (std::size_t piece = 1; at < row.content.size(); piece *= 7) {
            const std::size_t n = std::min(piece, row.content.size() - at);
            CHECK_FALSE(file.write(row.content.data() + at, n));
            at += n;
        }
        CHECK_FALSE(fs::exists(target)); // nothing visible before the commit
        CHECK_FALSE(file.commit(row.durable));
        // The extra parentheses hand the macro a plain bool, so a failure does not print two
        // strings of 3 MiB.
        CHECK((readFile(target) == row.content));
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{row.name});
#ifndef _WIN32
        // A new file has no old mode to keep, so it must end up with what an ordinary creation
        // gives: 0644 under a umask of 022. A tighter mode left over from a temporary file would
        // fail here.
        CHECK(modeOf(target) == (0666 & ~currentUmask()));
#endif
        fs::remove(target);
    }
}

TEST_CASE("atomic file: a replaced file keeps its attributes")
{
    const TempFolder dir;
#ifdef _WIN32
    const std::uint32_t words[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
#else
    // 0444 shows that a read-only target can still be replaced: on POSIX the swap needs write
    // permission on the folder, not on the file.
    const std::uint32_t words[] = {0640, 0444, 0604, 0755};
#endif
    for (std::uint32_t word : words) {
        for (bool durable : {false, true}) {
            INFO("attributes ", word, durable ? " durable" : "");
            const fs::path target = dir / "replace.jpg";
            // The old text is longer than the new one, so writing over it in place without cutting
            // it off would leave a tail and fail the comparison.
            writeFile(target, "old contents, longer than the new");
            CHECK(fileattr::writeAttributes(target, word));
            CHECK(replaceWith(target, "new", durable));
            CHECK(readFile(target) == "new");
            const auto read = fileattr::readAttributes(target);
            REQUIRE(read);
            CHECK(watchedBits(*read) == watchedBits(word));
            CHECK(entriesOf(dir.path()) == std::vector<std::string>{"replace.jpg"});
            // On Windows this clears READONLY, which can stop a file from being deleted.
            fileattr::writeAttributes(target, 0);
            fs::remove(target);
        }
    }
#ifndef _WIN32
    if (isRoot()) {
        // Root hands the old owner and group on to the new file.
        const fs::path target = dir / "owned.jpg";
        writeFile(target, "old");
        // Two different ids, neither of them root's 0, so a swapped pair or a new file left with
        // root as its owner would show below.
        CHECK(::chown(target.c_str(), 4321, 8765) == 0);
        CHECK(::chmod(target.c_str(), 04750) == 0); // chown cleared set-user-ID
        CHECK(replaceWith(target, "new", false));
        struct stat st {};
        CHECK(::stat(target.c_str(), &st) == 0);
        CHECK(st.st_uid == 4321u);
        CHECK(st.st_gid == 8765u);
        // The set-user-ID bit is there only if the new file got its mode after its owner, since
        // changing the owner clears the bit.
        CHECK((st.st_mode & 07777) == 04750u);
        CHECK(readFile(target) == "new");
    }
#endif
}

TEST_CASE("atomic file: without replacing, an existing target is never overwritten")
{
    const TempFolder dir;
    const fs::path target = dir / "keep.jpg";
    // A file that appears between open and commit is not overwritten.
    {
        AtomicFile file;
        // The target does not exist yet, so the open has nothing to object to. The refusal has to
        // come from the commit, after the file written below has taken the name.
        CHECK_FALSE(file.open(target, false));
        CHECK_FALSE(file.write("new", 3));
        writeFile(target, "someone else's");
#ifdef _WIN32
        // A commit that replaces has to deal with READONLY on the old file. One that may not
        // replace must leave the bit alone, which is checked after the refusal.
        CHECK(fileattr::writeAttributes(target, FILE_ATTRIBUTE_READONLY));
#endif
        const std::error_code error = file.commit(true);
        CHECK(error == std::errc::file_exists);
        // The comparison with std::errc passes for the generic category as well. This check holds
        // AtomicFile to the system category, whose numbers and messages are those of the operating
        // system.
        CHECK(error.category() == std::system_category());
        CHECK(readFile(target) == "someone else's");
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{"keep.jpg"});
#ifdef _WIN32
        const auto read = fileattr::readAttributes(target);
        REQUIRE(read);
        CHECK((*read & FILE_ATTRIBUTE_READONLY));
        fileattr::writeAttributes(target, FILE_ATTRIBUTE_NORMAL);
#endif
    }
    // Already there at open: same outcome.
    CHECK_FALSE(replaceWith(target, "new", false, false));
    // replaceWith does not say whether the open or the commit refused, so what counts here is that
    // the contents are still the old ones.
    CHECK(readFile(target) == "someone else's");
    // Not there: written.
    const fs::path fresh = dir / "fresh.jpg";
    CHECK(replaceWith(fresh, "new", false, false));
    CHECK(readFile(fresh) == "new");
    CHECK(entriesOf(dir.path()) == sorted({"fresh.jpg", "keep.jpg"}));
}

TEST_CASE("atomic file: failures leave everything as it was")
{
    const TempFolder temp;
    const fs::path &dir = temp.path();
    writeFile(dir / "plain.txt", "not a folder");
    fs::create_directory(dir / "folder");
    // Listed before the locked folder is made, so that folder must be gone again before the
    // comparisons with before further down.
    const std::vector<std::string> before = entriesOf(dir);

    struct Row {
        const char *label;
        fs::path target;
        std::errc expected;
    };
    std::vector<Row> rows = {
        {"parent is a file", dir / "plain.txt" / "x.jpg", std::errc::not_a_directory},
#ifdef _WIN32
        {"target is a folder", dir / "folder", std::errc::permission_denied},
#else
        {"target is a folder", dir / "folder", std::errc::is_a_directory},
#endif
        {"missing folder", dir / "missing" / "x.jpg", std::errc::no_such_file_or_directory},
    };
#ifndef _WIN32
    const fs::path locked = dir / "locked";
    if (!isRoot()) { // root writes anywhere
        fs::create_directory(locked);
        ::chmod(locked.c_str(), 0555);
        // Mode 0555 still allows listing and entering the folder but no new entries, so the
        // temporary file cannot be created there.
        rows.push_back({"folder not writable", locked / "x.jpg", std::errc::permission_denied});
    }
#endif
    for (const Row &row : rows) {
        INFO(row.label);
        AtomicFile file;
        // These targets must be refused by the open already, before the caller has spent any
        // effort on writing data.
        const std::error_code error = file.open(row.target, true);
        CHECK(error == row.expected);
        CHECK(error.category() == std::system_category());
        CHECK_FALSE(error.message().empty());
        // Later calls fail too and keep the first error.
        CHECK(file.write("x", 1) == row.expected);
        // Because the first error sticks, a caller may go on writing and look only at the result
        // of the commit. That result must name the original cause, not the fact that nothing was
        // open.
        CHECK(file.commit(false) == row.expected);
    }
#ifndef _WIN32
    if (!isRoot()) {
        // The refused open must not have left a temporary file in the locked folder. This has to
        // be looked at before the folder is removed.
        CHECK(entriesOf(locked).empty());
        ::chmod(locked.c_str(), 0755);
        fs::remove(locked);
    }
#endif
    CHECK(entriesOf(dir) == before);
    CHECK(readFile(dir / "plain.txt") == "not a folder");

    // The swap itself fails: a folder took the target's name meanwhile.
    {
        const fs::path target = dir / "becomes-folder";
        AtomicFile file;
        CHECK_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("x", 1));
        fs::create_directory(target);
        // Any error will do here, as no particular code is asked for. The remove below works only
        // on an empty folder, so it also shows that nothing was put inside.
        CHECK(file.commit(true));
        CHECK(fs::is_directory(target));
        fs::remove(target);
        CHECK(entriesOf(dir) == before);
    }
#ifdef _WIN32
    // A READONLY target held open by another program without delete sharing:
    // the move fails and READONLY is put back.
    {
        const fs::path target = dir / "held.jpg";
        writeFile(target, "old");
        CHECK(fileattr::writeAttributes(target, FILE_ATTRIBUTE_READONLY));
        // Sharing only FILE_SHARE_READ lets others read the file but not delete or replace it
        // while this handle is open. That makes the move fail at the last step, when the rest of
        // the work is done.
        const HANDLE holder =
            ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        CHECK(holder != INVALID_HANDLE_VALUE);
        AtomicFile file;
        CHECK_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("new", 3));
        // The result is kept so that the handle can be closed before the checks. The REQUIRE below
        // may leave the test early, and an open handle would keep the temporary folder from being
        // removed.
        const bool committed = !file.commit(false);
        ::CloseHandle(holder);
        CHECK_FALSE(committed);
        CHECK(readFile(target) == "old");
        const auto read = fileattr::readAttributes(target);
        REQUIRE(read);
        CHECK((*read & FILE_ATTRIBUTE_READONLY));
        fileattr::writeAttributes(target, FILE_ATTRIBUTE_NORMAL);
        fs::remove(target);
        CHECK(entriesOf(dir) == before);
    }
#endif
}

TEST_CASE("atomic file: a cancelled write leaves nothing behind")
{
    const TempFolder temp;
    const fs::path &dir = temp.path();
    const fs::path target = dir / "cancel.jpg";
    writeFile(target, "keep");
    {
        AtomicFile file;
        CHECK_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("discard", 7));
        file.cancel();
        // After a cancel the commit reports an error instead of success, so a caller cannot take a
        // dropped write for a finished one.
        CHECK(file.commit(false)); // nothing left to commit
        CHECK(readFile(target) == "keep");
        CHECK(entriesOf(dir) == std::vector<std::string>{"cancel.jpg"});
    }
    {
        // The closing brace runs the destructor, which has to remove the temporary file by itself.
        // The checks therefore stand outside the block.
        AtomicFile file; // dropped without commit
        CHECK_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("discard", 7));
    }
    CHECK(readFile(target) == "keep");
    CHECK(entriesOf(dir) == std::vector<std::string>{"cancel.jpg"});
    {
        // Opening again drops the first write.
        const fs::path other = dir / "other.jpg";
        AtomicFile file;
        // The same object is used for two targets. The second open has to discard the data for
        // cancel.jpg, so the commit touches only other.jpg and must not carry "first" over.
        CHECK_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("first", 5));
        CHECK_FALSE(file.open(other, true));
        CHECK_FALSE(file.write("second", 6));
        CHECK_FALSE(file.commit(false));
        CHECK(readFile(target) == "keep");
        CHECK(readFile(other) == "second");
        CHECK(entriesOf(dir) == sorted({"cancel.jpg", "other.jpg"}));
    }
}

#ifndef _WIN32
TEST_CASE("atomic file: a link is written through and stays a link")
{
    const TempFolder dir;
    // The links live in another folder than the file, so a relative target read from the wrong
    // folder, or a temporary file left beside the link, shows up in one of the listings.
    const fs::path real = dir / "real", links = dir / "links";
    fs::create_directory(real);
    fs::create_directory(links);
    const fs::path photo = real / "photo.jpg";
    writeFile(photo, "old");
    ::chmod(photo.c_str(), 0640);
    // The target text is resolved from the folder that holds the link. chain.jpg leads to
    // relative.jpg beside it, which leads up and into real, so following it takes two steps, each
    // from the right folder.
    fs::create_symlink("../real/photo.jpg", links / "relative.jpg");
    fs::create_symlink("relative.jpg", links / "chain.jpg");
    fs::create_symlink(photo, links / "absolute.jpg");
    fs::create_symlink("../real/fresh.jpg", links / "dangling.jpg");

    // The order matters further down: absolute.jpg comes last, so "through absolute.jpg" is what
    // photo.jpg holds after the loop.
    for (const char *name : {"relative.jpg", "chain.jpg", "absolute.jpg"}) {
        INFO(name);
        const fs::path link = links / name;
        std::error_code ec;
        const fs::path pointsTo = fs::read_symlink(link, ec);
        const std::string content = std::string("through ") + name;
        CHECK(replaceWith(link, content, true));
        CHECK(fs::is_symlink(link));
        // The link must keep its exact text. A link made anew with the resolved path would still
        // lead to the photo but fail here.
        CHECK(fs::read_symlink(link, ec) == pointsTo);
        CHECK(readFile(photo) == content);
        CHECK(modeOf(photo) == 0640u);
        CHECK(entriesOf(real) == std::vector<std::string>{"photo.jpg"});
    }
    // A dangling link gets the file it names.
    CHECK(replaceWith(links / "dangling.jpg", "fresh", false));
    CHECK(fs::is_symlink(links / "dangling.jpg"));
    CHECK(readFile(real / "fresh.jpg") == "fresh");
    CHECK(entriesOf(real) == sorted({"fresh.jpg", "photo.jpg"}));
    CHECK(entriesOf(links) == sorted({"absolute.jpg", "chain.jpg", "dangling.jpg", "relative.jpg"}));
    // Without replacing, an existing file behind a link counts as existing.
    CHECK_FALSE(replaceWith(links / "relative.jpg", "no", false, false));
    CHECK(readFile(photo) == "through absolute.jpg");
    // A loop of links is an error, not a hang.
    fs::create_symlink("loop-b", links / "loop-a");
    fs::create_symlink("loop-a", links / "loop-b");
    AtomicFile file;
    // Each link names the other, so there is no final file. Following them without a limit would
    // never end.
    CHECK(file.open(links / "loop-a", true) == std::errc::too_many_symbolic_link_levels);
}
#endif

// Runs the same calls as the tests above through non-ASCII folder and file names, where a detour
// over a narrow character set would lose the name.
TEST_CASE("atomic file: Chinese names")
{
    const TempFolder dir;
    const fs::path folder = dir / kChineseFolder;
    fs::create_directory(folder);
    const fs::path target = folder / kChineseFile;
    CHECK(replaceWith(target, "first", true));
    CHECK(replaceWith(target, "second", false));
    CHECK(readFile(target) == "second");
    // entriesOf gives the names as UTF-8, so the expected name is converted with u8string() and
    // not with string(), which on Windows may use another encoding.
    CHECK(entriesOf(folder) == std::vector<std::string>{kChineseFile.u8string()});

    CHECK(fileattr::writeAttributes(target, kSampleWord));
    auto word = fileattr::readAttributes(target);
    REQUIRE(word);
    // kSampleWord can be compared without a mask of its own, because it consists only of bits that
    // watchedBits lets through.
    CHECK(watchedBits(*word) == kSampleWord);
    const FileTime t{1234567890, 123456700};
    CHECK(fileattr::writeTimes(target, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    CHECK(sameTime(fileattr::readTimes(target).write, t));
    // The second replacement must carry the attribute word over from the old file. The times are
    // not looked at again, since keeping them is not part of a plain replacement.
    CHECK(replaceWith(target, "third", false));
    word = fileattr::readAttributes(target);
    REQUIRE(word);
    CHECK(watchedBits(*word) == kSampleWord);
    CHECK(entriesOf(folder) == std::vector<std::string>{kChineseFile.u8string()});
}

TEST_CASE("atomic file: names near the length limit")
{
    const TempFolder temp;
    const fs::path &dir = temp.path();
    // Names near the 255 limit still leave room for the temporary name.
    std::vector<fs::path> names = {fs::path(std::string(236, 'a') + ".jpg")};
#ifndef _WIN32
    // 80 three-byte characters: 244 bytes, cut on a character boundary.
    std::string chinese;
    // Each character takes three bytes, so a cut at a fixed number of bytes can fall inside one.
    // The += relies on C++17, where u8 literals are made of plain char.
    for (int i = 0; i < 80; ++i)
        chinese += u8"\u7167";
    names.push_back(fs::u8path(chinese + ".jpg"));
#endif
    for (const fs::path &name : names) {
        INFO("length ", name.native().size());
        const fs::path target = dir / name;
        {
            AtomicFile file;
            CHECK_FALSE(file.open(target, true));
            // The folder is empty before the open, hence the empty first list. For the Chinese
            // name the UTF-8 check in looksLikeTemp is what catches a temporary name cut inside a
            // character.
            CHECK(looksLikeTemp({}, entriesOf(dir), name.u8string()));
        }
        CHECK(replaceWith(target, "one", false));
        CHECK(replaceWith(target, "two", false));
        CHECK(readFile(target) == "two");
        CHECK(entriesOf(dir) == std::vector<std::string>{name.u8string()});
        fs::remove(target);
    }
}

// copyFrom is how a plan's kept ranges reach the new file: every byte must
// land where it belongs, across the buffer and kernel copy sizes.
TEST_CASE("atomic file: copyFrom copies ranges of an open file exactly")
{
    const TempFolder dir;
    const fs::path sourcePath = dir / "source.jpg";
    // The contents are random, so bytes copied from a wrong offset are all but certain to differ.
    // The size of 3 MiB + 17 keeps the end of the file off any larger power-of-two boundary.
    const std::string content = randomBytes(3 * (std::size_t(1) << 20) + 17, 1);
    REQUIRE(writeFile(sourcePath, content));
    platform::SourceFile source;
    REQUIRE_FALSE(source.open(sourcePath));

    const std::size_t mib = std::size_t(1) << 20;
    struct Range {
        std::size_t offset, size;
    };
    // Small, longer than a MiB from an odd offset, empty, and up to the end.
    const Range ranges[] = {{0, 10}, {100, mib + mib / 2 + 1}, {7, 0}, {2 * mib + 3, content.size() - (2 * mib + 3)}};
    const fs::path target = dir / "target.jpg";
    AtomicFile out;
    REQUIRE_FALSE(out.open(target, true));
    std::string expected;
    // expected is built up by the same steps in memory. copyFrom has to add at the current end of
    // the output and leave the position behind what it copied, or the next "made" would land in
    // the wrong place. The ranges also jump back in the source: offset 7 comes after 100.
    for (const Range &range : ranges) {
        INFO("range at ", range.offset, " of ", range.size);
        CHECK_FALSE(out.copyFrom(source, range.offset, range.size));
        expected.append(content, range.offset, range.size);
        CHECK_FALSE(out.write("made", 4)); // bytes written between the ranges
        expected += "made";
    }
    CHECK_FALSE(out.commit(false));
    CHECK(readFile(target).size() == expected.size());
    CHECK((readFile(target) == expected));
    CHECK((readFile(sourcePath) == content));

    // A source that ends before the range does: the write fails as a short
    // source (std::errc::io_error) and leaves nothing.
    const fs::path other = dir / "other.jpg";
    AtomicFile cut;
    REQUIRE_FALSE(cut.open(other, true));
    CHECK_FALSE(cut.copyFrom(source, 0, 1000));
    // The range starts 10 bytes before the end and asks for 20, so only half of it exists. The
    // 1000 bytes copied before were fine, yet the write as a whole is lost.
    CHECK(cut.copyFrom(source, content.size() - 10, 20) == std::errc::io_error);
    // The commit repeats the error of the failed copy, and other.jpg never appears in the folder.
    CHECK(cut.commit(false) == std::errc::io_error);
    CHECK(entriesOf(dir.path()) == sorted({"source.jpg", "target.jpg"}));
}

TEST_CASE("atomic file: attributes and times asked for are put on the new file")
{
    const TempFolder dir;
    // Three different times, so a field put in the wrong place shows. On Windows stored() brings
    // the access time down to 123456700 ns and the write time to 987654300 ns.
    const FileTime access{1000000000, 123456789}, write{1200000000, 987654321}, creation{900000000, 0};
    // A new file has no attributes to inherit, while a replaced one does. The requested word and
    // times must win in both cases.
    for (const bool existing : {false, true}) {
        INFO(std::string(existing ? "replacing a file" : "a new file"));
        const fs::path target = dir / "photo.jpg";
        if (existing) {
            writeFile(target, "old");
#ifndef _WIN32
            CHECK(fileattr::writeAttributes(target, 0640)); // the asked-for word wins over the old one
#endif
        }
        AtomicFile file;
        REQUIRE_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("new", 3));
        file.setAttributes(kSampleWord);
        // Both requests come before the commit, which ends the write. The times are given after
        // the last write, since writing to the file would move its write time.
        file.setTimes({creation, access, write});
        // No POSIX call sets a creation time: asking for one must not fail the commit.
        CHECK_FALSE(file.commit(true));
        const auto word = fileattr::readAttributes(target);
        REQUIRE(word);
        CHECK(watchedBits(*word) == kSampleWord);
        const FileTimes times = fileattr::readTimes(target);
        CHECK(sameTime(times.access, stored(access)));
        CHECK(sameTime(times.write, stored(write)));
#ifdef _WIN32
        // Wine keeps no creation time of its own, so there only the other two times can be
        // compared.
        if (!runningUnderWine())
            CHECK(sameTime(times.creation, creation));
#endif
        CHECK(readFile(target) == "new"); // last: reading may move the access time
        fileattr::writeAttributes(target, 0);
        fs::remove(target);
    }
}

// The swap into a file being cleaned in place happens only while the name
// still leads to that file as it was read.
TEST_CASE("atomic file: requireTarget refuses a target that changed")
{
    const TempFolder dir;
    const fs::path target = dir / "photo.jpg";
    // Opens the file, takes its snapshot and closes it again. The snapshot is a plain value that
    // outlives the handle, so no open handle of the test stands in the way when the target is
    // renamed over afterwards.
    const auto snapshotOf = [&target] {
        platform::SourceFile in;
        platform::FileSnapshot snapshot;
        REQUIRE_FALSE(in.open(target));
        REQUIRE_FALSE(in.snapshot(snapshot));
        return snapshot;
    };
    struct Row {
        const char *label;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // get the target as a parameter.
        void (*change)(const fs::path &target);
        const char *after; // the target's contents after the commit
    };
    // The rows change one thing or another: which file has the name, its size, or only its write
    // time. The last row keeps the same file and the same three bytes, so nothing but the time can
    // give it away.
    const Row rows[] = {
        {"unchanged", [](const fs::path &) {}, "new"},
        {"swapped for another file",
         [](const fs::path &t) {
             writeFile(t.parent_path() / "other.jpg", "someone else's");
             fs::rename(t.parent_path() / "other.jpg", t);
         },
         "someone else's"},
        {"grown", [](const fs::path &t) { std::ofstream(t, std::ios::binary | std::ios::app) << "+more"; }, "old+more"},
        {"its write time set",
         [](const fs::path &t) { fileattr::writeTimes(t, {std::nullopt, std::nullopt, FileTime{1000, 0}}); }, "old"},
    };
    for (const Row &row : rows) {
        INFO(row.label);
        REQUIRE(writeFile(target, "old"));
        // Taken before the open, as by a caller that reads the file first and writes its
        // replacement later.
        const platform::FileSnapshot before = snapshotOf();
        AtomicFile file;
        REQUIRE_FALSE(file.open(target, true));
        CHECK_FALSE(file.write("new", 3));
        // Hands over the expected state, but the comparison has to happen at the commit: the
        // change on the next line comes after this call and must still be noticed.
        file.requireTarget(before);
        row.change(target);
        const bool changed = std::string(row.label) != "unchanged";
        const std::error_code error = file.commit(true);
        // The commit must fail for a changed target and succeed for the unchanged one, so a check
        // that refuses everything would not pass either.
        CHECK(bool(error) == changed);
        if (changed)
            CHECK(error == std::errc::resource_unavailable_try_again);
        CHECK(readFile(target) == row.after);
        // In the swapped row other.jpg was renamed to photo.jpg, so one name remains. A refused
        // commit must have removed its temporary file as well.
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{"photo.jpg"});
    }
}

// ---------------------------------------------------------------- open files and folders

TEST_CASE("source file: reads at any offset through one handle")
{
    const TempFolder dir;
    const fs::path path = dir / "photo.jpg";
    const std::string content = randomBytes(3 * (std::size_t(1) << 20) + 5, 2);
    REQUIRE(writeFile(path, content));

    platform::SourceFile file;
    CHECK_FALSE(file.isOpen());
    REQUIRE_FALSE(file.open(path));
    CHECK(file.isOpen());
    struct Row {
        std::uint64_t offset;
        std::size_t size;
        std::size_t expected; // bytes there are
    };
    const std::uint64_t end = content.size();
    // The second row starts 3 bytes before the first MiB boundary and reads 2 MiB, crossing two
    // such boundaries. end - 5 for 100 bytes gives 5. Reading at the end or 1000 bytes past it
    // gives 0 bytes and no error.
    const Row rows[] = {
        {0, 10, 10}, {(1 << 20) - 3, 2 << 20, 2 << 20}, {end - 5, 100, 5}, {end, 10, 0}, {end + 1000, 10, 0},
    };
    for (const Row &row : rows) {
        INFO("at ", row.offset, " for ", row.size);
        std::string buffer(row.size, '\0');
        std::size_t total = 0;
        for (;;) { // a read may stop short of size; only 0 means the end
            std::size_t got = 0;
            // Each read goes on at offset + total, so short reads add up to the whole range. The
            // position is passed in the call and does not depend on the read before.
            REQUIRE_FALSE(file.readAt(row.offset + total, &buffer[total], row.size - total, got));
            // Stops as soon as the range is full. One more round would ask for zero bytes, and its
            // 0 could not be told from the end of the file.
            if (got == 0 || total + got == row.size) {
                total += got;
                break;
            }
            total += got;
        }
        CHECK(total == row.expected);
        // substr throws when its start lies beyond the end, so the offset end + 1000 is brought
        // down to end. With a total of 0 both sides are then empty.
        CHECK((buffer.substr(0, total) == content.substr(std::min<std::size_t>(row.offset, end), total)));
    }

    // A moved handle is the same open file.
    platform::SourceFile moved = std::move(file);
    // Looking at file after the move is deliberate: the move has to leave it closed, or both
    // objects would close the same handle.
    CHECK_FALSE(file.isOpen());
    CHECK(moved.isOpen());
    char first = 0;
    std::size_t got = 0;
    CHECK_FALSE(moved.readAt(0, &first, 1, got));
    CHECK(got == 1u);
    CHECK(first == content[0]);
    moved.close();
    CHECK_FALSE(moved.isOpen());

    platform::SourceFile missing;
    CHECK(missing.open(dir / "missing.jpg") == std::errc::no_such_file_or_directory);
    CHECK_FALSE(missing.isOpen());
}

TEST_CASE("source file: a snapshot tells a changed or another file apart")
{
    const TempFolder dir;
    const fs::path path = dir / "photo.jpg", other = dir / "other.jpg";
    // Both files get the same ten bytes, so contents and size cannot tell them apart and the
    // identity has to.
    REQUIRE(writeFile(path, "0123456789"));
    REQUIRE(writeFile(other, "0123456789"));
    REQUIRE(fileattr::writeAttributes(path, kSampleWord));
    const FileTime write{1300000000, 500000000};
    REQUIRE(fileattr::writeTimes(path, {std::nullopt, FileTime{1200000000, 0}, write}));

    platform::SourceFile file, again, another;
    REQUIRE_FALSE(file.open(path));
    REQUIRE_FALSE(again.open(path));
    REQUIRE_FALSE(another.open(other));
    platform::FileSnapshot before, same, different;
    REQUIRE_FALSE(file.snapshot(before));
    REQUIRE_FALSE(again.snapshot(same));
    REQUIRE_FALSE(another.snapshot(different));
    CHECK(before.regular);
    CHECK(before.size == 10u);
    CHECK(before.write == stored(write));
    CHECK(before == same);
    // The identity must be equal for two handles on one file and different for its neighbour. The
    // device part alone is equal for both, as they lie in the same folder, so it is the rest that
    // tells them apart.
    CHECK(before.id == same.id);
    CHECK(before.id != different.id);
    CHECK(before.id.device == different.id.device);

    // What the open file says of itself is what the path says.
    const auto word = file.attributes();
    REQUIRE(word);
    CHECK(watchedBits(*word) == kSampleWord);
    // The handle and the path must give the same word in full, not just the watched bits.
    CHECK(file.attributes() == fileattr::readAttributes(path));
    const FileTimes byHandle = file.times(), byPath = fileattr::readTimes(path);
    CHECK(sameTime(byHandle.write, stored(write)));
    // A system may keep no creation time. Then it has to be missing both by handle and by path,
    // and the comparison below is skipped.
    CHECK((byHandle.creation.has_value() == byPath.creation.has_value()));
    if (byHandle.creation && byPath.creation)
        CHECK(*byHandle.creation == *byPath.creation);

    // One look says all of that at once, and the identity it gives is the
    // one the folder's entry has (so that same-file checks compare).
    platform::SourceState state;
    REQUIRE_FALSE(file.examine(state));
    CHECK(state.snapshot == before);
    // The link count is checked on its own, so this holds whether or not the == of the snapshots
    // looks at it.
    CHECK(state.snapshot.links == before.links);
    CHECK(state.attributes == word);
    CHECK(state.times.write == byHandle.write);
    // No contents are read between the two looks, so the access time cannot have moved.
    CHECK(state.times.access == byHandle.access);
    CHECK(state.times.creation == byHandle.creation);
    platform::Folder folder;
    REQUIRE_FALSE(folder.open(dir.path()));
    platform::EntryState entry;
    REQUIRE_FALSE(folder.stateOf("photo.jpg", entry));
    CHECK(entry.snapshot.id == state.snapshot.id);
    // The folder's view of an entry and the open file's view of itself must be equal in full.
    // Otherwise a comparison between the two would report a change where there was none.
    CHECK(entry.snapshot == state.snapshot);

    // Grown: the size tells.
    std::ofstream(path, std::ios::binary | std::ios::app) << "ab";
    platform::FileSnapshot grown;
    // The stream above is a temporary that is closed at the end of its statement, so the two bytes
    // have reached the file. The handle was opened before that, yet it must report 10 + 2 = 12: a
    // snapshot asks the system again each time.
    REQUIRE_FALSE(file.snapshot(grown));
    CHECK(grown.size == 12u);
    CHECK(grown != before);
    CHECK(grown.id == before.id);

    // Same size, new write time: the times tell.
    REQUIRE(fileattr::writeTimes(path, {std::nullopt, std::nullopt, FileTime{1400000000, 0}}));
    platform::FileSnapshot touched;
    // The size stays at 12 this time, so a comparison by size alone would miss the change.
    REQUIRE_FALSE(file.snapshot(touched));
    CHECK(touched.size == grown.size);
    CHECK(touched != grown);
}

#ifndef _WIN32
TEST_CASE("source file: the handle stays the file it opened (POSIX)")
{
    const TempFolder dir;
    const fs::path path = dir / "photo.jpg";
    REQUIRE(writeFile(path, "first file"));
    platform::SourceFile file;
    REQUIRE_FALSE(file.open(path));
    platform::FileSnapshot before;
    REQUIRE_FALSE(file.snapshot(before));

    // Another file takes the name: the handle still reads the first one, and
    // a fresh look at the name shows another file.
    REQUIRE(writeFile(dir / "new.jpg", "second file, longer"));
    // The rename takes the name away from the first file, but on POSIX its data lives on for as
    // long as a handle is open.
    fs::rename(dir / "new.jpg", path);
    char buffer[32] = {};
    std::size_t got = 0;
    CHECK_FALSE(file.readAt(0, buffer, sizeof buffer, got));
    CHECK(std::string(buffer, got) == "first file");
    platform::SourceFile fresh;
    platform::FileSnapshot now;
    REQUIRE_FALSE(fresh.open(path));
    REQUIRE_FALSE(fresh.snapshot(now));
    // Both files existed side by side before the rename, so the system could not have given them
    // the same identity.
    CHECK(now.id != before.id);

    // A FIFO or a folder opens at once, and is no regular file.
    REQUIRE(::mkfifo((dir / "pipe.jpg").c_str(), 0644) == 0);
    fs::create_directory(dir / "folder.jpg");
    for (const char *name : {"pipe.jpg", "folder.jpg"}) {
        INFO(name);
        platform::SourceFile special;
        // A blocking read-only open of a FIFO waits until someone opens it for writing. Nobody
        // does so here, so an open that waits would hang the test.
        REQUIRE_FALSE(special.open(dir / name));
        platform::FileSnapshot snapshot;
        REQUIRE_FALSE(special.snapshot(snapshot));
        CHECK_FALSE(snapshot.regular);
    }
}
#endif

TEST_CASE("folder: lists entries with their type")
{
    const TempFolder dir;
    const fs::path top = dir / "top";
    // top and sub are not created beforehand. The test relies on writeFile to make the missing
    // parent folders.
    REQUIRE(writeFile(top / "a.jpg", "x"));
    REQUIRE(writeFile(top / "b.txt", "x"));
    REQUIRE(writeFile(top / "sub" / "c.png", "x"));
    REQUIRE(writeFile(top / kChineseFile, "x"));
#ifdef _WIN32
    // Hidden is an attribute on Windows; a leading dot means nothing.
    REQUIRE(writeFile(top / "hidden.jpg", "x"));
    REQUIRE(fileattr::writeAttributes(top / "hidden.jpg", FILE_ATTRIBUTE_HIDDEN));
    const char *hiddenName = "hidden.jpg";
    REQUIRE(writeFile(top / ".dot.jpg", "x"));
#else
    REQUIRE(writeFile(top / ".hidden.jpg", "x"));
    const char *hiddenName = ".hidden.jpg";
    fs::create_directory(top / ".hidden-folder");
    fs::create_symlink("a.jpg", top / "link-to-file.jpg");
    fs::create_symlink("sub", top / "link-to-folder");
    fs::create_symlink("nowhere.jpg", top / "broken.jpg");
    REQUIRE(::mkfifo((top / "pipe.jpg").c_str(), 0644) == 0);
#endif

    platform::Folder folder;
    REQUIRE_FALSE(folder.open(top));
    CHECK(folder.isOpen());
    platform::Folder sub;
    // Opened for its id, which the entries for sub and for the link to it are compared with below.
    REQUIRE_FALSE(folder.openChild("sub", sub));

    std::vector<platform::FolderEntry> entries;
    REQUIRE_FALSE(folder.list(entries));
    std::map<std::string, platform::FolderEntry> byName;
    for (const platform::FolderEntry &entry : entries)
        byName[entry.name.u8string()] = entry;
    // Names are the keys of the map, so a name listed twice would make it smaller than the list.
    CHECK(byName.size() == entries.size());
    CHECK(byName.count(".") == 0);
    CHECK(byName.count("..") == 0);

    using platform::EntryType;
    struct Row {
        std::string name;
        EntryType type;
        bool hidden;
        bool link;
    };
    // type describes what a link leads to, while link says that the entry is one. That is why
    // link-to-folder is a Folder with link set, and a link to nothing is Unreadable.
    std::vector<Row> rows = {
        {"a.jpg", EntryType::File, false, false},
        {"b.txt", EntryType::File, false, false},
        {"sub", EntryType::Folder, false, false},
        {kChineseFile.u8string(), EntryType::File, false, false},
        {hiddenName, EntryType::File, true, false},
#ifdef _WIN32
        // Wine shows the dot files of the Unix side as hidden; Windows does not.
        {".dot.jpg", EntryType::File, runningUnderWine(), false},
#else
        {".hidden-folder", EntryType::Folder, true, false},
        {"link-to-file.jpg", EntryType::File, false, true},
        {"link-to-folder", EntryType::Folder, false, true},
        {"broken.jpg", EntryType::Unreadable, false, true},
        {"pipe.jpg", EntryType::Other, false, false},
#endif
    };
    // Equal counts, together with each row being found below, mean that the list holds the
    // expected entries and nothing else.
    CHECK(entries.size() == rows.size());
    for (const Row &row : rows) {
        INFO("entry ", row.name);
        const auto found = byName.find(row.name);
        REQUIRE(found != byName.end());
        const platform::FolderEntry &entry = found->second;
        CHECK(entry.name == fs::u8path(row.name));
        // Compared as int, so that a failure can print the two values.
        CHECK(int(entry.type) == int(row.type));
        CHECK(entry.hidden == row.hidden);
        CHECK(entry.link == row.link);
    }
    // A folder's entry names the folder it leads to, through a link too.
    CHECK(byName["sub"].id == sub.id());
#ifndef _WIN32
    CHECK(byName["link-to-folder"].id == sub.id());
#endif

    // Listing again gives the same entries.
    std::vector<platform::FolderEntry> again;
    // The first listing read the open folder to its end, so the second has to start from the
    // beginning again or it would come back empty.
    REQUIRE_FALSE(folder.list(again));
    CHECK(again.size() == entries.size());
}

TEST_CASE("folder: opening folders and children")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "top" / "sub" / "a.jpg", "x"));
    REQUIRE(writeFile(dir / "top" / "file.jpg", "x"));

    platform::Folder top, sub, byPath;
    REQUIRE_FALSE(top.open(dir / "top"));
    REQUIRE_FALSE(top.openChild("sub", sub));
    REQUIRE_FALSE(byPath.open(dir / "top" / "sub"));
    // Reaching the folder as a child and by its full path must give the same identity, which is
    // what lets callers recognise a folder they already know.
    CHECK(sub.id() == byPath.id());
    CHECK(sub.id() != top.id());
    std::vector<platform::FolderEntry> entries;
    REQUIRE_FALSE(sub.list(entries));
    REQUIRE(entries.size() == 1u);
    CHECK(entries.front().name == fs::path("a.jpg"));

    platform::Folder child;
    CHECK(top.openChild("missing", child) == std::errc::no_such_file_or_directory);
    // Only some error is asked for here. The check after it matters more: a failed call leaves
    // child closed.
    CHECK(top.openChild("file.jpg", child));
    CHECK_FALSE(child.isOpen());
    platform::Folder other;
    CHECK(other.open(dir / "missing") == std::errc::no_such_file_or_directory);
    CHECK(other.open(dir / "top" / "file.jpg"));
    CHECK_FALSE(other.isOpen());
#ifndef _WIN32
    fs::create_symlink("top", dir / "link");
    platform::Folder throughLink;
    REQUIRE_FALSE(throughLink.open(dir / "link"));
    // open() follows a link to a folder, so the id is that of the folder behind it.
    // openOrMakeChild, tested below, refuses such a link.
    CHECK(throughLink.id() == top.id());
#endif
}

// The cleaning core reaches a file through its folder: the entry as it is,
// links not followed, so that nothing is ever read or written through a
// link that appeared after the path was resolved.
TEST_CASE("folder: stateOf tells what an entry is itself, links not followed")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "photo.jpg", "0123456789"));
    fs::create_directory(dir / "sub");
    // A hard link is a second name for the same file, not a link in the sense of state.link. Both
    // names must show the photo's identity and a count of 2.
    fs::create_hard_link(dir / "photo.jpg", dir / "second name.jpg");
    // The && gives up after the first link that cannot be made. links is true only when both are
    // there, and only then do their rows join the table.
    const bool links = makeLink("photo.jpg", dir / "link.jpg") && makeLink("nowhere.jpg", dir / "broken.jpg");
    if (!links)
        MESSAGE("symbolic links cannot be made here: their cases are left out");

    platform::Folder folder;
    REQUIRE_FALSE(folder.open(dir.path()));
    platform::SourceFile photo;
    REQUIRE_FALSE(photo.open(dir / "photo.jpg"));
    platform::FileSnapshot photoSnapshot;
    REQUIRE_FALSE(photo.snapshot(photoSnapshot));
    CHECK(photoSnapshot.links == 2u);

    struct Row {
        const char *name;
        bool exists, link, folder, isPhoto;
    };
    std::vector<Row> rows = {
        {"missing.jpg", false, false, false, false},
        {"photo.jpg", true, false, false, true},
        {"second name.jpg", true, false, false, true},
        {"sub", true, false, true, false},
    };
    if (links) {
        rows.push_back({"link.jpg", true, true, false, false});
        rows.push_back({"broken.jpg", true, true, false, false});
    }
    for (const Row &row : rows) {
        INFO(row.name);
        platform::EntryState state;
        state.exists = !row.exists; // whatever was there before is replaced
        // A missing entry is an answer, not an error: the call succeeds and exists is false. state
        // is new in each round, so nothing carries over from the row before.
        REQUIRE_FALSE(folder.stateOf(row.name, state));
        CHECK(state.exists == row.exists);
        CHECK(state.link == row.link);
        CHECK(state.folder == row.folder);
        // The entry link.jpg leads to the photo but has an identity of its own. If stateOf
        // followed the link, the two ids would be equal and this check would fail.
        CHECK((state.snapshot.id == photoSnapshot.id) == row.isPhoto);
        if (row.isPhoto) {
            CHECK(state.snapshot == photoSnapshot);
            CHECK(state.snapshot.links == 2u);
        }
    }
}

TEST_CASE("source file: openIn opens the entry itself, never through a link")
{
    const TempFolder dir;
    const fs::path place = dir / kChineseFolder;
    REQUIRE(writeFile(place / kChineseFile, "contents"));
    fs::create_directory(place / "sub");
    const bool links = makeLink(kChineseFile, place / "link.jpg");
    platform::Folder folder;
    REQUIRE_FALSE(folder.open(place));

    platform::SourceFile byName, byPath;
    REQUIRE_FALSE(byName.openIn(folder, kChineseFile));
    REQUIRE_FALSE(byPath.open(place / kChineseFile));
    platform::FileSnapshot inFolder, direct;
    REQUIRE_FALSE(byName.snapshot(inFolder));
    REQUIRE_FALSE(byPath.snapshot(direct));
    // Opening by name in the folder and opening by full path must lead to the same file in the
    // same state.
    CHECK(inFolder == direct);
    char buffer[16] = {};
    std::size_t got = 0;
    CHECK_FALSE(byName.readAt(0, buffer, sizeof buffer, got));
    CHECK(std::string(buffer, got) == "contents");

    // A folder opens as with open(), and is no regular file.
    platform::SourceFile sub;
    REQUIRE_FALSE(sub.openIn(folder, "sub"));
    platform::FileSnapshot subSnapshot;
    REQUIRE_FALSE(sub.snapshot(subSnapshot));
    CHECK_FALSE(subSnapshot.regular);

    // Failures leave nothing open, the handle open before included.
    CHECK(byName.openIn(folder, "missing.jpg") == std::errc::no_such_file_or_directory);
    CHECK_FALSE(byName.isOpen());
    if (links) {
        platform::SourceFile throughLink;
        // The refusal has the same error on each system, so callers can tell a link from a missing
        // file without asking which platform they run on.
        CHECK(throughLink.openIn(folder, "link.jpg") == std::errc::too_many_symbolic_link_levels);
        CHECK_FALSE(throughLink.isOpen());
    }
}

TEST_CASE("folder: openOrMakeChild makes a missing folder and never enters a link")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "file.jpg", "x"));
    fs::create_directory(dir / "real");
    // The last argument matters on Windows, where a link to a folder is of another kind than a
    // link to a file.
    const bool links = makeLink("real", dir / "link", true);
    platform::Folder top;
    REQUIRE_FALSE(top.open(dir.path()));

    platform::Folder made, again, byPath;
    REQUIRE_FALSE(top.openOrMakeChild(kChineseFolder, made));
    CHECK(fs::is_directory(dir / kChineseFolder));
    REQUIRE_FALSE(byPath.open(dir / kChineseFolder));
    CHECK(made.id() == byPath.id());
    // Compared with fs::equivalent, since made.path() may spell the folder's path differently and
    // still lead to the same place.
    CHECK(fs::equivalent(made.path(), dir / kChineseFolder));
    REQUIRE_FALSE(top.openOrMakeChild(kChineseFolder, again)); // there now: the same folder
    CHECK(again.id() == made.id());
    platform::Folder deeper;
    REQUIRE_FALSE(made.openOrMakeChild("deeper", deeper));
    CHECK(fs::is_directory(dir / kChineseFolder / "deeper"));

    platform::Folder child;
    CHECK(top.openOrMakeChild("file.jpg", child) == std::errc::not_a_directory);
    CHECK_FALSE(child.isOpen());
    if (links) {
        CHECK(top.openOrMakeChild("link", child) == std::errc::too_many_symbolic_link_levels);
        CHECK_FALSE(child.isOpen());
        // The refusal must come before anything is created, so the folder behind the link is still
        // empty.
        CHECK(entriesOf(dir / "real").empty());
    }
}

TEST_CASE("folder: checkWritable tells a file that may not be written")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "photo.jpg", "x"));
    REQUIRE(writeFile(dir / "locked.jpg", "x"));
#ifdef _WIN32
    REQUIRE(fileattr::writeAttributes(dir / "locked.jpg", FILE_ATTRIBUTE_READONLY));
    const bool locked = true;
    // READONLY on a folder is the shell's mark, no bar to writing.
    fs::create_directory(dir / "marked");
    REQUIRE(fileattr::writeAttributes(dir / "marked", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
#else
    REQUIRE(fileattr::writeAttributes(dir / "locked.jpg", 0444));
    const bool locked = !isRoot(); // permission bits do not stop root
#endif
    platform::Folder folder;
    REQUIRE_FALSE(folder.open(dir.path()));
    CHECK_FALSE(folder.checkWritable("photo.jpg"));
    // For root the permission bits of locked.jpg are no obstacle, so there is nothing to check and
    // the case is left out.
    if (locked)
        CHECK(folder.checkWritable("locked.jpg") == std::errc::permission_denied);
    CHECK(folder.checkWritable("missing.jpg") == std::errc::no_such_file_or_directory);
#ifdef _WIN32
    CHECK_FALSE(folder.checkWritable("marked"));
#endif
}

TEST_CASE("resolveLinks: follows links to the file they finally name")
{
    const TempFolder dir;
    const fs::path photo = dir / "real" / "photo.jpg";
    REQUIRE(writeFile(photo, "x"));
    const fs::path links = dir / "links";
    fs::create_directory(links);

    // No link: the path as it is, there or not.
    for (const fs::path &path : {photo, dir / "real" / "missing.jpg"}) {
        fs::path resolved;
        CHECK_FALSE(platform::resolveLinks(path, resolved));
        // With no link in play the path must come back exactly as given, which is stricter than
        // leading to the same file. missing.jpg shows that the path need not exist.
        CHECK(resolved == path);
    }

    // The targets are put together with the / of fs::path, so on Windows they get backslashes,
    // which a relative link target needs there.
    const fs::path up = "..";
    // All six links are needed. If one cannot be made, the test says so and ends without a
    // failure, with the cases above still checked.
    if (!(makeLink(up / "real" / "photo.jpg", links / "relative.jpg") && makeLink("relative.jpg", links / "chain.jpg")
          && makeLink(photo, links / "absolute.jpg") && makeLink(up / "real" / "fresh.jpg", links / "dangling.jpg")
          && makeLink("loop-b", links / "loop-a") && makeLink("loop-a", links / "loop-b"))) {
        MESSAGE("symbolic links cannot be made here: left out");
        return;
    }
    for (const char *name : {"relative.jpg", "chain.jpg", "absolute.jpg"}) {
        INFO(name);
        fs::path resolved;
        CHECK_FALSE(platform::resolveLinks(links / name, resolved));
        CHECK(resolved.filename() == fs::path("photo.jpg"));
        // The resolved path may still contain "..", so it is compared by the file it leads to and
        // not as text.
        CHECK(fs::equivalent(resolved, photo));
    }
    // A link to nothing yet: the file it names.
    fs::path resolved;
    CHECK_FALSE(platform::resolveLinks(links / "dangling.jpg", resolved));
    // fresh.jpg does not exist, and fs::equivalent needs existing files. So the name and the
    // parent folder are checked separately.
    CHECK(resolved.filename() == fs::path("fresh.jpg"));
    CHECK(fs::equivalent(resolved.parent_path(), dir / "real"));
    // A loop is an error, not a hang.
    CHECK(platform::resolveLinks(links / "loop-a", resolved) == std::errc::too_many_symbolic_link_levels);
}

TEST_CASE("atomic file: opened in a folder, a link at the name is never written through")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "real.jpg", "real"));
    fs::create_directory(dir / "folder.jpg");
    platform::Folder folder;
    REQUIRE_FALSE(folder.open(dir.path()));
    // Collects the names expected at the end. The link names join only where links could be made,
    // so the final listing fits both cases.
    std::vector<std::string> names = {"folder.jpg", "real.jpg", kChineseFile.u8string()};

    // A new file, then a replaced one, by their name in the folder.
    for (const std::string content : {"first", "second"}) {
        INFO(content);
        AtomicFile file;
        REQUIRE_FALSE(file.open(folder, kChineseFile, true));
        CHECK_FALSE(file.write(content.data(), content.size()));
        CHECK_FALSE(file.commit(false));
        CHECK(readFile(dir / kChineseFile) == content);
    }
    {
        AtomicFile file;
        REQUIRE_FALSE(file.open(folder, kChineseFile, false));
        CHECK_FALSE(file.write("third", 5));
        // The file was there before the open already, but the open lets it pass and the refusal
        // comes from the commit.
        CHECK(file.commit(false) == std::errc::file_exists);
        CHECK(readFile(dir / kChineseFile) == "second");
    }
    // A folder at the name is refused by the open (Windows) or by the commit,
    // replacing or not, and stays a folder.
    for (const bool replace : {true, false}) {
        INFO(std::string(replace ? "replacing" : "not replacing"));
        AtomicFile file;
        std::error_code error = file.open(folder, "folder.jpg", replace);
        if (!error) {
            CHECK_FALSE(file.write("x", 1));
            error = file.commit(false);
        }
#ifndef _WIN32
        // Even when nothing may be replaced, the answer is that a folder is in the way, not that a
        // file exists.
        CHECK(error == std::errc::is_a_directory);
#else
        CHECK(error);
#endif
        CHECK(fs::is_directory(dir / "folder.jpg"));
    }

    if (makeLink("real.jpg", dir / "link.jpg")) {
        names.push_back("link.jpg");
        for (const bool replace : {true, false}) {
            INFO(std::string(replace ? "replacing" : "not replacing"));
            AtomicFile file;
            REQUIRE_FALSE(file.open(folder, "link.jpg", replace));
            CHECK_FALSE(file.write("new", 3));
            // The link is there before the open, yet the refusal comes at the commit. It is the
            // same error with and without replacing, so a link is not reported as an existing
            // file.
            CHECK(file.commit(true) == std::errc::too_many_symbolic_link_levels);
        }
        // A link that takes the name between open and commit.
        AtomicFile file;
        // Nothing has this name at the open, so a check made only then would miss the link that is
        // added before the commit.
        REQUIRE_FALSE(file.open(folder, "late.jpg", true));
        CHECK_FALSE(file.write("new", 3));
        REQUIRE(makeLink("real.jpg", dir / "late.jpg"));
        names.push_back("late.jpg");
        CHECK(file.commit(false) == std::errc::too_many_symbolic_link_levels);
        CHECK(readFile(dir / "link.jpg") == "real"); // still a way to the untouched file
    } else {
        MESSAGE("symbolic links cannot be made here: their cases are left out");
    }
    CHECK(readFile(dir / "real.jpg") == "real");
    // Lists the folder after all the refused writes: the links are still there, and no temporary
    // file was left by any of them.
    CHECK(entriesOf(dir.path()) == sorted(names));
}

TEST_CASE("makeFolders, isWritable and flushFilesystemOf")
{
    const TempFolder dir;
    const fs::path deep = dir / "a" / "b" / kChineseFolder;
    CHECK_FALSE(platform::makeFolders(deep));
    CHECK(fs::is_directory(deep));
    CHECK_FALSE(platform::makeFolders(deep)); // there already
    REQUIRE(writeFile(dir / "file", "x"));
    // "file" is a plain file, so no folder can be made below it and an error has to come back.
    CHECK(platform::makeFolders(dir / "file" / "below"));

    const fs::path photo = dir / "photo.jpg";
    REQUIRE(writeFile(photo, "x"));
    CHECK(platform::isWritable(photo));
#ifdef _WIN32
    REQUIRE(fileattr::writeAttributes(photo, FILE_ATTRIBUTE_READONLY));
    CHECK_FALSE(platform::isWritable(photo));
#else
    REQUIRE(fileattr::writeAttributes(photo, 0444));
    if (!isRoot())
        CHECK_FALSE(platform::isWritable(photo));
#endif

    AtomicFile file;
    REQUIRE_FALSE(file.open(dir / "flushed.jpg", true));
    CHECK_FALSE(file.write("abc", 3));
    // The native handle belongs to the write in progress, so the flush stands between the open and
    // the commit. The commit after it must still work and give the full contents.
    CHECK_FALSE(platform::flushFilesystemOf(file.nativeHandle()));
    CHECK_FALSE(file.commit(false));
    CHECK(readFile(dir / "flushed.jpg") == "abc");
}

// ---------------------------------------------------------------- provenance notes

TEST_CASE("provenance: which attributes are notes of where a file came from")
{
    struct Case {
        const char *name;
        bool provenance;
    };
    // Some names count by their beginning and others only as a whole. Anything below
    // "user.xdg.origin." is a note, but "user.xdg.origin" itself is not. "user.xdg.referrer.url"
    // is one, while the longer "user.xdg.referrer.urls" is not.
    const Case cases[] = {
        {"user.xdg.origin.url", true},
        {"user.xdg.origin.email", true},
        {"user.xdg.origin.anything", true},
        {"user.xdg.referrer.url", true},
        {"user.xdg.publisher", true},
        {"user.com.apple.metadata:kMDItemWhereFroms", true},
        {"user.com.apple.quarantine", true},
        {"user.Zone.Identifier", true},
        {"user.DosStream.Zone.Identifier:$DATA", true},
        {"Zone.Identifier", true},
        {"user.xdg.origin", false}, // no such note: only what is below it
        {"user.xdg.comment", false},
        {"user.xdg.tags", false},
        {"user.xdg.referrer.urls", false},
        {"user.XDG.origin.url", false}, // Linux names are case-sensitive
        {"system.posix_acl_access", false},
        {"security.selinux", false},
        {"trusted.xdg.origin.url", false},
        {"", false},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        CHECK(platform::isProvenanceAttribute(c.name) == c.provenance);
    }
}

TEST_CASE("provenance: what each note says")
{
    using platform::ProvenanceKind;
    struct Case {
        const char *label;
        std::string name;
        std::string value;
        std::vector<std::pair<ProvenanceKind, std::string>> expected;
    };
    // A binary property list as macOS writes kMDItemWhereFroms (plistlib's FMT_BINARY).
    const std::string whereFroms(
        "bplist00\xa2\x01\x02\x5f\x10\x29https://photos.example.com/p/IMG_0042.jpg"
        "\x5f\x10\x22https://www.example.org/album?id=7\x08\x0b\x37\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00"
        "\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x5c",
        127);
    // Starts with the byte order mark of little-endian UTF-16. The loop then puts a zero byte
    // after each ASCII character, which gives its two-byte form.
    std::string zoneUtf16 = "\xFF\xFE";
    for (const char c : std::string("[ZoneTransfer]\r\nHostUrl=https://a.example/x.png\r\n")) {
        zoneUtf16 += c;
        zoneUtf16 += '\0';
    }
    // Values keep the order in which the note holds them, so the zone gives the referrer first.
    // The damaged property lists keep their length of 127 bytes: 103 + 8 + 16 in one, 13 + 1 + 113
    // in the other. In the second the first address is unreadable, and the one left counts as the
    // origin instead of the referrer.
    const Case cases[] = {
        {"an origin", "user.xdg.origin.url", "https://a.example/x.jpg", {{ProvenanceKind::Origin, "https://a.example/x.jpg"}}},
        {"a referrer", "user.xdg.referrer.url", "https://a.example/", {{ProvenanceKind::Referrer, "https://a.example/"}}},
        {"a sender", "user.xdg.origin.email", "a@b.example", {{ProvenanceKind::Other, "a@b.example"}}},
        {"an empty note", "user.xdg.origin.url", "", {}},
        {"no note", "user.xdg.comment", "https://a.example/", {}},
        {"a Windows zone",
         "Zone.Identifier",
         "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://a.example/page\r\nHostUrl=https://a.example/x.jpg\r\n",
         {{ProvenanceKind::Referrer, "https://a.example/page"}, {ProvenanceKind::Origin, "https://a.example/x.jpg"}}},
        {"a zone with LF only, other case, no end of line",
         "user.Zone.Identifier",
         "[ZoneTransfer]\nhosturl=https://a.example/x.jpg",
         {{ProvenanceKind::Origin, "https://a.example/x.jpg"}}},
        {"a zone without addresses", "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n", {}},
        {"a zone in UTF-16", "Zone.Identifier", zoneUtf16, {{ProvenanceKind::Origin, "https://a.example/x.png"}}},
        {"where from, a property list",
         "user.com.apple.metadata:kMDItemWhereFroms",
         whereFroms,
         {{ProvenanceKind::Origin, "https://photos.example.com/p/IMG_0042.jpg"},
          {ProvenanceKind::Referrer, "https://www.example.org/album?id=7"}}},
        {"where from, cut short", "user.com.apple.metadata:kMDItemWhereFroms", whereFroms.substr(0, 60), {}},
        {"where from, more objects than the table holds",
         "user.com.apple.metadata:kMDItemWhereFroms",
         whereFroms.substr(0, 127 - 24) + std::string(8, '\xFF') + whereFroms.substr(127 - 16),
         {}},
        {"where from, a string running into the table",
         "user.com.apple.metadata:kMDItemWhereFroms",
         whereFroms.substr(0, 13) + "\x7F" + whereFroms.substr(14),
         {{ProvenanceKind::Origin, "https://www.example.org/album?id=7"}}},
        {"where from, no property list",
         "user.com.apple.metadata:kMDItemWhereFroms",
         "https://a.example/",
         {{ProvenanceKind::Other, "https://a.example/"}}},
        {"a quarantine record",
         "user.com.apple.quarantine",
         "0083;65a1b2c3;Safari;",
         {{ProvenanceKind::Other, "0083;65a1b2c3;Safari;"}}},
    };
    for (const Case &c : cases) {
        CAPTURE(c.label);
        std::vector<platform::ProvenanceValue> found;
        platform::readProvenanceAttribute(c.name, c.value, found);
        // REQUIRE and not CHECK, because the loop below uses the same index for both lists and
        // would run past the end of the shorter one.
        REQUIRE(found.size() == c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            CHECK(found[i].kind == c.expected[i].first);
            CHECK(found[i].value == c.expected[i].second);
            CHECK(found[i].name == c.name);
        }
    }

    SUBCASE("a hostile note is bounded")
    {
        std::vector<platform::ProvenanceValue> found;
        platform::readProvenanceAttribute("user.xdg.origin.url", std::string(100000, 'a'), found);
        REQUIRE(found.size() == 1);
        // The value is 100000 bytes long and must be cut to the limit, not dropped.
        CHECK(found[0].value.size() == platform::MaxProvenanceValue);
        std::string lines;
        for (int i = 0; i < 1000; ++i)
            lines += "HostUrl=https://a.example/" + std::to_string(i) + "\n";
        // found still holds the value from above. The limit is on the number of values in the
        // list, so 1000 more addresses must stop at MaxProvenanceValues.
        platform::readProvenanceAttribute("Zone.Identifier", lines, found);
        CHECK(found.size() == platform::MaxProvenanceValues);
    }
}

TEST_CASE("provenance: a file without notes has none")
{
    const TempFolder dir;
    REQUIRE(writeFile(dir / "a.jpg", "x"));
    platform::SourceFile file;
    REQUIRE_FALSE(file.open(dir / "a.jpg"));
    std::vector<platform::ProvenanceValue> found;
    // Having no notes is a normal result: the call succeeds and the list stays empty.
    CHECK_FALSE(platform::readProvenance(file, found));
    CHECK(found.empty());
}

#ifdef _WIN32
TEST_CASE("provenance: a download's Zone.Identifier is read and never copied (Windows)")
{
    const TempFolder dir;
    const fs::path source = dir / "a.jpg";
    REQUIRE(writeFile(source, "x"));
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://a.example/page\r\n"
                             "HostUrl=https://a.example/a.jpg\r\n";
    // A colon after the file name addresses an alternate data stream of that file. Windows keeps a
    // download's origin in the stream named here.
    const HANDLE stream = ::CreateFileW((source.native() + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) {
        MESSAGE("this filesystem keeps no alternate data streams: not checked");
        return;
    }
    DWORD written = 0;
    // The byte count is checked as well, since a short write would leave half a note. The result
    // is kept so that the handle, opened without sharing, is closed before REQUIRE can leave the
    // test.
    const bool wrote = ::WriteFile(stream, zone.data(), DWORD(zone.size()), &written, nullptr) && written == zone.size();
    ::CloseHandle(stream);
    REQUIRE(wrote);

    platform::SourceFile file;
    REQUIRE_FALSE(file.open(source));
    std::vector<platform::ProvenanceValue> found;
    REQUIRE_FALSE(platform::readProvenance(file, found));
    REQUIRE(found.size() == 2);
    CHECK(found[0].kind == platform::ProvenanceKind::Referrer);
    CHECK(found[0].value == "https://a.example/page");
    CHECK(found[1].kind == platform::ProvenanceKind::Origin);
    CHECK(found[1].value == "https://a.example/a.jpg");

    AtomicFile copy;
    REQUIRE_FALSE(copy.open(dir / "copy.jpg", false));
    REQUIRE_FALSE(copy.write("y", 1));
    // The notes just read from file are still on the source at this point, so the copy has
    // something to leave out.
    REQUIRE_FALSE(copy.copyExtendedAttributesFrom(file));
    REQUIRE_FALSE(copy.commit(false));
    const std::wstring copied = (dir / "copy.jpg").native() + L":Zone.Identifier";
    // Asking for the attributes of a stream that does not exist fails, so this value means that
    // the copy carries no such note.
    CHECK(::GetFileAttributesW(copied.c_str()) == INVALID_FILE_ATTRIBUTES);
}
#endif

#if defined(__linux__)
TEST_CASE("provenance: notes read from an open file, and never copied with its other attributes (Linux)")
{
    const TempFolder dir;
    const fs::path source = dir / "a.jpg";
    REQUIRE(writeFile(source, "x"));
    // Setting the first attribute doubles as the test for support. If it fails, nothing here can
    // be checked and the test ends without a failure.
    if (!setAttribute(source, kOwnNote.first, kOwnNote.second)) {
        MESSAGE("this filesystem keeps no user extended attributes: not checked");
        return;
    }
    for (const auto &[name, value] : kDownloadNotes)
        REQUIRE(setAttribute(source, name, value));
    REQUIRE(setAttribute(source, "user.Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://b.example/\r\n"));
    const bool acl = setAcl(source);
    if (!acl)
        MESSAGE("this filesystem keeps no POSIX ACLs: ACLs not checked");

    platform::SourceFile file;
    REQUIRE_FALSE(file.open(source));
    std::vector<platform::ProvenanceValue> found;
    REQUIRE_FALSE(platform::readProvenance(file, found));
    std::map<std::string, std::string> read; // "name kind" to value
    for (const platform::ProvenanceValue &note : found)
        read[note.name + " " + std::to_string(int(note.kind))] = note.value;
    // The number in each key is the kind as an int: 0 for an origin, 1 for a referrer, 2 for
    // anything else. Reordering ProvenanceKind would break these keys. The file's own note is
    // missing here because it is not about where the file came from.
    const std::map<std::string, std::string> expected = {
        {"user.xdg.origin.url 0", "https://photos.example.com/p/IMG_0042.jpg"},
        {"user.xdg.referrer.url 1", "https://www.example.org/album?id=7"},
        {"user.xdg.publisher 2", "wget"},
        {"user.xdg.origin.email 2", "sender@example.net"},
        {"user.Zone.Identifier 0", "https://b.example/"},
    };
    CHECK(read == expected);

    AtomicFile copy;
    REQUIRE_FALSE(copy.open(dir / "copy.jpg", false));
    REQUIRE_FALSE(copy.write("y", 1));
    REQUIRE_FALSE(copy.copyExtendedAttributesFrom(file));
    copy.setAttributes(*file.attributes()); // an ACL's entries follow the mode
    REQUIRE_FALSE(copy.commit(false));
    // The expectation is worked out from the source itself: all its attributes, less those that
    // count as provenance. erase returns the next element, so the loop header has no step of its
    // own.
    std::map<std::string, std::string> kept = attributesOf(source);
    for (auto it = kept.begin(); it != kept.end();)
        it = platform::isProvenanceAttribute(it->first) ? kept.erase(it) : std::next(it);
    // Makes sure that the expectation still holds the file's own note, and the ACL where one could
    // be set. Otherwise an empty list on both sides would pass the comparison below.
    CHECK(kept.count(kOwnNote.first) == 1);
    CHECK(kept.count("system.posix_acl_access") == (acl ? 1u : 0u));
    // Equality works in both directions: the copy lacks none of the attributes to be kept, and no
    // note of a download came along.
    CHECK(attributesOf(dir / "copy.jpg") == kept);
}
#endif
