// vantelle-clean run as a program in a folder of its own, and what the tests
// of its output need: text checks on std::string, files by the bytes of
// their names (which need not be UTF-8), the small crafted images.
#ifndef VANTELLE_TESTS_CLIRUN_H
#define VANTELLE_TESTS_CLIRUN_H

#include "printing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Run {
    int status = -1; // the exit code; -1 when killed by a signal or timed out
    std::string out;
    std::string err;
};

// Runs program with arguments in folder, input on its standard input, and
// waits at most timeoutSeconds. The arguments are bytes, passed as they are.
Run runProgram(const std::string &folder, const std::string &program, const std::vector<std::string> &arguments,
               const std::string &input = std::string(), int timeoutSeconds = 120)
{
    std::signal(SIGPIPE, SIG_IGN); // a program that exits before reading all its input
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return Run();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if ((!folder.empty() && ::chdir(folder.c_str()) != 0) || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0
            || ::dup2(err[1], 2) < 0)
            ::_exit(127);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    Run run;
    if (child < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    std::size_t written = 0;
    int toChild = in[1];
    if (input.empty()) {
        ::close(toChild);
        toChild = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    int open = 2;
    while (open > 0 || toChild >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {toChild, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 3, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? run.out : run.err).append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(toChild, input.data() + written, std::min<std::size_t>(input.size() - written, 65536));
            if (put > 0)
                written += std::size_t(put);
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                ::close(toChild);
                toChild = -1;
            }
        }
    }
    for (const int fd : {out[0], err[0], toChild}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// Two lists of arguments, one after the other.
[[maybe_unused]] std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- text -----------------------------------------------------------------------

[[maybe_unused]] bool startsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

[[maybe_unused]] bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

[[maybe_unused]] bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

[[maybe_unused]] int countOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The lines of text, empty ones left out.
[[maybe_unused]] std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Text with its runs of blanks made one space, none at either end.
[[maybe_unused]] std::string simplified(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The end of a long text, for a failure message.
[[maybe_unused]] std::string tail(const std::string &text, std::size_t size = 200)
{
    return text.size() > size ? text.substr(text.size() - size) : text;
}

// --- files ----------------------------------------------------------------------

// Writes bytes to path, making its folder first.
[[maybe_unused]] bool writeFile(const std::string &path, const std::string &bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

// The bytes of a file; empty when it cannot be read.
[[maybe_unused]] std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below folder (links to them too, not into folders),
// hidden ones included, as the bytes of its path relative to folder, sorted.
[[maybe_unused]] std::vector<std::string> filesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind))
            files.push_back(it->path().lexically_relative(folder).native());
    }
    std::sort(files.begin(), files.end());
    return files;
}

[[maybe_unused]] bool isSymlink(const std::string &path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

[[maybe_unused]] bool makeLink(const std::string &target, const std::string &link)
{
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
}

[[maybe_unused]] bool makeFolders(const std::string &path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec;
}

// A fresh folder under the system's temporary folder, removed at the end by
// rm, which also takes what std::filesystem cannot: paths longer than the
// system takes.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = (fs::temp_directory_path() / "vantelle-cli-XXXXXX").string();
        REQUIRE_MESSAGE(::mkdtemp(name.data()) != nullptr, "cannot create a temporary folder");
        m_path = name;
    }
    ~ScratchFolder() { runProgram(std::string(), "rm", {"-rf", "--", m_path}); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// --- the crafted images -----------------------------------------------------------

[[maybe_unused]] std::string segment(char marker, const std::string &payload)
{
    const std::size_t length = payload.size() + 2;
    return std::string("\xFF") + marker + char(length >> 8) + char(length & 0xFF) + payload;
}

template <std::size_t N>
std::string bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

// A small JPEG: SOI, JFIF, Exif, a comment, a table, a scan with a restart
// marker, EOI, then trailing text. The cleaned form keeps SOI, the table, the
// scan header and data, and EOI.
const std::string ImageCore = segment('\xDB', std::string(65, '\x01')) + segment('\xDA', bytes("\x01\x01\x00\x00\x3F\x00"))
    + bytes("\x12\x34\xFF\x00\x56\xFF\xD0\x78");
const std::string DirtyJpeg = bytes("\xFF\xD8") + segment('\xE0', bytes("JFIF\0\x01\x02"))
    + segment('\xE1', bytes("Exif\0\0GPS 52N 13E\0")) + segment('\xFE', "shot by Alice") + ImageCore + bytes("\xFF\xD9")
    + "appended secret";
const std::string CleanJpeg = bytes("\xFF\xD8") + ImageCore + bytes("\xFF\xD9");

[[maybe_unused]] std::string pngChunk(const char *type, const std::string &data)
{
    const std::uint32_t n = std::uint32_t(data.size());
    std::string length;
    for (int shift = 24; shift >= 0; shift -= 8)
        length += char((n >> shift) & 0xFF);
    return length + std::string(type, 4) + data + std::string(4, '\x7E'); // CRCs are not checked
}

const std::string PngSignature = bytes("\x89PNG\r\n\x1A\n");
const std::string DirtyPng = PngSignature + pngChunk("IHDR", std::string(13, '\x01'))
    + pngChunk("tEXt", bytes("Author\0Alice")) + pngChunk("IDAT", "pixels") + pngChunk("IEND", "");
const std::string CleanPng = PngSignature + pngChunk("IHDR", std::string(13, '\x01')) + pngChunk("IDAT", "pixels")
    + pngChunk("IEND", "");

} // namespace

#endif
