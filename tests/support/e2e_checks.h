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
#include <csignal>
#include <cstdlib>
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
 * signal made the run say that record was not saved. */
inline int E2E_statusOfASignalledRun(const std::string& out, const std::string& prog, int expected)
{
    const std::string unsaved = "[" + prog + "] FAILED: a record was not saved: ";
    for (size_t at = out.find(unsaved); at != std::string::npos; at = out.find(unsaved, at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        if (line.find(": the program ended before ") != std::string::npos)
            return 1;
    }
    return expected;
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
            EXPECT_TRUE(c.has("[" + prog + "] FAILED: a record was not saved: " + dir + "/record-")) << c.out();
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
 * while it is held:
 * - the first piece, sent before the signal and not yet read: the write has
 *   the grace; the record is saved (status 0) or said not saved (status 1),
 *   never status 0 without it;
 * - the last piece, let go on as the run ends: the write ends within the
 *   grace, the record is whole and the run ends 0;
 * - the last piece, held for good: the transfer is still open when the grace
 *   ends, which the run says, ending 1 with no record;
 * - the first piece lost on its way, unseen by Linux: the write the firmware
 *   decided is still in flight when the grace ends, which the run says with
 *   the record's path, ending 1 with no record. */
inline void E2E_expectRecordWritesAtASignalAreSavedOrSaid(const std::string& bin, const std::string& prog,
                                                          const std::string& dir, const std::string& recordPath,
                                                          const std::function<bool()>& recordWhole)
{
    struct Case {
        const char* hold;
        int         sig;
        int         status; /* -1: 0 with the record or 1 saying so */
        const char* seen;   /* what Linux says of the piece */
        const char* why;    /* the reason given when it must be said */
    };
    const Case cases[] = {
        {"first-until-end", SIGTERM, -1, " held", ""},
        {"last-until-end", SIGINT, 0, " held", ""},
        {"last-for-good", SIGTERM, 1, " held", "the program ended before the record's transfer did"},
        {"first-lost", SIGINT, 1, " lost", "the program ended before the firmware's write reached Linux"},
    };
    const std::string unsaved = "[" + prog + "] FAILED: a record was not saved: " + recordPath + ": ";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hold);
        std::filesystem::remove(recordPath);
        ProgramOptions o;
        o.env = {std::string(LINUX_HOLD_ENV) + "=" + k.hold};
        ProgramChild c;
        ASSERT_TRUE(c.start({bin, "--data-dir", dir, "--forever"}, o));
        ASSERT_TRUE(c.readUntil(k.seen)) << c.out();
        c.signal(k.sig);
        int status = c.wait();
        EXPECT_TRUE(c.has("[" + prog + "] stopped by " + (k.sig == SIGTERM ? "SIGTERM" : "SIGINT"))) << c.out();
        if (k.status == 1 || (k.status == -1 && status == 1)) {
            EXPECT_EQ(status, 1) << c.out();
            EXPECT_TRUE(c.has(unsaved)) << c.out();
            EXPECT_FALSE(std::filesystem::exists(recordPath)) << c.out();
        } else {
            EXPECT_EQ(status, 0) << c.out();
            EXPECT_TRUE(recordWhole()) << "status 0 without the record\n" << c.out();
        }
        if (k.status == 1) {
            EXPECT_TRUE(c.has(unsaved + k.why)) << c.out();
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

/* Starts args (through the build's emulator) with standard output on out and
 * standard error on err (-1: /dev/null), the setting env added when not
 * empty, and no signal held back. The pid, or -1. */
inline pid_t E2E_startOnto(const std::vector<std::string>& args, int out, int err, std::string env = "")
{
    const std::vector<std::string> words = TEST_commandLine(args);
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        if (!env.empty())
            putenv(&env[0]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

/* SIGTERM to pid: the run ends by its own exit, with 0 or 1 (a record a loaded
 * host left unsaved), within twenty seconds; stuck names what would hold it. */
inline void E2E_expectSigtermEndsIt(pid_t pid, const char* stuck)
{
    kill(pid, SIGTERM);
    int st = 0;
    pid_t done = 0;
    auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(20000);
    while ((done = waitpid(pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        ADD_FAILURE() << "SIGTERM did not end the run: " << stuck;
        return;
    }
    ASSERT_TRUE(WIFEXITED(st)) << "the signal's default action ended it";
    EXPECT_TRUE(WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 1) << WEXITSTATUS(st);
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

/* The state letter of a thread of process pid ('R', 'S', ...); 0 when gone. */
inline char E2E_threadState(pid_t pid, pid_t tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(") ");
    return at == std::string::npos || at + 2 >= stat.size() ? 0 : stat[at + 2];
}

/* A session whose end is claimed, its last lines waiting on a full standard
 * output that nobody reads (filled once the session's lines are in it, the
 * program stopped at its last lines), then SIGTERM once that output stands
 * still: the run ends with its own status within the real-time guard, the
 * signal never waits for an end held up by the output. */
inline void E2E_expectAClaimedEndOnAFullOutputEndsOnASignal(const std::vector<std::string>& args)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fcntl(p[1], F_SETPIPE_SZ, 65536);
    ASSERT_GE(fcntl(p[1], F_GETPIPE_SZ), 16384) << "the session's lines must fit";
    pid_t pid = E2E_startOnto(args, p[1], -1, "PROGRAM_SIM_PAUSE_AT=last-lines");
    ASSERT_GE(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << "the run ended before its last lines";
    ASSERT_TRUE(E2E_fillPipe(p[1]));
    close(p[1]);
    kill(pid, SIGCONT);
    /* Output stands still: the thread with the last lines waits on it (or the run has ended). */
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
    E2E_expectSigtermEndsIt(pid, "its end waits on its output");
    close(p[0]);
}

/* A thread the host refuses to start (SIM_FAIL_THREAD: as when no memory is
 * left for its stack), at each kind of start: a firmware task, a model's
 * task, a thread of the program's own. The run ends with status 1 and a line
 * naming the thread; it neither aborts nor waits for good. */
inline void E2E_expectARefusedThreadEndsTheRun(const std::vector<std::string>& args, const std::string& prog,
                                               const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        SCOPED_TRACE("thread " + name + " refused");
        ProgramOptions o;
        o.env = {"SIM_FAIL_THREAD=" + name};
        ProgramOutcome r = runProgram(args, o);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[" + prog + "] FAILED: the host could not start the thread \"" + name + "\": ")) << r.out;
        EXPECT_FALSE(r.has("terminate called")) << r.out;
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
    EXPECT_TRUE(r.has("[" + prog + "] FAILED: the host could not start the thread \"")) << r.out;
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

/* A pseudo-terminal that nobody reads, left with a little room: written to
 * until it takes nothing more (it moves what it took on to the master's side
 * in the background, so until that has settled), then a few bytes read at the
 * master until poll says the slave has room again. That room does not promise
 * that a line fits: a blocking write of a longer one waits for a reader. The
 * slave is where a program under test writes. */
inline bool E2E_openPtyWithLittleRoom(int& master, int& slave)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
        return false;
    const std::string name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int fill = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || fill < 0)
        return false;
    std::vector<char> junk(4096, 'x');
    for (int settled = 0; settled < 3;) {
        ssize_t taken = 0, n;
        while ((n = write(fill, junk.data(), junk.size())) > 0)
            taken += n;
        while ((n = write(fill, junk.data(), 1)) > 0)
            taken += n;
        settled = taken == 0 ? settled + 1 : 0;
        poll(nullptr, 0, 10);
    }
    close(fill);
    char few[7];
    for (int i = 0; i < 1000; i++) {
        if (read(master, few, sizeof few) <= 0)
            return false;
        pollfd room{slave, POLLOUT, 0};
        if (poll(&room, 1, 20) == 1 && (room.revents & POLLOUT) != 0)
            return true;
    }
    return false;
}

#endif
