/* The running program under the stack's own tasks: the PRU set-up in the
 * Ethernet-driver task, the board LED shared by the device layer and
 * "app_cyclic", the send-clock timer reprogrammed by the driver task while
 * ARs come and go, and the settings the PNO task stores while records and
 * cyclic data run. Each through the firmware's main. */
#include "startup_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "appHwBoardInfo.h"
#include "board_startup_sim.h"
#include "led.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_nvdata.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "tavrinel_hooks.h"
#include "timer.h"

int fw_tavrinel_main(void);

namespace {

constexpr uint32_t kIoSlot = 1;
constexpr uint32_t kIoSubslot = 2;
constexpr size_t   kOutLen = 42;
constexpr size_t   kLedByte = 41;

std::string g_pruTask;
bool        g_startedDuringPru = true;

class DeviceTasks : public StartupTest {
protected:
    std::thread fw;

    void SetUp() override
    {
        StartupTest::SetUp();
        boot();
    }
    void TearDown() override
    {
        stopMain();
        StartupTest::TearDown();
    }
    /* Power-on: board information zero, Linux up, the stack's board hooks. */
    void boot()
    {
        std::memset(&APP_HW_BOARD_INFO_data_g, 0, sizeof APP_HW_BOARD_INFO_data_g);
        APP_HW_BOARD_INFO_macFailed_g = false;
        LINUX_start(linuxConfig());
        g_pruTask.clear();
        g_startedDuringPru = true;
        /* The program's hooks, the PRU set-up watched for its task. */
        PN_SIM_BoardHooks hooks = TAVRINEL_boardHooks();
        hooks.pruInit = [pruInit = hooks.pruInit] {
            g_pruTask = SIM_currentTaskName();
            g_startedDuringPru = PN_SIM_isStarted() || OSAL_SIM_hasTask("app_cyclic");
            return pruInit();
        };
        PN_SIM_setBoardHooks(hooks);
    }
    void runMain()
    {
        fw = std::thread([] { (void)fw_tavrinel_main(); });
    }
    void stopMain()
    {
        if (fw.joinable()) {
            SIM_requestStop(0);
            fw.join();
        }
    }
    void restart()
    {
        stopMain();
        SIM_reset();
        ipc_init_reset();
        boot();
        runMain();
    }
    static bool started()
    {
        return TEST_waitFor([] { return PN_SIM_isStarted() && OSAL_SIM_hasTask("app_cyclic"); });
    }
    static bool connect(uint32_t arNum = 1, uint16_t sendClock = 32,
                        PN_API_IOD_ArType_t type = PN_API_IOD_ArTypeSingle)
    {
        PNC_ArParams p;
        p.arNum = arNum;
        p.arType = type;
        p.sessionKey = static_cast<uint16_t>(arNum);
        p.sendClock = sendClock;
        if (arNum == 1)
            p.expected = PNC_defaultExpected();
        return PNC_connect(p).ok;
    }
    /* One cyclic pass with the LED byte of the output data. */
    static bool cycleLed(bool on)
    {
        std::vector<uint8_t> out(kOutLen, 0);
        out[kLedByte] = on ? 1 : 0;
        return PNC_setOutput(1, kIoSlot, kIoSubslot, out) && PNC_cycle(1);
    }
    static uint32_t userLedSetState()
    {
        return __atomic_load_n(&ledContext.led[PN_API_IOD_LedUser00].setState, __ATOMIC_RELAXED);
    }
    static bool userLedShown()
    {
        return __atomic_load_n(&ledContext.led[PN_API_IOD_LedUser00].actualState, __ATOMIC_RELAXED);
    }
};

/* The LED handles are the board drivers' to fill: none before the main task
 * opens them, and the user LED works through them afterwards. The PRU comes
 * up in the stack's Ethernet-driver task while "app_main" waits. */
TEST_F(DeviceTasks, MainTaskOpensTheLedsAndThePruComesUpInTheDriverTask)
{
    EXPECT_EQ(gLedHandle[0], nullptr);
    EXPECT_EQ(gLedHandle[1], nullptr);
    runMain();
    ASSERT_TRUE(started());
    EXPECT_NE(gLedHandle[0], nullptr);
    EXPECT_NE(gLedHandle[1], nullptr);
    EXPECT_EQ(g_pruTask, "eth_drv_task");
    EXPECT_FALSE(g_startedDuringPru);

    ASSERT_TRUE(connect());
    ASSERT_TRUE(cycleLed(true));
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    ASSERT_TRUE(cycleLed(false));
    EXPECT_FALSE(LED_SIM_isOn(1, 0));
}

/* The device layer switches the user LED while "app_cyclic" drives it from
 * the output data, and the driver task runs DCP signals meanwhile: the LED
 * words are shared without a lock, so the last writer decides, and the run
 * LED's shown state survives the signals. */
TEST_F(DeviceTasks, UserLedSharedByTheDeviceLayerAndTheCyclicTaskFollowsTheLastWriter)
{
    runMain();
    ASSERT_TRUE(started());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(TEST_waitFor([] {
        return __atomic_load_n(&ledContext.led[PN_API_IOD_LedRun].setState, __ATOMIC_RELAXED) == PN_APP_IOD_LED_ON;
    }));

    std::atomic<bool> stop{false};
    std::atomic<int>  layerFailures{0};
    std::thread layer([&] {
        /* Both ports at least once, however quickly the cyclic side is done. */
        for (int i = 0; i < 2 || !stop; i++) {
            if (!PN_SIM_deviceLayerSetLed(PN_API_IOD_LedUser00, (i & 1) != 0))
                layerFailures++;
            if (!PNC_dcpSignal(1 + (i & 1)) || !PNC_dcpSignalStop(1 + (i & 1)))
                layerFailures++;
        }
    });
    bool cycled = true;
    for (int i = 0; i < 200 && cycled; i++)
        cycled = cycleLed((i & 1) != 0);
    stop = true;
    layer.join();
    ASSERT_TRUE(cycled);
    EXPECT_EQ(layerFailures.load(), 0);

    /* Once both have stopped, each writer's value shows as it writes it. */
    ASSERT_TRUE(cycleLed(true));
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    EXPECT_EQ(userLedSetState(), PN_APP_IOD_LED_ON);
    EXPECT_TRUE(userLedShown());
    ASSERT_TRUE(PN_SIM_deviceLayerSetLed(PN_API_IOD_LedUser00, false));
    EXPECT_FALSE(LED_SIM_isOn(1, 0));
    EXPECT_EQ(userLedSetState(), PN_APP_IOD_LED_OFF);
    EXPECT_FALSE(userLedShown());
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, PN_APP_IOD_LED_OFF);
    EXPECT_FALSE(ledContext.led[PN_API_IOD_LedRun].actualState);
    EXPECT_TRUE(SIM_consoleContains("DCP signal request received on Port 2"));
}

/* Timer 1 runs with the cycle of the AR that connected last, programmed in
 * the driver task while other ARs connect and cyclic data run. */
TEST_F(DeviceTasks, SendClockTimerRunsWithTheLatestArsCycle)
{
    runMain();
    ASSERT_TRUE(started());
    const uint32_t timer1 = gTimerBaseAddr[1];
    EXPECT_FALSE(TimerP_SIM_state(timer1).running);
    ASSERT_TRUE(connect(1, 32));
    TimerP_SIM_State t = TimerP_SIM_state(timer1);
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.params.periodInNsec, 1000000u);

    std::atomic<bool> stop{false};
    std::thread cyclic([&] {
        while (!stop)
            (void)cycleLed(false);
    });
    for (uint32_t ar = 2; ar <= 4; ar++) {
        ASSERT_TRUE(connect(ar, static_cast<uint16_t>(32u << (ar - 1)), PN_API_IOD_ArTypeSupervisor));
        t = TimerP_SIM_state(timer1);
        EXPECT_TRUE(t.running);
        EXPECT_EQ(t.params.periodInNsec, 1000000u << (ar - 1)) << "AR " << ar;
        ASSERT_TRUE(PNC_disconnect(ar));
    }
    stop = true;
    cyclic.join();
    EXPECT_TRUE(TimerP_SIM_state(timer1).running);
}

/* IP suite, SNMP texts and PDEV data stored by the PNO task while the
 * peripheral-bridge task stores I&M1 and cyclic data run: the record Linux
 * keeps holds them all, and the next start brings the IP suite back. */
TEST_F(DeviceTasks, SettingsStoredByThePnoTaskReachLinuxAndComeBackAfterARestart)
{
    runMain();
    ASSERT_TRUE(started());
    ASSERT_TRUE(connect());
    std::atomic<bool> stop{false};
    std::thread cyclic([&] {
        while (!stop)
            (void)cycleLed(false);
    });
    std::vector<uint8_t> im1(54, ' ');
    std::memcpy(im1.data(), "bridge", 6);
    PNC_RecordResult imWrite;
    std::thread bridge([&] { imWrite = PNC_writeIm(0, kIoSlot, kIoSubslot, 0xAFF1, im1, 10000); });
    const PN_API_IOD_IpSuite_t ip{0x0A01A8C0u, 0x00FFFFFFu, 0x0101A8C0u};
    const std::vector<uint8_t> pdev = {0x02, 0x0F, 0x00, 0x08, 1, 2, 3, 4};
    bool set = true;
    for (uint32_t i = 0; i < 5; i++) {
        set = set && PNC_setIpSuite(ip.ipAddr + (i << 24), ip.subnetMask, ip.defaultGw);
        set = set && PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysName, "press-" + std::to_string(i));
    }
    set = set && PNC_setIpSuite(ip.ipAddr, ip.subnetMask, ip.defaultGw);
    set = set && PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysCont, "shift lead");
    set = set && PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysLoc, "hall 2");
    set = set && PNC_writePdev(pdev);
    bridge.join();
    stop = true;
    cyclic.join();
    ASSERT_TRUE(set);
    EXPECT_EQ(imWrite.status, PNC_REC_DONE);

    PN_APP_IOD_Nvdata_t rec{};
    auto text = [](const uint8_t* p, uint16_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
    bool saved = TEST_waitFor([&] {
        std::vector<uint8_t> f;
        if (!LINUX_readRecordFile(PN_APP_IOD_NVDATA_RECORD_ID, f) || f.size() != sizeof rec)
            return false;
        std::memcpy(&rec, f.data(), sizeof rec);
        return rec.checkSum == PN_APP_IOD_nvdataChecksum(&rec) && rec.ipSuiteLen == sizeof ip &&
               std::memcmp(&rec.ipSuite, &ip, sizeof ip) == 0 && text(rec.snmpSysName, rec.snmpSysNameLen) == "press-4" &&
               text(rec.snmpSysCont, rec.snmpSysContLen) == "shift lead" &&
               text(rec.snmpSysLoc, rec.snmpSysLocLen) == "hall 2" && rec.pdevLen == pdev.size() &&
               std::memcmp(rec.pdev, pdev.data(), pdev.size()) == 0;
    }, 10000);
    EXPECT_TRUE(saved) << "IP suite length " << rec.ipSuiteLen << ", SNMP name \""
                       << text(rec.snmpSysName, rec.snmpSysNameLen) << "\", PDEV length " << rec.pdevLen;

    restart();
    ASSERT_TRUE(started());
    PN_API_IOD_IpSuite_t back = PN_SIM_ipSuite();
    EXPECT_EQ(std::memcmp(&back, &ip, sizeof ip), 0);
}

} // namespace
