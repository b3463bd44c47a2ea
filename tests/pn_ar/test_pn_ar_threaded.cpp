/* Connect and disconnect from the stack's two tasks at once. */
#include "pn_ar_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST_F(ArTest, ExchangeStaysOnWhileAnotherArRunsDespiteConcurrentTurnover)
{
    startDevice();
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSupervisor, 2, 1, 32, 1, 1, 0);
    PN_APP_IOD_cbReadyForInputUpdate(h, 2, PN_API_IOD_ArStartup);

    std::atomic<bool> stoppedWhileRunning{false};
    const int rounds = 300;
    /* One task connects and readies AR 1 (and re-indicates AR 2), the other
     * disconnects AR 1: AR 2 keeps running throughout. */
    std::thread bridge([&] {
        for (int i = 0; i < rounds; i++) {
            PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 1, 1, 32, 1, 1, 0);
            PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSupervisor, 2, 1, 32, 1, 1, 0);
            PN_APP_IOD_cbReadyForInputUpdate(h, 1, PN_API_IOD_ArStartup);
        }
    });
    std::thread post([&] {
        for (int i = 0; i < rounds; i++) {
            PN_APP_IOD_cbArDisconn(h, 1, 1, PN_API_IOD_ArReasonReleased);
            if (!PN_SIM_cyclicActive())
                stoppedWhileRunning = true;
        }
    });
    bridge.join();
    post.join();
    PN_APP_IOD_cbArDisconn(h, 1, 1, PN_API_IOD_ArReasonReleased);

    EXPECT_FALSE(stoppedWhileRunning.load());
    EXPECT_TRUE(PN_SIM_cyclicActive());
    EXPECT_EQ(numOfRunningArs, 1u);
    EXPECT_EQ(numOfRtcxArs, 1);
    EXPECT_EQ(numOfRtc3Ars, 0);

    PN_APP_IOD_cbArDisconn(h, 2, 1, PN_API_IOD_ArReasonReleased);
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_FALSE(PN_SIM_cyclicActive());
}

/* The last AR's disconnect switches exchange off while a new AR becomes ready
 * in the other stack task, and the stack's switch waits for that task (as the
 * real stack's call may). The disconnect must not hold the AR lock over the
 * call, and exchange ends up on for the AR that runs. */
TEST_F(ArTest, SwitchingExchangeWaitsOnTheOtherStackTaskWithoutDeadlockOrStaleOff)
{
    startDevice();
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingle, 1, 1, 32, 1, 1, 0);
    PN_APP_IOD_cbReadyForInputUpdate(h, 1, PN_API_IOD_ArStartup);
    ASSERT_TRUE(PN_SIM_cyclicActive());

    std::atomic<bool> armed{true};
    std::atomic<bool> otherDone{false};
    std::thread post;
    PN_SIM_setCyclicSwitchHook([&](bool on) {
        if (on || !armed.exchange(false))
            return;
        /* Inside the disconnect's switch-off: AR 2 connects and gets ready in
         * the other task, and this call waits for it (bounded, so the old
         * lock-held switch fails here instead of hanging). */
        std::promise<void> done;
        auto f = done.get_future();
        post = std::thread([&, p = std::move(done)]() mutable {
            PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingle, 2, 2, 32, 1, 1, 0);
            PN_APP_IOD_cbReadyForInputUpdate(h, 2, PN_API_IOD_ArStartup);
            otherDone = true;
            p.set_value();
        });
        (void)f.wait_for(std::chrono::seconds(5));
    });
    PN_APP_IOD_cbArDisconn(h, 1, 1, PN_API_IOD_ArReasonReleased);
    post.join();
    PN_SIM_setCyclicSwitchHook(nullptr);

    EXPECT_TRUE(otherDone.load());
    EXPECT_EQ(numOfRunningArs, 1u);
    EXPECT_TRUE(PN_SIM_cyclicActive());
}

} // namespace
