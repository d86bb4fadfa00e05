// Tests of the platform layer (file attributes, time stamps, atomic replace)
// against real files in a fresh temporary folder. Plain C++: runs natively
// and, built for Windows, under Wine.
#include "atomicfile.h"
#include "fileattributes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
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

namespace fs = std::filesystem;
using fileattr::FileTime;
using fileattr::FileTimes;

namespace {

// Total over the whole run. main compares it before and after each test to get that test's
// verdict, and its final value decides the exit status.
int g_failures = 0;
std::string g_case; // label of the table row being checked, if any

// Counts and prints a failed check but does not stop the test. Code after a failed check still
// runs, so a check that dereferences an optional has to test it in the same expression, as in
// "read && (*read & watched) == ...".
void check(bool ok, const char *what, const char *file, int line)
{
    if (ok)
        return;
    ++g_failures;
    // The string made by g_case + "]" is a temporary that lives until the end of this full
    // expression, so its c_str() stays valid while fprintf runs.
    std::fprintf(stderr, "%s:%d: FAILED: %s%s%s\n", file, line, what,
                 g_case.empty() ? "" : "  [case: ", g_case.empty() ? "" : (g_case + "]").c_str());
}

// The cast lets types with an explicit bool conversion, such as std::optional and std::error_code,
// be checked directly. A comma in the condition must sit inside round parentheses, because braces
// alone do not stop the preprocessor from splitting the argument.
#define CHECK(cond) check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)

// Sets the label for the enclosing scope, so that failures inside a loop over table rows name the
// row. It must be a named variable, as an unnamed one would clear the label at once. The
// destructor clears rather than restores, so labels do not nest.
struct CaseLabel {
    explicit CaseLabel(std::string label) { g_case = std::move(label); }
    ~CaseLabel() { g_case.clear(); }
};

#ifdef _WIN32
// Wine's ntdll exports wine_get_version and the one in Windows does not, so looking up that symbol
// tells them apart. GetModuleHandleW adds no reference, so there is nothing to free.
bool runningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
#else
// The effective user ID is the one that counts here, because it governs what the process may do to
// files.
bool isRoot() { return ::geteuid() == 0; }

mode_t currentUmask()
{
    // POSIX can report the mask only as the result of setting a new one, so a placeholder is set
    // and the old value put back at once. A file created between the two calls would get the
    // placeholder mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Asks the system directly instead of going through fileattr, so a mistake made alike in reading
// and writing attributes cannot cancel itself out. stat follows links, and 07777 drops the file
// type but keeps the set-ID and sticky bits.
mode_t modeOf(const fs::path &p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
#endif

// A uniquely named folder under the system's temporary folder, removed with
// everything in it (read-only bits cleared first) at the end.
class TempDir {
public:
    // Tries up to 100 random names. create_directory returns false for a folder that already
    // exists, so an existing folder is never adopted, and the destructor never deletes one that
    // this object did not make.
    TempDir()
    {
        std::random_device device;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = fs::temp_directory_path()
                / ("vantelle-tst-platform-" + std::to_string(device()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                m_path = candidate;
                return;
            }
        }
        std::fprintf(stderr, "cannot create a temporary folder\n");
        // Status 2 keeps a failed setup apart from failed checks, for which main returns 1.
        std::exit(2);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The loop only prepares the tree for remove_all: Windows refuses to delete read-only
        // files, and elsewhere a folder's entries can be removed only if the folder is writable
        // and searchable. The iterator enters a folder during increment, after the body has run,
        // so a locked folder is opened up before it is listed.
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            // is_directory follows links, so without the symlink test the chmod would reach the
            // folder a link points to, which may lie outside this tree.
            if (!it->is_symlink() && it->is_directory())
                ::chmod(it->path().c_str(), 0700);
#endif
        }
        fs::remove_all(m_path, ec);
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// Writes in place and not atomically, to set up the files the tests work on. Binary mode keeps
// Windows from translating line ends, and the stream closes on return, so the content can be read
// back straight away.
void writeFile(const fs::path &p, const std::string &content)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// A missing file reads as an empty string, just like an empty one. Where that matters, a check of
// the folder's entries has to show that the file exists.
std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted names in a folder, as UTF-8: any leftover temporary file shows up.
std::vector<std::string> entries(const fs::path &dir)
{
    // A folder that cannot be opened gives an empty list. The sorting is required: looksLikeTemp
    // passes these lists to set_difference, and other tests compare them with lists in a fixed
    // order.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puts an expected list in the same byte order as entries(), so that it can be written in any
// order.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the length of each character from its lead byte and then requires that many continuation
// bytes. U+7167 is E7 85 A7: E7 >> 4 is 14, so n is 3, and 85 and A7 both match 10xxxxxx. With the
// last byte cut off, i + n is 3 but the size is 2, so the result is false. A continuation byte in
// lead position gives n = 0 and fails too.
bool validUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// While a write is open: the one extra entry in the target's folder is a
// hidden temporary file named after the target.
bool looksLikeTemp(const std::vector<std::string> &before, const std::vector<std::string> &during,
                   const std::string &targetName)
{
    std::vector<std::string> extra;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(),
                        std::back_inserter(extra));
    // The size test catches an entry that vanished while another appeared: {a, b} turning into {a,
    // c} has one extra name, c, but the size stays 2 instead of growing to 3.
    if (extra.size() != 1 || during.size() != before.size() + 1)
        return false;
    const std::string &name = extra.front();
    const std::string suffix = ".vtmp";
    // Requires a dot, at least one character, then the suffix; the shortest name that passes the
    // length test has 7 bytes. Only the first 10 bytes of the target's name are compared, since a
    // long name may be shortened. For big.jpg the name has to start with ".big.jpg" and end with
    // ".vtmp".
    return name.size() > suffix.size() + 1 && name[0] == '.'
        && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
        && name.compare(1, std::min<std::size_t>(targetName.size(), 10), targetName, 0,
                        std::min<std::size_t>(targetName.size(), 10)) == 0
        && validUtf8(name);
}

// Runs a whole write and stops at the first step that fails. The AtomicFile is gone on return and
// its error with it, so tests that look at the error code use the class directly.
bool replaceWith(const fs::path &target, const std::string &content, bool durable,
                 bool replaceExisting = true)
{
    AtomicFile file;
    return file.open(target, replaceExisting) && file.write(content.data(), content.size())
        && file.commit(durable);
}

// The file names used with Chinese characters: 照片 测试.jpg in 相册.
#ifdef _WIN32
const fs::path kChineseFile(L"\u7167\u7247 \u6d4b\u8bd5.jpg");
// Escapes keep the names independent of the encoding in which the compiler reads this source. The
// wide form is the native one on Windows, so no code page conversion takes part.
const fs::path kChineseFolder(L"\u76f8\u518c");
#else
const fs::path kChineseFile = fs::u8path(u8"\u7167\u7247 \u6d4b\u8bd5.jpg");
const fs::path kChineseFolder = fs::u8path(u8"\u76f8\u518c");
#endif

// ---------------------------------------------------------------------------

void testAttributes(const fs::path &dir)
{
    const fs::path file = dir / "attributes.jpg";
    writeFile(file, "x");
#ifdef _WIN32
    // Only these bits are compared, because the file system may set others by itself, such as
    // ARCHIVE. FILE_ATTRIBUTE_NORMAL has none of them, so that row expects all three to be clear.
    const std::uint32_t watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const std::uint32_t words[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
                                   FILE_ATTRIBUTE_NORMAL};
    for (std::uint32_t word : words) {
        CaseLabel label("attributes " + std::to_string(word));
        CHECK(fileattr::writeAttributes(file, word));
        const auto read = fileattr::readAttributes(file);
        CHECK(read && (*read & watched) == (word & watched));
    }
    // A word read from a folder carries DIRECTORY; writing it back must work.
    const auto folderWord = fileattr::readAttributes(dir);
    CHECK(folderWord && (*folderWord & FILE_ATTRIBUTE_DIRECTORY));
    CHECK(folderWord && fileattr::writeAttributes(dir, *folderWord));
#else
    // Covers a file without any permission, which its owner can still change and query, and the
    // set-user-ID, set-group-ID and sticky bits. The label prints the mode in decimal, so a
    // failure for 0640 shows up as "mode 416".
    for (std::uint32_t mode : {0640u, 0444u, 0755u, 0600u, 0u, 04711u, 02750u, 01777u}) {
        CaseLabel label("mode " + std::to_string(mode));
        CHECK(fileattr::writeAttributes(file, mode));
        CHECK(modeOf(file) == mode);
        // An empty optional is unequal to any value, so a failed read counts as a failed check and
        // nothing is dereferenced.
        CHECK(fileattr::readAttributes(file) == std::optional<std::uint32_t>(mode));
    }
    // Only permission bits: the file type never leaks into the word.
    CHECK(fileattr::readAttributes(dir).value_or(0xFFFFFFFF) <= 07777);
    // Links are followed, both ways.
    const fs::path link = dir / "attributes-link.jpg";
    // The link holds only the bare file name, which is resolved from the link's own folder, so it
    // leads to the file beside it.
    fs::create_symlink(file.filename(), link);
    CHECK(fileattr::writeAttributes(link, 0604));
    CHECK(modeOf(file) == 0604);
    CHECK(fileattr::readAttributes(link) == std::optional<std::uint32_t>(0604));
    fs::remove(link);
#endif
    const fs::path missing = dir / "missing.jpg";
    CHECK(!fileattr::readAttributes(missing));
    // The write must fail without creating the file, which the next check confirms.
    CHECK(!fileattr::writeAttributes(missing, 0));
    CHECK(!fs::exists(missing));
}

// What a written time reads back as: Windows keeps 100 ns ticks.
FileTime stored(FileTime t)
{
#ifdef _WIN32
    // 123456789 becomes 123456700. The nanoseconds count forward from the whole second even before
    // 1970, so cutting them always moves to an earlier time.
    t.nanoseconds -= t.nanoseconds % 100;
#endif
    return t;
}

// A time that could not be read never matches.
bool sameTime(const std::optional<FileTime> &read, const FileTime &expected)
{
    return read && *read == expected;
}

void testTimes(const fs::path &dir)
{
    const fs::path file = dir / "times.jpg";
    writeFile(file, "x");

    struct Row {
        const char *label;
        FileTime access, write;
    };
    // {-1, 999999999} is one nanosecond before the epoch, as the second part is always added. The
    // values for 2100 are above 2147483647, so they would not survive a signed 32-bit count of
    // seconds.
    const Row rows[] = {
        {"2023 with nanoseconds", {1700000000, 123456789}, {1700003600, 987654321}},
        {"the epoch", {0, 0}, {1, 1}},
        {"before 1970", {-315619200, 500000000}, {-1, 999999999}},
        {"year 2100", {4102444800, 999999900}, {4102444801, 100}},
    };
    for (const Row &row : rows) {
        CaseLabel label(row.label);
        FileTimes times;
        times.access = row.access;
        times.write = row.write;
        // The result is a mask of the fields that were set. It is compared exactly, so claiming
        // the creation time, which was not given, fails as well.
        CHECK(fileattr::writeTimes(file, times) == (fileattr::Access | fileattr::Write));
        const FileTimes read = fileattr::readTimes(file);
        CHECK(sameTime(read.access, stored(row.access)));
        CHECK(sameTime(read.write, stored(row.write)));
    }

    // One field at a time: the other stays as it was.
    const FileTime baseAccess{1600000000, 0}, baseWrite{1600000001, 0};
    // The fields are creation, access and write, in that order, and an empty one means "leave
    // alone". The two base times differ, so mixing up the fields would show.
    CHECK(fileattr::writeTimes(file, {std::nullopt, baseAccess, baseWrite})
          == (fileattr::Access | fileattr::Write));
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
    // Nanoseconds must stay below 1000000000, so the write time is invalid by one. The access time
    // beside it is valid but must not be set either: the call takes all given times or none.
    CHECK(fileattr::writeTimes(file, {std::nullopt, FileTime{1, 0}, FileTime{2, 1000000000}}) == 0);
    read = fileattr::readTimes(file);
    CHECK(sameTime(read.access, newAccess));
    CHECK(sameTime(read.write, stored(newWrite)));

    // A read-only file and a folder still take new times.
    const FileTime t{1500000000, 400000000};
#ifdef _WIN32
    CHECK(fileattr::writeAttributes(file, FILE_ATTRIBUTE_READONLY));
#else
    // POSIX lets the owner set explicit times without write permission. An implementation that
    // opened the file for writing would fail here for any user but root.
    CHECK(fileattr::writeAttributes(file, 0444));
#endif
    CHECK(fileattr::writeTimes(file, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    read = fileattr::readTimes(file);
    // The nanoseconds of t are a multiple of 100, so the value needs no pass through stored().
    CHECK(sameTime(read.access, t) && sameTime(read.write, t));
    const fs::path folder = dir / "times-folder";
    fs::create_directory(folder);
    CHECK(fileattr::writeTimes(folder, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    // Read before anything is created in the folder, since a new entry would change its write
    // time.
    CHECK(sameTime(fileattr::readTimes(folder).write, t));

    const fs::path missing = dir / "missing.jpg";
    CHECK(fileattr::writeTimes(missing, {t, t, t}) == 0);
    const FileTimes none = fileattr::readTimes(missing);
    CHECK(!none.creation && !none.access && !none.write);
    CHECK(!fs::exists(missing));
}

void testCreationTime(const fs::path &dir)
{
    const fs::path file = dir / "creation.jpg";
    writeFile(file, "x");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The creation time is optional because not every file system reports one; the checks on it
    // run only where it is there.
    const FileTimes before = fileattr::readTimes(file);
    if (before.creation) // a fresh file was created just now
        CHECK(before.creation->seconds > now - 300 && before.creation->seconds < now + 300);

    const FileTime old{978307200, 0}; // 2001-01-01
    const FileTimes all{old, old, old};
    const unsigned mask = fileattr::writeTimes(file, all);
    const FileTimes after = fileattr::readTimes(file);
    CHECK(sameTime(after.access, old) && sameTime(after.write, old));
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
    // Compares presence first, so a creation time that appears or disappears is caught before the
    // values are compared.
    CHECK(after.creation.has_value() == before.creation.has_value());
    if (before.creation && after.creation)
        CHECK(*after.creation == *before.creation);
#endif
}

void testAtomicNewFile(const fs::path &dir)
{
    // The odd 17 bytes keep the size from being a multiple of any usual buffer size, so the last
    // block is a partial one.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // i * 131 alone repeats every 256 bytes, so the second term adds 1 for every 512: byte 0 is 0
    // and byte 512 is 1. Neighbouring blocks therefore differ, and one that is lost, doubled or
    // swapped shows up in the comparison.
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
        CaseLabel label(row.name);
        const fs::path target = dir / row.name;
        AtomicFile file;
        // Taken before open, so that the temporary file is the only difference.
        const std::vector<std::string> before = entries(dir);
        CHECK(file.open(target, true));
        CHECK(looksLikeTemp(before, entries(dir), row.name));
        // written in pieces of different sizes
        std::size_t at = 0;
        // Pieces grow as 1, 7, 49 and so on, up to 823543, which covers 960800 bytes of the big
        // file; the ninth write takes the remaining 2184945. For "abc" the pieces are 1 and 2.
        // Empty content skips the loop, so the commit must create the file without any write.
        for (std::size_t piece = 1; at < row.content.size(); piece *= 7) {
            const std::size_t n = std::min(piece, row.content.size() - at);
            CHECK(file.write(row.content.data() + at, n));
            at += n;
        }
        CHECK(!fs::exists(target)); // nothing visible before the commit
        CHECK(file.commit(row.durable));
        CHECK(!file.error());
        CHECK(readFile(target) == row.content);
        // Shows that the temporary file is gone, and for the empty row also that the target
        // exists, which readFile cannot tell.
        CHECK(entries(dir) == std::vector<std::string>{row.name});
#ifndef _WIN32
        // A new file must get the mode that ordinary creation gives, 0644 under a mask of 022, and
        // not a private mode such as 0600 from the temporary file.
        CHECK(modeOf(target) == (0666 & ~currentUmask()));
#endif
        // The exact listing above holds only if each row starts with an empty folder.
        fs::remove(target);
    }
}

void testAtomicReplace(const fs::path &dir)
{
#ifdef _WIN32
    const std::uint32_t watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    const std::uint32_t words[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY,
                                   FILE_ATTRIBUTE_HIDDEN,
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
#else
    // 0444 is here because replacing a file by renaming needs write permission on the folder, not
    // on the file itself.
    const std::uint32_t words[] = {0640, 0444, 0604, 0755};
#endif
    for (std::uint32_t word : words) {
        for (bool durable : {false, true}) {
            CaseLabel label("attributes " + std::to_string(word) + (durable ? " durable" : ""));
            const fs::path target = dir / "replace.jpg";
            // Longer than the new content, so overwriting in place without truncating would leave
            // a visible tail.
            writeFile(target, "old contents, longer than the new");
            CHECK(fileattr::writeAttributes(target, word));
            CHECK(replaceWith(target, "new", durable));
            CHECK(readFile(target) == "new");
#ifdef _WIN32
            const auto read = fileattr::readAttributes(target);
            CHECK(read && (*read & watched) == (word & watched));
#else
            CHECK(modeOf(target) == word);
#endif
            CHECK(entries(dir) == std::vector<std::string>{"replace.jpg"});
            // Clears READONLY first, as Windows would otherwise refuse the removal.
            fileattr::writeAttributes(target, 0);
            fs::remove(target);
        }
    }
#ifndef _WIN32
    if (isRoot()) {
        // Root hands the old owner and group on to the new file.
        const fs::path target = dir / "owned.jpg";
        writeFile(target, "old");
        // Needs root, because only a privileged process may give a file away. The IDs are plain
        // numbers and need no matching account.
        CHECK(::chown(target.c_str(), 4321, 8765) == 0);
        CHECK(::chmod(target.c_str(), 04750) == 0); // chown cleared set-user-ID
        CHECK(replaceWith(target, "new", false));
        struct stat st {};
        CHECK(::stat(target.c_str(), &st) == 0);
        CHECK(st.st_uid == 4321 && st.st_gid == 8765);
        // The same order matters to the code under test: setting the mode before the owner would
        // lose the set-user-ID bit and leave 0750.
        CHECK((st.st_mode & 07777) == 04750);
        CHECK(readFile(target) == "new");
        fs::remove(target);
    }
#endif
}

void testNoReplace(const fs::path &dir)
{
    const fs::path target = dir / "keep.jpg";
    // A file that appears between open and commit is not overwritten.
    {
        AtomicFile file;
        // Succeeds because the target does not exist yet, so the refusal has to come from commit
        // itself and not from a test made at open.
        CHECK(file.open(target, false));
        CHECK(file.write("new", 3));
        writeFile(target, "someone else's");
#ifdef _WIN32
        CHECK(fileattr::writeAttributes(target, FILE_ATTRIBUTE_READONLY));
#endif
        CHECK(!file.commit(true));
        CHECK(file.error() == std::errc::file_exists);
        // Checked separately because the comparison with std::errc also accepts an equivalent code
        // from the generic category.
        CHECK(file.error().category() == std::system_category());
        CHECK(readFile(target) == "someone else's");
        // file is still alive here, so the failed commit must have removed the temporary file
        // itself and not left that to the destructor.
        CHECK(entries(dir) == std::vector<std::string>{"keep.jpg"});
#ifdef _WIN32
        const auto read = fileattr::readAttributes(target);
        CHECK(read && (*read & FILE_ATTRIBUTE_READONLY));
        fileattr::writeAttributes(target, FILE_ATTRIBUTE_NORMAL);
#endif
    }
    // Already there at open: same outcome.
    CHECK(!replaceWith(target, "new", false, false));
    // replaceWith folds its steps into one result, so it stays open whether open or commit
    // refuses. Only the untouched content is required.
    CHECK(readFile(target) == "someone else's");
    // Not there: written.
    const fs::path fresh = dir / "fresh.jpg";
    CHECK(replaceWith(fresh, "new", false, false));
    CHECK(readFile(fresh) == "new");
    CHECK(entries(dir) == sorted({"fresh.jpg", "keep.jpg"}));
    fs::remove(target);
    fs::remove(fresh);
}

void testFailures(const fs::path &dir)
{
    writeFile(dir / "plain.txt", "not a folder");
    fs::create_directory(dir / "folder");
    // Taken before the locked folder is made, so that folder must be gone again before the
    // listings are compared.
    const std::vector<std::string> before = entries(dir);

    struct Row {
        const char *label;
        fs::path target;
        std::errc expected;
    };
    std::vector<Row> rows = {
#ifdef _WIN32
        {"parent is a file", dir / "plain.txt" / "x.jpg", std::errc::no_such_file_or_directory},
        {"target is a folder", dir / "folder", std::errc::permission_denied},
#else
        {"parent is a file", dir / "plain.txt" / "x.jpg", std::errc::not_a_directory},
        {"target is a folder", dir / "folder", std::errc::is_a_directory},
#endif
        {"missing folder", dir / "missing" / "x.jpg", std::errc::no_such_file_or_directory},
    };
#ifndef _WIN32
    const fs::path locked = dir / "locked";
    if (!isRoot()) { // root writes anywhere
        // Created first and locked afterwards; 0555 still allows listing, which the check for
        // leftovers in it relies on.
        fs::create_directory(locked);
        ::chmod(locked.c_str(), 0555);
        rows.push_back({"folder not writable", locked / "x.jpg", std::errc::permission_denied});
    }
#endif
    for (const Row &row : rows) {
        CaseLabel label(row.label);
        // A new object for each row, so the error can come only from this row's open.
        AtomicFile file;
        CHECK(!file.open(row.target, true));
        CHECK(file.error() == row.expected);
        CHECK(file.error().category() == std::system_category());
        CHECK(!file.error().message().empty());
        // Later calls fail too and keep the first error.
        CHECK(!file.write("x", 1));
        CHECK(!file.commit(false));
        CHECK(file.error() == row.expected);
    }
#ifndef _WIN32
    if (!isRoot()) {
        // A failed open must leave nothing behind in the folder either.
        CHECK(entries(locked).empty());
        ::chmod(locked.c_str(), 0755);
        fs::remove(locked);
    }
#endif
    CHECK(entries(dir) == before);
    CHECK(readFile(dir / "plain.txt") == "not a folder");

    // The swap itself fails: a folder took the target's name meanwhile.
    {
        const fs::path target = dir / "becomes-folder";
        AtomicFile file;
        CHECK(file.open(target, true));
        CHECK(file.write("x", 1));
        fs::create_directory(target);
        CHECK(!file.commit(true));
        // Only the presence of an error is checked, because the code for moving a file onto a
        // folder differs between systems.
        CHECK(file.error());
        CHECK(fs::is_directory(target));
        fs::remove(target);
        CHECK(entries(dir) == before);
    }
#ifdef _WIN32
    // A READONLY target held open by another program without delete sharing:
    // the move fails and READONLY is put back.
    {
        const fs::path target = dir / "held.jpg";
        writeFile(target, "old");
        CHECK(fileattr::writeAttributes(target, FILE_ATTRIBUTE_READONLY));
        // Sharing only for reading lets others open the file to read but keeps them from deleting
        // or replacing it while this handle is open.
        const HANDLE holder = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        CHECK(holder != INVALID_HANDLE_VALUE);
        AtomicFile file;
        CHECK(file.open(target, true));
        CHECK(file.write("new", 3));
        // Kept in a variable so that the handle can be closed before the checks; the removal at
        // the end would fail while it is open.
        const bool committed = file.commit(false);
        ::CloseHandle(holder);
        CHECK(!committed);
        CHECK(readFile(target) == "old");
        const auto read = fileattr::readAttributes(target);
        CHECK(read && (*read & FILE_ATTRIBUTE_READONLY));
        fileattr::writeAttributes(target, FILE_ATTRIBUTE_NORMAL);
        fs::remove(target);
        CHECK(entries(dir) == before);
    }
#endif
    fs::remove(dir / "plain.txt");
    fs::remove(dir / "folder");
}

// Goes through three ways to abandon a write: cancel, destruction and a second open. Each must
// leave the target's content alone and remove the temporary file.
void testCancel(const fs::path &dir)
{
    const fs::path target = dir / "cancel.jpg";
    writeFile(target, "keep");
    {
        AtomicFile file;
        CHECK(file.open(target, true));
        CHECK(file.write("discard", 7));
        file.cancel();
        CHECK(!file.commit(false)); // nothing left to commit
        CHECK(readFile(target) == "keep");
        // Checked inside the scope, so it is cancel and not the destructor that must have cleaned
        // up.
        CHECK(entries(dir) == std::vector<std::string>{"cancel.jpg"});
    }
    {
        AtomicFile file; // dropped without commit
        CHECK(file.open(target, true));
        CHECK(file.write("discard", 7));
    }
    // Checked after the scope has ended, since here the destructor does the cleaning up.
    CHECK(readFile(target) == "keep");
    CHECK(entries(dir) == std::vector<std::string>{"cancel.jpg"});
    {
        // Opening again drops the first write.
        const fs::path other = dir / "other.jpg";
        AtomicFile file;
        CHECK(file.open(target, true));
        CHECK(file.write("first", 5));
        CHECK(file.open(other, true));
        CHECK(file.write("second", 6));
        CHECK(file.commit(false));
        CHECK(readFile(target) == "keep");
        CHECK(readFile(other) == "second");
        // A temporary file left from the first open would appear here as a third entry.
        CHECK(entries(dir) == sorted({"cancel.jpg", "other.jpg"}));
        fs::remove(other);
    }
    fs::remove(target);
}

#ifndef _WIN32
// Writing to a link must replace the file it leads to and keep the link. A plain rename onto the
// link's path would put a regular file in the link's place and leave the photo old.
void testSymlinks(const fs::path &dir)
{
    // Two folders, so that a relative link resolved from the wrong place misses the photo.
    const fs::path real = dir / "real", links = dir / "links";
    fs::create_directory(real);
    fs::create_directory(links);
    const fs::path photo = real / "photo.jpg";
    writeFile(photo, "old");
    ::chmod(photo.c_str(), 0640);
    fs::create_symlink("../real/photo.jpg", links / "relative.jpg");
    // Two steps: chain.jpg leads to relative.jpg, which leads to the photo.
    fs::create_symlink("relative.jpg", links / "chain.jpg");
    fs::create_symlink(photo, links / "absolute.jpg");
    fs::create_symlink("../real/fresh.jpg", links / "dangling.jpg");

    // The order matters further down: absolute.jpg comes last, so its content is what the photo
    // holds when the refused write is checked.
    for (const char *name : {"relative.jpg", "chain.jpg", "absolute.jpg"}) {
        CaseLabel label(name);
        const fs::path link = links / name;
        std::error_code ec;
        const fs::path pointsTo = fs::read_symlink(link, ec);
        const std::string content = std::string("through ") + name;
        CHECK(replaceWith(link, content, true));
        CHECK(fs::is_symlink(link));
        // Compares the stored link text, so a link rewritten to another path for the same file
        // would fail.
        CHECK(fs::read_symlink(link, ec) == pointsTo);
        CHECK(readFile(photo) == content);
        CHECK(modeOf(photo) == 0640);
        CHECK(entries(real) == std::vector<std::string>{"photo.jpg"});
    }
    // A dangling link gets the file it names.
    CHECK(replaceWith(links / "dangling.jpg", "fresh", false));
    CHECK(fs::is_symlink(links / "dangling.jpg"));
    CHECK(readFile(real / "fresh.jpg") == "fresh");
    CHECK(entries(real) == sorted({"fresh.jpg", "photo.jpg"}));
    CHECK(entries(links) == sorted({"absolute.jpg", "chain.jpg", "dangling.jpg", "relative.jpg"}));
    // Without replacing, an existing file behind a link counts as existing.
    CHECK(!replaceWith(links / "relative.jpg", "no", false, false));
    CHECK(readFile(photo) == "through absolute.jpg");
    // A loop of links is an error, not a hang.
    fs::create_symlink("loop-b", links / "loop-a");
    // With this the two links name each other, so following them never reaches a file.
    fs::create_symlink("loop-a", links / "loop-b");
    AtomicFile file;
    CHECK(!file.open(links / "loop-a", true));
    CHECK(file.error() == std::errc::too_many_symbolic_link_levels);
    fs::remove_all(real);
    fs::remove_all(links);
}
#endif

void testChineseNames(const fs::path &dir)
{
    const fs::path folder = dir / kChineseFolder;
    fs::create_directory(folder);
    const fs::path target = folder / kChineseFile;
    CHECK(replaceWith(target, "first", true));
    // The first call creates the file and this one replaces it, so both paths through commit meet
    // the non-ASCII name.
    CHECK(replaceWith(target, "second", false));
    CHECK(readFile(target) == "second");
    CHECK(entries(folder) == std::vector<std::string>{kChineseFile.u8string()});

#ifdef _WIN32
    CHECK(fileattr::writeAttributes(target, FILE_ATTRIBUTE_HIDDEN));
    const auto word = fileattr::readAttributes(target);
    CHECK(word && (*word & FILE_ATTRIBUTE_HIDDEN));
#else
    CHECK(fileattr::writeAttributes(target, 0604));
    CHECK(fileattr::readAttributes(target) == std::optional<std::uint32_t>(0604));
#endif
    const FileTime t{1234567890, 123456700};
    CHECK(fileattr::writeTimes(target, {std::nullopt, t, t}) == (fileattr::Access | fileattr::Write));
    CHECK(sameTime(fileattr::readTimes(target).write, t));
    // Replaces once more after the attributes were changed, to see that they carry over to the new
    // file under this name too.
    CHECK(replaceWith(target, "third", false));
#ifdef _WIN32
    const auto kept = fileattr::readAttributes(target);
    CHECK(kept && (*kept & FILE_ATTRIBUTE_HIDDEN));
#else
    CHECK(fileattr::readAttributes(target) == std::optional<std::uint32_t>(0604));
#endif
    CHECK(entries(folder) == std::vector<std::string>{kChineseFile.u8string()});
    fileattr::writeAttributes(target, 0);
    fs::remove_all(folder);
}

void testLongNames(const fs::path &dir)
{
    // Names near the 255 limit still leave room for the temporary name.
    std::vector<fs::path> names = {fs::path(std::string(236, 'a') + ".jpg")};
#ifndef _WIN32
    // 80 three-byte characters: 244 bytes, cut on a character boundary.
    std::string chinese;
    for (int i = 0; i < 80; ++i)
        chinese += u8"\u7167";
    names.push_back(fs::u8path(chinese + ".jpg"));
#endif
    for (const fs::path &name : names) {
        // Length in native units: 240 for the first name and 244 bytes for the Chinese one.
        CaseLabel label("length " + std::to_string(name.native().size()));
        const fs::path target = dir / name;
        {
            // Opened and dropped without a commit, only to see the temporary name. The folder is
            // empty at this point, so the list of earlier entries is empty too. The UTF-8 check in
            // looksLikeTemp catches a name cut inside a character: a cut after 200 bytes, for
            // example, would keep 66 characters and 2 bytes of the next.
            AtomicFile file;
            CHECK(file.open(target, true));
            CHECK(looksLikeTemp({}, entries(dir), name.u8string()));
        }
        CHECK(replaceWith(target, "one", false));
        CHECK(replaceWith(target, "two", false));
        CHECK(readFile(target) == "two");
        // Also shows that the file dropped above left nothing behind.
        CHECK(entries(dir) == std::vector<std::string>{name.u8string()});
        fs::remove(target);
    }
}

} // namespace

int main()
{
    // Declared first so that it outlives all tests; its destructor removes the whole tree when
    // main returns, whether or not checks failed.
    const TempDir temp;
    const fs::path &root = temp.path();
    struct Test {
        const char *name;
        void (*run)(const fs::path &);
    };
    // The tests run in this order and share only the failure count and the case label, so a new
    // one needs just a function and a row here.
    const Test tests[] = {
        {"attributes", testAttributes},
        {"times", testTimes},
        {"creation time", testCreationTime},
        {"atomic new file", testAtomicNewFile},
        {"atomic replace", testAtomicReplace},
        {"no replace", testNoReplace},
        {"failures", testFailures},
        {"cancel", testCancel},
#ifndef _WIN32
        {"symbolic links", testSymlinks},
#endif
        {"chinese names", testChineseNames},
        {"long names", testLongNames},
    };
    int index = 0;
    for (const Test &test : tests) {
        // each test in a folder of its own, so leftovers show up as such
        const fs::path dir = root / ("t" + std::to_string(index++));
        fs::create_directory(dir);
        // A test reports nothing itself; it has failed if the total grew while it ran.
        const int failuresBefore = g_failures;
        test.run(dir);
        std::printf("%-18s %s\n", test.name, g_failures == failuresBefore ? "ok" : "FAILED");
    }
    std::printf("%s: %d failed check(s)\n", g_failures ? "FAIL" : "PASS", g_failures);
    return g_failures ? 1 : 0;
}
