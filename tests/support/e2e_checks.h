/* Checks that both host programs share: their command-line conventions, a
 * record the Linux side cannot read failing the run and staying as it is, the
 * standard descriptors, a closed output, the start-up clean-up and signals at
 * any moment of a run. */
#ifndef E2E_CHECKS_H
#define E2E_CHECKS_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "linux_side.h"
#include "program_child.h"

struct E2E_UnreadableCase {
    const char*           name;
    std::function<void()> make;   /* puts the unreadable thing at the record's path */
    const char*           reason; /* errno text or the Linux side's own reason */
};

/* Each case: the run fails, the Linux side names the file and the reason, the
 * program says the record was not saved, and the file is not replaced. */
inline void E2E_expectUnreadableRecordsKept(const std::string& prog, const std::string& recordPath,
                                            const std::vector<E2E_UnreadableCase>& cases,
                                            const std::function<ProgramOutcome()>& run,
                                            const std::function<void(const ProgramOutcome&)>& more)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(recordPath);
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(recordPath.c_str(), &before), 0);
        ProgramOutcome r = run();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[linux] cannot read " + recordPath + ": " + c.reason)) << r.out;
        EXPECT_TRUE(r.has("[" + prog + "] FAILED: a record was not saved: " + recordPath + ": ")) << r.out;
        more(r);
        struct stat after;
        ASSERT_EQ(lstat(recordPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the record was replaced";
        EXPECT_EQ(after.st_size, before.st_size);
        std::filesystem::permissions(recordPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

/* --help exits 0 and names the exit statuses, each bad value is refused with
 * status 2 and shown before the program runs (ranMarker never printed), an
 * option in a value's place and --forever with --cycles are refused, and the
 * default data directory is ./<prog>-data. */
inline void E2E_expectSharedConventions(const std::string& bin, const std::string& prog, const std::string& dir,
                                        const std::vector<std::vector<std::string>>& bad,
                                        const std::string& ranMarker, const std::string& recordName)
{
    ProgramOutcome help = runProgram({bin, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.has("usage: " + prog)) << help.out;
    EXPECT_TRUE(help.has("Exit status: 0")) << help.out;

    for (const auto& b : bad) {
        SCOPED_TRACE(b[0] + (b.size() > 1 ? " " + b[1] : ""));
        std::vector<std::string> a = {bin, "--data-dir", dir};
        a.insert(a.end(), b.begin(), b.end());
        ProgramOutcome r = runProgram(a);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(r.has(b.size() > 1 ? "\"" + b[1] + "\"" : b[0])) << r.out;
        EXPECT_FALSE(r.has(ranMarker)) << "it ran";
    }

    /* An option where a value belongs is no value: no directory "--forever". */
    ProgramOptions here;
    here.cwd = dir;
    ProgramOutcome noValue = runProgram({bin, "--data-dir", "--forever"}, here);
    EXPECT_EQ(noValue.status, 2) << noValue.out;
    EXPECT_TRUE(noValue.has("--data-dir needs a value")) << noValue.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/--forever"));

    /* Two ways to end the exchange: refused, not one of them ignored. */
    ProgramOutcome both = runProgram({bin, "--data-dir", dir, "--forever", "--cycles", "3"});
    EXPECT_EQ(both.status, 2) << both.out;
    EXPECT_TRUE(both.has("--forever and --cycles exclude each other")) << both.out;
    EXPECT_FALSE(both.has(ranMarker)) << "it ran";

    ProgramOutcome r = runProgram({bin, "--cycles", "2"}, here);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + prog + "-data/" + recordName));
}

/* ------------------------------------------------------------ the process */

inline size_t E2E_count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        n++;
    return n;
}

/* The status a signalled run ends with: expected, or 1 where a host too loaded
 * to finish a record write the run had begun within the grace after the
 * signal made the run say that record was not confirmed saved. */
inline int E2E_statusOfASignalledRun(const std::string& out, const std::string& prog, int expected)
{
    return out.find("[" + prog + "] FAILED: a record was not confirmed saved: ") != std::string::npos ? 1 : expected;
}

/* Where descriptor fd of the process points; "" when it is not open. */
inline std::string E2E_fdTarget(pid_t pid, int fd)
{
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

/* Started with descriptors 0, 1 and 2 closed (as a service manager or a
 * careless script may start it), the program opens them onto /dev/null before
 * any file of its own: the data directory's lock and a record's temporary
 * file never take one, so console text never lands in a record. recordOk
 * checks the record after a whole session started that way. */
inline void E2E_expectClosedDescriptorsStayOutOfRecords(const std::string& bin, const std::string& dir,
                                                        const std::string& sessionArgs,
                                                        const std::function<void()>& recordOk)
{
    ProgramOptions closed;
    closed.closeStandard = true;
    ProgramChild c;
    ASSERT_TRUE(c.start({bin, "--data-dir", dir, "--forever"}, closed));
    /* The lock on the data directory is the program's first file. */
    bool locked = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramChild::kGuardMs);
    while (!locked && std::chrono::steady_clock::now() < end) {
        for (int fd = 0; fd < 256 && !locked; fd++)
            locked = E2E_fdTarget(c.pid(), fd) == dir;
        if (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(locked) << "the data directory was never locked";
    for (int fd = 0; fd < 3; fd++) {
        std::string target = E2E_fdTarget(c.pid(), fd);
        EXPECT_FALSE(target.empty()) << "descriptor " << fd << " is closed";
        EXPECT_NE(target.rfind(dir, 0), 0u) << "descriptor " << fd << " is " << target;
    }
    c.signal(SIGTERM);
    /* 0, or 1 where a loaded host left a record write the run had begun
     * unsaved: with its output closed, the run's line saying so is not seen. */
    const int status = c.wait();
    EXPECT_TRUE(status == 0 || status == 1) << status;

    ProgramOutcome r = runShell("(" + TEST_runPrefix() + "'" + bin + "' --data-dir '" + dir + "' " + sessionArgs +
                                " <&- >&- 2>&-)");
    EXPECT_EQ(r.status, 0) << r.out;
    recordOk();
}

/* Output into a pipe whose reader leaves early (| head -1): the program
 * drops console lines that cannot be written and the run ends with its own
 * status, its record saved (recordOk). */
inline void E2E_expectClosedOutputDoesNotEndTheRun(const std::string& bin, const std::string& dir,
                                                   const std::string& sessionArgs,
                                                   const std::function<void()>& recordOk)
{
    ProgramOutcome r = runShell("bash -c '" + TEST_runPrefix() + bin + " --data-dir " + dir + " " + sessionArgs +
                                " | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"'");
    EXPECT_TRUE(r.has("status 0\n")) << r.out;
    recordOk();
}

/* The start-up clean-up removes what a crash left, temporary files of the
 * programs' own names (record-<id>.bin.<pid>-<n>.tmp), and nothing of the
 * user's that merely looks alike. */
inline void E2E_expectOnlyOwnTemporaryFilesRemoved(const std::vector<std::string>& args, const std::string& dir)
{
    const std::vector<std::string> users = {"record-notes.tmp",       "record-14.bin.tmp",    "record-0.bin.7-1.tmp.keep",
                                            "record-x.bin.7-1.tmp",   "record-0.bin.7-.tmp",  "record-0.bin.-1.tmp",
                                            "record-0.bin.7_1.tmp",   "notes.tmp"};
    const std::vector<std::string> own = {"record-0.bin.4242-7.tmp", "record-14.bin.1-2.tmp"};
    for (const auto& n : users)
        std::ofstream(dir + "/" + n) << "the user's";
    for (const auto& n : own)
        std::ofstream(dir + "/" + n) << "left by a crash";
    ProgramOutcome r = runProgram(args);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto& n : users) {
        std::ifstream f(dir + "/" + n);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "the user's") << n << " was removed or changed";
    }
    for (const auto& n : own)
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + n)) << n << " was left";
}

/* SIGTERM or SIGINT at many moments of a run, from its first moments to its
 * session: each run ends with its status (0 for --forever, 1 for a session
 * cut short; 1 also when a record was not saved, which it then says), says
 * which signal stopped it, and ends within the promised second (allowed
 * twenty). The delays count from the top of main (the program stops itself
 * there, PROGRAM_SIM_PAUSE_AT, and is let go on), so how long the loader or
 * emulator takes to start it does not decide where they land. Two runs are
 * signalled right at the exec: there the signal may come before the program
 * runs at all (the loader's or emulator's time), and its default action may
 * end it. */
inline void E2E_expectSignalsEndARunAtAnyMoment(const std::string& bin, const std::string& prog,
                                                const std::string& dir)
{
    constexpr int kAtExec = -1;
    const int delaysUs[] = {kAtExec, kAtExec, 0,     100,   200,   300,    500,    700,    1000,   1500,  2000,  3000,
                            4000,    6000,    8000,  12000, 16000, 25000,  35000,  50000,  70000,  100000, 150000, 300000};
    const int kPromiseMs = 20000;
    int i = 0;
    for (int delay : delaysUs) {
        const bool forever = i % 2 == 0;
        const int  sig = i % 4 < 2 ? SIGTERM : SIGINT;
        i++;
        const std::string when =
            delay == kAtExec ? "at the exec" : std::to_string(delay) + " us after the top of main";
        SCOPED_TRACE("run " + std::to_string(i) + ": " + (sig == SIGTERM ? "SIGTERM " : "SIGINT ") + when + " of a " +
                     (forever ? "--forever run" : "session"));
        std::vector<std::string> args = {bin, "--data-dir", dir};
        if (forever)
            args.push_back("--forever");
        else
            args.insert(args.end(), {"--cycles", "1000000"});
        ProgramOptions o;
        if (delay != kAtExec)
            o.env = {"PROGRAM_SIM_PAUSE_AT=main"};
        ProgramChild c;
        ASSERT_TRUE(c.start(args, o));
        if (delay != kAtExec) {
            ASSERT_TRUE(c.waitStopped()) << "the program never stopped at main\n" << c.out();
            c.signal(SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        c.signal(sig);
        int status = c.wait(kPromiseMs);
        ASSERT_NE(status, -2) << "still running " << kPromiseMs << " ms after the signal\n" << c.out();
        if (status == -1) {
            EXPECT_EQ(delay, kAtExec) << "the signal's default action ended the program\n" << c.out();
            continue;
        }
        EXPECT_TRUE(c.has("[" + prog + "] stopped by " + (sig == SIGTERM ? "SIGTERM" : "SIGINT"))) << c.out();
        EXPECT_EQ(E2E_count(c.out(), "] stopped by "), 1u) << "one end, each line once\n" << c.out();
        if (forever && status == 1)
            EXPECT_TRUE(c.has("[" + prog + "] FAILED: a record was not confirmed saved: " + dir + "/record-"))
                << c.out();
        else
            EXPECT_EQ(status, forever ? 0 : 1) << c.out();
    }
}

/* A signal at the points of the program's start where one could find the
 * default action (before the options are read) or go untaken (before the
 * signal thread starts): the program stops itself there (PROGRAM_SIM_PAUSE_AT),
 * gets the signal while stopped and goes on. Each run still ends with its
 * status and says which signal stopped it. */
inline void E2E_expectSignalsAtEachStartPointEndTheRun(const std::string& bin, const std::string& prog,
                                                       const std::string& dir)
{
    struct Case {
        const char* point;
        int         sig;
        bool        forever;
    };
    const Case cases[] = {{"main", SIGTERM, true},          {"main", SIGINT, false},
                          {"signal-thread", SIGINT, true},  {"signal-thread", SIGTERM, false}};
    for (const Case& k : cases) {
        const std::string sigName = k.sig == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(sigName + " at " + k.point + " of a " + (k.forever ? "--forever run" : "session"));
        std::vector<std::string> args = {bin, "--data-dir", dir};
        if (k.forever)
            args.push_back("--forever");
        else
            args.insert(args.end(), {"--cycles", "1000000"});
        ProgramOptions o;
        o.env = {std::string("PROGRAM_SIM_PAUSE_AT=") + k.point};
        ProgramChild c;
        ASSERT_TRUE(c.start(args, o));
        ASSERT_TRUE(c.waitStopped()) << "the program never stopped at " << k.point << "\n" << c.out();
        c.signal(k.sig);
        c.signal(SIGCONT);
        int status = c.wait();
        ASSERT_NE(status, -2) << "the signal was lost: the run went on\n" << c.out();
        ASSERT_NE(status, -1) << "the signal's default action ended the program\n" << c.out();
        EXPECT_TRUE(c.has("[" + prog + "] stopped by " + sigName)) << c.out();
        EXPECT_EQ(status, k.forever ? 0 : 1) << c.out();
    }
}

/* A --forever run from an empty data directory writes its first record; Linux
 * holds one piece of that write (LINUX_HOLD_ENV) and the run is signalled
 * while it is held. A run that ends 0 has the record whole; one whose write
 * is still in flight when the grace ends says the record not confirmed saved
 * and ends 1, the record then absent (the old one) or whole (the new one),
 * never torn:
 * - the first piece, sent before the signal and not yet read: either, as the
 *   write ends within the grace or not; also with tasks made late (lateMs,
 *   as much as the program's start allows), where Linux may store the record
 *   before the firmware takes its answer;
 * - the last piece, let go on as the run ends: the write ends within the
 *   grace, the record is whole and the run ends 0;
 * - the last piece, held for good: the transfer is still open when the grace
 *   ends: status 1, no record;
 * - the first piece lost on its way, unseen by Linux: the write the firmware
 *   decided is still in flight when the grace ends: status 1, no record. */
inline void E2E_expectRecordWritesAtASignalAreSavedOrSaid(const std::string& bin, const std::string& prog,
                                                          const std::string& dir, const std::string& recordPath,
                                                          const std::string& lateMs,
                                                          const std::function<bool()>& recordWhole)
{
    struct Case {
        const char* hold;
        bool        late;   /* tasks made late by lateMs (SIM_LATE_MS) */
        int         sig;
        int         status; /* -1: either */
        const char* seen;   /* what Linux says of the piece */
    };
    const Case cases[] = {
        {"first-until-end", false, SIGTERM, -1, " held"},
        {"first-until-end", true, SIGINT, -1, " held"},
        {"last-until-end", false, SIGINT, 0, " held"},
        {"last-for-good", false, SIGTERM, 1, " held"},
        {"first-lost", false, SIGINT, 1, " lost"},
    };
    const std::string unconfirmed = "[" + prog + "] FAILED: a record was not confirmed saved: " + recordPath +
                                    ": the program ended while it was being written";
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.hold) + (k.late ? ", tasks late up to " + lateMs + " ms" : ""));
        std::filesystem::remove(recordPath);
        ProgramOptions o;
        o.env = {std::string(LINUX_HOLD_ENV) + "=" + k.hold};
        if (k.late)
            o.env.push_back("SIM_LATE_MS=" + lateMs);
        ProgramChild c;
        ASSERT_TRUE(c.start({bin, "--data-dir", dir, "--forever"}, o));
        ASSERT_TRUE(c.readUntil(k.seen)) << c.out();
        c.signal(k.sig);
        int status = c.wait();
        EXPECT_TRUE(c.has("[" + prog + "] stopped by " + (k.sig == SIGTERM ? "SIGTERM" : "SIGINT"))) << c.out();
        EXPECT_FALSE(c.has("FAILED: a record was not saved")) << c.out();
        if (k.status != -1) {
            EXPECT_EQ(status, k.status) << c.out();
        }
        if (status == 1) {
            EXPECT_TRUE(c.has(unconfirmed)) << c.out();
            EXPECT_TRUE(!std::filesystem::exists(recordPath) || recordWhole()) << "a torn record\n" << c.out();
            if (k.status == 1) {
                EXPECT_FALSE(std::filesystem::exists(recordPath)) << c.out();
            }
        } else {
            EXPECT_EQ(status, 0) << c.out();
            EXPECT_FALSE(c.has("FAILED")) << c.out();
            EXPECT_TRUE(recordWhole()) << "status 0 without the record\n" << c.out();
        }
    }
}

/* Two ends of one run: the first (the session's end, a halt) stops itself
 * once it has claimed the end (PROGRAM_SIM_PAUSE_AT=end), a signal comes, and
 * the run goes on: the first end alone decides, the signal ends nothing. */
inline void E2E_expectTheFirstEndSetsTheStatus(const std::vector<std::string>& args, const std::string& prog,
                                               const std::string& endLine)
{
    ProgramOptions o;
    o.env = {"PROGRAM_SIM_PAUSE_AT=end"};
    ProgramChild c;
    ASSERT_TRUE(c.start(args, o));
    ASSERT_TRUE(c.waitStopped()) << "the run never reached its end\n" << c.out();
    c.signal(SIGTERM);
    c.signal(SIGCONT);
    EXPECT_EQ(c.wait(), 0) << c.out();
    EXPECT_EQ(E2E_count(c.out(), endLine), 1u) << c.out();
    EXPECT_FALSE(c.has("[" + prog + "] stopped by")) << c.out();
    EXPECT_FALSE(c.has("FAILED")) << c.out();
}

/* Fills the pipe whose write end is fd to the brim, through a description of
 * its own (the program's stays blocking). */
inline bool E2E_fillPipe(int fd)
{
    int w = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w < 0)
        return false;
    std::vector<char> junk(4096, 'x');
    while (write(w, junk.data(), junk.size()) > 0) {
    }
    while (write(w, junk.data(), 1) > 0) {
    }
    close(w);
    return true;
}

/* Starts words with standard input on /dev/null, standard output on out and
 * standard error on err (-1: /dev/null), the settings in env added, in the
 * folder cwd when given, and no signal held back. The pid, or -1. */
inline pid_t E2E_spawnOnto(std::vector<std::string> words, int out, int err, std::vector<std::string> env = {},
                           const char* cwd = nullptr)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        if (cwd != nullptr && chdir(cwd) != 0)
            _exit(126);
        for (auto& e : env)
            putenv(&e[0]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

/* Starts args through the build's emulator, as E2E_spawnOnto. */
inline pid_t E2E_startOnto(const std::vector<std::string>& args, int out, int err, std::string env = "")
{
    return E2E_spawnOnto(TEST_commandLine(args), out, err, env.empty() ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{env});
}

/* Waits for pid to end, guarded against a hang by twenty seconds where one is
 * promised: true with its wait status in st; false (pid killed and reaped)
 * when it is still running then. */
inline bool E2E_waitEnd(pid_t pid, int& st)
{
    pid_t done = 0;
    auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(20000);
    while ((done = waitpid(pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done != 0)
        return true;
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return false;
}

/* A run's end by its own exit with 0 or 1 (a record a loaded host left
 * unsaved), not by a signal's default action. */
inline void E2E_expectEndedByItsOwnExit(int st)
{
    ASSERT_TRUE(WIFEXITED(st)) << "a signal's default action ended it";
    EXPECT_TRUE(WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 1) << WEXITSTATUS(st);
}

/* SIGTERM to pid: the run ends by its own exit, with 0 or 1, within twenty
 * seconds; stuck names what would hold it. */
inline void E2E_expectSigtermEndsIt(pid_t pid, const char* stuck)
{
    kill(pid, SIGTERM);
    int st = 0;
    if (!E2E_waitEnd(pid, st)) {
        ADD_FAILURE() << "SIGTERM did not end the run: " << stuck;
        return;
    }
    E2E_expectEndedByItsOwnExit(st);
}

/* Standard output (or only standard error) a pipe that is full and never
 * read: a --forever run blocks on its console, yet SIGTERM ends it with its
 * status (0, or 1 with a record not saved), not by the signal's default
 * action and not stuck on the output (allowed twenty seconds for the
 * promised one). */
inline void E2E_expectAFullOutputHoldsNoStop(const std::string& bin, const std::string& dir)
{
    for (int fullFd : {1, 2}) {
        SCOPED_TRACE(fullFd == 1 ? "standard output full" : "standard error full");
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_TRUE(E2E_fillPipe(p[1]));
        pid_t pid = E2E_startOnto({bin, "--data-dir", dir, "--forever"}, fullFd == 1 ? p[1] : -1,
                                  fullFd == 2 ? p[1] : -1);
        ASSERT_GE(pid, 0);
        close(p[1]);
        /* Under way: the data directory is locked (and the program's console blocked, or soon). */
        bool locked = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramChild::kGuardMs);
        while (!locked && std::chrono::steady_clock::now() < until) {
            for (int fd = 3; fd < 256 && !locked; fd++)
                locked = E2E_fdTarget(pid, fd) == dir;
            if (!locked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(locked) << "the data directory was never locked";
        E2E_expectSigtermEndsIt(pid, "it is stuck on its output");
        close(p[0]);
    }
}

/* A pseudo-terminal whose reader has stopped, with a little room left: poll
 * says there is room on the terminal (slave), but a line longer than the
 * room (about half a kilobyte) waits in the kernel for a reader that never
 * comes. False when the host offers no pseudo-terminal like that. */
inline bool E2E_terminalShortOfRoom(int& master, int& slave)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int w = open(("/proc/self/fd/" + std::to_string(slave)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || w < 0)
        return false;
    auto fill = [w] {
        size_t n = 0;
        while (write(w, "x", 1) == 1)
            n++;
        return n;
    };
    auto room = [slave] {
        pollfd p{slave, POLLOUT, 0};
        return poll(&p, 1, 0) == 1;
    };
    /* Full once no byte goes in after the terminal has passed on what it could. */
    while (fill() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buf[16];
    for (int i = 0; i < 1000 && !room(); i++) {
        if (read(master, buf, sizeof buf) <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(w);
    return room();
}

/* Standard output and error a terminal short of room whose reader has stopped
 * (Ctrl-S, a reader that pauses): the run fills the room and waits for more,
 * yet SIGTERM ends it with its own status, no write held in the kernel. */
inline void E2E_expectATerminalShortOfRoomHoldsNoStop(const std::string& bin, const std::string& dir)
{
    int master = -1, slave = -1;
    if (!E2E_terminalShortOfRoom(master, slave))
        GTEST_SKIP() << "no pseudo-terminal that says room it does not have";
    pid_t pid = E2E_startOnto({bin, "--data-dir", dir, "--forever"}, slave, slave);
    ASSERT_GE(pid, 0);
    /* Once the room is taken: the program waits on the terminal. */
    auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramChild::kGuardMs);
    pollfd p{slave, POLLOUT, 0};
    while (poll(&p, 1, 0) == 1 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    E2E_expectSigtermEndsIt(pid, "a line waits in the kernel for a terminal's room");
    close(slave);
    close(master);
}

/* The state letter of a thread of process pid ('R', 'S', ...); 0 when gone. */
inline char E2E_threadState(pid_t pid, pid_t tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(") ");
    return at == std::string::npos || at + 2 >= stat.size() ? 0 : stat[at + 2];
}

/* Starts args stopped once its end is claimed, its last lines not yet said
 * (the session's lines in a pipe on standard output), fills that pipe, which
 * nobody reads, and lets it go on. Waits until the output stands still: the
 * thread with the last lines waits on it (or the run has ended). */
inline void E2E_startLastLinesOnAFullOutput(const std::vector<std::string>& args, pid_t& pid, int& readEnd)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    readEnd = p[0];
    fcntl(p[1], F_SETPIPE_SZ, 65536);
    ASSERT_GE(fcntl(p[1], F_GETPIPE_SZ), 16384) << "the session's lines must fit";
    pid = E2E_startOnto(args, p[1], -1, "PROGRAM_SIM_PAUSE_AT=last-lines");
    ASSERT_GE(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << "the run ended before its last lines";
    ASSERT_TRUE(E2E_fillPipe(p[1]));
    close(p[1]);
    kill(pid, SIGCONT);
    siginfo_t info{};
    auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramChild::kGuardMs);
    while (std::chrono::steady_clock::now() < guard) {
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        if (E2E_threadState(pid, pid) == 'S')
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/* A session whose end is claimed, its last lines waiting on a full standard
 * output that nobody reads, then SIGTERM: the run ends with its own status
 * within the real-time guard, the signal never waits for an end held up by
 * the output. */
inline void E2E_expectAClaimedEndOnAFullOutputEndsOnASignal(const std::vector<std::string>& args)
{
    pid_t pid = -1;
    int readEnd = -1;
    E2E_startLastLinesOnAFullOutput(args, pid, readEnd);
    if (::testing::Test::HasFatalFailure())
        return;
    E2E_expectSigtermEndsIt(pid, "its end waits on its output");
    close(readEnd);
}

/* The run's own end (the session's end, a halt) claimed with a line still to
 * say on a full output that nobody reads, and no signal: the deadline the
 * claim set drops the line and the run ends with its own status, by itself
 * (about a second; allowed twenty). fullFd 1: the session's last lines, the
 * output filled once the session's lines are in it; fullFd 2: a halt's line,
 * the only one a run that goes well writes there, the output full from the
 * start. */
inline void E2E_expectAClaimedEndOnAFullOutputEndsByItself(const std::vector<std::string>& args, int fullFd)
{
    pid_t pid = -1;
    int readEnd = -1;
    if (fullFd == 1) {
        E2E_startLastLinesOnAFullOutput(args, pid, readEnd);
        if (::testing::Test::HasFatalFailure())
            return;
    } else {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        readEnd = p[0];
        ASSERT_TRUE(E2E_fillPipe(p[1]));
        pid = E2E_startOnto(args, -1, p[1]);
        close(p[1]);
        ASSERT_GE(pid, 0);
    }
    int st = 0;
    const bool ended = E2E_waitEnd(pid, st);
    close(readEnd);
    ASSERT_TRUE(ended) << "the run's end waits on its output for good";
    E2E_expectEndedByItsOwnExit(st);
}

/* A thread the host refuses to start (SIM_FAIL_THREAD: as when no memory is
 * left for its stack), at each kind of start: a firmware task, a model's
 * task, a thread of the program's own. The run ends with status 1 and a line
 * naming the thread; it neither aborts nor waits for good, nor is it said as
 * a signal. */
inline void E2E_expectARefusedThreadEndsTheRun(const std::vector<std::string>& args, const std::string& prog,
                                               const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        SCOPED_TRACE("thread " + name + " refused");
        ProgramOptions o;
        o.env = {"SIM_FAIL_THREAD=" + name};
        ProgramOutcome r = runProgram(args, o);
        EXPECT_EQ(r.status, 1) << r.out;
        /* The reason once, as the host gives it. */
        EXPECT_TRUE(r.has("[" + prog + "] FAILED: the host could not start the thread \"" + name + "\": " +
                          strerror(EAGAIN) + "\n"))
            << r.out;
        EXPECT_FALSE(r.has("terminate called")) << r.out;
        /* It reaches the signal thread as a signal the process sent itself. */
        EXPECT_FALSE(r.has("[" + prog + "] stopped by")) << r.out;
        EXPECT_FALSE(r.has("interrupted")) << r.out;
    }
}

/* The same with a real address-space limit (ulimit -v) in a build whose
 * programs run natively and unsanitized (sanitizers and emulators reserve
 * address space of their own): whichever thread the limit refuses first is
 * named, status 1. One malloc arena: how many arenas the threads' timing
 * makes, each reserving 64 MiB, would decide whether a thread still fits. */
inline void E2E_expectAnAddressSpaceLimitEndsTheRun(const std::string& bin, const std::string& dir,
                                                    const std::string& prog)
{
    const int limitKb = 60000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizers reserve address space";
#endif
#endif
    if (!TEST_runPrefix().empty())
        GTEST_SKIP() << "an emulator reserves address space";
    ProgramOutcome r = runShell("ulimit -s 8192; ulimit -v " + std::to_string(limitKb) + "; MALLOC_ARENA_MAX=1 exec timeout 60 '" + bin +
                                "' --data-dir '" + dir +
                                "' --cycles 5");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string failed = "[" + prog + "] FAILED: the host could not start the thread \"";
    const size_t      at = r.out.find(failed);
    ASSERT_NE(at, std::string::npos) << r.out;
    /* "<name>": <reason>, the reason said once. */
    const std::string line = r.out.substr(at + failed.size(), r.out.find('\n', at) - at - failed.size());
    const size_t      reasonAt = line.find("\": ");
    ASSERT_NE(reasonAt, std::string::npos) << r.out;
    const std::string reason = line.substr(reasonAt + 3);
    EXPECT_FALSE(reason.empty()) << r.out;
    EXPECT_EQ(reason.find(": "), std::string::npos) << r.out;
    EXPECT_FALSE(r.has("terminate called")) << r.out;
}

/* A signal as a second program finds the data directory in use (it stops
 * itself at the top of main, gets the signal there and goes on): one end,
 * one status, 2, whichever runs first; tried a few times, as that is a race.
 * The directory is taken before the signal thread starts, so the signal is
 * never taken first. */
inline void E2E_expectASignalAsTheDirectoryIsFoundInUseEndsTwo(const std::vector<std::string>& args,
                                                               const std::string& prog)
{
    ProgramOptions paused;
    paused.env = {"PROGRAM_SIM_PAUSE_AT=main"};
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE("signal as the directory is found in use, run " + std::to_string(i));
        ProgramChild signalled;
        ASSERT_TRUE(signalled.start(args, paused));
        ASSERT_TRUE(signalled.waitStopped()) << signalled.out();
        signalled.signal(SIGTERM);
        signalled.signal(SIGCONT);
        ASSERT_EQ(signalled.wait(), 2) << signalled.out();
        EXPECT_EQ(E2E_count(signalled.out(), " is in use by another program"), 1u) << signalled.out();
        EXPECT_FALSE(signalled.has("interrupted")) << signalled.out();
        EXPECT_FALSE(signalled.has("[" + prog + "] stopped by")) << signalled.out();
    }
    /* The directory is found in use before the point where the signal thread
     * would start: the program never gets there. */
    ProgramOptions atSignalThread;
    atSignalThread.env = {"PROGRAM_SIM_PAUSE_AT=signal-thread"};
    ProgramChild c;
    ASSERT_TRUE(c.start(args, atSignalThread));
    if (c.waitStopped()) {
        ADD_FAILURE() << "the signal thread was about to start with the data directory not taken";
        c.signal(SIGTERM);
        c.signal(SIGCONT);
        c.wait();
    } else {
        EXPECT_EQ(c.endedWith(), 2) << c.out();
        EXPECT_TRUE(c.has(" is in use by another program")) << c.out();
    }
}

#endif
