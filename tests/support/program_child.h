/* A host program run as a child process for end-to-end tests: its standard
 * output and error on one pipe (or all three standard descriptors closed),
 * signals, a working directory, environment settings, and waits bounded only
 * as a guard against a hang. */
#ifndef PROGRAM_CHILD_H
#define PROGRAM_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

#include "test_process.h"

struct ProgramOptions {
    std::string              cwd;                   /* "" = the test's own */
    std::vector<std::string> env;                   /* "NAME=value" settings added */
    bool                     closeStandard = false; /* start with descriptors 0, 1 and 2 closed */
    bool                     ownGroup = false;      /* a process group of its own, as a shell job */
    bool                     native = false;        /* a host command: not through the emulator */
};

class ProgramChild {
public:
    static constexpr int kGuardMs = 60000; /* only a hang takes this long */

    ProgramChild() = default;
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    /* Returns once the program is executing (its exec has happened), so a
     * caller's delays count from there. */
    bool start(const std::vector<std::string>& args, const ProgramOptions& o = ProgramOptions())
    {
        int fds[2], exec[2];
        if (pipe(fds) != 0)
            return false;
        if (pipe2(exec, O_CLOEXEC) != 0)
            return false;
        /* Through the build's emulator, if it has one. */
        const std::vector<std::string> words = o.native ? args : TEST_commandLine(args);
        std::vector<char*> argv;
        for (const auto& a : words)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = o.env;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            close(exec[0]);
            if (o.closeStandard) {
                close(0);
                close(1);
                close(2);
            } else {
                dup2(fds[1], 1);
                dup2(fds[1], 2);
            }
            close(fds[0]);
            close(fds[1]);
            if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
                _exit(126);
            if (o.ownGroup)
                setpgid(0, 0);
            for (auto& e : env)
                putenv(&e[0]);
            /* The test's own signal mask must not reach the program. */
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        close(exec[1]);
        /* The write end closes at the exec. */
        char c;
        while (read(exec[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(exec[0]);
        fd_ = fds[0];
        return true;
    }
    pid_t pid() const { return pid_; }
    /* The exit status after waitStopped found the program ended; -3 before. */
    int endedWith() const { return ended_; }
    /* Reads until the output holds needle and a line end after it. */
    bool readUntil(const std::string& needle, int timeoutMs = kGuardMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            size_t at = out_.find(needle);
            if (at != std::string::npos && out_.find('\n', at) != std::string::npos)
                return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return false;
        }
    }
    /* Waits until the program has stopped itself (SIGSTOP). False when it
     * ended instead (it is then reaped, its status kept for endedWith, and its
     * output read) or after the guard. */
    bool waitStopped(int guardMs = kGuardMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WUNTRACED | WNOHANG);
            if (r == pid_ && WIFSTOPPED(st))
                return true;
            if (r == pid_) {
                ended_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid_ = -1;
                while (!eof_ && readSome(kGuardMs)) {
                }
                return false;
            }
            poll(nullptr, 0, 1);
        }
        return false;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    /* To its whole process group (ProgramOptions::ownGroup), as Ctrl-C in a terminal. */
    void signalGroup(int sig) { ::kill(-pid_, sig); }
    /* SIGKILL now, then the rest of the output. True when the kill ended the
     * program (it had not finished on its own). */
    bool kill()
    {
        int st = 0;
        bool wasRunning = pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
        if (wasRunning) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
        while (!eof_ && readSome(kGuardMs)) {
        }
        return wasRunning;
    }
    /* The exit status once the output has ended; -1 when a signal ended the
     * program, -2 when it was still running after the guard (it is then killed). */
    int wait(int guardMs = kGuardMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        int st = 0;
        while (true) {
            pid_t done = waitpid(pid_, &st, WNOHANG);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (done == pid_ || left.count() <= 0)
                break;
            /* Output until its end, then the exit itself. */
            if (eof_ || !readSome(static_cast<int>(std::min<long long>(left.count(), 100))))
                poll(nullptr, 0, eof_ ? 5 : 0);
        }
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            pid_ = -1;
            return -2;
        }
        while (!eof_ && readSome(kGuardMs)) {
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    const std::string& out() const { return out_; }
    bool has(const std::string& s) const { return out_.find(s) != std::string::npos; }
    ~ProgramChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

private:
    /* False at the end of the output or after timeoutMs without any. */
    bool readSome(int timeoutMs)
    {
        if (eof_)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t       pid_ = -1;
    int         ended_ = -3;
    int         fd_ = -1;
    bool        eof_ = false;
    std::string out_;
};

/* Runs the program to its end. */
struct ProgramOutcome {
    int         status = -3;
    std::string out;
    bool has(const std::string& s) const { return out.find(s) != std::string::npos; }
};
inline ProgramOutcome runProgram(const std::vector<std::string>& args,
                                 const ProgramOptions& o = ProgramOptions())
{
    ProgramOutcome r;
    ProgramChild c;
    if (!c.start(args, o))
        return r;
    r.status = c.wait();
    r.out = c.out();
    return r;
}

/* Runs a shell command line to its end, standard output and error together. */
inline ProgramOutcome runShell(const std::string& cmd)
{
    ProgramOutcome r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

#endif
