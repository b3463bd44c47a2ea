/* Runs host programs one after the other for scripts/run.sh and owns their
 * Ctrl-C and SIGTERM:
 *
 *   launcher --bin-dir DIR --data-dir DATA [--run-with WORDS] PROGRAM... [-- OPTION...]
 *
 * Each program runs as WORDS... DIR/PROGRAM --data-dir DATA/PROGRAM OPTION...
 * The launcher holds SIGINT and SIGTERM back (blocked) from its first act on
 * and starts each program with them held back and at their default action, so
 * one that comes at any moment waits until the program takes it up. It passes
 * each one it takes on to the program that runs and starts no program after
 * one. Its status is the highest of the programs'. A program that a
 * passed-on signal ended by its default action counts as interrupted (1; 0
 * for --forever); one that a signal the launcher never passed on ended gives
 * 128 + that signal. A program that a signal kept from starting counts as
 * interrupted (1, --forever too); a signal before any program started gives
 * 128 + the signal, as a command stopped by it. No write of the launcher's
 * can block, so no output holds a signal up. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/sim/write_no_wait.h"

namespace {

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

sigset_t signalSet(std::initializer_list<int> sigs)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : sigs)
        sigaddset(&set, s);
    return set;
}

/* Readable while a Ctrl-C or SIGTERM waits at the launcher. */
int g_stopFd = -1;

/* A closed output drops the launcher's lines (SIGPIPE is ignored), and so
 * does a full one once a Ctrl-C or SIGTERM waits: no line holds a stop up.
 * False when the line was dropped. */
bool say(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        pollfd stop{g_stopFd, POLLIN, 0};
        if (g_stopFd >= 0 && poll(&stop, 1, 0) == 1)
            return false;
        const ssize_t n = SIM_writeWhenRoom(fd, line.data() + done, line.size() - done, g_stopFd, -1);
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct Run {
    std::string              binDir;
    std::string              dataDir;
    std::vector<std::string> runWith;
    std::vector<std::string> progs;
    std::vector<std::string> options;
    bool                     forever = false;
};

bool parse(int argc, char** argv, Run& run)
{
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        const std::string a = argv[i];
        if ((a == "--bin-dir" || a == "--data-dir" || a == "--run-with") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--bin-dir")
                run.binDir = v;
            else if (a == "--data-dir")
                run.dataDir = v;
            else {
                std::istringstream in(v);
                for (std::string w; in >> w;)
                    run.runWith.push_back(w);
            }
        } else if (a.rfind("-", 0) == 0) {
            return false;
        } else {
            run.progs.push_back(a);
        }
    }
    for (i++; i < argc; i++) {
        run.options.push_back(argv[i]);
        if (run.options.back() == "--forever")
            run.forever = true;
    }
    return !run.binDir.empty() && !run.dataDir.empty() && !run.progs.empty();
}

/* The first Ctrl-C or SIGTERM waiting at the launcher, 0 for none. */
int takeWaiting()
{
    const sigset_t  stops = signalSet({SIGINT, SIGTERM});
    const timespec  now{0, 0};
    int             first = 0;
    for (int sig; (sig = sigtimedwait(&stops, nullptr, &now)) > 0;)
        first = first != 0 ? first : sig;
    return first;
}

pid_t start(const Run& run, const std::string& path, const std::string& prog, const sigset_t& programMask)
{
    std::vector<std::string> words = run.runWith;
    words.push_back(path);
    words.push_back("--data-dir");
    words.push_back(run.dataDir + "/" + prog);
    words.insert(words.end(), run.options.begin(), run.options.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const std::string failed = "launcher: cannot start " + words[0] + ": ";

    pid_t pid = fork();
    if (pid == 0) {
        /* As any command starts; SIGINT and SIGTERM stay held back. */
        signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &programMask, nullptr);
        execvp(argv[0], argv.data());
        say(2, failed + std::strerror(errno) + "\n");
        _exit(127);
    }
    return pid;
}

/* The program's wait status; each Ctrl-C or SIGTERM that comes meanwhile
 * goes on to it, and the first is kept in stop. SIGCHLD is blocked, so an
 * end between the check and the wait is still seen. */
int waitFor(pid_t pid, int& stop)
{
    const sigset_t wakes = signalSet({SIGINT, SIGTERM, SIGCHLD});
    while (true) {
        int   st = 0;
        pid_t done = waitpid(pid, &st, WNOHANG);
        if (done == pid)
            return st;
        if (done < 0 && errno != EINTR)
            return W_EXITCODE(EXIT_FAILED, 0);
        int sig = sigwaitinfo(&wakes, nullptr);
        if (sig == SIGINT || sig == SIGTERM) {
            stop = stop != 0 ? stop : sig;
            kill(pid, sig);
        }
    }
}

int statusOf(int st, int stop, bool forever)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    const int sig = WTERMSIG(st);
    /* It ended before it could take the signal up (a start that let it
     * through), so its session never completed. */
    if (stop != 0 && (sig == SIGINT || sig == SIGTERM))
        return forever ? EXIT_DONE : EXIT_FAILED;
    return 128 + sig;
}

} // namespace

int main(int argc, char** argv)
{
    /* First act: from here on a Ctrl-C or SIGTERM waits for the launcher. */
    const sigset_t held = signalSet({SIGINT, SIGTERM, SIGCHLD});
    sigset_t       given;
    sigprocmask(SIG_BLOCK, &held, &given);
    /* Then 0, 1 and 2 open before any descriptor of its own: a closed one
     * would be taken by the signal descriptor and its lines polled there. */
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (open("/dev/null", O_RDWR) != fd)
            return EXIT_USAGE;
    }
    /* The launcher may have been started with them ignored (a non-interactive
     * shell's `prog &` ignores SIGINT); a program must not start that way, as
     * an emulator or wrapper that lets signals through while it starts would
     * drop one. An ignored SIGCHLD would reap the programs unseen. */
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    const sigset_t stops = signalSet({SIGINT, SIGTERM});
    g_stopFd = signalfd(-1, &stops, SFD_CLOEXEC);
    sigset_t programMask = given;
    sigaddset(&programMask, SIGINT);
    sigaddset(&programMask, SIGTERM);

    Run run;
    if (!parse(argc, argv, run)) {
        say(2, "usage: launcher --bin-dir DIR --data-dir DATA [--run-with WORDS] PROGRAM... [-- OPTION...]\n");
        return EXIT_USAGE;
    }
    int  status = EXIT_DONE;
    int  stop = 0;
    bool started = false;
    for (const auto& prog : run.progs) {
        /* A signal that came before this start starts nothing; one that comes
         * after this check waits at the launcher and goes on to the program. */
        stop = stop != 0 ? stop : takeWaiting();
        const std::string path = run.binDir + "/" + prog;
        if (stop == 0 && access(path.c_str(), X_OK) != 0) {
            if (!say(1, "=== " + prog + ": not built (no " + path + ")\n"))
                stop = takeWaiting();
            status = std::max(status, static_cast<int>(EXIT_USAGE));
            continue;
        }
        /* A program whose line went out starts; a full output drops the
         * line once a signal has come, and nothing starts. */
        if (stop == 0 && !say(1, "=== " + prog + "\n"))
            stop = takeWaiting();
        /* A run kept from a program it was asked to run was interrupted,
         * even when the one before ended by itself as the signal came. */
        if (stop != 0) {
            status = std::max(status, static_cast<int>(EXIT_FAILED));
            break;
        }
        pid_t pid = start(run, path, prog, programMask);
        if (pid < 0) {
            say(2, "launcher: cannot start " + prog + ": " + std::strerror(errno) + "\n");
            status = std::max(status, static_cast<int>(EXIT_USAGE));
            continue;
        }
        started = true;
        const int st = waitFor(pid, stop);
        /* One that came with the program's end (a Ctrl-C to the whole group)
         * may still wait here. */
        stop = stop != 0 ? stop : takeWaiting();
        status = std::max(status, statusOf(st, stop, run.forever));
    }
    if (!started && stop != 0)
        return 128 + stop;
    return status;
}
