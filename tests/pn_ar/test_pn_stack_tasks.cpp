/* The stack model calls every callback from the task the board's stack uses:
 * each wrapped callback records the task it ran in and what it was given. */
#include "pn_ar_fixture.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pn_app_iod_alarm.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_settings.h"
#include "pn_controller.h"

namespace {

// Runs a device on the stack model with callbacks that note each call and the task it ran in, then
// checks that the stack reaches the application from the expected task. The wrappers forward to
// the application's own callbacks, so the tests can check its LED state and saved data as well.
// The notes go into one list shared by all tasks and guarded by a mutex; SetUp empties it and each
// test then calls start() before it acts as the controller. What a later task reports is waited
// for before its task names are compared.
constexpr const char* kPnpb = "Pnio_Pnpb";
constexpr const char* kPno = "pno_task";
constexpr const char* kEth = "eth_drv_task";
constexpr const char* kDevLayer = "dev_layer_task";

struct Call {
    std::string what;
    std::string task;
};

std::mutex        g_lock;
std::vector<Call> g_calls;

void seen(const std::string& what)
{
    // Callbacks arrive from several tasks while the test thread reads the list, so each access
    // takes this lock.
    std::lock_guard<std::mutex> lk(g_lock);
    // A call made straight from the test body runs in no simulated task and gets a fixed name
    // instead; the last test relies on it.
    g_calls.push_back({what, SIM_isTaskThread() ? SIM_currentTaskName() : "(test thread)"});
}

std::vector<Call> calls()
{
    // Hands out a copy, so that callers can walk through it without the lock while tasks go on
    // recording.
    std::lock_guard<std::mutex> lk(g_lock);
    return g_calls;
}

/* Tasks in which `what` was called, in order. */
std::vector<std::string> tasksOf(const std::string& what)
{
    // One entry per call, repeats included. Comparing the result with a one-element vector
    // therefore checks two things: the right task, and exactly one call.
    std::vector<std::string> v;
    for (const auto& c : calls())
        if (c.what == what)
            v.push_back(c.task);
    return v;
}

bool called(const std::string& what)
{
    return !tasksOf(what).empty();
}

std::string ledName(PN_API_IOD_Led_t led, bool on)
{
    // The recording callback and the expectations both build their text here, so the two cannot
    // drift apart.
    return "setLed " + std::to_string(static_cast<int>(led)) + (on ? " on" : " off");
}

PN_API_IOD_Callbacks_t recordingCallbacks()
{
    // Starts from the fixture's table, so slots not replaced below keep its callbacks and go
    // unrecorded.
    PN_API_IOD_Callbacks_t cb = arCallbacks();
    cb.updateAppCycle = [](PN_API_IOD_CHandle_t hd, uint32_t ns) {
        seen("updateAppCycle " + std::to_string(ns));
        return PN_APP_IOD_updateAppCycle(hd, ns);
    };
    cb.startLedBlink = [](PN_API_IOD_CHandle_t hd, uint32_t port, uint32_t f) {
        seen("startLedBlink");
        return PN_APP_IOD_cbStartLedBlink(hd, port, f);
    };
    cb.stopLedBlink = [](PN_API_IOD_CHandle_t hd, uint32_t port) {
        seen("stopLedBlink");
        return PN_APP_IOD_cbStopLedBlink(hd, port);
    };
    /* Recorded once the application is done, so a test that sees the call
     * sees its LED state too. */
    cb.setLed = [](PN_API_IOD_CHandle_t hd, PN_API_IOD_Led_t led, bool on) {
        auto r = PN_APP_IOD_cbSetLed(hd, led, on);
        seen(ledName(led, on));
        return r;
    };
    cb.storeRemaMem = [](PN_API_IOD_CHandle_t hd, PN_API_IOD_RemaDataType_t t, uint32_t inst, uint32_t n,
                         const uint8_t* src) {
        // The text ends in the n stored bytes as they are. The length is passed explicitly because
        // binary data such as the IP suite can hold zero bytes, which would otherwise cut the text
        // short.
        seen("store " + std::to_string(static_cast<int>(t)) + " " + std::string(reinterpret_cast<const char*>(src), n));
        return PN_APP_IOD_cbStoreRemaMem(hd, t, inst, n, src);
    };
    cb.asyncReqDone = [](PN_API_IOD_CHandle_t hd, uint32_t ar, PN_API_IOD_AlarmType_t type, uint32_t api,
                         const PN_API_IOD_DevAddr_t* addr, uint32_t status, uint16_t tag) {
        // Alarm type, API and tag are left out of the text, so a pull and a plug of the same
        // submodule give equal entries and can only be told apart by counting.
        seen("asyncReqDone ar " + std::to_string(ar) + " status " + std::to_string(status) + " slot " +
             std::to_string(addr->slot) + " subslot " + std::to_string(addr->subslot));
        PN_APP_IOD_cbAsyncReqDone(hd, ar, type, api, addr, status, tag);
    };
    cb.reportNewIpAddr = [](PN_API_IOD_CHandle_t hd, uint32_t ip, uint32_t mask, uint32_t gw) {
        seen("reportNewIpAddr");
        PN_APP_IOD_cbReportipAddr(hd, ip, mask, gw);
    };
    return cb;
}

class StackTasks : public ArTest {
protected:
    void SetUp() override
    {
        ArTest::SetUp();
        std::lock_guard<std::mutex> lk(g_lock);
        // The list is global and outlives a test; without this, calls of an earlier test would
        // count in the next one.
        g_calls.clear();
        PN_APP_IOD_ledInit();
    }

    /* The device with the recording table; the PRU set-up is recorded too. */
    void start()
    {
        PN_SIM_BoardHooks hooks;
        hooks.pruInit = [] {
            seen("pruInit");
            /* The caller of the start-up waits meanwhile. */
            return PN_SIM_isStarted() ? 1u : 0u;
        };
        // The hook has to be in place before PN_API_IOD_startup, during which the PRU set-up is
        // called.
        PN_SIM_setBoardHooks(hooks);
        h = PN_API_IOD_new();
        ASSERT_NE(h, nullptr);
        const PN_API_IOD_SubmodListEntry_t* list = nullptr;
        uint32_t n = 0, m = 0;
        PN_API_IOD_Im0ListEntry_t* im0 = nullptr;
        ASSERT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, &n, &im0, &m, false), 0u);
        PN_API_IOD_Callbacks_t cb = recordingCallbacks();
        ASSERT_EQ(PN_API_IOD_registerCallbacks(h, &cb), 0u);
        PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, PN_API_IOD_DEV_TYPE, 90, 64, 180};
        PN_API_IOD_DevAnnotation_t ann{};
        ASSERT_EQ(PN_API_IOD_startup(h, &inst, &ann, list, n, im0, m), 0u);
    }
};

TEST_F(StackTasks, StartUpSetsThePruUpInTheEthernetDriverTaskAndTheDeviceLayerShowsTheLinks)
{
    start();
    // Needs no wait: the PRU set-up has been recorded by the time start() returns.
    EXPECT_EQ(tasksOf("pruInit"), std::vector<std::string>{kEth});
    // The link LEDs follow from another task after start-up. Waiting for port 2 alone is enough
    // only as long as port 1 is shown first.
    ASSERT_TRUE(TEST_waitFor([] { return called(ledName(PN_API_IOD_LedLinkP2, true)); }));
    EXPECT_EQ(tasksOf(ledName(PN_API_IOD_LedLinkP1, true)), std::vector<std::string>{kDevLayer});
    EXPECT_EQ(tasksOf(ledName(PN_API_IOD_LedLinkP2, true)), std::vector<std::string>{kDevLayer});
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedLinkP1].setState, PN_APP_IOD_LED_ON);
}

TEST_F(StackTasks, ArCycleDcpSignalAndRunLedComeFromTheDriverAndDeviceLayerTasks)
{
    start();
    PNC_ArParams p;
    p.expected = PNC_defaultExpected();
    // The send clock counts in units of 31.25 us, so 64 gives 64 * 31250 = 2000000 ns, the value
    // expected in updateAppCycle below.
    p.sendClock = 64;
    ASSERT_TRUE(PNC_connect(p).ok);
    EXPECT_EQ(tasksOf("updateAppCycle 2000000"), std::vector<std::string>{kEth});
    ASSERT_TRUE(TEST_waitFor([] { return called(ledName(PN_API_IOD_LedRun, true)); }));
    EXPECT_EQ(tasksOf(ledName(PN_API_IOD_LedRun, true)), std::vector<std::string>{kDevLayer});

    ASSERT_TRUE(PNC_dcpSignal(1));
    ASSERT_TRUE(PNC_dcpSignalStop(1));
    EXPECT_EQ(tasksOf("startLedBlink"), std::vector<std::string>{kEth});
    EXPECT_EQ(tasksOf("stopLedBlink"), std::vector<std::string>{kEth});

    // Requested from the test thread, yet the callback must still run in the device layer task.
    ASSERT_TRUE(PN_SIM_deviceLayerSetLed(PN_API_IOD_LedUser00, true));
    EXPECT_EQ(tasksOf(ledName(PN_API_IOD_LedUser00, true)), std::vector<std::string>{kDevLayer});

    ASSERT_TRUE(PNC_disconnect(1));
    ASSERT_TRUE(TEST_waitFor([] { return called(ledName(PN_API_IOD_LedRun, false)); }));
    EXPECT_EQ(tasksOf(ledName(PN_API_IOD_LedRun, false)), std::vector<std::string>{kDevLayer});
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedRun].setState, PN_APP_IOD_LED_OFF);
}

/* The PNO task stores the IP suite, the SNMP texts and the PDEV data, each only
 * when it changed. */
TEST_F(StackTasks, PnoTaskStoresSettingsWhenTheyChange)
{
    start();
    // The first octet stands in the lowest byte: on a little-endian machine the mask 0x00FFFFFF
    // lies in memory as FF FF FF 00.
    const uint32_t ip = 0x0A01A8C0u, mask = 0x00FFFFFFu, gw = 0x0101A8C0u;
    ASSERT_TRUE(PNC_setIpSuite(ip, mask, gw));
    // Each setting is repeated with the same value to show that an unchanged one is accepted but
    // not stored again.
    ASSERT_TRUE(PNC_setIpSuite(ip, mask, gw));
    ASSERT_TRUE(PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysName, "press-7"));
    ASSERT_TRUE(PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysName, "press-7"));
    ASSERT_TRUE(PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysCont, "shift lead"));
    ASSERT_TRUE(PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysLoc, "hall 2"));
    ASSERT_TRUE(PNC_writePdev({'p', 'o', 'r', 't'}));
    ASSERT_TRUE(PNC_writePdev({'p', 'o', 'r', 't'}));
    // These three must be refused: a 256-character text, a PDEV block of 1025 bytes, and a data
    // type that is no SNMP text.
    EXPECT_FALSE(PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysLoc, std::string(256, 'x')));
    EXPECT_FALSE(PNC_writePdev(std::vector<uint8_t>(1025, 1)));
    EXPECT_FALSE(PNC_setSnmpText(PN_API_IOD_RemaDataIm1, "not a text"));

    // Address, mask and gateway, four bytes each in memory order, make up the 12 bytes that are
    // stored and later compared with the saved record.
    std::string ipBytes(reinterpret_cast<const char*>(&ip), 4);
    ipBytes += std::string(reinterpret_cast<const char*>(&mask), 4) + std::string(reinterpret_cast<const char*>(&gw), 4);
    EXPECT_EQ(tasksOf("store 2 " + ipBytes), std::vector<std::string>{kPno});
    // Unlike the store, the report to the application is made for both requests, even though the
    // second changes nothing.
    EXPECT_EQ(tasksOf("reportNewIpAddr"), (std::vector<std::string>{kPno, kPno}));
    EXPECT_EQ(tasksOf("store 8 press-7"), std::vector<std::string>{kPno});
    EXPECT_EQ(tasksOf("store 9 shift lead"), std::vector<std::string>{kPno});
    EXPECT_EQ(tasksOf("store 10 hall 2"), std::vector<std::string>{kPno});
    EXPECT_EQ(tasksOf("store 3 port"), std::vector<std::string>{kPno});

    /* What the application took into its saved-data record. */
    EXPECT_EQ(ramNvData.ipSuiteLen, 12u);
    EXPECT_EQ(std::memcmp(&ramNvData.ipSuite, ipBytes.data(), 12), 0);
    // Still the earlier text, so the refused 256-character one left the saved record alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ramNvData.snmpSysLoc), ramNvData.snmpSysLocLen), "hall 2");
    EXPECT_EQ(ramNvData.pdevLen, 4u);
}

/* A plug or pull while an AR is in data exchange sends it an alarm, whose
 * confirmation the peripheral-bridge task reports later; without any AR the
 * request fails at once in the plugging task. */
TEST_F(StackTasks, PlugAndPullAlarmsAreReportedSentToTheArInExchange)
{
    start();
    PNC_ArParams p;
    p.expected = PNC_defaultExpected();
    ASSERT_TRUE(PNC_connect(p).ok);
    EXPECT_FALSE(called("asyncReqDone ar 1 status 0 slot 1 subslot 2")); /* the AR's own start-up */

    PNC_ConnectResult added;
    ASSERT_TRUE(PNC_addSubmodules(1, {{0, 1, 3, 0x03010300u, 0x31010004u, 2, 0}}, &added));
    ASSERT_TRUE(TEST_waitFor([] { return called("asyncReqDone ar 1 status 0 slot 1 subslot 3"); }));
    EXPECT_EQ(tasksOf("asyncReqDone ar 1 status 0 slot 1 subslot 3"), std::vector<std::string>{kPnpb});
    EXPECT_TRUE(SIM_consoleContains(
        "Asynchronous request sent: AR = 1, alarm type = 6, API = 0, slot = 1, subslot = 3, user tag: 0"));

    /* Another submodule at that place: the post-processing task pulls and plugs. */
    ASSERT_TRUE(PNC_addSubmodules(1, {{0, 1, 3, 0x03010300u, 0x31030001u, 1, 1}}, &added));
    // One confirmation is left from the first plug; the pull and the new plug add two more, which
    // makes three.
    ASSERT_TRUE(TEST_waitFor([] { return tasksOf("asyncReqDone ar 1 status 0 slot 1 subslot 3").size() == 3; }));
    EXPECT_EQ(tasksOf("asyncReqDone ar 1 status 0 slot 1 subslot 3"), (std::vector<std::string>{kPnpb, kPnpb, kPnpb}));

    // The AR has to be gone before the pull, or the alarm would be sent to it instead of failing.
    ASSERT_TRUE(PNC_disconnect(1));
    PN_API_IOD_DevAddr_t a{1, 3};
    ASSERT_EQ(PN_API_IOD_pullSubmod(h, 0, &a), 0u);
    // The failure is reported from within the pull call itself, hence AR 0, status 1, the test
    // thread's name and no wait.
    EXPECT_EQ(tasksOf("asyncReqDone ar 0 status 1 slot 1 subslot 3"), std::vector<std::string>{"(test thread)"});
    EXPECT_TRUE(SIM_consoleContains("Asynchronous request failed: AR = 0"));
}

} // namespace
