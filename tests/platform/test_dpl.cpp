/*
 * Runs the semaphore, interrupt, clock and debug calls of the DPL layer against the simulator,
 * whose clock moves in virtual microseconds. A test builds its objects on its own thread, starts
 * helper tasks through startTask where a second party is needed, and reads back what they saw
 * through atomics or recorded values. Task bodies and callbacks are plain function pointers, so
 * lambdas here capture nothing and reach shared state through statics, namespace variables or
 * their argument. Those statics outlive a test, so tests set the markers they poll before starting
 * a task.
 */
#include "sim_test.h"
#include "test_helpers.h"
#include "ClockP.h"
#include "DebugP.h"
#include "HwiP.h"
#include "SemaphoreP.h"
#include "TaskP.h"

#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

namespace {

class Dpl : public SimTest {};

/* Runs fn(arg) as a DPL task. */
void startTask(const char* name, TaskP_FxnMain fn, void* arg, TaskP_Object* obj)
{
    // The assertion at the end returns from this helper only: after a failed construct the calling
    // test records the failure and still runs on.
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = name;
    p.stackSize = 1024;
    p.priority = 4;
    p.args = arg;
    p.taskMain = fn;
    ASSERT_EQ(TaskP_construct(obj, &p), SystemP_SUCCESS);
}

} // namespace

/* ---------------------------------------------------------------- SemaphoreP */

TEST_F(Dpl, BinarySemaphoreCountsToOne)
{
    // The count is capped both at construction and at each post: {5, 0, 1} starts at 5 but gives
    // one take, and {0, 3, 1} keeps one of three posts.
    struct Case {
        uint32_t init, posts, takes;
    } cases[] = {{0, 3, 1}, {1, 0, 1}, {5, 0, 1}, {1, 2, 1}};
    for (auto& c : cases) {
        SemaphoreP_Object s;
        ASSERT_EQ(SemaphoreP_constructBinary(&s, c.init), SystemP_SUCCESS);
        for (uint32_t i = 0; i < c.posts; ++i)
            SemaphoreP_post(&s);
        for (uint32_t i = 0; i < c.takes; ++i)
            EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_SUCCESS) << i;
        // One take more than the case allows. With a count above one this would succeed instead of
        // timing out.
        EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_TIMEOUT);
        SemaphoreP_destruct(&s);
    }
}

TEST_F(Dpl, PendTimesOutInTicksOnTheVirtualClock)
{
    SemaphoreP_Object s;
    ASSERT_EQ(SemaphoreP_constructBinary(&s, 0), SystemP_SUCCESS);
    uint64_t t0 = SIM_nowUs();
    // The wait is in ticks of 1000 us, so 40 ticks are 40000 us on the clock.
    EXPECT_EQ(SemaphoreP_pend(&s, 40), SystemP_TIMEOUT);
    EXPECT_GE(SIM_nowUs() - t0, 40000u);
}

TEST_F(Dpl, MutexIsRecursiveForItsOwnerAndTimesOutForOthers)
{
    static SemaphoreP_Object mtx, step, done;
    static std::atomic<int32_t> first, second, stray;
    // 99 stands for "no result yet", so a task that never ran cannot be mistaken for one that got
    // a status.
    first = second = stray = 99;
    ASSERT_EQ(SemaphoreP_constructMutex(&mtx), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_constructBinary(&step, 0), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_constructBinary(&done, 0), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    // The owner's second pend succeeds at once and nests, which makes two posts necessary before
    // another task can have the mutex.
    ASSERT_EQ(SemaphoreP_pend(&mtx, SystemP_NO_WAIT), SystemP_SUCCESS);

    TaskP_Object t;
    startTask("other",
              [](void*) {
                  // The test holds the mutex and is blocked on done, so nothing can end this wait
                  // but its 5 ticks.
                  first = SemaphoreP_pend(&mtx, 5);
                  SemaphoreP_post(&mtx); /* not the owner: must not release */
                  SemaphoreP_post(&done);
                  // Keeps the second attempt back until the test has checked the first result and
                  // given up both levels of the mutex.
                  SemaphoreP_pend(&step, SystemP_WAIT_FOREVER);
                  second = SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER);
                  SemaphoreP_post(&mtx);
                  SemaphoreP_post(&done);
              },
              nullptr, &t);
    ASSERT_EQ(SemaphoreP_pend(&done, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(first.load(), SystemP_TIMEOUT);
    SemaphoreP_post(&mtx);
    SemaphoreP_post(&mtx);
    SemaphoreP_post(&step);
    ASSERT_EQ(SemaphoreP_pend(&done, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(second.load(), SystemP_SUCCESS);
}

/* Hand-over on: the task waiting for a mutex takes it at its release, before
 * the releasing one can take it back; a waiter that times out leaves the line. */
TEST_F(Dpl, ReleasedMutexGoesToTheTaskWaitingForIt)
{
    static SemaphoreP_Object mtx;
    static std::atomic<int32_t> got, late;
    static std::atomic<bool> release;
    got = late = 99;
    release = false;
    SemaphoreP_SIM_handOverMutexes(true);
    ASSERT_EQ(SemaphoreP_constructMutex(&mtx), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    TaskP_Object t1, t2;
    // This waiter runs to its time-out before the next task starts. Were it still in line, the
    // release below could go to it and the waiter count would not be 1.
    startTask("late", [](void*) { late = SemaphoreP_pend(&mtx, 5); }, nullptr, &t2);
    ASSERT_TRUE(TEST_waitFor([] { return late.load() != 99; }));
    EXPECT_EQ(late.load(), SystemP_TIMEOUT);
    startTask("waiter",
              [](void*) {
                  got = SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER);
                  // Holds on to the mutex until told otherwise. If it posted at once, the test's
                  // no-wait pend could find the mutex free again and succeed, hiding whether the
                  // hand-over took place.
                  while (!release.load())
                      SIM_sleepUs(1000);
                  SemaphoreP_post(&mtx);
              },
              nullptr, &t1);
    // The task must be in line before the post: with nobody waiting, the mutex would simply become
    // free and the test could take it back.
    ASSERT_TRUE(TEST_waitFor([] { return SemaphoreP_SIM_mutexWaiters() == 1; }));
    SemaphoreP_post(&mtx);
    EXPECT_EQ(SemaphoreP_pend(&mtx, SystemP_NO_WAIT), SystemP_TIMEOUT) << "taken back by the releasing task";
    ASSERT_TRUE(TEST_waitFor([] { return got.load() != 99; }));
    EXPECT_EQ(got.load(), SystemP_SUCCESS);
    release = true;
    EXPECT_EQ(SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(SemaphoreP_SIM_mutexWaiters(), 0);
}

TEST_F(Dpl, SemaphoreFailuresAreReportedAsFailure)
{
    SemaphoreP_Object s;
    SemaphoreP_SIM_failConstruct(1);
    EXPECT_EQ(SemaphoreP_constructMutex(&s), SystemP_FAILURE);
    // A semaphore that was not built gives a failure, which callers can tell from the time-out of
    // one that is merely empty.
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_FAILURE); /* never built */
    ASSERT_EQ(SemaphoreP_constructBinary(&s, 1), SystemP_SUCCESS);
    SemaphoreP_SIM_failPend(1);
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_FAILURE);
    // The injected failure left the count alone: the single unit from construction is still there
    // to take.
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_SUCCESS);
    SemaphoreP_destruct(&s);
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_FAILURE);
}

/* ---------------------------------------------------------------- HwiP */

TEST_F(Dpl, RaisedInterruptRunsInIsrContextAndItsPostWakesATask)
{
    static SemaphoreP_Object sem, done;
    static std::atomic<bool> inIsr;
    inIsr = false;
    ASSERT_EQ(SemaphoreP_constructBinary(&sem, 0), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_constructBinary(&done, 0), SystemP_SUCCESS);
    HwiP_Params hp;
    HwiP_Params_init(&hp);
    hp.intNum = 140;
    hp.priority = 4;
    // Runs as the interrupt handler. It notes the context it runs in, clears its interrupt and
    // wakes the waiting task through the semaphore passed as args.
    hp.callback = [](void* a) {
        inIsr = SIM_inIsr();
        HwiP_clearInt(140);
        SemaphoreP_post(static_cast<SemaphoreP_Object*>(a));
    };
    hp.args = &sem;
    HwiP_Object h;
    ASSERT_EQ(HwiP_construct(&h, &hp), SystemP_SUCCESS);
    EXPECT_TRUE(HwiP_SIM_isRegistered(140));

    TaskP_Object t;
    startTask("waiter",
              [](void*) {
                  if (SemaphoreP_pend(&sem, SystemP_WAIT_FOREVER) == SystemP_SUCCESS)
                      SemaphoreP_post(&done);
              },
              nullptr, &t);
    // No handler is registered for 141, so raising it reports false and runs nothing.
    EXPECT_FALSE(HwiP_SIM_raise(141));
    EXPECT_TRUE(HwiP_SIM_raise(140));
    // Read without any wait: the handler has to have run by the time the raise returns, and the
    // next check shows that the ISR context has ended with it.
    EXPECT_TRUE(inIsr.load());
    EXPECT_FALSE(SIM_inIsr());
    EXPECT_EQ(SemaphoreP_pend(&done, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(HwiP_SIM_cleared(), std::vector<uint32_t>{140});

    HwiP_destruct(&h);
    EXPECT_FALSE(HwiP_SIM_raise(140));
    HwiP_SIM_failConstruct(1);
    // The parameters are the ones that worked before, so the failure comes from the injection.
    EXPECT_EQ(HwiP_construct(&h, &hp), SystemP_FAILURE);
}

/* ---------------------------------------------------------------- ClockP */

TEST_F(Dpl, TickConversions)
{
    // Conversion rounds up, so a wait is never shorter than asked: 999 us and 1000 us both give 1
    // tick, 1001 us gives 2, and 0 stays 0.
    struct Case {
        uint64_t us;
        uint32_t ticks;
    } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {250000, 250}};
    for (auto& c : cases)
        EXPECT_EQ(ClockP_usecToTicks(c.us), c.ticks) << c.us;
    EXPECT_EQ(ClockP_ticksToUsec(5), 5000u);
    SIM_advanceUs(12345);
    // The sleep counts microseconds, not whole ticks: 12345 + 655 is exactly 13000, while a sleep
    // rounded up to a tick would end at 13345.
    ClockP_usleep(655);
    EXPECT_EQ(SIM_nowUs(), 13000u);
}

namespace {
std::atomic<int> gPeriodic{0}, gOneShot{0};
std::atomic<ClockP_Object*> gSeenObj{nullptr};
// One callback serves both clocks of the test: args selects the counter to raise, and obj shows
// which clock fired last.
void periodicCb(ClockP_Object* obj, void* args)
{
    gSeenObj = obj;
    static_cast<std::atomic<int>*>(args)->fetch_add(1);
}
} // namespace

TEST_F(Dpl, ClockCallbacksFollowVirtualTime)
{
    SIM_setAutoAdvance(false); /* the test moves time itself */
    gPeriodic = 0;
    gOneShot = 0;
    static ClockP_Object periodic, oneShot;
    ClockP_Params p;
    ClockP_Params_init(&p);
    p.start = 1;
    p.timeout = ClockP_usecToTicks(1000);
    p.period = ClockP_usecToTicks(1000);
    p.callback = periodicCb;
    p.args = &gPeriodic;
    ASSERT_EQ(ClockP_construct(&periodic, &p), SystemP_SUCCESS);
    // The same parameters are used again with start and callback unchanged. Timeout 3 puts the one
    // shot at 3000 us, and period 0 keeps it from being armed again.
    p.timeout = 3;
    p.period = 0;
    p.args = &gOneShot;
    ASSERT_EQ(ClockP_construct(&oneShot, &p), SystemP_SUCCESS);

    ClockP_SIM_runDue();
    EXPECT_EQ(gPeriodic.load(), 0);
    SIM_advanceUs(5000);
    ClockP_SIM_runDue();
    // One advance passes five due times, 1000 to 5000 us, and each has to be delivered rather than
    // merged into a single call.
    EXPECT_EQ(gPeriodic.load(), 5);
    EXPECT_EQ(gOneShot.load(), 1);
    // The one shot fired at 3000 us, but the periodic clock fired after it, up to 5000 us, so its
    // object is the last one seen.
    EXPECT_EQ(gSeenObj.load(), &periodic);
    // A one shot that has fired no longer counts as active, even before it is destructed.
    EXPECT_EQ(ClockP_SIM_activeCount(), 1);

    /* The timer task runs them on its own once time moves. */
    SIM_advanceUs(3000);
    // Due times 6000, 7000 and 8000 us bring the count from 5 to 8, this time without a call to
    // ClockP_SIM_runDue.
    EXPECT_TRUE(TEST_waitFor([] { return gPeriodic.load() == 8; }));

    EXPECT_EQ(gOneShot.load(), 1);
    ClockP_destruct(&periodic);
    ClockP_destruct(&oneShot);
    EXPECT_EQ(ClockP_SIM_activeCount(), 0);
}

namespace {
SemaphoreP_Object gTimerSem;
void postCb(ClockP_Object*, void*)
{
    SemaphoreP_post(&gTimerSem);
}
// Guards gTimes, which the clock callback fills while a task or the test may be reading it.
std::mutex gTimesMutex;
std::vector<uint64_t> gTimes;
void timeCb(ClockP_Object*, void*)
{
    std::lock_guard<std::mutex> lk(gTimesMutex);
    gTimes.push_back(SIM_nowUs());
}
} // namespace

/* An armed clock is a deadline of the sim clock: a pend that its callback ends
 * ends at the callback's due time, not at the pend's own time-out. */
TEST_F(Dpl, OneShotClockEndsAPendAtItsDueTime)
{
    ASSERT_EQ(SemaphoreP_constructBinary(&gTimerSem, 0), SystemP_SUCCESS);
    struct Seen {
        // -9 marks a step the task did not reach, should a construct fail and end it early.
        int32_t rc[3] = {-9, -9, -9};
        uint64_t at[3] = {};
        std::atomic<bool> done{false};
    };
    static Seen seen;
    seen.done = false;
    static TaskP_Object t;
    /* From a task: time cannot move between arming the clock and the pend. */
    startTask("pender", [](void*) {
        static ClockP_Object c;
        ClockP_Params p;
        ClockP_Params_init(&p);
        p.start = 1;
        p.timeout = ClockP_usecToTicks(10000);
        p.callback = postCb;
        uint64_t t0 = SIM_nowUs();
        if (ClockP_construct(&c, &p) != SystemP_SUCCESS)
            return;
        // The limit of 1000 ticks is a full virtual second, far beyond the due time at 10000 us,
        // so the measured time shows which of the two ended the pend.
        seen.rc[0] = SemaphoreP_pend(&gTimerSem, 1000);
        seen.at[0] = SIM_nowUs() - t0;
        /* Built again later: due from then. */
        ClockP_destruct(&c);
        if (ClockP_construct(&c, &p) != SystemP_SUCCESS)
            return;
        // Armed at 10000 us for another 10000, so this pend ends 20000 us after t0.
        seen.rc[1] = SemaphoreP_pend(&gTimerSem, 1000);
        seen.at[1] = SIM_nowUs() - t0;
        /* Gone before it is due: the pend times out. */
        ClockP_destruct(&c);
        if (ClockP_construct(&c, &p) != SystemP_SUCCESS)
            return;
        ClockP_destruct(&c);
        // Starts at 20000 us with no clock left to post, so it runs its whole 1000 ticks and ends
        // at 1020000 us.
        seen.rc[2] = SemaphoreP_pend(&gTimerSem, 1000);
        seen.at[2] = SIM_nowUs() - t0;
        // Set last: the test reads the plain rc and at arrays only after it has seen this atomic
        // flag.
        seen.done = true;
    }, nullptr, &t);
    ASSERT_TRUE(TEST_waitFor([] { return seen.done.load(); }));
    EXPECT_EQ(seen.rc[0], SystemP_SUCCESS);
    EXPECT_EQ(seen.at[0], 10000u);
    EXPECT_EQ(seen.rc[1], SystemP_SUCCESS);
    EXPECT_EQ(seen.at[1], 20000u);
    EXPECT_EQ(seen.rc[2], SystemP_TIMEOUT);
    EXPECT_EQ(seen.at[2], 1020000u);
}

/* A periodic clock fires at each due time while a task sleeps past several of
 * them, not late and then in a burst when the sleep ends. */
TEST_F(Dpl, PeriodicClockFiresOnTimeWhileATaskSleeps)
{
    {
        std::lock_guard<std::mutex> lk(gTimesMutex);
        gTimes.clear();
    }
    static std::atomic<int> seenAtWake{-1};
    static std::atomic<uint64_t> startedAt{0};
    // A negative value means the sleeper has not woken yet; the test polls for it to become a
    // count of zero or more.
    seenAtWake = -1;
    static TaskP_Object t;
    /* The task arms the clock and sleeps at once: time cannot move in between. */
    startTask("sleeper", [](void*) {
        static ClockP_Object c;
        ClockP_Params p;
        ClockP_Params_init(&p);
        p.start = 1;
        p.timeout = 10;
        p.period = 10;
        p.callback = timeCb;
        startedAt = SIM_nowUs();
        if (ClockP_construct(&c, &p) != SystemP_SUCCESS)
            return;
        // 35000 us passes the due times at 10000, 20000 and 30000 but not the one at 40000, hence
        // three entries.
        ClockP_usleep(35000);
        // Stops the clock before the count is taken, so that no later firing adds a fourth time.
        ClockP_destruct(&c);
        std::lock_guard<std::mutex> lk(gTimesMutex);
        seenAtWake = static_cast<int>(gTimes.size());
    }, nullptr, &t);
    ASSERT_TRUE(TEST_waitFor([] { return seenAtWake.load() >= 0; }));
    EXPECT_EQ(seenAtWake.load(), 3);
    uint64_t t0 = startedAt.load();
    std::lock_guard<std::mutex> lk(gTimesMutex);
    EXPECT_EQ(gTimes, (std::vector<uint64_t>{t0 + 10000, t0 + 20000, t0 + 30000}));
}

TEST_F(Dpl, ClockConstructFailureInjection)
{
    ClockP_Object c;
    ClockP_Params p;
    ClockP_Params_init(&p);
    p.callback = periodicCb;
    ClockP_SIM_failConstruct(1);
    EXPECT_EQ(ClockP_construct(&c, &p), SystemP_FAILURE);
    // The injection covers one construct only, and the object it failed on can be built
    // afterwards.
    EXPECT_EQ(ClockP_construct(&c, &p), SystemP_SUCCESS);
}

/* ---------------------------------------------------------------- DebugP */

TEST_F(Dpl, AssertPrintsItsLineAndHalts)
{
    SIM_advanceUs(2000345);
    _DebugP_assert(1, "a.c", "f", 1, "ok"); /* a true condition does nothing */
    EXPECT_HALTS(_DebugP_assert(0, "ipc_rpmsg.c", "IPC_init", 42, "status==SystemP_SUCCESS"));
    // The time is whole seconds, a dot and the remaining microseconds without leading zeros:
    // 2000345 us prints as 2.345s.
    EXPECT_EQ(SIM_consoleText(), "ASSERT: 2.345s: ipc_rpmsg.c:IPC_init:42: status==SystemP_SUCCESS failed !!!\r\n");
    // Exactly one event, so the assert with the true condition left none behind.
    ASSERT_EQ(SIM_haltEvents().size(), 1u);
    EXPECT_NE(SIM_haltEvents()[0].reason.find("status==SystemP_SUCCESS"), std::string::npos);
}

TEST_F(Dpl, AssertNoLogHaltsSilently)
{
    DebugP_assertNoLog(1 == 1);
    EXPECT_HALTS(DebugP_assertNoLog(1 == 2));
    EXPECT_EQ(SIM_consoleText(), "");
    EXPECT_EQ(SIM_haltEvents().size(), 1u);
}

TEST_F(Dpl, LogIsDroppedInIsr)
{
    DebugP_log("always %d\r\n", 1);
    {
        // Marks the thread as being in an interrupt until the block ends. The line logged before
        // it shows that the console does take text outside of one.
        SIM_IsrScope isr;
        DebugP_log("from isr\r\n");
    }
    EXPECT_EQ(SIM_consoleText(), "always 1\r\n");
}
