/* Connect and disconnect from the stack's two tasks at once. */
#include "pn_ar_fixture.h"

#include <atomic>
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

} // namespace
