// A second process that has a file open for writing, as a program saving a
// photo in bursts does: it opens the file to append, says so, waits, then
// appends what it is given and ends. POSIX only.
#ifndef VANTELLE_TESTS_WRITERPROCESS_H
#define VANTELLE_TESTS_WRITERPROCESS_H

#ifndef _WIN32

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class WriterProcess {
public:
    explicit WriterProcess(const std::filesystem::path &path)
    {
        const std::string name = path.native();
        if (::pipe(m_opened) != 0 || ::pipe(m_go) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only its own ends of the pipes: a copy of the test's open
            // files (a leased source) would be this process's too.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != m_opened[1] && fd != m_go[0])
                    ::close(fd);
            }
            // Blocks while a lease on the file is being broken for it.
            const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND);
            const char said = fd >= 0 ? 'o' : 'e';
            (void)!::write(m_opened[1], &said, 1);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_go[0], buffer, sizeof buffer)) > 0)
                (void)!::write(fd, buffer, static_cast<std::size_t>(n));
            ::_exit(fd >= 0 ? 0 : 1);
        }
        ::close(m_opened[1]);
        ::close(m_go[0]);
        m_opened[1] = m_go[0] = -1;
    }
    ~WriterProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_opened[0], m_go[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;

    // Whether the file is open in the other process, waiting at most
    // timeoutMs for it (an open that waits on a lease is not yet).
    bool opened(int timeoutMs = 20000)
    {
        if (m_said)
            return m_said == 'o';
        pollfd ready{m_opened[0], POLLIN, 0};
        if (m_pid <= 0 || ::poll(&ready, 1, timeoutMs) != 1)
            return false;
        if (::read(m_opened[0], &m_said, 1) != 1)
            m_said = 'e';
        return m_said == 'o';
    }
    // Appends bytes through the open file, then lets the process end;
    // true when it wrote them all.
    bool appendAndEnd(const std::string &bytes)
    {
        if (!opened())
            return false;
        const bool sent = ::write(m_go[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(m_go[1]);
        m_go[1] = -1;
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return sent && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_opened[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    char m_said = 0;
};

} // namespace

#endif // _WIN32

#endif
