#include "sim_test.h"
#include "test_helpers.h"

#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <thread>

class SimCore : public SimTest {};

/* An hour of virtual sleep moves the clock by exactly that hour; slept in
 * real time it would not end within the test's time-out. */
TEST_F(SimCore, VirtualSleepJumpsTheClock)
{
    ASSERT_EQ(SIM_getClockMode(), SIM_CLOCK_VIRTUAL);
    uint64_t t0 = SIM_nowUs();
    SIM_sleepUs(3600000000u);
    EXPECT_EQ(SIM_nowUs() - t0, 3600000000u);
}

TEST_F(SimCore, TimedWaitWithoutAnswerEndsAtItsVirtualDeadline)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    uint64_t deadline = SIM_nowUs() + 3000000;
    EXPECT_FALSE(SIM_waitUntil(lk, cv, deadline, [] { return false; }));
    EXPECT_GE(SIM_nowUs(), deadline);
}

/* A slow host (load, sanitizers, an emulator) must not turn an answer into a
 * time-out: time stays while a task is busy, however long that takes. */
TEST_F(SimCore, ATimedWaitOutlastsATaskThatIsSlowToAnswer)
{
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    SIM_startThread("slow", [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lk(m);
        answered = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(m);
    EXPECT_TRUE(SIM_waitUntil(lk, cv, SIM_nowUs() + 5000000, [&] { return answered; }));
    EXPECT_LT(SIM_nowUs(), 5000000u);
    lk.unlock();
    SIM_reset(); /* the task ends before what it uses goes */
}

/* A waiter whose condition already holds is about to run, even before its
 * thread wakes: time must not jump past the other deadlines first. */
TEST_F(SimCore, AWaiterThatCanGoOnHoldsTimeBack)
{
    std::mutex m;
    std::condition_variable cv;
    bool request = false, answered = false;
    SIM_startThread("server", [&] {
        std::unique_lock<std::mutex> lk(m);
        SIM_waitUntil(lk, cv, UINT64_MAX, [&] { return request; });
        answered = true;
        cv.notify_all();
    });
    ASSERT_TRUE(SIM_pollUntil([] { return SIM_taskWaiting("server"); }, 20000, 1));
    std::unique_lock<std::mutex> lk(m);
    request = true; /* no notify: only the clock's check can see it */
    EXPECT_TRUE(SIM_waitUntil(lk, cv, SIM_nowUs() + 5000000, [&] { return answered; }));
    EXPECT_LT(SIM_nowUs(), 5000000u);
    lk.unlock();
    SIM_reset(); /* the task ends before what it uses goes */
}

/* A test's poll counts virtual time: what tasks do in 10 virtual ms is waited
 * for even when it takes the host far longer than the poll's 100 ms. */
TEST_F(SimCore, APollWaitsInVirtualTimeAndEndsWhenNothingCanMove)
{
    std::atomic<bool> done{false};
    SIM_startThread("slow_loop", [&] {
        for (int i = 0; i < 16; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            SIM_sleepUs(1000);
        }
        done = true;
    });
    EXPECT_TRUE(SIM_pollUntil([&] { return done.load(); }, 100, 1));
    EXPECT_LT(SIM_nowUs(), 100000u);
    SIM_reset();

    /* Nothing runs and nothing is due: it ends after its real time. */
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(SIM_pollUntil([] { return false; }, 50, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

/* A task that sleeps with a lock held, while another task waits on the clock
 * under that lock: the sleep must still end. */
TEST_F(SimCore, ASleepWithALockHeldStillEndsWhileAnotherWaitsUnderIt)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false; /* under m */
    std::atomic<bool> waiting{false}, waitEnded{false};
    std::atomic<uint64_t> sleptAt{0};
    SIM_startThread("waiter", [&] {
        std::unique_lock<std::mutex> lk(m);
        waiting = true;
        SIM_waitUntil(lk, cv, UINT64_MAX, [&] { return done; });
        waitEnded = true;
    });
    ASSERT_TRUE(SIM_pollUntil([&] { return waiting.load(); }, 1000, 1));
    SIM_startThread("sleeper", [&] {
        std::lock_guard<std::mutex> lk(m);
        SIM_sleepUs(10000);
        sleptAt = SIM_nowUs();
        done = true;
        cv.notify_all();
    });
    EXPECT_TRUE(SIM_pollUntil([&] { return waitEnded.load(); }, 2000, 1));
    EXPECT_EQ(sleptAt.load(), 10000u);
    SIM_reset();
}

/* What tests wait for instead of a while: a task blocked on the clock whose
 * condition is false and whose deadline has not come. */
TEST_F(SimCore, ATaskIsWaitingWhileItsConditionIsFalseAndItsDeadlineAhead)
{
    SIM_setAutoAdvance(false);
    std::mutex m;
    std::condition_variable cv;
    bool go = false; /* under m */
    std::atomic<bool> slept{false};
    SIM_startThread("cond", [&] {
        std::unique_lock<std::mutex> lk(m);
        SIM_waitUntil(lk, cv, UINT64_MAX, [&] { return go; });
    });
    SIM_startThread("sleeper", [&] {
        SIM_sleepUs(10000);
        slept = true;
    });
    EXPECT_TRUE(SIM_pollUntil([] { return SIM_taskWaiting("cond") && SIM_taskWaiting("sleeper"); }, 20000, 1));
    EXPECT_FALSE(SIM_taskWaiting("nobody"));
    SIM_advanceUs(9999);
    EXPECT_TRUE(SIM_taskWaiting("sleeper"));
    SIM_advanceUs(1);
    EXPECT_FALSE(SIM_taskWaiting("sleeper"));
    EXPECT_TRUE(SIM_pollUntil([&] { return slept.load(); }, 20000, 1));
    {
        std::lock_guard<std::mutex> lk(m);
        go = true;
    }
    cv.notify_all();
    EXPECT_TRUE(SIM_pollUntil([] { return !SIM_taskWaiting("cond"); }, 20000, 1));
    SIM_reset();
}

TEST_F(SimCore, HaltIsObservedNotFatal)
{
    EXPECT_HALTS(SIM_halt(7, "boom"));
    ASSERT_EQ(SIM_haltEvents().size(), 1u);
    EXPECT_EQ(SIM_haltEvents()[0].code, 7);
}

TEST_F(SimCore, ResetEndsBlockedTasks)
{
    std::atomic<bool> ended{false};
    SIM_startThread("blocked", [&] {
        struct Flag {
            std::atomic<bool>& f;
            ~Flag() { f = true; }
        } flag{ended};
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock<std::mutex> lk(m);
        SIM_waitUntil(lk, cv, UINT64_MAX, [] { return false; });
    });
    SIM_reset();
    EXPECT_TRUE(ended);
}

/* A task busy outside any wait when a reset comes (a PRU load, a long copy)
 * and that then starts a task: the start ends it as its next wait would, and
 * the reset returns with no task of the old generation left. */
TEST_F(SimCore, ATaskAResetEndsStartsNoOther)
{
    std::atomic<bool> refused{false};
    SIM_startThread("busy", [&refused] {
        /* the only place it notices the reset */
        while (true) {
            try {
                SIM_checkKilled();
            } catch (const SIM_Killed&) {
                break;
            }
            std::this_thread::yield();
        }
        try {
            SIM_startThread("late", [] { SIM_waitForStop(); });
        } catch (const SIM_Killed&) {
            refused = true;
            throw;
        }
    });
    SIM_reset();
    EXPECT_TRUE(refused);
    EXPECT_EQ(SIM_taskThreads(), 0u);
}

namespace {

/* A task halts; returns once its thread has ended. */
void haltInTask(int code)
{
    std::atomic<bool> ended{false};
    SIM_startThread("halting", [&ended, code] {
        struct Flag {
            std::atomic<bool>& f;
            ~Flag() { f = true; }
        } flag{ended};
        SIM_halt(code, "task halt " + std::to_string(code));
    });
    ASSERT_TRUE(SIM_pollUntil([&] { return ended.load(); }, 5000, 1));
}

} // namespace

/* A halt ends only its own task thread: the fixture fails a test that did not
 * read or clear it, also one from before a reset in the middle of the test. */
TEST_F(SimCore, ATaskHaltTheTestDidNotLookAtFailsIt)
{
    const struct {
        const char* name;
        std::function<void()> look; /* what the test does after the halt */
        int failures;
    } cases[] = {
        {"read", [] { (void)SIM_haltEvents(); }, 0},
        {"cleared", [] { SIM_clearHaltEvents(); }, 0},
        {"not looked at", [] {}, 1},
        {"reset, then read", [] { SIM_reset(); (void)SIM_haltEvents(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        haltInTask(5);
        c.look();
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            SimTest::TearDown();
        }
        ASSERT_EQ(results.size(), c.failures);
        if (c.failures) {
            EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("task halt 5"), std::string::npos);
        }
    }
    /* The test's own halt is seen where it is thrown. */
    EXPECT_HALTS(SIM_halt(6, "own"));
    EXPECT_TRUE(SIM_takeUnseenTaskHalts().empty());
}

/* Letting the tasks run for a while beside a task that never blocks (a run
 * loop that only yields) would wait for good: it gives up after its real time
 * and fails the test, as every other wait does. */
TEST_F(SimCore, RunForGivesUpBesideATaskThatNeverBlocks)
{
    const struct {
        const char* name;
        bool sleeps; /* the loop sleeps on the clock between its yields */
        int giveUpMs;
        int failures;
    } cases[] = {
        {"sleeps", true, 120000, 0},
        {"only yields", false, 200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool sleeps = c.sleeps;
        SIM_startThread("loop", [sleeps] {
            for (;;) {
                if (sleeps)
                    SIM_sleepUs(100000);
                SIM_checkKilled();
                std::this_thread::yield();
            }
        });
        uint64_t t0 = SIM_nowUs();
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            TEST_runFor(1000000, c.giveUpMs);
        }
        ASSERT_EQ(results.size(), c.failures);
        if (c.failures)
            EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("never blocks"), std::string::npos);
        else
            EXPECT_GE(SIM_nowUs() - t0, 1000000u);
        SIM_reset();
    }
}

TEST_F(SimCore, RegisterSeamRecordsAndModels)
{
    SIM_regWrite(0x1000, 5);
    EXPECT_EQ(SIM_regRead(0x1000), 5u);
    SIM_regAddModel(0x2000, 0x100, {[](uintptr_t, uint32_t* v) { *v = 42; return true; }, nullptr});
    EXPECT_EQ(SIM_regRead(0x2004), 42u);
    auto log = SIM_regLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write);
}

namespace {
/* A pipe filled to the brim with whole pages of 'x'. */
bool fillWithPages(int p[2])
{
    if (pipe(p) != 0)
        return false;
    std::vector<char> page(PIPE_BUF, 'x');
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    while (write(p[1], page.data(), page.size()) > 0) {
    }
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool readPage(int fd)
{
    std::vector<char> page(PIPE_BUF);
    return read(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
}

/* A thread of this process that sleeps (on an output, a lock); false while it
 * has not said its id. */
bool sleeping(const std::atomic<long>& tid)
{
    if (tid.load() == 0)
        return false;
    std::ifstream f("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(") ");
    return at != std::string::npos && stat[at + 2] == 'S';
}

/* Only a hang takes this long. */
template <typename Done>
bool waitFor(Done done)
{
    for (int ms = 0; ms < 20000; ms++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

struct Writer {
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
};
} // namespace

/* A line waiting for room on a full output when the run's end sets the
 * output's deadline: it wakes and is dropped at the deadline, never blocked
 * for good, neither in its wait for room nor in a write larger than the room
 * it found. In a child process: the deadline is the process's for good. */
TEST(SimOutput, TheDeadlineReleasesALineAlreadyWaitingForRoom)
{
    EXPECT_EXIT(
        {
            int p[2];
            if (!fillWithPages(p) || !readPage(p[0])) /* room for one page; the line needs three */
                std::_Exit(2);
            Writer w;
            std::thread writer([&] {
                w.tid = static_cast<long>(syscall(SYS_gettid));
                SIM_print(p[1], std::string(3 * PIPE_BUF, 'y'));
                w.done = true;
            });
            waitFor([&] { return sleeping(w.tid) || w.done; });
            SIM_outputEnding(0);
            std::_Exit(waitFor([&] { return w.done.load(); }) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* Two lines of more than a page each waiting on one full output, one page of
 * room made, then the run's end: both writers return at the deadline; neither
 * is left in a write for the room the other took. What reached the output is
 * each line's start, the rest dropped, with no part of one line inside a
 * piece (PIPE_BUF) of the other. Each try in a process of its own (the deadline is the process's for
 * good), a few tries: which writer sees the room first is a race. */
TEST(SimOutput, TwoLinesWaitingForOnePageOfRoomBothKeepTheDeadline)
{
    constexpr size_t kLine = 2 * PIPE_BUF + 1000;
    auto oneTry = []() -> int {
        int p[2];
        if (!fillWithPages(p))
            return 2;
        int full = 0;
        ioctl(p[0], FIONREAD, &full);
        Writer w[2];
        std::vector<std::thread> writers;
        for (int i = 0; i < 2; i++)
            writers.emplace_back([&, i] {
                w[i].tid = static_cast<long>(syscall(SYS_gettid));
                SIM_print(p[1], std::string(kLine, static_cast<char>('a' + i)));
                w[i].done = true;
            });
        for (auto& x : writers)
            x.detach();
        /* Both wait for room, then a page of it; once that page is taken and
         * both sleep again, the end. */
        waitFor([&] { return sleeping(w[0].tid) && sleeping(w[1].tid); });
        if (!readPage(p[0]))
            return 2;
        int now = 0;
        waitFor([&] { return ioctl(p[0], FIONREAD, &now) == 0 && now == full; });
        waitFor([&] { return (sleeping(w[0].tid) || w[0].done) && (sleeping(w[1].tid) || w[1].done); });
        SIM_outputEnding(50);
        if (!waitFor([&] { return w[0].done && w[1].done; })) {
            std::fprintf(stderr, "a writer is still in its write after the deadline\n");
            return 1;
        }
        /* After the filler's pages: whole pieces of each line, each a
         * further part of its own line. */
        fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
        std::string out;
        char buf[PIPE_BUF];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        size_t at = out.find_first_not_of('x');
        size_t said[2] = {0, 0};
        while (at != std::string::npos && at < out.size()) {
            const char c = out[at];
            if (c != 'a' && c != 'b') {
                std::fprintf(stderr, "a byte of neither line\n");
                return 1;
            }
            size_t end = out.find_first_not_of(c, at);
            end = end == std::string::npos ? out.size() : end;
            size_t& n = said[c - 'a'];
            n += end - at;
            /* The other line may come in only between pieces; the last
             * piece may stop anywhere (the rest dropped). */
            const bool more = out.find(c, end) != std::string::npos;
            if (n > kLine || (more && n % PIPE_BUF != 0)) {
                std::fprintf(stderr, "line %c broken inside a piece at %zu of %zu\n", c, n, kLine);
                return 1;
            }
            at = end;
        }
        return 0;
    };
    EXPECT_EXIT(
        {
            for (int i = 0; i < 16; i++) {
                const pid_t pid = fork();
                if (pid == 0)
                    std::_Exit(oneTry());
                int st = 0;
                pid_t ended = 0;
                waitFor([&] { return (ended = waitpid(pid, &st, WNOHANG)) != 0; });
                if (ended == 0) {
                    std::fprintf(stderr, "try %d: a writer never returned\n", i);
                    kill(pid, SIGKILL);
                    waitpid(pid, &st, 0);
                    std::_Exit(1);
                }
                if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
                    std::fprintf(stderr, "try %d failed\n", i);
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
