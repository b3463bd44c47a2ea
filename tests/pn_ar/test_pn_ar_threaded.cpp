/* Connect and disconnect from the stack's two tasks at once. */
#include "pn_ar_fixture.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <chrono>
#include <future>
#include <thread>

#include "pn_controller.h"

namespace {

/* The task each wrapped callback last ran in, and whether the stack's own
 * state could be read from another thread meanwhile (no stack lock held). */
std::mutex                         g_seenLock;
std::map<std::string, std::string> g_seenIn;
bool                               g_stackFreeInCallback = true;

void seen(const char* callback)
{
    std::lock_guard<std::mutex> lk(g_seenLock);
    g_seenIn[callback] = SIM_currentTaskName();
}

std::string seenIn(const char* callback)
{
    std::lock_guard<std::mutex> lk(g_seenLock);
    return g_seenIn.count(callback) ? g_seenIn[callback] : "(not called)";
}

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

/* The stack calls the application from its own tasks, as the board's stack
 * does, and holds none of its locks while it does. */
TEST_F(ArTest, StackCallsTheApplicationFromItsOwnTasks)
{
    {
        std::lock_guard<std::mutex> lk(g_seenLock);
        g_seenIn.clear();
        g_stackFreeInCallback = true;
    }
    PN_API_IOD_Callbacks_t cb = arCallbacks();
    cb.arConnect = [](PN_API_IOD_CHandle_t hd, PN_API_IOD_ArType_t t, uint32_t ar, uint16_t k, uint16_t c, uint16_t i,
                      uint16_t o, uint32_t ip) {
        seen("arConnect");
        PN_APP_IOD_cbArConnectInd(hd, t, ar, k, c, i, o, ip);
    };
    cb.arOwnership = [](PN_API_IOD_CHandle_t hd, uint32_t ar, PN_API_IOD_Exp_t* e) {
        seen("arOwnership");
        /* Another task reads the stack's state while this callback runs. */
        auto f = std::async(std::launch::async, [] { return PN_SIM_realConfig().size(); });
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            std::lock_guard<std::mutex> lk(g_seenLock);
            g_stackFreeInCallback = false;
        }
        PN_APP_IOD_cbArOwnershipInd(hd, ar, e);
    };
    cb.paramEnd = [](PN_API_IOD_CHandle_t hd, uint16_t ar, uint16_t k, uint32_t api, uint16_t sl, uint16_t ss,
                     bool more) {
        seen("paramEnd");
        return PN_APP_IOD_cbParamEnd(hd, ar, k, api, sl, ss, more);
    };
    cb.readyForInputUpdate = [](PN_API_IOD_CHandle_t hd, uint16_t ar, PN_API_IOD_InputUpdateState_t st) {
        seen("readyForInputUpdate");
        PN_APP_IOD_cbReadyForInputUpdate(hd, ar, st);
    };
    cb.arDisconn = [](PN_API_IOD_CHandle_t hd, uint16_t ar, uint16_t k, PN_API_IOD_ArReason_t r) {
        seen("arDisconn");
        PN_APP_IOD_cbArDisconn(hd, ar, k, r);
    };
    cb.recordWrite = [](PN_API_IOD_CHandle_t hd, uint32_t api, uint16_t ar, uint16_t k, uint32_t seq,
                        const PN_API_IOD_DevAddr_t* a, uint32_t idx, const uint32_t* len, const uint8_t* buf,
                        PN_API_IOD_ErrState_t* err) {
        seen("recordWrite");
        return PN_APP_IOD_cbRecordWrite(hd, api, ar, k, seq, a, idx, len, buf, err);
    };
    cb.storeRemaMem = [](PN_API_IOD_CHandle_t hd, PN_API_IOD_RemaDataType_t t, uint32_t inst, uint32_t n,
                         const uint8_t* src) {
        seen(t == PN_API_IOD_RemaDataIm1 ? "store I&M1" : "store other");
        return PN_APP_IOD_cbStoreRemaMem(hd, t, inst, n, src);
    };
    cb.reportNewIpAddr = [](PN_API_IOD_CHandle_t, uint32_t, uint32_t, uint32_t) { seen("reportNewIpAddr"); };
    cb.resetToFactory = [](PN_API_IOD_CHandle_t, PN_API_IOD_RtfOption_t) -> uint32_t {
        seen("resetToFactory");
        return 0;
    };

    h = PN_API_IOD_new();
    ASSERT_NE(h, nullptr);
    const PN_API_IOD_SubmodListEntry_t* list = nullptr;
    uint32_t n = 0, m = 0;
    PN_API_IOD_Im0ListEntry_t* im0 = nullptr;
    ASSERT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, &n, &im0, &m, false), 0u);
    ASSERT_EQ(PN_API_IOD_registerCallbacks(h, &cb), 0u);
    PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, PN_API_IOD_DEV_TYPE, 90, 64, 180};
    PN_API_IOD_DevAnnotation_t ann{};
    ASSERT_EQ(PN_API_IOD_startup(h, &inst, &ann, list, n, im0, m), 0u);

    PNC_ArParams p;
    p.expected = PNC_defaultExpected();
    ASSERT_TRUE(PNC_connect(p).ok);
    std::vector<uint8_t> rec(16, 1);
    PNC_RecordResult w = PNC_writeRecord(1, 0, 1, 1, 0x1000, rec);
    EXPECT_EQ(w.status, PNC_REC_DONE) << std::hex << w.callbackResult << " " << int(w.errState.errCode1);
    (void)PNC_writeIm(0, 1, 2, 0xAFF1, std::vector<uint8_t>(54, ' '), 0);
    ASSERT_TRUE(PNC_setIpSuite(0x0A00A8C0u, 0x00FFFFFFu, 0));
    EXPECT_EQ(PNC_resetToFactory(PN_API_IOD_RtfResetCommParam), 0u);
    for (const char* c : {"arConnect", "arOwnership", "paramEnd", "readyForInputUpdate", "recordWrite", "store I&M1"})
        EXPECT_EQ(seenIn(c), "Pnio_Pnpb") << c;

    /* Submodules added to the running AR: decided in the post-processing task. */
    PNC_ConnectResult added;
    ASSERT_TRUE(PNC_addSubmodules(1, {{0, 1, 3, 0x03010300u, 0x31010004u, 2, 0}}, &added));
    ASSERT_EQ(added.decided.size(), 1u);
    EXPECT_EQ(added.decided[0].isWrongSubmod, 0u);
    EXPECT_EQ(seenIn("arOwnership"), "Pnio_PnpbPost");
    EXPECT_EQ(seenIn("paramEnd"), "Pnio_Pnpb");
    EXPECT_TRUE(SIM_consoleContains("Ready for input update during submodule update: AR = 1"));
    ASSERT_TRUE(PNC_disconnect(1));

    EXPECT_EQ(seenIn("arDisconn"), "Pnio_PnpbPost");
    EXPECT_EQ(seenIn("reportNewIpAddr"), "pno_task");
    EXPECT_EQ(seenIn("resetToFactory"), "pno_task");
    std::lock_guard<std::mutex> lk(g_seenLock);
    EXPECT_TRUE(g_stackFreeInCallback);
}

} // namespace
