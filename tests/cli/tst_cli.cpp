// vantelle-clean, run as a program on real folder trees: what it cleans,
// where the copies go, how it reports failures, and its usage errors.
#include <doctest/doctest.h>

#include "clirun.h"
#include "moviefiles.h"

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

namespace {

// A fresh folder, vantelle-clean's working folder.
class Cli {
public:
    // Arguments and input reach the program as bytes, with no shell between them. Paths in the
    // arguments may be relative, as the child first changes into root. A run that takes more than
    // 60 seconds is killed and comes back with status -1, so each test's comparison with 0, 1 or 2
    // fails instead of hanging.
    Run run(const std::vector<std::string> &arguments, const std::string &input = std::string()) const
    {
        return runProgram(root, VANTELLE_CLEAN, arguments, input, 60);
    }

    // pics/ with nested, hidden and awkward entries and a link back to itself.
    void makeTree() const
    {
        // Four of these files are what a plain search of pics is expected to find: a.JPG,
        // 2020/b.png, 2020/trip/c.jpeg and x.jpg/d.jfif. The hidden entries, the text file and the
        // link are there to be passed over. The counts and file lists in several tests rest on
        // this, so a file added here changes them.
        REQUIRE(writeFile(root + "/pics/a.JPG", DirtyJpeg));
        REQUIRE(writeFile(root + "/pics/2020/b.png", DirtyPng));
        REQUIRE(writeFile(root + "/pics/2020/trip/c.jpeg", DirtyJpeg));
        REQUIRE(writeFile(root + "/pics/x.jpg/d.jfif", DirtyJpeg)); // a folder named like an image
        REQUIRE(writeFile(root + "/pics/.hidden/e.jpg", DirtyJpeg));
        REQUIRE(writeFile(root + "/pics/.f.jpg", DirtyJpeg));
        REQUIRE(writeFile(root + "/pics/notes.txt", "not an image"));
        // The link points to pics by its absolute path. A search that followed it would meet the
        // same files again, or never end, and the count of four would no longer hold.
        REQUIRE(makeLink(root + "/pics", root + "/pics/2020/loop"));
    }

private:
    // Must stay declared before root: members are initialised in the order of their declaration,
    // and root is bound to the path held in here.
    ScratchFolder m_folder;

public:
    // A reference into m_folder, so it lives just as long as this object. ScratchFolder cannot be
    // copied, so neither can Cli, and root cannot end up bound to the folder of another object.
    const std::string &root = m_folder.path();
};

// Holds a folder or file at mode 000 and gives it back its mode at the end,
// so that the temporary folder can be removed.
class Locked {
public:
    // mode is what the destructor gives back. It is not read from the file, so the caller must
    // pass the mode the entry should have afterwards. A failed chmod does not throw; it shows in
    // locked(), which a test has to ask before it relies on the lock.
    Locked(const std::string &path, mode_t mode) : m_path(path), m_mode(mode)
    {
        m_locked = ::chmod(m_path.c_str(), 0) == 0;
    }
    // Runs whether or not the lock took hold. A Locked must be declared after the Cli whose folder
    // it is in: locals are destroyed in reverse order, so the mode is back before the rm of
    // ScratchFolder has to enter the folder.
    ~Locked() { ::chmod(m_path.c_str(), m_mode); }
    // A copy would give the mode back when it is destroyed, while the first object still counts on
    // the entry being locked.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    bool locked() const { return m_locked; }

private:
    std::string m_path;
    mode_t m_mode;
    bool m_locked = false;
};

// The number is padded to four digits, so 7 gives /IMG_0007.jpg and names sort in the order of
// their numbers. The slash in front lets callers append the result straight to a folder's path.
// The longest int still fits the 32 bytes.
std::string imageName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
    return name;
}

// Whether text is UTF-8 as a strict decoder takes it: no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool isUtf8(const std::string &text)
{
    // Each pass takes one whole character: the lead byte gives the length, and i moves on by that
    // length only after every check has passed. An empty text is valid.
    for (std::size_t i = 0; i < text.size();) {
        // char may be signed, in which case a byte such as 0xE7 would be negative and pass the
        // test for ASCII below.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0, least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // code starts with the payload bits of the lead byte, and least is the smallest code
            // point that needs this length. For C3 84 the lead gives 3, the next byte adds 4, and
            // 3 << 6 | 4 is 0xC4, which is above 0x80 and so accepted.
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            // Continuation bytes without a lead (80 to BF) end here, as do C0 and C1, which could
            // only begin overlong forms, and F5 to FF, which would lie above U+10FFFF or are no
            // lead at all.
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop below would read
        // past that end.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // The lead byte alone cannot rule these out. E0 80 AF adds up to 0x2F, below the 0x800
        // that three bytes are for; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives
        // 0x110000, just above the last code point.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The beginning of the program's closing line, without the byte count that follows it, so callers
// compare with startsWith. summary(8, 4, 4) gives "8 files: 4 cleaned, 4 failed"; only a count of
// exactly 1 takes the singular.
std::string summary(std::size_t files, std::size_t cleaned, std::size_t failed)
{
    return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(cleaned) + " cleaned, "
        + std::to_string(failed) + " failed";
}

} // namespace

// A usage error is told from a failed file by its exit status: 2 here, 1 where a file could not be
// cleaned. Every case has a real tree to work on, so a program that began before it had checked
// its arguments would leave a trace.
TEST_CASE("usage errors touch nothing")
{
    const std::vector<std::string> cases[] = {
        {},                                          // nothing
        {"pics"},                                    // no mode
        {"-i", "-o", "out", "pics"},                 // both modes
        {"-i"},                                      // no path
        {"pics", "-o"},                              // output without a folder
        {"-i", "-d", "0", "pics"},                   // depth zero
        {"-i", "--depth", "two", "pics"},            // depth not a number
        {"-i", "--colour", "pics"},                  // unknown option
        {"-i", "-a.jpg"},                            // leading dash name without --
    };
    for (const std::vector<std::string> &arguments : cases) {
        INFO("arguments: ", arguments);
        // A new tree for each case, so that damage done by one cannot hide or cause a failure in
        // the next.
        Cli cli;
        cli.makeTree();
        // filesBelow gives names only. It would show a copy or a leftover file, but not a file
        // rewritten in place, which is why the bytes of a.JPG are compared as well.
        const std::vector<std::string> before = filesBelow(cli.root);
        const Run result = cli.run(arguments);
        CHECK(result.status == 2);
        CHECK_MESSAGE(contains(result.err, "usage: vantelle-clean"), result.err);
        CHECK(filesBelow(cli.root) == before);
        CHECK(readAll(cli.root + "/pics/a.JPG") == DirtyJpeg);
    }
}

// A searched folder's own name is left out of the output: pics/2020/b.png becomes out/2020/b.png,
// not out/pics/2020/b.png.
TEST_CASE("the output mirrors the searched tree")
{
    Cli cli;
    cli.makeTree();
    const Run result = cli.run({"--output", "out", "pics"});
    CHECK(result.status == 0);
    CHECK(result.err == "");
    // The list is compared whole, so it also shows that the hidden files, notes.txt and anything
    // behind the link stay out. filesBelow sorts by bytes, which puts 2020 before a.JPG.
    CHECK(filesBelow(cli.root + "/out")
          == std::vector<std::string>{"2020/b.png", "2020/trip/c.jpeg", "a.JPG", "x.jpg/d.jfif"});
    CHECK(readAll(cli.root + "/out/a.JPG") == CleanJpeg);
    CHECK(readAll(cli.root + "/out/2020/b.png") == CleanPng);
    CHECK(readAll(cli.root + "/pics/a.JPG") == DirtyJpeg); // sources untouched
    // Three JPEGs and one PNG were copied. Each JPEG loses 65 bytes (JFIF 11, Exif 22, comment 17,
    // trailing text 15) and the PNG its tEXt chunk of 24, so the sum is 3 * 65 + 24 = 219.
    const std::size_t removed = 3 * (DirtyJpeg.size() - CleanJpeg.size()) + DirtyPng.size() - CleanPng.size();
    CHECK(result.out == "4 files: 4 cleaned, 0 failed, " + std::to_string(removed) + " bytes removed\n");
}

// Unlike files found by a search, a file named on the command line keeps only its last name:
// pics/2020/trip/c.jpeg becomes out/c.jpeg. One path is relative and one absolute, and both must
// come out the same way.
TEST_CASE("named files go straight into the output")
{
    Cli cli;
    cli.makeTree();
    const Run result = cli.run({"-o", "out", "pics/2020/trip/c.jpeg", cli.root + "/pics/2020/b.png"});
    CHECK(result.status == 0);
    CHECK(filesBelow(cli.root + "/out") == std::vector<std::string>{"b.png", "c.jpeg"});
}

TEST_CASE("existing copies need --force")
{
    Cli cli;
    cli.makeTree();
    REQUIRE(cli.run({"-o", "out", "pics"}).status == 0);
    // One copy is replaced by other bytes. A second run that wrote over it would otherwise leave
    // the same bytes as before and go unnoticed.
    REQUIRE(writeFile(cli.root + "/out/a.JPG", "kept"));

    const Run again = cli.run({"-o", "out", "pics"});
    CHECK(again.status == 1);
    // All four existing copies are refused, not just the altered one. Each is a counted failure,
    // so the run ends with status 1 although nothing was damaged.
    CHECK(countOf(again.err, "target exists") == 4);
    CHECK(startsWith(again.out, "4 files: 0 cleaned, 4 failed, 0 bytes removed"));
    CHECK(readAll(cli.root + "/out/a.JPG") == "kept");

    // With --force the same run succeeds, and -q drops even the closing line, so standard output
    // must be empty.
    const Run forced = cli.run({"-o", "out", "--force", "-q", "pics"});
    CHECK(forced.status == 0);
    CHECK(forced.out == ""); // quiet
    CHECK(readAll(cli.root + "/out/a.JPG") == CleanJpeg);
}

// Depth 1 is the searched folder itself and 2 takes in the folders directly inside it.
// 2020/trip/c.jpeg lies at depth 3 and so appears in neither list.
TEST_CASE("the depth limits the search")
{
    const struct {
        const char *depth;
        std::vector<std::string> copies;
    } cases[] = {
        {"1", {"a.JPG"}},
        {"2", {"2020/b.png", "a.JPG", "x.jpg/d.jfif"}},
    };
    for (const auto &c : cases) {
        INFO("depth ", c.depth);
        Cli cli;
        cli.makeTree();
        CHECK(cli.run({"-o", "out", "-d", c.depth, "pics"}).status == 0);
        CHECK(filesBelow(cli.root + "/out") == c.copies);
    }
}

TEST_CASE("an output folder inside a searched folder leaves its originals")
{
    // photos/2024 holds originals, one of the same name as photos/a.jpg:
    // made the output folder, it is not searched, and nothing in it is
    // written over, with or without --force.
    for (const bool force : {false, true}) {
        // Both rounds share the expected text below: --force allows old copies to be replaced, but
        // never originals.
        INFO("force ", force);
        Cli cli;
        const std::string &root = cli.root;
        REQUIRE(writeFile(root + "/photos/a.jpg", DirtyJpeg));
        REQUIRE(writeFile(root + "/photos/c.jpg", DirtyJpeg));
        // PNG bytes under a .jpg name. Had the copy of photos/a.jpg been written here, the file
        // would hold a JPEG, so the comparison with DirtyPng tells the two apart.
        REQUIRE(writeFile(root + "/photos/2024/a.jpg", DirtyPng));
        REQUIRE(writeFile(root + "/photos/2024/b.jpg", DirtyJpeg)); // with GPS
        REQUIRE(writeFile(root + "/photos/2024/trip/d.png", DirtyPng));
        std::vector<std::string> arguments{"-o", "photos/2024", "photos"};
        if (force)
            arguments.push_back("-f");

        // The exact report, in order: first the three files already in the output folder, then the
        // one whose copy would land on such a file. Files found by a search are shown by their
        // absolute paths.
        const std::string expected = root + "/photos/2024/a.jpg: inside the output folder; left as it is\n" + root
            + "/photos/2024/b.jpg: inside the output folder; left as it is\n" + root
            + "/photos/2024/trip/d.png: inside the output folder; left as it is\n" + root
            + "/photos/a.jpg: its copy would replace an original; left as it is: " + root + "/photos/2024/a.jpg\n";
        const Run result = cli.run(arguments);
        CHECK(result.status == 1);
        CHECK(result.err == expected);
        // Of the five files only photos/c.jpg has a free target; the three inside the output
        // folder and photos/a.jpg make up the four failures.
        CHECK_MESSAGE(startsWith(result.out, "5 files: 1 cleaned, 4 failed"), result.out);
        CHECK(readAll(root + "/photos/2024/a.jpg") == DirtyPng);
        CHECK(readAll(root + "/photos/2024/b.jpg") == DirtyJpeg);
        CHECK(readAll(root + "/photos/2024/trip/d.png") == DirtyPng);
        CHECK(readAll(root + "/photos/a.jpg") == DirtyJpeg);
        CHECK(readAll(root + "/photos/2024/c.jpg") == CleanJpeg);

        // Run again, the copy made is an original too: nothing is written and
        // every file is reported.
        const Run again = cli.run(arguments);
        CHECK(again.status == 1);
        // The copy of c.jpg now counts as a file inside the output folder, which makes six files.
        // photos/c.jpg fails as well this time, as its target has become an original.
        CHECK_MESSAGE(startsWith(again.out, "6 files: 0 cleaned, 6 failed"), again.out);
        CHECK_MESSAGE(contains(again.err, root + "/photos/2024/c.jpg: inside the output folder; left as it is\n"),
                      again.err);
        CHECK(readAll(root + "/photos/2024/a.jpg") == DirtyPng);
        CHECK(readAll(root + "/photos/2024/c.jpg") == CleanJpeg);

        // A file named directly whose copy would be itself is refused alike.
        const Run named = cli.run({"-o", "photos/2024", "-f", "photos/2024/b.jpg"});
        CHECK(named.status == 1);
        // A file named on the command line is shown as it was typed, while the target it would
        // replace is given as an absolute path.
        CHECK(named.err
              == "photos/2024/b.jpg: its copy would replace an original; left as it is: " + root
                  + "/photos/2024/b.jpg\n");
        CHECK(readAll(root + "/photos/2024/b.jpg") == DirtyJpeg);

        // A searched folder inside the output folder: its files are originals
        // too, which another folder's copies must not replace.
        REQUIRE(writeFile(root + "/out/sub/x.jpg", DirtyPng));
        REQUIRE(writeFile(root + "/pics/sub/x.jpg", DirtyJpeg));
        const Run nested = cli.run({"-o", "out", "-f", "-j", "1", "out/sub", "pics"});
        CHECK(nested.status == 1);
        CHECK(nested.err
              == root + "/pics/sub/x.jpg: its copy would replace an original; left as it is: " + root
                  + "/out/sub/x.jpg\n");
        CHECK(readAll(root + "/out/sub/x.jpg") == DirtyPng);
        // The refusal concerns the one clash only: the file from out/sub is still cleaned into the
        // output folder beside it.
        CHECK(readAll(root + "/out/x.jpg") == CleanPng);
    }
}

TEST_CASE("an output folder that is a searched folder is a usage error")
{
    // The same folder is reached by different spellings, through a link, as the second of two
    // searched folders and in a dry run. Comparing the arguments as text would catch only the
    // first two and the last.
    const std::vector<std::string> cases[] = {
        {"-o", "photos", "photos"},                  // the same name
        {"-o", "photos", "-f", "photos"},            // with --force
        {"-o", "photos/", "./photos/../photos"},     // spelled otherwise
        {"-o", ".", "./"},                           // the current folder
        {"-o", "alias", "photos"},                   // through a link
        {"-o", "alias", "elsewhere", "photos"},      // the second of two
        {"-n", "-o", "photos", "photos"},            // a dry run
    };
    for (const std::vector<std::string> &arguments : cases) {
        INFO("arguments: ", arguments);
        Cli cli;
        REQUIRE(writeFile(cli.root + "/photos/a.jpg", DirtyJpeg));
        // In the case with two folders this file could be copied without trouble. The unchanged
        // list of files shows that the whole run is refused before anything is written, not just
        // the folder that clashes.
        REQUIRE(writeFile(cli.root + "/elsewhere/b.jpg", DirtyJpeg));
        REQUIRE(makeLink(cli.root + "/photos", cli.root + "/alias"));
        const std::vector<std::string> before = filesBelow(cli.root);
        const Run result = cli.run(arguments);
        CHECK(result.status == 2);
        CHECK_MESSAGE(contains(result.err, "is the searched folder"), result.err);
        CHECK_MESSAGE(contains(result.err, "usage: vantelle-clean"), result.err);
        CHECK(result.out == "");
        CHECK(filesBelow(cli.root) == before);
        CHECK(readAll(cli.root + "/photos/a.jpg") == DirtyJpeg);
    }
}

// Both rounds run the same files through copying and through cleaning in place. What differs is
// how they are given: a search shows absolute paths in its messages, names on the command line are
// shown as typed.
TEST_CASE("special files are counted failures")
{
    // Named like images, each a failure with its reason, in place or copied;
    // found in pics/ or named on the command line.
    for (const bool named : {false, true}) {
        INFO((named ? "named" : "found"));
        struct Special {
            const char *name;
            const char *reason;
        };
        // The expected report is built in the order of this table and compared whole. The names
        // stand in byte order, so keep them sorted when adding one, or the order found by the
        // search may no longer match.
        const Special specials[] = {
            {"dangling.jpg", "broken link"},
            {"device.jpg", "not a regular file"}, // a link to /dev/null
            {"fifo.jpg", "not a regular file"},
            {"socket.jpg", "not a regular file"},
        };
        Cli cli;
        const std::string pics = cli.root + "/pics";
        REQUIRE(writeFile(pics + "/photo.jpg", DirtyJpeg));
        // The first argument is the link's target, and nowhere.jpg is never made, so the link
        // leads to nothing.
        REQUIRE(makeLink(pics + "/nowhere.jpg", pics + "/dangling.jpg"));
        REQUIRE(makeLink("/dev/null", pics + "/device.jpg"));
        // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does
        // here. A program that opened it without looking at its type would hang until the time
        // limit and come back with status -1.
        REQUIRE(::mkfifo((pics + "/fifo.jpg").c_str(), 0600) == 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        REQUIRE(sock >= 0);
        // Zeroed, so that the path copied in below is followed by a null byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = pics + "/socket.jpg";
        // sun_path is a small fixed array. The strict comparison keeps one byte for the null, and
        // a temporary folder with a very long name stops the test here instead of writing past the
        // array.
        REQUIRE(socketPath.size() < sizeof address.sun_path);
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        // Binding is what creates the socket's entry in the folder; the socket call alone makes
        // none.
        REQUIRE(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);

        std::vector<std::string> paths;
        std::string expected;
        if (named) {
            for (const Special &special : specials) {
                paths.push_back(std::string("pics/") + special.name);
                expected += std::string("pics/") + special.name + ": " + special.reason + "\n";
            }
            paths.push_back("pics/photo.jpg");
        } else {
            paths.push_back("pics");
            for (const Special &special : specials)
                expected += pics + "/" + special.name + ": " + special.reason + "\n";
        }
        // Copying comes first, while photo.jpg still holds everything that is to be removed. The
        // run in place then rewrites the source itself.
        for (const std::vector<std::string> &mode : {std::vector<std::string>{"-o", "out"}, std::vector<std::string>{"-i"}}) {
            // The lists are joined from left to right, giving for example -o out -j 1 pics.
            const Run result = cli.run(mode + std::vector<std::string>{"-j", "1"} + paths); // failures in the order named
            CHECK(result.status == 1);
            CHECK(result.err == expected);
            CHECK_MESSAGE(startsWith(result.out, "5 files: 1 cleaned, 4 failed"), result.out);
        }
        CHECK(filesBelow(cli.root + "/out") == std::vector<std::string>{"photo.jpg"});
        CHECK(readAll(pics + "/photo.jpg") == CleanJpeg);
        // Cleaning in place must not put a file where a link was, so both links are still links
        // after the two runs.
        CHECK(isSymlink(pics + "/dangling.jpg"));
        CHECK(isSymlink(pics + "/device.jpg"));
        ::close(sock);
    }
}

TEST_CASE("cleaning in place keeps the times unless asked not to")
{
    Cli cli;
    cli.makeTree();
    const std::string kept = cli.root + "/pics/a.JPG";
    const std::string touched = cli.root + "/pics/2020/b.png";
    // When stat fails the struct stays zeroed and the result is 0, which satisfies neither of the
    // comparisons at the end.
    const auto modified = [](const std::string &path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtime;
    };
    for (const std::string &path : {kept, touched}) {
        // A time well in the past, for both access and modification. A file rewritten now gets a
        // later time, so a kept time and a new one cannot be confused, whatever the resolution of
        // the clock.
        const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        REQUIRE(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
    }

    CHECK(cli.run({"-i", "pics/a.JPG"}).status == 0);
    CHECK(cli.run({"-i", "--no-keep-mtime", "pics/2020/b.png"}).status == 0);
    CHECK(readAll(kept) == CleanJpeg);
    CHECK(readAll(touched) == CleanPng);
    CHECK(modified(kept) == 1500000000);
    CHECK(modified(touched) > 1500000000);
}

// One file at a time, each failing for a different reason. All of them end with status 1, so it is
// the text of the message that tells them apart.
TEST_CASE("failures are told apart")
{
    const struct {
        std::vector<std::string> arguments;
        // The beginning of the expected message. The reason for a folder that cannot be made or a
        // copy that cannot be written goes on with details that depend on the system or the
        // temporary folder.
        const char *line;
    } cases[] = {
        {{"-i", "gone.jpg"}, "gone.jpg: not found"},
        {{"-i", "pics/notes.txt"}, "pics/notes.txt: unsupported type"},
        {{"-i", "text.png"}, "text.png: not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream"},
        {{"-o", "pics/notes.txt/out", "pics/a.JPG"}, "pics/a.JPG: cannot create folder"},
        {{"-o", "blocked", "-f", "pics/a.JPG"}, "pics/a.JPG: cannot write: "},
    };
    for (const auto &c : cases) {
        INFO("expected: ", c.line);
        Cli cli;
        cli.makeTree();
        REQUIRE(writeFile(cli.root + "/text.png", "hello"));
        // The case that writes to blocked adds -f, so that the run gets as far as trying to put
        // the copy in place. A folder of that name makes this fail.
        REQUIRE(makeFolders(cli.root + "/blocked/a.JPG")); // a folder where the copy should go

        const Run result = cli.run(c.arguments);
        CHECK(result.status == 1);
        CHECK_MESSAGE(startsWith(result.err, c.line), result.err);
        // Exactly one line: a single failure must not be reported twice or bring further messages
        // with it.
        CHECK(countOf(result.err, "\n") == 1);
        CHECK(result.out == "1 file: 0 cleaned, 1 failed, 0 bytes removed\n");
        CHECK(readAll(cli.root + "/text.png") == "hello");
        CHECK(readAll(cli.root + "/pics/a.JPG") == DirtyJpeg);
    }
}

TEST_CASE("awkward names work")
{
    Cli cli;
    // The last name is 204 bytes long, still under the 255 that common file systems allow for one
    // name. The first begins with a dash and would be read as an option without the -- below.
    const std::vector<std::string> names = {"-leading dash.jpg", "with  spaces .png", "照片 旅行.jpeg",
                                            std::string(200, 'n') + ".jpg"};
    for (const std::string &name : names)
        REQUIRE(writeFile(cli.root + "/" + name, endsWith(name, "png") ? DirtyPng : DirtyJpeg));

    const Run result = cli.run(std::vector<std::string>{"-i", "--"} + names);
    CHECK(result.status == 0);
    CHECK_MESSAGE(startsWith(result.out, "4 files: 4 cleaned"), (result.out + result.err));
    for (const std::string &name : names)
        CHECK(readAll(cli.root + "/" + name) == (endsWith(name, "png") ? CleanPng : CleanJpeg));
}

TEST_CASE("any job count gives the same result")
{
    // Enough files that the workers interleave, some of which fail.
    Cli cli;
    // Six JPEGs are broken, those for i = 3, 13, 23, 33, 43 and 53. With a PNG for every i that
    // makes 120 files, of which 114 can be cleaned.
    for (int i = 0; i < 60; ++i) {
        // Spread over seven folders, so that the two runs also have to make the same subfolders in
        // their outputs.
        const std::string dir = cli.root + "/pics/d" + std::to_string(i % 7) + "/";
        REQUIRE(writeFile(dir + "p" + std::to_string(i) + ".jpg", i % 10 == 3 ? std::string("broken") : DirtyJpeg));
        REQUIRE(writeFile(dir + "q" + std::to_string(i) + ".png", DirtyPng));
    }
    const Run one = cli.run({"-j", "1", "-o", "out1", "pics"});
    const Run four = cli.run({"--jobs", "4", "-o", "out4", "pics"});
    CHECK(one.status == 1);
    CHECK(four.status == one.status);
    CHECK(four.out == one.out);
    CHECK(startsWith(one.out, "120 files: 114 cleaned, 6 failed"));
    // With four workers the failures may be reported in another order, so only the sorted lines
    // are compared. Standard output is compared as it is.
    std::vector<std::string> failuresOne = linesOf(one.err);
    std::vector<std::string> failuresFour = linesOf(four.err);
    std::sort(failuresOne.begin(), failuresOne.end());
    std::sort(failuresFour.begin(), failuresFour.end());
    CHECK(failuresFour == failuresOne);
    CHECK(filesBelow(cli.root + "/out4") == filesBelow(cli.root + "/out1"));
    // Equal lists of names do not show equal contents, so every copy is compared byte by byte as
    // well.
    for (const std::string &file : filesBelow(cli.root + "/out1"))
        CHECK(readAll(cli.root + "/out4/" + file) == readAll(cli.root + "/out1/" + file));
}

TEST_CASE("a dry run lists what would go and writes nothing")
{
    Cli cli;
    REQUIRE(writeFile(cli.root + "/pics/a.jpg", DirtyJpeg));
    REQUIRE(writeFile(cli.root + "/pics/b.png", DirtyPng));
    REQUIRE(writeFile(cli.root + "/pics/c.png", "text"));
    const std::vector<std::string> before = filesBelow(cli.root);

    const Run result = cli.run({"--dry-run", "pics"});
    // c.png cannot be read as an image, and a dry run reports this with status 1 just as a real
    // one would.
    CHECK(result.status == 1);
    CHECK(filesBelow(cli.root) == before);
    CHECK(readAll(cli.root + "/pics/a.jpg") == DirtyJpeg);
    const std::vector<std::string> lines = linesOf(result.out);
    // Gives the first line that begins with start, its padding reduced to single spaces so that
    // the width of the columns does not matter. Without a match it gives an empty string, and the
    // comparison then fails.
    const auto line = [&lines](const std::string &start) {
        for (const std::string &l : lines) {
            if (startsWith(simplified(l), start))
                return simplified(l);
        }
        return std::string();
    };
    // Sizes are those of the whole part as it lies in the file. The JFIF segment is 2 bytes of
    // marker, 2 of length and 7 of payload, so 11; the tEXt chunk is 12 bytes of data with 12
    // around them, so 24.
    CHECK(line("APP0") == "APP0 JFIF 11 bytes");
    CHECK(line("APP1") == "APP1 Exif 22 bytes");
    CHECK(line("COM") == "COM comment 17 bytes");
    CHECK(line("trailing") == "trailing data 15 bytes");
    CHECK(line("tEXt") == "tEXt 24 bytes");
    // 65 bytes from the JPEG and 24 from the PNG, 89 in all. c.png adds nothing, as it fails.
    const std::string total = std::to_string(DirtyJpeg.size() - CleanJpeg.size() + DirtyPng.size() - CleanPng.size());
    CHECK_MESSAGE(endsWith(result.out, "3 files: 2 to clean, 1 failed, " + total + " bytes to remove\n"), result.out);
    CHECK(contains(result.err, "c.png: not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream"));

    // The listing is what cleaning then removes.
    const Run cleaned = cli.run({"-o", "out", "pics"});
    CHECK(contains(cleaned.out, total + " bytes removed"));
}

TEST_CASE("a dry run's listings and failures reach one stream in the order of the files")
{
    // The listings go out in blocks: a failure between two listed files, and
    // the summary, must still come where they belong when both streams are one.
    Cli cli;
    const int listed = 400; // more than one block of listings
    // Counting from 1000 gives every name four digits, so the byte order of the names is the order
    // of i.
    for (int i = 0; i < listed; ++i)
        REQUIRE(writeFile(cli.root + "/pics/a" + std::to_string(1000 + i) + ".jpg", DirtyJpeg));
    // Sorts after all the names beginning with a and before c.jpg, which places its failure
    // between two listed files.
    REQUIRE(writeFile(cli.root + "/pics/b.png", "text"));
    REQUIRE(writeFile(cli.root + "/pics/c.jpg", DirtyJpeg));

    // runProgram reads the two streams through separate pipes, which loses their order relative to
    // each other. The shell joins them first; the argument after the script becomes $0, and exec
    // puts the program in the shell's place, so its status is the one returned.
    const Run result = runProgram(cli.root, "/bin/sh", {"-c", "exec \"$0\" -n pics 2>&1", VANTELLE_CLEAN});
    CHECK(result.status == 1);
    const std::vector<std::string> lines = linesOf(result.out);
    std::vector<std::string> names; // file lines and the failure, in the order they came
    for (const std::string &line : lines) {
        // Lines that belong to a file are indented and skipped; linesOf leaves out empty lines, so
        // line[0] exists. The failure is cut at its first colon to leave the bare path, which
        // assumes a temporary folder without a colon in its name. Other lines are kept whole.
        if (line[0] != ' ')
            names.push_back(line.substr(0, line.find(".png:") != std::string::npos ? line.find(':') : line.size()));
    }
    // The 400 listed files, then b.png, c.jpg and the summary. Stopping here on any other number
    // keeps the indexes below within the list.
    REQUIRE(names.size() == std::size_t(listed) + 3);
    for (int i = 0; i < listed; ++i)
        CHECK(names[std::size_t(i)] == cli.root + "/pics/a" + std::to_string(1000 + i) + ".jpg");
    CHECK(names[listed] == cli.root + "/pics/b.png");
    CHECK(names[listed + 1] == cli.root + "/pics/c.jpg");
    CHECK(startsWith(names[listed + 2], std::to_string(listed + 2) + " files: " + std::to_string(listed + 1)
                                            + " to clean, 1 failed"));
}

// Behind an edited picture: its unedited original and a motion photo's
// video. Each is listed as what it is, with its size, and both go.
TEST_CASE("what follows the picture is listed and goes")
{
    Cli cli;
    // 15 is the length of "appended secret". It is cut off so that the original ends at its EOI
    // and the video follows directly.
    const std::string original = DirtyJpeg.substr(0, DirtyJpeg.size() - 15); // without its own trailing text
    // Two boxes, each with its size in front: 0x18 = 4 + 8 + 4 + 8 = 24 and 0x0E = 4 + 4 + 6 = 14,
    // together 38 bytes. The literals are split after the size because the f of ftyp is a
    // hexadecimal digit and would be read as part of \x18.
    const std::string video = bytes("\0\0\0\x18" "ftypisom\0\0\0\0isommp41") + bytes("\0\0\0\x0E" "mdat" "frames");
    REQUIRE(writeFile(cli.root + "/pics/shot.jpg", CleanJpeg + original + video));
    const Run listed = cli.run({"-n", "pics/shot.jpg"});
    CHECK(listed.status == 0);
    std::vector<std::string> lines;
    for (const std::string &line : linesOf(listed.out))
        lines.push_back(simplified(line));
    REQUIRE(lines.size() >= 4);
    // The first line names the file, so the parts begin at the second. With 141 bytes of original
    // and 38 of video the total is 179.
    CHECK(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4)
          == std::vector<std::string>{"appended JPEG image " + std::to_string(original.size()) + " bytes",
                                      "appended MP4 video " + std::to_string(video.size()) + " bytes",
                                      "total " + std::to_string(original.size() + video.size()) + " bytes in 2 parts"});
    CHECK(cli.run({"-q", "-i", "pics/shot.jpg"}).status == 0);
    CHECK(readAll(cli.root + "/pics/shot.jpg") == CleanJpeg);
}

// A WebP with EXIF, XMP and a private chunk and a GIF with a comment, an XMP
// extension and data after the trailer, found in a folder by their
// suffixes (any case), listed by their chunk and block names and cleaned.
TEST_CASE("WebP and GIF files are found, listed and cleaned")
{
    Cli cli;
    // RIFF sizes are little-endian, lowest byte first.
    const auto le32 = [](std::uint32_t v) {
        return std::string(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24);
    };
    // The size field counts the payload alone, while an odd payload is followed by a null byte to
    // keep chunks on even offsets. "alpha" gives a size of 5 and a chunk of 4 + 4 + 5 + 1 = 14
    // bytes.
    const auto chunk = [&](const std::string &type, const std::string &payload) {
        return type + le32(std::uint32_t(payload.size())) + payload + (payload.size() % 2 ? std::string(1, '\0') : std::string());
    };
    // The outer size counts everything after itself: the four bytes of WEBP and the chunks.
    const auto riff = [&](const std::string &chunks) { return "RIFF" + le32(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks; };
    const std::string alpha = chunk("ALPH", "alpha");
    const std::string vp8 = chunk("VP8 ", "frame data");
    const std::string exif = chunk("EXIF", bytes("MM\0*GPS 52N 13E"));
    const std::string xmp = chunk("XMP ", "<x:xmpmeta>Alice</x:xmpmeta>");
    const std::string vp8x = chunk("VP8X", bytes("\x1C\0\0\0\0\0\0\0\0\0")); // alpha, EXIF, XMP
    REQUIRE(writeFile(cli.root + "/anim/a.WebP", riff(vp8x + alpha + vp8 + exif + xmp + chunk("PRIV", "id"))));
    const std::string screen = bytes("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF");
    const std::string image = bytes("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x4C\x01\0");
    // The length byte 05 and "Alice" are separate literals, since the A would otherwise be read as
    // another digit of the escape. The block ends with a null byte, as does the extension below.
    const std::string comment = bytes("\x21\xFE\x05") + "Alice" + std::string(1, '\0');
    const std::string gifXmp = bytes("\x21\xFF\x0B") + "XMP DataXMP" + bytes("\x03") + "<x>" + std::string(1, '\0');
    REQUIRE(writeFile(cli.root + "/anim/b.GIF", screen + comment + gifXmp + image + ";" + "appended"));

    const Run listing = cli.run({"--dry-run", "anim"});
    CHECK(listing.status == 0);
    std::vector<std::string> lines;
    for (const std::string &line : linesOf(listing.out))
        lines.push_back(simplified(line));
    // The sizes include all that belongs to a part: PRIV is 8 bytes of header and 2 of payload,
    // and the EXIF chunk also counts the null byte that pads its odd payload.
    for (const std::string &line :
         {"EXIF " + std::to_string(exif.size()) + " bytes", "XMP " + std::to_string(xmp.size()) + " bytes",
          std::string("PRIV 10 bytes"), "comment " + std::to_string(comment.size()) + " bytes",
          "application XMP DataXMP " + std::to_string(gifXmp.size()) + " bytes", std::string("trailing data 8 bytes")})
        CHECK_MESSAGE(std::find(lines.begin(), lines.end(), line) != lines.end(), (line + " not in:\n" + listing.out));

    CHECK(cli.run({"-o", "out", "anim"}).status == 0);
    std::string cleanVp8x = vp8x;
    // Index 8 is the first byte of the payload, after the type and the size. With the EXIF and XMP
    // chunks gone their flags have to go too, leaving 0x10 of 0x1C; otherwise the header would
    // announce chunks that are not there.
    cleanVp8x[8] = '\x10'; // alpha alone
    CHECK(readAll(cli.root + "/out/a.WebP") == riff(cleanVp8x + alpha + vp8));
    // The semicolon is the trailer that ends a GIF. It stays, while what was appended after it
    // goes.
    CHECK(readAll(cli.root + "/out/b.GIF") == screen + image + ";");
}

// Corpus photos: items listed by what they are, a compact (mini) HEIF
// refused with its reason and left as it was.
TEST_CASE("HEIF items are listed and refusals explained")
{
    Cli cli;
    const std::string corpus = VANTELLE_CORPUS_DIR "/heif/";
    REQUIRE(writeFile(cli.root + "/pics/Stonehenge.HEIC", readAll(corpus + "exiv2-Stonehenge.heic")));
    REQUIRE(writeFile(cli.root + "/pics/thumb.heic", readAll(corpus + "libheif-colors-with-alpha-thumbnail.heic")));
    const std::string mini = readAll(corpus + "libheif-lightning_mini.heif");
    // readAll gives an empty string for a file it cannot read. Without this, a corpus that is not
    // in place would show up only as a wrong reason further down.
    REQUIRE(!mini.empty());
    REQUIRE(writeFile(cli.root + "/pics/mini.heif", mini));

    const Run listing = cli.run({"--dry-run", "pics"});
    CHECK(listing.status == 1);
    const std::vector<std::string> lines = linesOf(listing.out);
    // The lines of both photos are looked for in one listing, hence two Exif and two XMP items of
    // different sizes. The order of the lines is not checked.
    for (const char *expected : {"hdlr name 1 bytes", "item Exif 75 bytes", "item XMP 55 bytes", "item Exif 1082 bytes",
                                 "item XMP 3150 bytes", "item thumbnail 287 bytes"}) {
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [expected](const std::string &l) { return simplified(l) == expected; });
        CHECK_MESSAGE(found, "no line \"", expected, "\" in:\n", listing.out);
    }
    CHECK(contains(listing.err, "mini.heif: not cleaned: no meta box"));

    const Run cleaned = cli.run({"-i", "pics"});
    CHECK(cleaned.status == 1);
    CHECK_MESSAGE(startsWith(cleaned.out, "3 files: 2 cleaned, 1 failed"), (cleaned.out + cleaned.err));
    // The refused file must keep its bytes even though the rest of the folder was cleaned in place
    // around it.
    CHECK(readAll(cli.root + "/pics/mini.heif") == mini);
    CHECK(!contains(readAll(cli.root + "/pics/Stonehenge.HEIC"), "Exif"));
}

// A folder with videos: searched, listed, cleaned into the output folder;
// a fragmented one refused with its reason and left as it was.
TEST_CASE("videos are found, listed and cleaned, a fragmented one refused")
{
    Cli cli;
    MovieTrack video;
    video.chunks = {std::string(40, 'V'), std::string(30, 'v')};
    MovieTrack place;
    place.id = 2;
    place.handler = "meta";
    place.entry = "mebx";
    // Two chunks of 16 bytes, apart from the track that describes them, so they are listed as two
    // parts of their own.
    place.chunks = {std::string(16, 'G'), std::string(16, 'g')};
    MovieFile phone;
    phone.time = 0xE0000000u;
    phone.tracks = {video, place};
    // The udta box takes 34 bytes: 8 of header, then an inner box with 8 of header and 18
    // characters of coordinates.
    phone.moovExtra = movieBox("udta", movieBox("\xA9xyz", "+48.8584+002.2945/"));
    MovieFile clean;
    // What phone should become: built from the video track alone, with no time set and no udta.
    // Comparing with its bytes checks the whole cleaned file, not just that certain parts are
    // gone.
    clean.tracks = {video};
    // The clean movie plus an mvex box, so that this box alone accounts for the refusal.
    MovieFile fragmented = clean;
    fragmented.moovExtra = movieBox("mvex", movieBox("trex", std::string(24, '\0')));
    REQUIRE(writeFile(cli.root + "/clips/phone.MOV", movieBytes(phone)));
    REQUIRE(writeFile(cli.root + "/clips/sub/phone.mp4", movieBytes(phone)));
    REQUIRE(writeFile(cli.root + "/clips/stream.m4v", movieBytes(fragmented)));

    const Run listing = cli.run({"--dry-run", "clips/phone.MOV"});
    CHECK(listing.status == 0);
    const std::vector<std::string> lines = linesOf(listing.out);
    // The four parts are the track of 345 bytes, the udta of 34 and two runs of samples of 16
    // each, together 411. The zeroed times are listed as written and do not count towards the
    // total.
    for (const char *expected : {"timed metadata track (mebx) 345 bytes", "udta 34 bytes", "total 411 bytes in 4 parts",
                                 "timed metadata samples (mebx) 16 bytes",
                                 "written: creation/modification times zeroed 24 bytes"}) {
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [expected](const std::string &l) { return simplified(l) == expected; });
        CHECK_MESSAGE(found, "no line \"", expected, "\" in:\n", listing.out);
    }

    const Run cleaned = cli.run({"-o", "out", "clips"});
    CHECK(cleaned.status == 1);
    CHECK_MESSAGE(startsWith(cleaned.out, "3 files: 2 cleaned, 1 failed"), (cleaned.out + cleaned.err));
    CHECK(contains(cleaned.err, "stream.m4v: not cleaned: fragmented movie (moof boxes)"));
    CHECK(readAll(cli.root + "/out/phone.MOV") == movieBytes(clean));
    CHECK(readAll(cli.root + "/out/sub/phone.mp4") == movieBytes(clean));
    CHECK(readAll(cli.root + "/clips/stream.m4v") == movieBytes(fragmented));
}

TEST_CASE("keep choices are listed and applied")
{
    Cli cli;
    // Exif (little-endian) with orientation 6 beside a GPS note, and an ICC
    // profile in one APP2 segment.
    const std::string exif = segment('\xE1', bytes("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0"
                                                   "\x06\0\0\0\0\0\0\0GPS 52N ")); // 40 bytes
    // 40 bytes of payload, 2 of marker and 2 of length. The payload mixes escapes with plain text,
    // and this shows that the literal holds the bytes intended.
    REQUIRE(exif.size() == 44);
    const std::string icc = segment('\xE2', bytes("ICC_PROFILE\0\x01\x01") + "profile bytes");
    const std::string soi = bytes("\xFF\xD8"), eoi = bytes("\xFF\xD9");
    const std::string turned = soi + exif + icc + ImageCore + eoi;
    REQUIRE(writeFile(cli.root + "/pics/turned.jpg", turned));

    const Run listing = cli.run({"--dry-run", "--keep-orientation", "--keep-color", "pics/turned.jpg"});
    CHECK(listing.status == 0);
    const std::vector<std::string> lines = linesOf(listing.out);
    // The first line names the file; the four after it are checked by position.
    REQUIRE(lines.size() >= 5);
    CHECK(simplified(lines[1]) == "APP1 Exif " + std::to_string(exif.size()) + " bytes");
    CHECK_MESSAGE(startsWith(simplified(lines[2]), "written: Exif orientation 6 "), listing.out);
    CHECK(simplified(lines[3]) == "kept: APP2 ICC_PROFILE " + std::to_string(icc.size()) + " bytes");
    // Only the old Exif segment counts as removed. The orientation written anew and the profile
    // that is kept are listed but left out of the total.
    CHECK(simplified(lines[4]) == "total " + std::to_string(exif.size()) + " bytes in 1 part");

    // Cleaned with both choices: a new Exif right after SOI, the profile as
    // it was, and no GPS note. Without them, as always.
    CHECK(cli.run({"--keep-orientation", "--keep-color", "-o", "both", "pics/turned.jpg"}).status == 0);
    const std::string both = readAll(cli.root + "/both/turned.jpg");
    CHECK(startsWith(both, bytes("\xFF\xD8\xFF\xE1")));
    // Offset 6 is past SOI, the marker and the length, 2 bytes each. The source was little-endian
    // (II) and the result begins with MM, so the Exif is one newly built and not the old one with
    // pieces cut out.
    CHECK(both.substr(6, 8) == bytes("Exif\0\0MM"));
    // The second pair of parentheses is needed because doctest takes a checked expression apart
    // and does not accept a bare && inside it.
    CHECK((contains(both, icc) && endsWith(both, ImageCore + eoi)));
    CHECK(!contains(both, "GPS"));
    CHECK(cli.run({"--keep-color", "-o", "colour", "pics/turned.jpg"}).status == 0);
    CHECK(readAll(cli.root + "/colour/turned.jpg") == soi + icc + ImageCore + eoi);
    CHECK(cli.run({"-o", "neither", "pics/turned.jpg"}).status == 0);
    CHECK(readAll(cli.root + "/neither/turned.jpg") == soi + ImageCore + eoi);
    // The pipe follows the same choices; cleaning the result again changes nothing.
    CHECK(cli.run({"--keep-orientation", "--keep-color", "-"}, turned).out == both);
    // Cleaning the result once more must give the same bytes, so the Exif that was written has to
    // be read back and written in exactly the same form.
    CHECK(cli.run({"--keep-orientation", "--keep-color", "-"}, both).out == both);

    // The date and the credit: an Exif (big-endian) whose IFD0 holds Artist
    // "Ana" and points to an Exif IFD holding DateTimeOriginal, and an XMP
    // with a creator and a location.
    const std::string tiff = bytes("MM\0*\0\0\0\x08" "\0\x02" "\x01\x3B\0\x02\0\0\0\x04" "Ana\0"
                                   "\x87\x69\0\x04\0\0\0\x01\0\0\0\x26" "\0\0\0\0"
                                   "\0\x01" "\x90\x03\0\x02\0\0\0\x14\0\0\0\x38" "\0\0\0\0"
                                   "2023:06:14 18:22:05\0");
    // The offsets in tiff follow from its layout. IFD0 begins at 8 and takes 2 + 2 * 12 + 4 bytes,
    // so the Exif IFD is at 38 (0x26); that one takes 2 + 12 + 4, so the date is at 56 (0x38), 20
    // bytes with its null. "Ana" with its null fits in the entry itself. Any change in length
    // moves all that follows.
    const std::string dated = soi + segment('\xE1', bytes("Exif\0\0") + tiff)
        + segment('\xE1', bytes("http://ns.adobe.com/xap/1.0/\0")
                              + "<rdf:Description photoshop:City='Lyon' dc:creator='Ana Lopez'/>")
        + ImageCore + eoi;
    REQUIRE(writeFile(cli.root + "/pics/dated.jpg", dated));
    const Run keeping = cli.run({"--dry-run", "--keep-date", "--keep-credit", "pics/dated.jpg"});
    CHECK(keeping.status == 0);
    CHECK_MESSAGE(contains(keeping.out, "written: Exif date taken 2023:06:14 18:22:05, Artist "), keeping.out);
    CHECK_MESSAGE(contains(keeping.out, "written: APP1 XMP dc:creator "), keeping.out);
    CHECK(cli.run({"--keep-date", "-o", "dated", "pics/dated.jpg"}).status == 0);
    const std::string dateOnly = readAll(cli.root + "/dated/dated.jpg");
    CHECK(contains(dateOnly, "2023:06:14 18:22:05"));
    // The artist and the creator both contain "Ana", so one search covers the Exif and the XMP.
    CHECK((!contains(dateOnly, "Ana") && !contains(dateOnly, "Lyon")));
    const std::string credited = cli.run({"--keep-credit", "-"}, dated).out;
    // The two credits are told apart by what follows the name: "Ana Lopez" can only come from the
    // XMP, and "Ana" with a null byte from the Exif.
    CHECK((contains(credited, "Ana Lopez") && contains(credited, bytes("Ana\0"))));
    // City stood in the same XMP description as the creator. Keeping the credit must therefore
    // pick out the one property and not carry over the whole packet.
    CHECK((!contains(credited, "2023:06:14") && !contains(credited, "Lyon")));
    CHECK(cli.run({"--keep-credit", "-"}, credited).out == credited);

    const std::string help = cli.run({"--help"}).out;
    for (const char *option : {"--keep-orientation", "--keep-color", "--keep-hdr", "--keep-date", "--keep-credit",
                               "--keep-motion"})
        CHECK_MESSAGE(contains(help, option), option);
}

// A motion photo: the listing names the kept video, what it loses and the
// XMP written; without the choice the video goes whole.
TEST_CASE("--keep-motion keeps a motion photo's video, listed")
{
    Cli cli;
    MovieTrack video;
    video.chunks = {std::string(40, 'V'), std::string(30, 'v')};
    MovieFile phone;
    phone.tracks = {video};
    phone.moovExtra = movieBox("udta", movieBox("\xA9xyz", "+48.8584+002.2945/"));
    MovieFile clean;
    clean.tracks = {video};
    const std::string movie = movieBytes(phone);
    // MicroVideoOffset is the distance from the end of the file back to the start of the video. As
    // the movie is the last thing in the file, that is simply its size.
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description xmlns:GCamera='http://ns.google.com/photos/1.0/camera/'"
                            " GCamera:MicroVideo='1' GCamera:MicroVideoOffset='" + std::to_string(movie.size())
        + "'/></rdf:RDF></x:xmpmeta>";
    const std::string soi = bytes("\xFF\xD8"), eoi = bytes("\xFF\xD9");
    const std::string photo = soi + segment('\xE1', bytes("http://ns.adobe.com/xap/1.0/\0") + xmp) + ImageCore + eoi;
    REQUIRE(writeFile(cli.root + "/pics/motion.jpg", photo + movie));

    const Run listing = cli.run({"--dry-run", "--keep-motion", "pics/motion.jpg"});
    CHECK(listing.status == 0);
    const std::string cleanMovie = movieBytes(clean);
    const std::vector<std::string> lines = linesOf(listing.out);
    // The kept video is listed with the size it has after cleaning, and the udta box it loses is a
    // line of its own, with the same 34 bytes as in a video file.
    for (const std::string &expected : {std::string("motion photo video udta 34 bytes"),
                                       "kept: motion photo MP4 video " + std::to_string(cleanMovie.size()) + " bytes"}) {
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [&expected](const std::string &l) { return simplified(l) == expected; });
        CHECK_MESSAGE(found, "no line \"", expected, "\" in:\n", listing.out);
    }
    CHECK_MESSAGE(contains(listing.out, "written: APP1 XMP motion photo fields"), listing.out);
    const std::string kept = cli.run({"--keep-motion", "-"}, photo + movie).out;
    CHECK(endsWith(kept, cleanMovie));
    // The XMP has to give the length of the cleaned video. With the old, larger length a reader
    // would start too early and land inside the picture.
    CHECK(contains(kept, "Item:Length=\"" + std::to_string(cleanMovie.size()) + "\""));
    CHECK(cli.run({"--keep-motion", "-"}, kept).out == kept);
    const Run plain = cli.run({"--dry-run", "pics/motion.jpg"});
    CHECK_MESSAGE(contains(plain.out, "appended MP4 video"), plain.out);
    // Without the choice, the XMP that describes the video goes together with it, leaving just the
    // picture.
    CHECK(cli.run({"-"}, photo + movie).out == soi + ImageCore + eoi);
}

// With - as the only path, the cleaned image goes to standard output and any message to standard
// error, so the output can be compared with the clean image byte for byte.
TEST_CASE("the pipe cleans standard input")
{
    const struct {
        const char *name;
        std::string input;
        int status;
        std::string output;
    } cases[] = {
        {"JPEG", DirtyJpeg, 0, CleanJpeg},
        {"PNG", DirtyPng, 0, CleanPng},
        {"text is an error", "hello", 1, ""},
        {"empty input is an error", "", 1, ""},
    };
    for (const auto &c : cases) {
        INFO(c.name);
        Cli cli;
        // For the empty input runProgram closes the pipe at once, so the program sees the end of
        // its input without having read a byte.
        const Run result = cli.run({"-"}, c.input);
        CHECK(result.status == c.status);
        // In the failing cases the output must be empty: unclean or partial data must not be
        // passed on to whatever reads the pipe.
        CHECK(result.out == c.output);
        CHECK(result.err.empty() == (c.status == 0));
        // Nothing was put into this folder, so any file found now, a temporary one included, was
        // left there by the run.
        CHECK(filesBelow(cli.root).empty());
    }
}

TEST_CASE("no progress line without a terminal")
{
    Cli cli;
    for (int i = 0; i < 300; ++i)
        REQUIRE(writeFile(cli.root + "/pics/p" + std::to_string(i) + ".jpg", DirtyJpeg));
    const Run result = cli.run({"-o", "out", "-j", "2", "pics"});
    CHECK(result.status == 0);
    // Both streams are pipes here, not terminals. Standard error has to stay empty, and a carriage
    // return, with which a progress line would be redrawn, must not turn up on standard output
    // either.
    CHECK(result.err == "");
    CHECK(!contains(result.out, "\r"));
}

TEST_CASE("a mixed batch is cleaned or reported")
{
    Cli cli;
    const std::string &root = cli.root;
    REQUIRE(writeFile(root + "/pics/good.jpg", DirtyJpeg));
    REQUIRE(writeFile(root + "/pics/-dash 照片.png", DirtyPng));
    // SOI, JFIF and Exif take 2 + 11 + 22 = 35 bytes, so the cut at 40 leaves five bytes of the
    // comment segment: its marker, its length and one letter.
    REQUIRE(writeFile(root + "/pics/cut short.jpg", DirtyJpeg.substr(0, 40)));
    REQUIRE(writeFile(root + "/pics/empty.jpg", ""));
    REQUIRE(writeFile(root + "/pics/text.png", "not a picture"));
    REQUIRE(makeLink(root + "/pics/good.jpg", root + "/pics/link.jpg"));
    REQUIRE(makeLink(root + "/nowhere.jpg", root + "/pics/dangling.jpg"));

    const Run result = cli.run({"-i", "--", "pics", "-missing.jpg"});
    CHECK(result.status == 1);
    // Seven entries in pics and one missing name make eight. Cleaned are good.jpg, the PNG and
    // link.jpg, which leads to good.jpg; the other five fail.
    CHECK_MESSAGE(startsWith(result.out, "8 files: 3 cleaned, 5 failed"), (result.out + result.err));
    CHECK(countOf(result.err, "\n") == 5);
    CHECK(contains(result.err, "dangling.jpg: broken link"));
    // A segment that runs past the end: cleaning would cut into the image.
    CHECK(contains(result.err, "cut short.jpg: damaged"));
    CHECK(contains(result.err, "empty.jpg: not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream"));
    CHECK(contains(result.err, "text.png: not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream"));
    CHECK(contains(result.err, "-missing.jpg: not found"));
    CHECK(readAll(root + "/pics/good.jpg") == CleanJpeg);
    CHECK(readAll(root + "/pics/-dash 照片.png") == CleanPng);
    CHECK(isSymlink(root + "/pics/link.jpg"));
    CHECK(readAll(root + "/pics/text.png") == "not a picture");
    CHECK(readAll(root + "/pics/cut short.jpg") == DirtyJpeg.substr(0, 40));
    // Nothing half-written or left over.
    CHECK(filesBelow(root + "/pics").size() == 6);
}

TEST_CASE("a full target folder loses nothing")
{
    // A small filesystem of its own that fills up part way through.
    Cli cli;
    const std::string full = cli.root + "/full";
    REQUIRE(makeFolders(full));
    // The mount gives 256 KiB. Each image is 60,083 bytes, so no more than four of the eight fit
    // and the run is sure to meet a full disk. Where mounting is not allowed the test ends here
    // with a message.
    if (runProgram(std::string(), "mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", full}).status != 0) {
        MESSAGE("skipped: cannot mount a small filesystem here (needs root)");
        return;
    }
    // A JPEG with nothing to remove: its copy is the same bytes.
    const std::string big = bytes("\xFF\xD8") + segment('\xDB', std::string(65, '\x01'))
        + segment('\xDA', bytes("\x01\x01\x00\x00\x3F\x00")) + std::string(60000, '\x11') + bytes("\xFF\xD9");
    for (int i = 0; i < 8; ++i)
        REQUIRE(writeFile(cli.root + "/pics/p" + std::to_string(i) + ".jpg", big));

    const Run result = cli.run({"-o", "full", "-j", "3", "pics"});
    // Has to happen before the unmount, which takes the contents of a tmpfs with it.
    const std::vector<std::string> written = filesBelow(full);
    // Names are gathered here and checked only after the unmount, so that no check can end the
    // test with the filesystem still mounted. ScratchFolder could not remove the folder then.
    std::vector<std::string> incomplete;
    for (const std::string &file : written) {
        if (readAll(full + "/" + file) != big)
            incomplete.push_back(file);
    }
    runProgram(std::string(), "umount", {full});
    CHECK(incomplete == std::vector<std::string>{});

    CHECK(result.status == 1);
    const std::vector<std::string> failures = linesOf(result.err);
    CHECK(!failures.empty());
    for (const std::string &failure : failures)
        CHECK_MESSAGE(contains(failure, "cannot write: No space left on device"), failure);
    // Every file is either whole in the output or reported; no temporary file stays.
    CHECK(written.size() + failures.size() == 8);
    CHECK(startsWith(result.out, summary(8, written.size(), failures.size())));
    for (int i = 0; i < 8; ++i)
        CHECK(readAll(cli.root + "/pics/p" + std::to_string(i) + ".jpg") == big);
}

TEST_CASE("printed names cannot control the terminal")
{
    // A name as bytes, and how it prints.
    const struct {
        const char *what;
        std::string name;
        // A backslash is doubled only where it could be mistaken for the start of an escape:
        // before n, t, e, x, another backslash or a byte that is itself escaped. So a\b stays as
        // it is, \n becomes \\n, and two backslashes before b print as three.
        std::string shown;
    } cases[] = {
        {"escape sequence", "a\x1b[31mred\x1b]0;title\x07", "a\\e[31mred\\e]0;title\\x07"},
        {"newline and tab", "two\nlines\tx", "two\\nlines\\tx"},
        {"carriage return and delete", "cr\rdel\x7f", "cr\\x0ddel\\x7f"},
        {"C1 control", "csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},
        {"byte that is no UTF-8", "a\xff" "b", "a\\xffb"},
        {"sequence cut short", "\xe7\x85z", "\\xe7\\x85z"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above Unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"valid text as itself", "照片 Ärger \xc2\xa0🙂", "照片 Ärger \xc2\xa0🙂"},
        {"backslash as itself", "a\\b\\", "a\\b\\"},
        {"backslash before escape letters", "\\n\\t\\e\\x", "\\\\n\\\\t\\\\e\\\\x"},
        {"text that looks escaped", "\\xff", "\\\\xff"},
        {"backslashes", "a\\\\b", "a\\\\\\b"},
        {"backslash before a control", "a\\\x1b", "a\\\\\\e"},
    };
    for (const auto &c : cases) {
        INFO(c.what);
        Cli cli;
        const std::string folder = cli.root + "/f/";
        REQUIRE(makeFolders(folder));
        // Each name is used twice, as an image that is listed on standard output and as a file
        // that fails on standard error, so both ways of printing a name are covered.
        REQUIRE(writeFile(folder + c.name + ".jpg", DirtyJpeg));
        REQUIRE(writeFile(folder + c.name + ".png", "not an image"));

        const Run result = cli.run({"-n", "f"});
        CHECK(result.status == 1);
        // Only the first line, with its line end, is the name. If there were no line end at all,
        // find would give npos, npos + 1 is 0, and the empty result would fail the comparison.
        CHECK(result.out.substr(0, result.out.find('\n') + 1) == folder + c.shown + ".jpg\n");
        CHECK(result.err == folder + c.shown + ".png: not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream\n");
        // Nothing but text and line ends reaches the terminal.
        for (const std::string &raw : {result.out, result.err}) {
            CHECK_MESSAGE(isUtf8(raw), raw);
            // The cast keeps the bytes of multibyte characters, which are negative where char is
            // signed, from counting as controls. A C1 control such as C2 9B is valid UTF-8 and
            // passes here; it is the exact comparison with shown that covers it.
            for (const char c : raw)
                CHECK_MESSAGE((c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)), raw);
        }
    }
}

TEST_CASE("reasons and options are escaped too")
{
    Cli cli;
    REQUIRE(writeFile(cli.root + "/a.jpg", DirtyJpeg));
    // A regular file where the output path needs a folder, so that making the folder fails and its
    // name, with the escape character in it, ends up in the reason.
    REQUIRE(writeFile(cli.root + "/file", "a file where a folder should be"));
    // A reason that holds a path: the folder that could not be made.
    const Run folder = cli.run({"-o", "file/\x1b[2J", "a.jpg"});
    CHECK(folder.status == 1);
    CHECK_MESSAGE(startsWith(folder.err, "a.jpg: cannot create folder "), folder.err);
    // Only the beginning and the end are compared, as the path between them holds the name of the
    // temporary folder.
    CHECK_MESSAGE(endsWith(folder.err, "/file/\\e[2J\n"), folder.err);

    const Run option = cli.run({"-i", "--\x1b]0;owned\x07", "a.jpg"});
    CHECK(option.status == 2);
    CHECK_MESSAGE(startsWith(option.err, "vantelle-clean: unknown option '--\\e]0;owned\\x07'\n"), option.err);
    CHECK(readAll(cli.root + "/a.jpg") == DirtyJpeg);
}

TEST_CASE("names that are not UTF-8 are cleaned as themselves")
{
    // A folder and files whose names are bytes that no UTF-8 decoder keeps.
    Cli cli;
    const std::string &top = cli.root;
    REQUIRE(makeFolders(top + "/pics"));
    // REQUIRE stops the test on a file system that refuses names of this kind, before the program
    // could be blamed for it.
    REQUIRE(::mkdir((top + "/pics/sub\xfe").c_str(), 0755) == 0);
    REQUIRE(writeFile(top + "/pics/a\xff.jpg", DirtyJpeg));
    REQUIRE(writeFile(top + "/pics/sub\xfe/c\xff.png", DirtyPng));
    REQUIRE(writeFile(top + "/named\xff.jpg", DirtyJpeg));

    const Run copied = cli.run({"-o", "out", "pics"});
    CHECK(copied.status == 0);
    CHECK_MESSAGE(startsWith(copied.out, "2 files: 2 cleaned, 0 failed"), (copied.out + copied.err));
    CHECK(copied.err == "");
    // Compared as bytes: the copies must carry the very names of their sources, for folders as
    // well as for files.
    CHECK(filesBelow(top + "/out") == std::vector<std::string>{"a\xff.jpg", "sub\xfe/c\xff.png"});
    CHECK(readAll(top + "/out/a\xff.jpg") == CleanJpeg);
    CHECK(readAll(top + "/out/sub\xfe/c\xff.png") == CleanPng);

    const Run inPlace = cli.run({"-i", "pics"});
    CHECK(inPlace.status == 0);
    CHECK(startsWith(inPlace.out, "2 files: 2 cleaned, 0 failed"));
    CHECK(readAll(top + "/pics/a\xff.jpg") == CleanJpeg);
    CHECK(readAll(top + "/pics/sub\xfe/c\xff.png") == CleanPng);

    // Named on the command line, as bytes, copied and then cleaned in place.
    const Run namedCopy = cli.run({"-o", "named-out", "--", "named\xff.jpg"});
    CHECK(namedCopy.status == 0);
    CHECK_MESSAGE(startsWith(namedCopy.out, "1 file: 1 cleaned, 0 failed"), (namedCopy.out + namedCopy.err));
    CHECK(filesBelow(top + "/named-out") == std::vector<std::string>{"named\xff.jpg"});
    CHECK(readAll(top + "/named-out/named\xff.jpg") == CleanJpeg);
    const Run named = cli.run({"-i", "--", "named\xff.jpg"});
    CHECK(named.status == 0);
    CHECK(startsWith(named.out, "1 file: 1 cleaned, 0 failed"));
    CHECK(readAll(top + "/named\xff.jpg") == CleanJpeg);

    // Nothing was written under a name with U+FFFD in place of the byte.
    const std::vector<std::string> all = filesBelow(top);
    // Three sources and their three copies. A file written under an altered name would be a
    // seventh.
    CHECK(all.size() == 6);
    for (const std::string &path : all)
        CHECK_MESSAGE(!contains(path, "\xef\xbf\xbd"), path);
}

TEST_CASE("unreadable entries are counted failures")
{
    // Root is not bound by the permission bits, so for root none of the failures expected below
    // would occur.
    if (::geteuid() == 0) {
        MESSAGE("skipped: running as root, which reads folders and files of mode 000 all the same");
        return;
    }
    Cli cli;
    const std::string &root = cli.root;
    REQUIRE(writeFile(root + "/pics/ok.jpg", DirtyJpeg));
    REQUIRE(writeFile(root + "/pics/secret.jpg", DirtyJpeg));
    REQUIRE(writeFile(root + "/pics/shut/inside.jpg", DirtyJpeg));
    REQUIRE(writeFile(root + "/closed/inside.jpg", DirtyJpeg));
    // The files inside had to be written first, as nothing can be made in a folder of mode 000.
    // These three objects come after cli and are therefore unlocked before its folder is removed.
    const Locked file(root + "/pics/secret.jpg", 0644);
    const Locked below(root + "/pics/shut", 0755);
    const Locked named(root + "/closed", 0755);
    REQUIRE((file.locked() && below.locked() && named.locked()));

    const std::string deny = std::strerror(EACCES);
    // The folders come first because they already fail while the search is under way; secret.jpg
    // is found by the search and fails only when it is opened.
    const std::vector<std::string> failures = {root + "/pics/shut: cannot read: " + deny,
                                               root + "/closed: cannot read: " + deny,
                                               root + "/pics/secret.jpg: cannot read: " + deny};
    const Run listed = cli.run({"-n", "pics", "closed"});
    CHECK(listed.status == 1);
    CHECK(linesOf(listed.err) == failures);
    // A folder that cannot be read counts as one file and one failure, whatever it holds. That
    // makes ok.jpg and three failures, four in all.
    CHECK_MESSAGE(endsWith(listed.out, "4 files: 1 to clean, 3 failed, "
                                           + std::to_string(DirtyJpeg.size() - CleanJpeg.size()) + " bytes to remove\n"),
                  listed.out);

    const Run cleaned = cli.run({"-o", "out", "pics", "closed"});
    CHECK(cleaned.status == 1);
    CHECK(linesOf(cleaned.err) == failures);
    CHECK_MESSAGE(startsWith(cleaned.out, "4 files: 1 cleaned, 3 failed"), cleaned.out);
    CHECK(filesBelow(root + "/out") == std::vector<std::string>{"ok.jpg"});
}

TEST_CASE("paths longer than the system limit are never skipped")
{
    // deep/ddd…/ddd…/…/deep.jpg, more than 4,096 bytes, made one folder at a
    // time relative to the last, as no single path may be that long.
    Cli cli;
    REQUIRE(writeFile(cli.root + "/deep/short.jpg", DirtyJpeg));
    const std::string part(200, 'd');
    std::string longPath = cli.root + "/deep";
    int folder = ::open(longPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    REQUIRE(folder >= 0);
    // Every round adds a slash and 200 letters, so about 21 folders take the path past the limit.
    while (longPath.size() < 4200) {
        REQUIRE(::mkdirat(folder, part.c_str(), 0755) == 0);
        const int child = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        // Only the innermost folder is kept open. The parent can be closed once the child has been
        // opened relative to it.
        folder = child;
        REQUIRE(folder >= 0);
        longPath += "/" + part;
    }
    longPath += "/deep.jpg";
    // Takes folder by value, so it must be defined after the loop has reached the innermost folder
    // and used before that is closed. One read is enough, as the image is far smaller than the
    // buffer; a failed open or read gives an empty string, which matches neither form of the
    // image.
    const auto deepFile = [folder]() {
        const int fd = ::openat(folder, "deep.jpg", O_RDONLY | O_CLOEXEC);
        std::string bytes(4096, '\0');
        const ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), bytes.size()) : -1;
        if (fd >= 0)
            ::close(fd);
        bytes.resize(got < 0 ? 0 : std::size_t(got));
        return bytes;
    };
    {
        const int fd = ::openat(folder, "deep.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        REQUIRE(fd >= 0);
        CHECK(::write(fd, DirtyJpeg.data(), DirtyJpeg.size()) == ssize_t(DirtyJpeg.size()));
        ::close(fd);
    }

    // Listed, copied, cleaned in place: each time the deep file is either
    // done or reported under its whole path, and counted.
    const std::vector<std::string> runs[] = {{"-n", "deep"}, {"-o", "out", "deep"}, {"-i", "deep"}};
    for (const std::vector<std::string> &arguments : runs) {
        INFO("arguments: ", arguments);
        const Run result = cli.run(arguments);
        // Either outcome is accepted, but not silence: the file must be named in the one line on
        // standard error, or nothing is reported and the remaining checks require it to have been
        // handled.
        const bool reported = startsWith(result.err, longPath + ": ") && countOf(result.err, "\n") == 1;
        const bool done = result.err.empty() && (arguments[0] == "-n" ? contains(result.out, longPath + "\n") : true);
        CHECK_MESSAGE((reported || done), tail(result.err));
        // The count is 2 either way. "2 files: 1" means that only short.jpg was done and the deep
        // file is the one failure.
        CHECK_MESSAGE(contains(result.out, reported ? "2 files: 1" : "2 files: 2"), tail(result.out));
        CHECK_MESSAGE(contains(result.out, reported ? "1 failed" : "0 failed"), tail(result.out));
        CHECK(result.status == (reported ? 1 : 0));
        if (arguments[0] == "-i")
            CHECK(deepFile() == (reported ? DirtyJpeg : CleanJpeg));
    }
    ::close(folder);
    CHECK(readAll(cli.root + "/deep/short.jpg") == CleanJpeg);
    CHECK(readAll(cli.root + "/out/short.jpg") == CleanJpeg);
}

TEST_CASE("the same output is decided before cleaning")
{
    // cam1 and cam2 share twenty names; cam2's copies would replace cam1's.
    // A PNG under cam2's names tells whose copy is in the output.
    for (const bool force : {false, true}) {
        INFO("force ", force);
        Cli cli;
        const std::string &root = cli.root;
        for (int i = 1; i <= 20; ++i) {
            REQUIRE(writeFile(root + "/cam1" + imageName(i), DirtyJpeg));
            // Different content under the same names: if the copy from cam2 won, the output would
            // hold a PNG where the JPEG from cam1 is expected.
            REQUIRE(writeFile(root + "/cam2" + imageName(i), DirtyPng));
        }
        // The one name cam2 does not share, so its copy must be made even though the rest of the
        // folder is refused.
        REQUIRE(writeFile(root + "/cam2/IMG_9999.jpg", DirtyPng));
        REQUIRE(writeFile(root + "/cam3/IMG_0001.jpg", DirtyPng));
        std::string expected;
        for (int i = 1; i <= 20; ++i)
            expected += root + "/cam2" + imageName(i) + ": same output as " + root + "/cam1" + imageName(i) + "\n";
        // The third folder's file is named directly and therefore shown as typed. It is compared
        // with the file that holds the output, cam1's, not with cam2's, which was itself refused.
        expected += "cam3/IMG_0001.jpg: same output as " + root + "/cam1/IMG_0001.jpg\n";

        std::string firstOut;
        for (const std::string jobs : {"1", "4"}) {
            const std::string out = "out" + jobs;
            // With --force an old copy may be replaced, but that does not let two sources of the
            // same run take turns at one output: the clashes are reported all the same.
            if (force)
                REQUIRE(writeFile(root + "/" + out + "/IMG_0001.jpg", "an old copy"));
            std::vector<std::string> arguments{"-o", out, "-j", jobs, "cam1", "cam2", "cam3/IMG_0001.jpg"};
            if (force)
                arguments.push_back("--force");
            const Run result = cli.run(arguments);
            CHECK(result.status == 1);
            CHECK(result.err == expected); // in the order of the arguments and the walk
            // 20 files in cam1, 21 in cam2 and one from cam3 make 42. The 20 from cam1 and
            // IMG_9999.jpg are cleaned; the other 20 of cam2 and the one of cam3 fail.
            CHECK_MESSAGE(startsWith(result.out, "42 files: 21 cleaned, 21 failed"), result.out);
            // Remembers the closing line of the run with one job, so that the run with four is
            // held to the same text.
            if (firstOut.empty())
                firstOut = result.out;
            CHECK(result.out == firstOut);
            for (int i = 1; i <= 20; ++i)
                CHECK(readAll(root + "/" + out + imageName(i)) == CleanJpeg);
            CHECK(readAll(root + "/" + out + "/IMG_9999.jpg") == CleanPng);
            CHECK(filesBelow(root + "/" + out).size() == 21);
        }

        // A dry run with an output folder tells the same beforehand.
        const Run listed = cli.run({"-n", "-o", "out-n", "cam1", "cam2", "cam3/IMG_0001.jpg"});
        CHECK(listed.status == 1);
        // The clashes depend only on the paths, so a dry run can report them word for word without
        // writing, and must not make the output folder either.
        CHECK(listed.err == expected);
        CHECK_MESSAGE(contains(listed.out, "42 files: 21 to clean, 21 failed"), tail(listed.out));
        CHECK(!fs::exists(root + "/out-n"));
    }
}
