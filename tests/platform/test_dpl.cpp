#include "sim_test.h"
#include "test_helpers.h"
#include "ClockP.h"
#include "DebugP.h"
#include "HwiP.h"
#include "SemaphoreP.h"
#include "TaskP.h"

#include <atomic>
#include <thread>

namespace {

class Dpl : public SimTest {};

/* Runs fn(arg) as a DPL task. */
void startTask(const char* name, TaskP_FxnMain fn, void* arg, TaskP_Object* obj)
{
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
        EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_TIMEOUT);
        SemaphoreP_destruct(&s);
    }
}

TEST_F(Dpl, PendTimesOutInTicksOnTheVirtualClock)
{
    SemaphoreP_Object s;
    ASSERT_EQ(SemaphoreP_constructBinary(&s, 0), SystemP_SUCCESS);
    uint64_t t0 = SIM_nowUs();
    EXPECT_EQ(SemaphoreP_pend(&s, 40), SystemP_TIMEOUT);
    EXPECT_GE(SIM_nowUs() - t0, 40000u);
}

TEST_F(Dpl, MutexIsRecursiveForItsOwnerAndTimesOutForOthers)
{
    static SemaphoreP_Object mtx, step, done;
    static std::atomic<int32_t> first, second, stray;
    first = second = stray = 99;
    ASSERT_EQ(SemaphoreP_constructMutex(&mtx), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_constructBinary(&step, 0), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_constructBinary(&done, 0), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_pend(&mtx, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    ASSERT_EQ(SemaphoreP_pend(&mtx, SystemP_NO_WAIT), SystemP_SUCCESS);

    TaskP_Object t;
    startTask("other",
              [](void*) {
                  first = SemaphoreP_pend(&mtx, 5);
                  SemaphoreP_post(&mtx); /* not the owner: must not release */
                  SemaphoreP_post(&done);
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

TEST_F(Dpl, SemaphoreFailuresAreReportedAsFailure)
{
    SemaphoreP_Object s;
    SemaphoreP_SIM_failConstruct(1);
    EXPECT_EQ(SemaphoreP_constructMutex(&s), SystemP_FAILURE);
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_FAILURE); /* never built */
    ASSERT_EQ(SemaphoreP_constructBinary(&s, 1), SystemP_SUCCESS);
    SemaphoreP_SIM_failPend(1);
    EXPECT_EQ(SemaphoreP_pend(&s, SystemP_NO_WAIT), SystemP_FAILURE);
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
    EXPECT_FALSE(HwiP_SIM_raise(141));
    EXPECT_TRUE(HwiP_SIM_raise(140));
    EXPECT_TRUE(inIsr.load());
    EXPECT_FALSE(SIM_inIsr());
    EXPECT_EQ(SemaphoreP_pend(&done, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(HwiP_SIM_cleared(), std::vector<uint32_t>{140});

    HwiP_destruct(&h);
    EXPECT_FALSE(HwiP_SIM_raise(140));
    HwiP_SIM_failConstruct(1);
    EXPECT_EQ(HwiP_construct(&h, &hp), SystemP_FAILURE);
}

TEST_F(Dpl, InterruptWaitsOutACriticalSection)
{
    static std::atomic<bool> ran;
    ran = false;
    HwiP_Params hp;
    HwiP_Params_init(&hp);
    hp.intNum = 7;
    hp.callback = [](void*) { ran = true; };
    HwiP_Object h;
    ASSERT_EQ(HwiP_construct(&h, &hp), SystemP_SUCCESS);

    uintptr_t outer = HwiP_disable();
    uintptr_t inner = HwiP_disable();
    std::thread isr([] { HwiP_SIM_raise(7); });
    HwiP_restore(inner);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran.load());
    HwiP_restore(outer);
    isr.join();
    EXPECT_TRUE(ran.load());
}

/* ---------------------------------------------------------------- ClockP */

TEST_F(Dpl, TickConversions)
{
    struct Case {
        uint64_t us;
        uint32_t ticks;
    } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {250000, 250}};
    for (auto& c : cases)
        EXPECT_EQ(ClockP_usecToTicks(c.us), c.ticks) << c.us;
    EXPECT_EQ(ClockP_ticksToUsec(5), 5000u);
    SIM_advanceUs(12345);
    EXPECT_EQ(ClockP_getTimeUsec(), 12345u);
    EXPECT_EQ(ClockP_getTicks(), 12u);
    ClockP_usleep(655);
    EXPECT_EQ(ClockP_getTimeUsec(), 13000u);
}

namespace {
std::atomic<int> gPeriodic{0}, gOneShot{0};
std::atomic<ClockP_Object*> gSeenObj{nullptr};
void periodicCb(ClockP_Object* obj, void* args)
{
    gSeenObj = obj;
    static_cast<std::atomic<int>*>(args)->fetch_add(1);
}
} // namespace

TEST_F(Dpl, ClockCallbacksFollowVirtualTime)
{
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
    p.timeout = 3;
    p.period = 0;
    p.args = &gOneShot;
    ASSERT_EQ(ClockP_construct(&oneShot, &p), SystemP_SUCCESS);

    ClockP_SIM_runDue();
    EXPECT_EQ(gPeriodic.load(), 0);
    SIM_advanceUs(5000);
    ClockP_SIM_runDue();
    EXPECT_EQ(gPeriodic.load(), 5);
    EXPECT_EQ(gOneShot.load(), 1);
    EXPECT_EQ(gSeenObj.load(), &periodic);
    EXPECT_EQ(ClockP_SIM_activeCount(), 1);

    /* The timer task runs them on its own once time moves. */
    SIM_advanceUs(3000);
    EXPECT_TRUE(TEST_waitFor([] { return gPeriodic.load() == 8; }));

    ClockP_stop(&periodic);
    SIM_advanceUs(5000);
    ClockP_SIM_runDue();
    EXPECT_EQ(gPeriodic.load(), 8);
    EXPECT_EQ(gOneShot.load(), 1);

    ClockP_start(&oneShot);
    SIM_advanceUs(3000);
    ClockP_SIM_runDue();
    EXPECT_EQ(gOneShot.load(), 2);
    ClockP_destruct(&periodic);
    ClockP_destruct(&oneShot);
    EXPECT_EQ(ClockP_SIM_activeCount(), 0);
}

TEST_F(Dpl, TimerTaskDoesNotMoveTheClock)
{
    static ClockP_Object c;
    ClockP_Params p;
    ClockP_Params_init(&p);
    p.start = 1;
    p.timeout = 1000;
    p.period = 1000;
    p.callback = periodicCb;
    p.args = &gPeriodic;
    ASSERT_EQ(ClockP_construct(&c, &p), SystemP_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); /* longer than a virtual wait's grace */
    EXPECT_EQ(SIM_nowUs(), 0u);
}

TEST_F(Dpl, ClockConstructFailureInjection)
{
    ClockP_Object c;
    ClockP_Params p;
    ClockP_Params_init(&p);
    p.callback = periodicCb;
    ClockP_SIM_failConstruct(1);
    EXPECT_EQ(ClockP_construct(&c, &p), SystemP_FAILURE);
    EXPECT_EQ(ClockP_construct(&c, &p), SystemP_SUCCESS);
}

/* ---------------------------------------------------------------- DebugP */

TEST_F(Dpl, AssertPrintsItsLineAndHalts)
{
    SIM_advanceUs(2000345);
    _DebugP_assert(1, "a.c", "f", 1, "ok"); /* a true condition does nothing */
    EXPECT_HALTS(_DebugP_assert(0, "ipc_rpmsg.c", "IPC_init", 42, "status==SystemP_SUCCESS"));
    EXPECT_EQ(SIM_consoleText(), "ASSERT: 2.345s: ipc_rpmsg.c:IPC_init:42: status==SystemP_SUCCESS failed !!!\r\n");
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

TEST_F(Dpl, LogHonoursZonesAndIsDroppedInIsr)
{
    DebugP_log("always %d\r\n", 1);
    DebugP_logInfo("info\r\n");
    {
        SIM_IsrScope isr;
        DebugP_log("from isr\r\n");
    }
    DebugP_logZoneEnable(DebugP_LOG_ZONE_INFO);
    DebugP_logInfo("info now\r\n");
    DebugP_logZoneDisable(DebugP_LOG_ZONE_INFO);
    DebugP_logInfo("info gone\r\n");
    EXPECT_EQ(SIM_consoleText(), "always 1\r\ninfo now\r\n");
}
