/* What the two host programs share: the process set-up before anything else
 * runs, exit statuses, the command-line conventions, the data directory with
 * its lock, the ending of a run on SIGINT or SIGTERM and the final word on
 * records Linux could not save. */
#ifndef PROGRAM_COMMON_H
#define PROGRAM_COMMON_H

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "linux_side.h"
#include "sim.h"

namespace program {

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

/* The end of a run, from its claim (a signal, the session's end, a halt) to
 * the exit: one budget. The record writes in flight have all of it but the
 * last lines' share; every line, the last ones included, is dropped once it
 * is spent. */
constexpr int kEndBudgetMs = 1000;
constexpr int kLastLinesMs = 300;

/* The signals that end a run. */
inline sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

/* Runs before every other constructor of the program, so before anything opens
 * a file or starts a thread:
 * - descriptors 0, 1 and 2 are open (onto /dev/null when closed), so no file
 *   of the program (the directory lock, a record's temporary file) takes one
 *   and receives console text;
 * - SIGINT and SIGTERM are blocked (and no longer ignored, as a script's
 *   background job has them), so one that comes at any moment stays pending
 *   until the program's signal thread takes it;
 * - SIGPIPE is ignored: a closed output drops console lines, it does not end
 *   a run that saves records; SIGXFSZ too, so a file-size limit fails a write
 *   (EFBIG) instead of killing the program. */
__attribute__((constructor(101))) static void setUpProcessFirst()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        /* The lowest free descriptor: this one. */
        int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            static const char msg[] = "cannot open /dev/null for a closed standard descriptor\n";
            if (null < 0)
                (void)!write(2, msg, sizeof msg - 1);
            _exit(EXIT_USAGE);
        }
    }
}

constexpr const char* kCommonHelp =
    "  --data-dir DIR   where Linux keeps the non-volatile records (default ./%s-data,\n"
    "                   created when missing; one program at a time may use it)\n"
    "  --mac ADDR       the MAC address Linux hands out (default 02:00:00:00:00:01)\n"
    "  --cycles N       cyclic exchanges of the session, 1 to 1000000 (default %u)\n"
    "  --forever        exchange cyclic data until Ctrl-C or SIGTERM\n";
/* With kEndBudgetMs and the grace (kEndBudgetMs - kLastLinesMs). */
constexpr const char* kExitHelp =
    "Ctrl-C or SIGTERM ends any run within %d ms, of which a record write under way\n"
    "has %d ms to be saved; every record stays whole, the old one or the new one.\n"
    "Exit status: 0 the session went as expected (a --forever run: stopped by a signal),\n"
    "             1 the session failed, was interrupted, a record was not saved or not\n"
    "               confirmed saved, or the host could not start one of the program's threads,\n"
    "             2 bad usage or environment (bad option, data directory unusable or in use).\n";

struct State {
    const char*       name = "";
    bool              forever = false;
    std::atomic<bool> stop{false};
};

inline State& state()
{
    static State s;
    return s;
}

/* ------------------------------------------------------------------ options */

/* Test face: with PROGRAM_SIM_PAUSE_AT=<point> the program stops itself
 * (SIGSTOP) at that point, so a test can send a signal exactly there and
 * then let it go on (SIGCONT). Points: "main" (main's first act, before the
 * options are read), "signal-thread" (options read, data directory taken,
 * the signal thread not yet started), "end" (the first of the ends of a
 * run, once it has claimed the end; let go on, it waits until a second end
 * has come) and "last-lines" (the end claimed, the grace for record writes
 * over, its last lines not yet said). */
inline bool pausesAt(const char* point)
{
    const char* at = std::getenv("PROGRAM_SIM_PAUSE_AT");
    return at != nullptr && std::strcmp(at, point) == 0;
}

inline void pauseAt(const char* point)
{
    if (pausesAt(point))
        raise(SIGSTOP);
}

/* main's first act. */
inline void begin(const char* name)
{
    state().name = name;
    pauseAt("main");
}

/* A whole decimal number from min to max: no sign, no blanks, nothing after it. */
inline bool parseNumber(const char* text, unsigned long min, unsigned long max, unsigned long& out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

inline bool parseMac(const char* text, std::array<uint8_t, 6>& mac)
{
    std::array<uint8_t, 6> m{};
    const char* p = text;
    for (size_t i = 0; i < 6; i++) {
        unsigned v = 0;
        int digits = 0;
        for (; digits < 2; digits++, p++) {
            char c = *p;
            if (c >= '0' && c <= '9')
                v = v * 16 + unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v = v * 16 + unsigned(c - 'A' + 10);
            else
                break;
        }
        if (digits != 2)
            return false;
        m[i] = static_cast<uint8_t>(v);
        if (i < 5 && *p++ != ':')
            return false;
    }
    if (*p != '\0')
        return false;
    mac = m;
    return true;
}

/* A station's own address: not a group address (bit 0 of the first byte) and not all zero. */
inline bool isUnicast(const std::array<uint8_t, 6>& mac)
{
    bool zero = true;
    for (uint8_t b : mac)
        zero = zero && b == 0;
    return !zero && (mac[0] & 1u) == 0;
}

/* One option: a flag (value == nullptr) or one that takes a value, which set
 * checks; what and expected describe a refused value. */
struct Option {
    const char*                       name;
    const char*                       value;    /* placeholder, nullptr for a flag */
    const char*                       what;     /* "number", "MAC address", ... */
    const char*                       expected; /* what is accepted */
    std::function<bool(const char*)> set;
};

/* Parses argv. -1: go on; otherwise the exit status (after --help or a bad argument). */
inline int parseArgs(int argc, char** argv, const std::vector<Option>& options, const std::function<void(FILE*)>& usage)
{
    const char* name = state().name;
    std::vector<std::string> seen;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return EXIT_DONE;
        }
        const Option* o = nullptr;
        for (const auto& c : options)
            if (a == c.name)
                o = &c;
        if (o == nullptr) {
            std::fprintf(stderr, "%s: unknown option \"%s\"\n", name, a.c_str());
            usage(stderr);
            return EXIT_USAGE;
        }
        const char* value = nullptr;
        if (o->value != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value (%s)\n", name, o->name, o->expected);
                usage(stderr);
                return EXIT_USAGE;
            }
            value = argv[++i];
            /* "--data-dir --forever" lacks its value; it does not name a directory "--forever". */
            if (std::strncmp(value, "--", 2) == 0 || std::strcmp(value, "-h") == 0) {
                std::fprintf(stderr, "%s: %s needs a value (%s), not the option \"%s\"\n", name, o->name,
                             o->expected, value);
                usage(stderr);
                return EXIT_USAGE;
            }
        }
        if (!o->set(value)) {
            std::fprintf(stderr, "%s: bad %s \"%s\" for %s (expected %s)\n", name, o->what, value ? value : "",
                         o->name, o->expected);
            usage(stderr);
            return EXIT_USAGE;
        }
        seen.push_back(o->name);
    }
    auto given = [&seen](const char* opt) { return std::find(seen.begin(), seen.end(), opt) != seen.end(); };
    if (given("--forever") && given("--cycles")) {
        std::fprintf(stderr, "%s: --forever and --cycles exclude each other (choose one)\n", name);
        usage(stderr);
        return EXIT_USAGE;
    }
    return -1;
}

/* The options both programs take. */
inline std::vector<Option> commonOptions(LINUX_Config& linux, uint32_t& cycles)
{
    return {
        {"--data-dir", "DIR", "directory", "a directory name", [&linux](const char* v) {
             linux.dataDir = v;
             return *v != '\0';
         }},
        {"--mac", "ADDR", "MAC address", "a unicast address of six hex bytes like 02:00:00:00:00:01",
         [&linux](const char* v) { return parseMac(v, linux.mac) && isUnicast(linux.mac); }},
        {"--cycles", "N", "number", "a whole number from 1 to 1000000", [&cycles](const char* v) {
             unsigned long n;
             if (!parseNumber(v, 1, 1000000, n))
                 return false;
             cycles = static_cast<uint32_t>(n);
             return true;
         }},
        {"--forever", nullptr, "", "", [](const char*) {
             state().forever = true;
             return true;
         }},
    };
}

/* ------------------------------------------------------------------ the run */

/* The program's own lines, as every other output (see SIM_print). */
inline void say(const std::string& line)
{
    SIM_print(1, line);
}

/* The ends of a run (the session's end, a halt, a signal, a thread the host
 * refused): the first claims the end and decides the exit status, any other
 * stays here until the process exits, which the first does within its
 * deadline since no line waits for the output beyond it. */
struct Ends {
    std::mutex                            m;
    std::condition_variable               cv;
    bool                                  claimed = false;
    int                                   tries = 0;
    std::chrono::steady_clock::time_point claimedAt; /* set before claimed */
};

inline Ends& ends()
{
    static Ends e;
    return e;
}

inline void claimEnd()
{
    Ends& e = ends();
    std::unique_lock<std::mutex> lk(e.m);
    e.tries++;
    e.cv.notify_all();
    if (!e.claimed) {
        e.claimed = true;
        if (pausesAt("end")) {
            lk.unlock();
            raise(SIGSTOP);
            lk.lock();
            e.cv.wait(lk, [&e] { return e.tries >= 2; });
        }
        /* From here the budget runs, and every line of every thread has its deadline. */
        e.claimedAt = std::chrono::steady_clock::now();
        lk.unlock();
        SIM_outputEnding(kEndBudgetMs);
        return;
    }
    e.cv.wait(lk, [] { return false; }); /* the process ends meanwhile */
}

/* The run's last lines, after claimEnd: once the record writes in flight
 * have had their grace, the records the firmware wrote or decided to write
 * that Linux has not stored and the threads the host refused are said as
 * failures after the lines first, then done when the run ends well.
 * EXIT_FAILED when there was one, else code. */
inline int checkRecords(int code, std::string first = "", const std::string& done = "")
{
    const std::string name = state().name;
    std::chrono::steady_clock::time_point graceEnd;
    {
        std::lock_guard<std::mutex> lk(ends().m);
        graceEnd = ends().claimedAt + std::chrono::milliseconds(kEndBudgetMs - kLastLinesMs);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - std::chrono::steady_clock::now());
    for (const auto& u : LINUX_holdFiles(static_cast<int>(left.count()))) {
        first += "[" + name + "] FAILED: " + u + "\n";
        code = EXIT_FAILED;
    }
    for (const auto& t : SIM_threadFailures()) {
        first += "[" + name + "] FAILED: the host could not start the thread " + t + "\n";
        code = EXIT_FAILED;
    }
    if (code == EXIT_DONE)
        first += done;
    pauseAt("last-lines");
    say(first);
    return code;
}

[[noreturn]] inline void exitNow(int code)
{
    /* Every line went out through its own write: nothing is buffered. The
     * firmware's tasks never end: leave without tearing them down. */
    std::_Exit(code);
}

/* The run's end, after claimEnd. */
[[noreturn]] inline void finish(int code, const std::string& lines = "")
{
    exitNow(checkRecords(code, lines));
}

/* The firmware halted (a restart ends a coswenna run, a fatal error any run). */
inline int onHaltExit(int code, const std::string& haltLine)
{
    claimEnd();
    SIM_print(2, haltLine);
    std::string line;
    if (code != 0)
        line = "[" + std::string(state().name) + "] FAILED: the firmware stopped with status " +
               std::to_string(code) + "\n";
    return checkRecords(code == 0 ? EXIT_DONE : EXIT_FAILED, line);
}

/* A thread the host refused ends the run on the signal thread, marked as
 * sent by the process itself; the firmware meanwhile sees its task creation
 * fail, as on the board. */
inline void onThreadFailed()
{
    union sigval v;
    v.sival_int = 0;
    sigqueue(getpid(), SIGTERM, v);
}

/* SIGINT and SIGTERM, blocked in every thread since the program's first
 * moment, are taken by a thread of their own, which ends the run: a record
 * write under way, or queued in the firmware, has its grace to be stored, no
 * output holds the end up. A --forever run ends this way normally. */
inline void signalThread(sigset_t set)
{
    siginfo_t info;
    int sig;
    while ((sig = sigwaitinfo(&set, &info)) < 0) {
    }
    const bool refused = info.si_code == SI_QUEUE && info.si_pid == getpid();
    claimEnd();
    /* Only once this end is the run's: the session then ends quietly. */
    state().stop = true;
    if (refused)
        finish(EXIT_FAILED);
    std::string name = state().name;
    std::string lines = "\n[" + name + "] stopped by " + (sig == SIGINT ? "SIGINT" : "SIGTERM") + "\n";
    if (!state().forever)
        lines += "[" + name + "] FAILED: interrupted before the session completed\n";
    finish(state().forever ? EXIT_DONE : EXIT_FAILED, lines);
}

/* Once the options are read and the data directory is taken: the signal
 * thread takes a signal that came since the program's first moment, or any
 * later one. */
inline void setUpProcess()
{
    pauseAt("signal-thread");
    std::thread t = SIM_startHostThread("signal", [] { signalThread(stopSignals()); });
    if (!t.joinable()) {
        /* Nothing could end the run later: it ends here. */
        claimEnd();
        finish(EXIT_FAILED);
    }
    t.detach();
}

/* Creates the data directory when missing and locks it for the run.
 * -1: go on; otherwise EXIT_USAGE after saying why. */
inline int takeDataDir(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot create data directory %s: %s\n", state().name, dir.c_str(),
                     ec.message().c_str());
        return EXIT_USAGE;
    }
    std::string why;
    if (!LINUX_lockDataDir(dir, why)) {
        std::fprintf(stderr, "%s: %s\n", state().name, why.c_str());
        return EXIT_USAGE;
    }
    return -1;
}

/* Simulation settings of a program run. */
inline void startSimulation()
{
    /* A line the firmware prints through stdio goes out at once, as every other:
     * nothing is left in a buffer for the exit to flush. */
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SIM_setClockMode(SIM_CLOCK_REAL);
    SIM_setHaltMode(SIM_HALT_EXIT);
    SIM_setHaltExitHook(onHaltExit);
    SIM_setThreadFailHook(onThreadFailed);
    SIM_consoleSetEcho(true);
}

} // namespace program

#endif
