#include "sim_test.h"

#include <atomic>
#include <thread>

class SimCore : public SimTest {};

TEST_F(SimCore, VirtualSleepJumpsTheClock)
{
    uint64_t t0 = SIM_nowUs();
    SIM_sleepUs(5000000);
    EXPECT_GE(SIM_nowUs() - t0, 5000000u);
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
