/*
 * Exercises the OSAL layer on the simulator: signals, events, named mutexes, tasks, memory, time,
 * printing, error reports and byte order, along with the switches that make such calls fail.
 * Signals and mutexes are opaque pointers, and their waits return 0 for success and something else
 * for a time-out or failure. Text and error reports travel through hooks a test registers,
 * capturePrint and captureError, into globals that the fixture clears before each test. Tasks get
 * what they need through their argument, and tests mostly wait for them on signals or by polling
 * atomics.
 */
#include "sim_test.h"
#include "test_helpers.h"
#include "osal.h"
#include "TaskP.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Held by capturePrint while it changes gText and gCtxSeen, since a print hook runs on whatever
// thread prints.
std::mutex gTextMutex;
std::string gText;
void* gCtxSeen = nullptr;

void capturePrint(void* ctx, const char* fmt, va_list ap)
{
    // Text longer than 255 characters is cut here, so an expected line has to stay below that.
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> lk(gTextMutex);
    gCtxSeen = ctx;
    gText += buf;
}

std::string printed()
{
    // Returns a copy made under the lock, so a caller can compare it while other threads go on
    // printing.
    std::lock_guard<std::mutex> lk(gTextMutex);
    return gText;
}

// Holds the latest error report; only calls adds up over several reports, which lets a test tell
// one report from two.
struct ErrorCall {
    uint32_t code = 0;
    bool fatal = false;
    uint8_t paramCnt = 0;
    std::vector<uint32_t> words;
    int calls = 0;
} gErr;

void captureError(uint32_t code, bool fatal, uint8_t paramCnt, va_list ap)
{
    gErr.code = code;
    gErr.fatal = fatal;
    gErr.paramCnt = paramCnt;
    gErr.words.clear();
    // Reads as many words as the report announces, each as a uint32_t. The extra arguments of
    // OSAL_error must therefore be 32-bit integers and match the count, or va_arg has undefined
    // behaviour.
    for (uint8_t i = 0; i < paramCnt; ++i)
        gErr.words.push_back(va_arg(ap, uint32_t));
    gErr.calls++;
}

class Osal : public SimTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first; the captures are cleared after it, so neither an earlier
        // test nor the set-up leaves text or an error in them.
        SimTest::SetUp();
        std::lock_guard<std::mutex> lk(gTextMutex);
        gText.clear();
        gCtxSeen = nullptr;
        gErr = ErrorCall();
    }
};

std::atomic<uint64_t> gStartedAt{0};
void recordStart(void* arg)
{
    // Stored before the post, so a test woken by the signal reads the start time of this run and
    // not an older one.
    gStartedAt = SIM_nowUs();
    OSAL_postSignal(arg);
}

} // namespace

TEST_F(Osal, BinarySignalDoesNotCountPastOne)
{
    void* sig = OSAL_createSignal("sig");
    ASSERT_NE(sig, nullptr);
    for (int i = 0; i < 3; ++i)
        OSAL_postSignal(sig);
    EXPECT_EQ(OSAL_waitSignal(sig, 0), 0u);
    // Two of the three posts were absorbed: the first wait took the only unit there was.
    EXPECT_NE(OSAL_waitSignal(sig, 0), 0u);
    OSAL_deleteSignal(sig);
}

TEST_F(Osal, SignalWaitTimesOutOnTheVirtualClock)
{
    void* sig = OSAL_createSignal("sig");
    uint64_t t0 = SIM_nowUs();
    // OSAL waits count milliseconds, so 250 means 250000 us on the clock.
    EXPECT_NE(OSAL_waitSignal(sig, 250), 0u);
    EXPECT_GE(SIM_nowUs() - t0, 250000u);
}

TEST_F(Osal, SignalPostedByATaskWakesAnEndlessWait)
{
    void* sig = OSAL_createSignal("sig");
    // The order of post and wait does not matter: a post that comes first stays in the signal
    // until the wait takes it.
    ASSERT_NE(OSAL_SCHED_startTask([](void* s) { OSAL_postSignal(s); }, sig, OSAL_TASK_Prio_5, nullptr, 1024, 0,
                                   "poster"),
              nullptr);
    EXPECT_EQ(OSAL_waitSignal(sig, OSAL_WAIT_INFINITE), 0u);
}

/* Work handed out through a signal is pending from the post until the task
 * that took it comes back to wait: in between it is under way. */
TEST_F(Osal, SignalWorkIsPendingUntilItsTakerWaitsAgain)
{
    void* sig = OSAL_createSignal("work");
    ASSERT_NE(sig, nullptr);
    EXPECT_FALSE(OSAL_SIM_signalWorkPending("work"));
    OSAL_postSignal(sig);
    EXPECT_TRUE(OSAL_SIM_signalWorkPending("work")) << "posted, not taken";
    // The lookup goes by the name given at creation, and a name no signal has counts as no work.
    EXPECT_FALSE(OSAL_SIM_signalWorkPending("other"));
    ASSERT_EQ(OSAL_waitSignal(sig, 0), 0u);
    EXPECT_TRUE(OSAL_SIM_signalWorkPending("work")) << "taken, under way";
    // This wait finds nothing and fails, yet it is what marks the work as finished: coming back to
    // wait is the sign, not the result of the wait.
    EXPECT_NE(OSAL_waitSignal(sig, 0), 0u);
    EXPECT_FALSE(OSAL_SIM_signalWorkPending("work")) << "its taker came back";
}

TEST_F(Osal, EventSetWaitAndTimeout)
{
    void* evt = OSAL_EVTCTRLBLK_alloc();
    ASSERT_NE(evt, nullptr);
    OSAL_EVT_init(evt);
    // Starts as true so that the first wait has to write false itself for the check to pass.
    bool timedOut = true;
    OSAL_EVT_set(evt);
    OSAL_EVT_set(evt);
    EXPECT_EQ(OSAL_EVT_wait(evt, 10, &timedOut), 0u);
    EXPECT_FALSE(timedOut);
    // The second set was absorbed by the first, so one successful wait leaves the event clear.
    EXPECT_NE(OSAL_EVT_wait(evt, 10, &timedOut), 0u);
    EXPECT_TRUE(timedOut);
    OSAL_EVT_set(evt);
    OSAL_EVT_init(evt); /* init leaves it not set */
    EXPECT_NE(OSAL_EVT_wait(evt, 0, &timedOut), 0u);
    OSAL_EVTCTRLBLK_free(evt);
}

/* Injected wait failures: at once, for a wait already under way too, and the
 * signal or event keeps its state for the next wait. */
TEST_F(Osal, SignalAndEventWaitFailureInjection)
{
    void* sig = OSAL_createSignal("sig");
    void* evt = OSAL_EVTCTRLBLK_alloc();
    ASSERT_NE(sig, nullptr);
    ASSERT_NE(evt, nullptr);
    OSAL_EVT_init(evt);
    bool timedOut = true;

    // Both objects are set beforehand, so without the injections each of the next waits would
    // succeed at once.
    OSAL_postSignal(sig);
    OSAL_EVT_set(evt);
    // Two failures for the two signal waits below, one endless and one without waiting; events
    // have a counter of their own.
    OSAL_SIM_failSignalWait(2);
    OSAL_SIM_failEventWait(1);
    EXPECT_EQ(OSAL_waitSignal(sig, OSAL_WAIT_INFINITE), uint32_t(OSAL_eERR_FAIL));
    EXPECT_EQ(OSAL_waitSignal(sig, 0), uint32_t(OSAL_eERR_FAIL));
    EXPECT_EQ(OSAL_EVT_wait(evt, OSAL_WAIT_INFINITE, &timedOut), uint32_t(OSAL_eERR_FAIL));
    // An injected failure is not reported as a time-out, so a caller can tell the two apart.
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(OSAL_waitSignal(sig, 0), 0u) << "a failed wait does not take the signal";
    EXPECT_EQ(OSAL_EVT_wait(evt, 0, &timedOut), 0u);
    // The clock has not moved since the test began: neither the failures nor the waits that
    // followed took virtual time.
    EXPECT_EQ(SIM_nowUs(), 0u);

    /* A task already waiting without end is woken by the failure. */
    static std::atomic<uint32_t> rc{99};
    rc = 99;
    ASSERT_NE(OSAL_SCHED_startTask([](void* e) {
        bool t = false;
        rc = OSAL_EVT_wait(e, OSAL_WAIT_INFINITE, &t);
    }, evt, OSAL_TASK_Prio_5, nullptr, 1024, 0, "waiter"), nullptr);
    // A task body starts about 10 ms after its creation, so the clock has to get that far before
    // the task can be in its wait.
    ASSERT_TRUE(TEST_waitFor([] { return SIM_nowUs() >= 10000; }));
    EXPECT_EQ(rc.load(), 99u);
    // Nobody sets the event again, so this failure is the only thing that can end the task's
    // endless wait.
    OSAL_SIM_failEventWait(1);
    ASSERT_TRUE(TEST_waitFor([] { return rc.load() != 99u; }));
    EXPECT_EQ(rc.load(), uint32_t(OSAL_eERR_FAIL));
    OSAL_deleteSignal(sig);
}

TEST_F(Osal, NamedMutexIsRecursiveAndTimesOutForOthers)
{
    void* mtx = OSAL_createNamedMutex("m");
    ASSERT_NE(mtx, nullptr);
    ASSERT_EQ(OSAL_lockNamedMutex(mtx, OSAL_WAIT_INFINITE), 0u);
    // A second lock by the holder succeeds without waiting and has to be matched by an unlock of
    // its own.
    ASSERT_EQ(OSAL_lockNamedMutex(mtx, 0), 0u);

    std::atomic<int> firstTry{-1}, secondTry{-1};
    void* step = OSAL_createSignal("step");
    void* done = OSAL_createSignal("done");
    // Carries the test's local variables to the task, whose function pointer cannot capture them.
    // The test waits for done after each attempt, which keeps these locals alive while the task
    // uses them.
    struct Ctx {
        void *mtx, *step, *done;
        std::atomic<int>*first, *second;
    } ctx{mtx, step, done, &firstTry, &secondTry};
    OSAL_SCHED_startTask(
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            *c->first = static_cast<int>(OSAL_lockNamedMutex(c->mtx, 5));
            OSAL_postSignal(c->done);
            // Without this stop the endless lock could start before the test has looked at the
            // first result and unlocked twice.
            OSAL_waitSignal(c->step, OSAL_WAIT_INFINITE);
            *c->second = static_cast<int>(OSAL_lockNamedMutex(c->mtx, OSAL_WAIT_INFINITE));
            OSAL_unLockNamedMutex(c->mtx);
            OSAL_postSignal(c->done);
        },
        &ctx, OSAL_TASK_Prio_5, nullptr, 1024, 0, "locker");
    ASSERT_EQ(OSAL_waitSignal(done, OSAL_WAIT_INFINITE), 0u);
    EXPECT_NE(firstTry.load(), 0);
    OSAL_unLockNamedMutex(mtx); /* still held once */
    OSAL_unLockNamedMutex(mtx);
    OSAL_postSignal(step);
    ASSERT_EQ(OSAL_waitSignal(done, OSAL_WAIT_INFINITE), 0u);
    EXPECT_EQ(secondTry.load(), 0);
}

TEST_F(Osal, TaskStartsAboutTenMsAfterCreationAndIsRecorded)
{
    void* sig = OSAL_createSignal("started");
    // Static, so the memory handed over as the task's stack does not vanish when the test function
    // returns.
    static uint8_t stack[2048];
    uint64_t t0 = SIM_nowUs();
    void* h = OSAL_SCHED_startTask(recordStart, sig, OSAL_TASK_Prio_22, stack, sizeof stack, 0, "app_main");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(OSAL_waitSignal(sig, OSAL_WAIT_INFINITE), 0u);
    // 10000 us is the delay between creating a task and entering its body, measured on the virtual
    // clock.
    EXPECT_GE(gStartedAt.load() - t0, 10000u);

    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = "cmn_app_task";
    p.stackSize = 4096;
    p.priority = 8;
    p.args = sig;
    p.taskMain = recordStart;
    TaskP_Object obj;
    ASSERT_EQ(TaskP_construct(&obj, &p), SystemP_SUCCESS);
    // The first wait used up the earlier post, so the same signal can report the start of this
    // second task.
    ASSERT_EQ(OSAL_waitSignal(sig, OSAL_WAIT_INFINITE), 0u);

    auto tasks = OSAL_SIM_tasks();
    // Tasks made through OSAL and through TaskP share one list, in the order of their creation.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].name, "app_main");
    EXPECT_EQ(tasks[0].priority, 22u);
    EXPECT_EQ(tasks[0].stackSize, 2048u);
    EXPECT_TRUE(tasks[0].hasStack);
    EXPECT_EQ(tasks[1].name, "cmn_app_task");
    EXPECT_EQ(tasks[1].priority, 8u);
    EXPECT_EQ(tasks[1].stackSize, 4096u);
    // hasStack tells whether the creator supplied the stack memory; here only a size was given.
    EXPECT_FALSE(tasks[1].hasStack);
}

TEST_F(Osal, TaskBodyWaitsForTheClockWhenNothingAdvancesIt)
{
    SIM_setAutoAdvance(false);
    std::atomic<bool> ran{false};
    OSAL_SCHED_startTask([](void* r) { *static_cast<std::atomic<bool>*>(r) = true; }, &ran, OSAL_TASK_Prio_1,
                         nullptr, 512, 0, "late");
    SIM_advanceUs(9000);
    // That ran is false means little while the host may not have run the thread yet, so the test
    // first waits to see the task blocked.
    EXPECT_TRUE(TEST_waitBlocked("late", [&] { return ran.load(); })) << "started before its time";
    EXPECT_FALSE(ran.load());
    // 9000 + 1000 reaches the 10000 us start delay exactly, which is enough for the body to run.
    SIM_advanceUs(1000);
    EXPECT_TRUE(TEST_waitFor([&] { return ran.load(); }));
}

TEST_F(Osal, TaskCreationFailureInjection)
{
    // Both ways of creating a task draw on the same counter: the OSAL call uses the first failure,
    // TaskP the second, and the third creation succeeds.
    OSAL_SIM_failTaskCreate(2);
    EXPECT_EQ(OSAL_SCHED_startTask([](void*) {}, nullptr, OSAL_TASK_Prio_1, nullptr, 512, 0, "a"), nullptr);
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = "b";
    p.taskMain = [](void*) {};
    TaskP_Object obj;
    EXPECT_EQ(TaskP_construct(&obj, &p), SystemP_FAILURE);
    EXPECT_TRUE(OSAL_SIM_tasks().empty());
    EXPECT_NE(OSAL_SCHED_startTask([](void*) {}, nullptr, OSAL_TASK_Prio_1, nullptr, 512, 0, "c"), nullptr);
    EXPECT_EQ(OSAL_SIM_tasks().size(), 1u);
}

/* A task whose thread the host refuses fails to be created through both
 * APIs, as on a board without memory for it, is not listed, and is kept as a
 * failure that names it. */
TEST_F(Osal, ATaskTheHostRefusesFailsItsCreation)
{
    for (const char* api : {"OSAL", "TaskP"}) {
        SCOPED_TRACE(api);
        // Each pass starts with no tasks and no recorded failures; otherwise the second pass would
        // find the first one's failure and count two.
        SIM_reset();
        ::setenv(SIM_FAIL_THREAD_ENV, "refused", 1);
        if (std::string(api) == "OSAL") {
            EXPECT_EQ(OSAL_SCHED_startTask([](void*) {}, nullptr, OSAL_TASK_Prio_1, nullptr, 512, 0, "refused"), nullptr);
        } else {
            TaskP_Params p;
            TaskP_Params_init(&p);
            p.name = "refused";
            p.taskMain = [](void*) {};
            TaskP_Object obj;
            EXPECT_EQ(TaskP_construct(&obj, &p), SystemP_FAILURE);
        }
        ::unsetenv(SIM_FAIL_THREAD_ENV);
        EXPECT_FALSE(OSAL_SIM_hasTask("refused"));
        ASSERT_EQ(SIM_threadFailures().size(), 1u);
        /* The reason said once, as a real refusal says it. */
        EXPECT_EQ(SIM_threadFailures()[0], std::string("\"refused\": ") + strerror(EAGAIN));
        // With the variable removed, creation works again, so a refusal does not outlast its
        // cause.
        EXPECT_NE(OSAL_SCHED_startTask([](void*) {}, nullptr, OSAL_TASK_Prio_1, nullptr, 512, 0, "other"), nullptr);
    }
}

TEST_F(Osal, TaskPExitEndsOnlyTheCallingTask)
{
    void* sig = OSAL_createSignal("s");
    std::atomic<bool> after{false};
    struct Ctx {
        void* sig;
        std::atomic<bool>* after;
    } ctx{sig, &after};
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = "IPC_PDO_TASK";
    p.args = &ctx;
    p.taskMain = [](void* a) {
        auto* c = static_cast<Ctx*>(a);
        // Posted before the exit, so the test knows that the task really ran up to that point.
        OSAL_postSignal(c->sig);
        TaskP_exit();
        *c->after = true;
    };
    TaskP_Object obj;
    ASSERT_EQ(TaskP_construct(&obj, &p), SystemP_SUCCESS);
    ASSERT_EQ(OSAL_waitSignal(sig, OSAL_WAIT_INFINITE), 0u);
    SIM_reset(); /* joins the task */
    // Read only after the join: the store behind TaskP_exit would have happened by now if that
    // call had returned.
    EXPECT_FALSE(after.load());
}

TEST_F(Osal, StartOsReturnsWhenTheSimulationStops)
{
    EXPECT_EQ(OSAL_init(), 0u);
    // Stops the simulation from inside a task, as the test's own thread is held in OSAL_startOs
    // until then.
    OSAL_SCHED_startTask([](void*) { SIM_requestStop(0); }, nullptr, OSAL_TASK_Prio_1, nullptr, 512, 0, "stopper");
    OSAL_startOs();
    EXPECT_TRUE(SIM_stopRequested());
}

TEST_F(Osal, InitFailureInjectionAndResetClearsInjections)
{
    OSAL_SIM_failInit(1);
    EXPECT_NE(OSAL_init(), 0u);
    EXPECT_EQ(OSAL_init(), 0u);

    // One failure of each kind is left unused. If the reset kept any of them, the matching call
    // below would fail.
    OSAL_SIM_failInit(1);
    OSAL_SIM_failTaskCreate(1);
    OSAL_SIM_failSignalCreate(1);
    OSAL_SIM_failMutexCreate(1);
    OSAL_SIM_failEventAlloc(1);
    OSAL_SIM_failCalloc(1);
    SIM_reset();
    EXPECT_EQ(OSAL_init(), 0u);
    EXPECT_NE(OSAL_createSignal("s"), nullptr);
    EXPECT_NE(OSAL_createNamedMutex("m"), nullptr);
    EXPECT_NE(OSAL_EVTCTRLBLK_alloc(), nullptr);
    void* b = OSAL_MEMORY_calloc(1, 4);
    EXPECT_NE(b, nullptr);
    OSAL_MEMORY_free(b);
}

TEST_F(Osal, CreationFailureInjectionsOfSyncObjects)
{
    OSAL_SIM_failSignalCreate(1);
    OSAL_SIM_failMutexCreate(1);
    OSAL_SIM_failEventAlloc(1);
    EXPECT_EQ(OSAL_createSignal("s"), nullptr);
    EXPECT_EQ(OSAL_createNamedMutex("m"), nullptr);
    EXPECT_EQ(OSAL_EVTCTRLBLK_alloc(), nullptr);
    // The single signal failure is spent, so the next creation works.
    EXPECT_NE(OSAL_createSignal("s"), nullptr);
}

TEST_F(Osal, CallocRefusesZeroAndInjectedFailuresAndCountsLiveBlocks)
{
    // The product must not wrap: 0x10000 times 0x10000 is 2^32, which is 0 in 32 bits, and
    // 0xFFFFFFFF squared leaves 1. Both have to be refused instead of giving a tiny block. An
    // empty block is refused as well.
    struct Case {
        uint32_t count, size;
        bool ok;
    } cases[] = {{0, 4, false}, {4, 0, false}, {0, 0, false}, {3, 8, true}, {0x1000, 0x100, true},
                 {0x10000, 0x10000, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, false}};
    for (auto& c : cases) {
        void* p = OSAL_MEMORY_calloc(c.count, c.size);
        EXPECT_EQ(p != nullptr, c.ok) << c.count << "x" << c.size;
        if (p) {
            auto* bytes = static_cast<uint8_t*>(p);
            EXPECT_EQ(bytes[0], 0);
            // The last byte is checked along with the first, index 23 for 3 x 8. The cast makes
            // the product size_t rather than uint32_t.
            EXPECT_EQ(bytes[static_cast<size_t>(c.count) * c.size - 1], 0);
        }
        // Also reached with a null pointer for the refused cases, which must not upset the count
        // checked after the loop.
        OSAL_MEMORY_free(p);
    }
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
    void* a = OSAL_MEMORY_calloc(1, 16);
    OSAL_SIM_failCalloc(1);
    EXPECT_EQ(OSAL_MEMORY_calloc(1, 16), nullptr);
    void* b = OSAL_MEMORY_calloc(2, 16);
    // Only a and b count; the refused request between them added nothing.
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 2);
    OSAL_MEMORY_free(a);
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 1);
    SIM_reset(); /* releases b */
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
    OSAL_MEMORY_free(b); /* stale after the reset: ignored */
}

TEST_F(Osal, MsTickFollowsTheSimClockAndWraps)
{
    SIM_advanceUs(1234567);
    // Milliseconds are cut, not rounded: 1234567 us gives 1234.
    EXPECT_EQ(OSAL_getMsTick(), 1234u);
    // Adds 2^32 ms, one full turn of the 32-bit tick, so the value comes out the same as before.
    SIM_advanceUs((1ull << 32) * 1000u);
    EXPECT_EQ(OSAL_getMsTick(), 1234u);
    uint64_t t0 = SIM_nowUs();
    OSAL_SCHED_sleep(7);
    OSAL_waitTimerUs(300);
    // The sleep is in milliseconds and the timer wait in microseconds: 7000 + 300.
    EXPECT_EQ(SIM_nowUs() - t0, 7300u);
}

TEST_F(Osal, PrintHookGetsTextOnlyAfterRegistration)
{
    OSAL_printf("lost %d\n", 1);
    int ctx = 0;
    OSAL_registerPrintOut(&ctx, capturePrint);
    OSAL_printf("kept %d %s\n", 2, "x");
    // The line printed before the registration is gone for good: it was not kept for the hook to
    // receive later.
    EXPECT_EQ(printed(), "kept 2 x\n");
    EXPECT_EQ(gCtxSeen, &ctx);
    SIM_reset(); /* the hook goes with the reset */
    OSAL_printf("lost again\n");
    EXPECT_EQ(printed(), "kept 2 x\n");
}

TEST_F(Osal, ErrorPrintsItsLineAndPassesExtraWordsToTheHandler)
{
    OSAL_registerPrintOut(nullptr, capturePrint);
    OSAL_registerErrorHandler(captureError);
    // The 2 announces two extra words. They reach the handler but are not part of the printed
    // line.
    OSAL_error("CMN_APP_mainCreate", 99, 0x120000, false, 2, 0xDEADBEEFu, 7u);
    EXPECT_EQ(printed(), "OSAL_error: 0x120000 EC is fatal=0, SRC:CMN_APP_mainCreate:99\r\n");
    EXPECT_EQ(gErr.calls, 1);
    EXPECT_EQ(gErr.code, 0x120000u);
    EXPECT_FALSE(gErr.fatal);
    EXPECT_EQ(gErr.paramCnt, 2);
    EXPECT_EQ(gErr.words, (std::vector<uint32_t>{0xDEADBEEFu, 7u}));
    // A report that is not fatal returns to its caller and records no halt.
    EXPECT_TRUE(SIM_haltEvents().empty());
}

TEST_F(Osal, FatalErrorWhoseHandlerReturnsParksTheCaller)
{
    OSAL_registerPrintOut(nullptr, capturePrint);
    OSAL_registerErrorHandler(captureError);
    EXPECT_HALTS(OSAL_error("f", 12, 0x1234, true, 0));
    EXPECT_EQ(gErr.calls, 1);
    EXPECT_TRUE(gErr.fatal);
    // A fatal report adds a second text, with the code in hex but without a 0x prefix or a line
    // end.
    EXPECT_EQ(printed(), "OSAL_error: 0x1234 EC is fatal=1, SRC:f:12\r\nFatal Error: 1234");
    ASSERT_EQ(SIM_haltEvents().size(), 1u);
    EXPECT_NE(SIM_haltEvents()[0].reason.find("0x1234"), std::string::npos);
}

TEST_F(Osal, FatalErrorWithoutHooksStillParks)
{
    // No print hook or error handler is registered here, so the halt does not depend on either
    // being present.
    EXPECT_HALTS(OSAL_error("f", 1, 1, true, 0));
}

TEST_F(Osal, ByteOrder)
{
    // Expects the bytes reversed in both directions, so converting there and back gives the first
    // value again: 0x1234 to 0x3412 and back to 0x1234.
    EXPECT_EQ(OsHtons(0x1234), 0x3412);
    EXPECT_EQ(OsNtohs(0x3412), 0x1234);
    EXPECT_EQ(OsHtonl(0x12345678u), 0x78563412u);
    EXPECT_EQ(OsNtohl(0x78563412u), 0x12345678u);
}
