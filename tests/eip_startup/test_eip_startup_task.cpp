/* Application task of the EtherNet/IP adapter: EI_APP_TASK_init with its
 * failure paths, the service hooks, the run loop's writes and restart, and the
 * error handlers. */
#include "linux_fixture.h"
#include "test_helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <thread>

#include "CUST_PHY_base.h"
#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "drv_pruicss.h"
#include "ei_app_main.h"
#include "ei_app_task.h"
#include "cust_phy_sim.h"
#include "eip_scanner_sim.h"
#include "mdio_sim.h"
#include "osal.h"
#include "soc.h"

namespace {

// Runs EI_APP_TASK_init and EI_APP_TASK_loop against a simulated Linux, stack and PHYs.
// TaskTest::start does what has to come before the task: console and error hooks, then Linux, the
// PRU-ICSS parameters, the PHY detect function and the profile. A test then calls EI_APP_TASK_init
// itself, and where writes, restarts or clean-up matter it starts the loop on its own thread and
// waits for a visible effect, such as the record file, a console line or a halt event.
// SIM_advanceUs moves the virtual time, and the record file outlives a simulated restart.
const std::array<uint8_t, 6> kLinuxMac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};
// The host name starts at byte 81 of the stored record; hostNameOf reads it from there.
constexpr size_t kHostNameOffset = 12 + 69;

/* The count is promoted: va_start after a narrow parameter is undefined. */
void stackError(uint32_t code, uint8_t fatal, unsigned n, ...)
{
    // The handler takes a started va_list, so this wrapper makes one from its own arguments. The
    // calls here pass n = 0 and no further values.
    va_list ap;
    va_start(ap, n);
    EI_APP_TASK_stackErrorHandlerCb(code, fatal, static_cast<uint8_t>(n), ap);
    va_end(ap);
}

// A read that changes nothing. The tests send it to find out whether the stack still answers.
EIP_SIM_Request getHostName()
{
    EIP_SIM_Request q;
    q.kind = EIP_SIM_GET_SINGLE;
    q.classId = 0xF5;
    q.instanceId = 1;
    q.attrId = 6;
    return q;
}

class TaskTest : public LinuxDirTest<> {
protected:
    APP_SParams params{};

    void SetUp() override
    {
        LinuxDirTest<>::SetUp();
        start(kLinuxMac);
    }
    // The order matters: EI_APP_TASK_init passes the parameter block filled by DRV_PRUICSS_init on
    // to the PRU load, and the hooks come first so that lines printed during the set-up are
    // caught. A failed assertion leaves this function but not the calling test.
    void start(const std::array<uint8_t, 6>& linuxMac)
    {
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        OSAL_registerErrorHandler(EI_APP_TASK_osErrorHandlerCb);
        LINUX_Config cfg = linuxConfig();
        cfg.mac = linuxMac;
        LINUX_start(cfg);
        EI_APP_MAIN_initParams(&params);
        ASSERT_EQ(DRV_PRUICSS_init(&params.drivers.app.pruicss), DRV_PRUICSS_eERR_NOERROR);
        /* as the PHY set-up does: the PRU load needs the PHY library */
        CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
        ASSERT_EQ(DEVICE_PROFILE_INTF_init(), 0u);
    }
    /* A fresh start-up inside one test, Linux handing out the given address. */
    void restartWithLinuxMac(const std::array<uint8_t, 6>& linuxMac)
    {
        // Empties the simulators, console text included, but not the record file, which
        // storeHostName relies on. The Linux link keeps its own state and needs ipc_init_reset
        // before it can start again.
        SIM_reset();
        ipc_init_reset();
        start(linuxMac);
    }
    static bool hooked(uint16_t classId, uint16_t instanceId, uint8_t code)
    {
        // A service that is not in the list counts as not hooked, so a false result does not tell
        // the two apart.
        for (const auto& s : EIP_SIM_services(classId, instanceId))
            if (s.code == code)
                return s.hooked;
        return false;
    }
    static std::string hostNameOf(const std::vector<uint8_t>& rec)
    {
        std::string s;
        // Stops at a zero byte, after 64 characters or at the end of the record, so bytes 81 to
        // 144 at most are read and a record too short for the field gives an empty string.
        for (size_t i = 0; i < 64 && rec.size() > kHostNameOffset + i && rec[kHostNameOffset + i]; i++)
            s += static_cast<char>(rec[kHostNameOffset + i]);
        return s;
    }
    static bool restarted()
    {
        // Both the code and the reason have to match, so that a halt from an assertion is not
        // taken for a restart.
        for (const auto& e : SIM_haltEvents())
            if (e.code == SOC_SIM_HALT_WARM_RESET && e.reason.find("warm reset") != std::string::npos)
                return true;
        return false;
    }
    void startLoop() { SIM_startThread("cmn_app_task", [] { EI_APP_TASK_loop(); }); }
    /* Lets a first run store a record with this host name, then starts afresh. */
    void storeHostName(const char* name)
    {
        ASSERT_TRUE(EI_APP_TASK_init(&params));
        // The name is set directly on the adapter, without a request, so the callback that belongs
        // to the set service is called by hand to capture the change. EI_API_ADP_new(1) reaches
        // the adapter that the initialisation has set up, as adapterHostName does.
        ASSERT_EQ(EI_API_ADP_setHostName(EI_API_ADP_new(1), name), 0u);
        DEVICE_PROFILE_CFG_callback(nullptr, 0xF5, 1, 6, EI_API_CIP_eSC_SETATTRSINGLE, 0);
        ASSERT_TRUE(DEVICE_PROFILE_CFG_isChanged());
        ASSERT_TRUE(DEVICE_PROFILE_CFG_write());
        restartWithLinuxMac(kLinuxMac);
        SIM_advanceUs(1000000u);
    }
    static std::string adapterHostName()
    {
        char buf[65] = {};
        EXPECT_EQ(EI_API_ADP_getHostName(EI_API_ADP_new(1), buf), 0u);
        return buf;
    }
};

TEST_F(TaskTest, StartsTheAdapterWithLinuxMac)
{
    ASSERT_TRUE(EI_APP_TASK_init(&params));

    EIP_SIM_AdapterState a = EIP_SIM_adapter();
    EXPECT_TRUE(a.timeSyncSupported);
    EXPECT_NE(a.errorHandler, nullptr);
    EXPECT_TRUE(a.pruLoaded);
    EXPECT_TRUE(a.pruStarted);
    EXPECT_TRUE(std::equal(kLinuxMac.begin(), kLinuxMac.end(), a.load.ai8uMacAddr));
    EXPECT_EQ(a.load.pruIcssCfgId, 0u);
    EXPECT_NE(a.load.pPruIcssCfg, nullptr);
    // The firmware lengths and MDIO values are those of the PRU-ICSS parameter block, so these
    // checks show that the block reaches the PRU load.
    EXPECT_EQ(a.load.pPru0FirmwareLength, 7196u);
    EXPECT_EQ(a.load.pPru1FirmwareLength, 7044u);
    EXPECT_TRUE(a.load.mdioManualMode);
    EXPECT_EQ(a.load.mdioManualModeBaseAddress, 0x1FF00u);
    EXPECT_EQ(a.load.mdioManualModeFirmwareLength, 1572u);
    EXPECT_EQ(a.load.mdioManualModeFirmwareConfig, 3u);
    EXPECT_EQ(a.load.taskPrioPhyMdixTask, OSAL_TASK_Prio_12);

    EXPECT_TRUE(a.initDone);
    const EI_API_ADP_SInit& i = a.initParams;
    EXPECT_EQ(i.taskPrioCyclicIo, OSAL_TASK_Prio_20);
    EXPECT_EQ(i.taskPrioPacket, OSAL_TASK_Prio_20);
    EXPECT_EQ(i.taskPrioStatistic, OSAL_TASK_Prio_14);
    EXPECT_EQ(i.dll.ptp.taskPrioTsDelayRqTx, OSAL_TASK_Prio_20);
    EXPECT_EQ(i.dll.ptp.taskPrioTxTimeStamp, OSAL_TASK_Prio_20);
    EXPECT_EQ(i.dll.ptp.taskPrioNRT, OSAL_TASK_Prio_16);
    EXPECT_EQ(i.dll.ptp.taskPrioBackground, OSAL_TASK_Prio_14);
    EXPECT_EQ(i.dll.ptp.timeSyncRxPhyLatency, 220u);
    EXPECT_EQ(i.dll.ptp.timeSyncTxPhyLatency, 64u);
    EXPECT_EQ(i.dll.ptp.timeSyncIEPClkFreq, 200000000u);
    EXPECT_EQ(i.dll.lldp.taskPrioReceive, OSAL_TASK_Prio_8);
    EXPECT_EQ(i.dll.lldp.maxNeighborDevices, 16u);
    EXPECT_TRUE(a.acdDelaySet);
    EXPECT_EQ(a.acdDelay, 200u);

    EXPECT_TRUE(EIP_SIM_nodeExists());
    EXPECT_TRUE(EIP_SIM_instanceExists(0x70, 1));
    for (auto place : {std::pair<uint16_t, uint16_t>{0xF5, 1}, {0xF6, 1}, {0xF6, 2}, {0x43, 1}, {0x48, 1}, {0x109, 1}})
        EXPECT_TRUE(hooked(place.first, place.second, EI_API_CIP_eSC_SETATTRSINGLE)) << std::hex << place.first;
    EXPECT_TRUE(hooked(1, 1, EI_API_CIP_eSC_RESET));

    EXPECT_TRUE(SIM_consoleContains("EI_API_ADP_getMacAddr:  70:ff:76:1e:00:42\r\n"));

    /* The PRU load set both PHYs up through the PHY library (reset and MII mode,
     * no restart) and routed their table to it: each port's speed came back
     * through the library's command 12. */
    for (uint32_t phy : {1u, 2u}) {
        EXPECT_EQ(MDIO_SIM_resetCount(phy), 1);
        EXPECT_EQ(MDIO_SIM_restartCount(phy), 0);
        // Bit 0 has to be set and bit 7 clear: 0x0001 and 0x0003 pass the mask, 0x0081 does not.
        EXPECT_EQ(MDIO_SIM_extReg(phy, 0x32) & 0x0081, 0x0001);
    }
    for (uint32_t port = 0; port < 2; port++) {
        // The speed query may come after EI_APP_TASK_init has returned, so its result is read
        // after a wait.
        EXPECT_TRUE(TEST_waitFor([port] { return CUST_PHY_SIM_port(port).speedAsked; }));
        EXPECT_EQ(CUST_PHY_SIM_port(port).speedResult, 0);
        EXPECT_EQ(CUST_PHY_SIM_port(port).speedDuplex, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));
    }
    EXPECT_EQ(TEST_consoleCount(" : Set RX Delay\r\n"), 2u);

    /* The program names itself to Linux. */
    auto answers = LINUX_handshakeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    std::string raw(answers[0].begin(), answers[0].end());
    EXPECT_NE(raw.find("EtherNet/IP"), std::string::npos);
}

TEST_F(TaskTest, KeepsTheDefaultMacWhenLinuxGivesNone)
{
    LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_WRONG_TYPE);
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    // One request and no second try: after a wrong answer the built-in address is used straight
    // away, unlike the record read, which is repeated.
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 1);
    EXPECT_TRUE(SIM_consoleContains("EI_API_ADP_getMacAddr:  02:43:57:45:00:01\r\n"));
}

TEST_F(TaskTest, KeepsTheDefaultMacWhenLinuxGivesNoUnicastAddress)
{
    // Two kinds of address are refused. 01:00:5e:00:00:01 and ff:ff:ff:ff:ff:ff have the lowest
    // bit of the first byte set, which marks a group address; all zeros has that bit clear, so a
    // test of the bit alone would let it through.
    const struct {
        std::array<uint8_t, 6> mac;
        const char*            line;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, "MAC address from Linux 00:00:00:00:00:00 is not a unicast address"},
        {{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, "MAC address from Linux 01:00:5e:00:00:01 is not a unicast address"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "MAC address from Linux ff:ff:ff:ff:ff:ff is not a unicast address"},
    };
    const uint8_t builtIn[6] = {0x02, 0x43, 0x57, 0x45, 0x00, 0x01};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        restartWithLinuxMac(c.mac);
        ASSERT_TRUE(EI_APP_TASK_init(&params));
        EXPECT_TRUE(std::equal(std::begin(builtIn), std::end(builtIn), EIP_SIM_adapter().load.ai8uMacAddr));
        EXPECT_TRUE(SIM_consoleContains(c.line)) << SIM_consoleText();
        EXPECT_TRUE(SIM_consoleContains("EI_API_ADP_getMacAddr:  02:43:57:45:00:01\r\n"));
    }
    /* A locally administered unicast address is taken. */
    restartWithLinuxMac({0x02, 0x00, 0x00, 0x00, 0x00, 0x07});
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    EXPECT_TRUE(SIM_consoleContains("EI_API_ADP_getMacAddr:  02:00:00:00:00:07\r\n"));
    EXPECT_FALSE(SIM_consoleContains("is not a unicast address"));
}

TEST_F(TaskTest, FailingNonVolatileAccessStopsBeforeTheMacRequest)
{
    // A refused signal stops the initialisation early. The checks below show the order:
    // non-volatile access is set up before the MAC address is asked for and before the PRU load.
    OSAL_SIM_failSignalCreate(1);
    EXPECT_FALSE(EI_APP_TASK_init(&params));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 0);
    EXPECT_FALSE(EIP_SIM_adapter().pruLoaded);
}

TEST_F(TaskTest, NoConfigurationLockIsAStartUpFailure)
{
    // The mutex is picked by name, so that the failure belongs to the configuration record and not
    // to some other lock made during start-up.
    OSAL_SIM_failNamedMutexCreate("DEVICE_PROFILE_CFG");
    EXPECT_FALSE(EI_APP_TASK_init(&params));
    EXPECT_TRUE(SIM_consoleContains("Fatal error: Configuration record initialization failed\n"));
    EXPECT_FALSE(EIP_SIM_adapter().pruLoaded);
    EXPECT_FALSE(EIP_SIM_nodeExists());
}

/* The configuration record Linux keeps: a host name written by a first run. */
TEST_F(TaskTest, AReadThatFailsForAMomentIsTriedAgain)
{
    storeHostName("kept-name");
    // Two wrong answers and then a good one: the read has to be tried at least three times for the
    // stored name to come back.
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, 2);
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    EXPECT_EQ(adapterHostName(), "kept-name");
    EXPECT_FALSE(SIM_consoleContains("default configuration"));
}

TEST_F(TaskTest, AReadThatKeepsFailingStartsFromTheDefaultsAndWritesNothingUntilAChange)
{
    storeHostName("kept-name");
    std::vector<uint8_t> stored;
    ASSERT_TRUE(LINUX_readRecordFile(0, stored));
    // More faults than the start-up read has tries, so no attempt succeeds. It is set after
    // storeHostName, which needs a working link to store the record.
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, 1000);
    // storeHostName has written already, so the later count is compared with this value and not
    // with zero.
    int writes = LINUX_requestCount(LINUX_REQ_NVM_WRITE);

    ASSERT_TRUE(EI_APP_TASK_init(&params));
    EXPECT_EQ(adapterHostName(), "");
    EXPECT_TRUE(SIM_consoleContains("Starting with the default configuration; it is written only after a change.\r\n"));
    EXPECT_TRUE(EIP_SIM_adapter().initDone) << "the adapter starts";

    /* Passes of the run loop write nothing: Linux keeps its record. */
    startLoop();
    EIP_SIM_Response r;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(EIP_SIM_transact(getHostName(), r));
    // Gives a write that waits for time to pass its chance. The request answered afterwards shows
    // that the device has gone on running before the count is compared.
    SIM_advanceUs(3000000u);
    ASSERT_TRUE(EIP_SIM_transact(getHostName(), r));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), writes);
    std::vector<uint8_t> now;
    ASSERT_TRUE(LINUX_readRecordFile(0, now));
    EXPECT_EQ(now, stored);

    /* A change is written. */
    ASSERT_EQ(EIP_SIM_set(0xF5, 1, 6, EIP_SIM_cipString("changed")).generalStatus, EIP_SIM_GS_SUCCESS);
    ASSERT_TRUE(TEST_waitFor([&] { return LINUX_readRecordFile(0, now) && hostNameOf(now) == "changed"; }));
}

TEST_F(TaskTest, FailingPruLoadFailsTheInitialisation)
{
    EIP_SIM_failPruicssInit(EI_API_ADP_eERR_PRU_LOAD);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(EI_APP_TASK_init(&params));
    /* The load failure goes to standard output, not to the console. */
    EXPECT_NE(testing::internal::GetCapturedStdout().find("\nStack Init Error: 0x38020008"), std::string::npos);
    EXPECT_FALSE(SIM_consoleContains("Stack Init Error"));
    // Nothing that follows the load may have happened: no PRU start, no CIP node and no adapter
    // initialisation.
    EXPECT_FALSE(EIP_SIM_adapter().pruStarted);
    EXPECT_FALSE(EIP_SIM_nodeExists());
    EXPECT_FALSE(EIP_SIM_adapter().initDone);
}

/* A PHY whose software reset never finishes: the library's line, and the
 * adapter starts all the same. */
TEST_F(TaskTest, APhyWhoseResetNeverEndsIsReportedAndTheAdapterStarts)
{
    // PHY 1 alone is stuck, and it has to be configured before the initialisation because the PRU
    // load resets the PHYs.
    MDIO_SIM_PhyConfig stuck;
    stuck.resetBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(1, stuck);
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    EXPECT_TRUE(SIM_consoleContains("Phy 1 : Software reset failed\r\n"));
    EXPECT_TRUE(EIP_SIM_adapter().pruStarted);
}

TEST_F(TaskTest, TooFewCipInstancesFailTheInitialisation)
{
    // Has to follow SetUp, which fills params, and come before the initialisation, which reads
    // them.
    params.cip.maxInstanceNum = 69;
    EXPECT_FALSE(EI_APP_TASK_init(&params));
    EXPECT_FALSE(EIP_SIM_nodeExists());
    EXPECT_FALSE(EIP_SIM_adapter().initDone);
}

TEST_F(TaskTest, EachHookIsInstalledOnItsOwn)
{
    EIP_SIM_failServiceFunc(0xF6, 2);
    // A refused hook costs a console line and that one hook; the initialisation still succeeds.
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    EXPECT_FALSE(hooked(0xF6, 2, EI_API_CIP_eSC_SETATTRSINGLE));
    for (auto place : {std::pair<uint16_t, uint16_t>{0xF5, 1}, {0xF6, 1}, {0x43, 1}, {0x48, 1}, {0x109, 1}})
        EXPECT_TRUE(hooked(place.first, place.second, EI_API_CIP_eSC_SETATTRSINGLE)) << std::hex << place.first;
    EXPECT_TRUE(hooked(1, 1, EI_API_CIP_eSC_RESET));
    EXPECT_TRUE(SIM_consoleContains("Failed to set service 0x10 hook of Class ID 0xf6, Instance ID 0x2"));
    EXPECT_FALSE(EI_APP_TASK_cipCreateCallback(nullptr));
}

TEST_F(TaskTest, ChangesAreWrittenAndTheRestartFollowsAnIdentityReset)
{
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    startLoop();

    ASSERT_EQ(EIP_SIM_set(0xF5, 1, 6, EIP_SIM_cipString("unit-a")).generalStatus, EIP_SIM_GS_SUCCESS);
    std::vector<uint8_t> rec;
    // The record may exist already with an empty name, because the first pass can write the
    // defaults, so the wait is for the size and the name together.
    ASSERT_TRUE(TEST_waitFor(
        [&] { return LINUX_readRecordFile(0, rec) && rec.size() == 352u && hostNameOf(rec) == "unit-a"; }));

    ASSERT_EQ(EIP_SIM_reset(0).generalStatus, EIP_SIM_GS_SUCCESS);
    ASSERT_TRUE(TEST_waitFor(restarted));
    EXPECT_TRUE(SIM_consoleContains("resetting device\n"));
}

TEST_F(TaskTest, AFailedWriteIsTriedAgain)
{
    /* The start-up read finds no record and restores the defaults: the first pass writes them. */
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1);
    startLoop();
    std::vector<uint8_t> rec;
    ASSERT_TRUE(TEST_waitFor([&] { return LINUX_readRecordFile(0, rec) && rec.size() == 352u; }));
    EXPECT_EQ(rec[0], 0x52);
    EXPECT_EQ(rec[1], 0x4D);
    // One refused request plus at least two for the record, which goes to Linux in more than one
    // piece.
    EXPECT_GE(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 3); /* the refused first write, then the whole record */
}

TEST_F(TaskTest, AChangeCapturedBeforeTheRestartIsWritten)
{
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    /* The reset is already due when the loop starts, and a host name was captured. */
    DEVICE_PROFILE_RESET_service(nullptr, 1, 1, 0, EI_API_CIP_eSC_RESET, 0);
    SIM_advanceUs(2100000u);
    ASSERT_EQ(EI_API_ADP_setHostName(EI_API_ADP_new(1), "unit-b"), 0u);
    DEVICE_PROFILE_CFG_callback(nullptr, 0xF5, 1, 6, EI_API_CIP_eSC_SETATTRSINGLE, 0);

    startLoop();
    ASSERT_TRUE(TEST_waitFor(restarted));
    std::vector<uint8_t> rec;
    // Read once and without waiting, since the write has to be complete by the time of the
    // restart.
    ASSERT_TRUE(LINUX_readRecordFile(0, rec));
    EXPECT_EQ(hostNameOf(rec), "unit-b");
}

/* A scanner's reset to the defaults, already due at the loop's first pass, so
 * only the last write before the restart runs: three tries. When all fail,
 * the console says so before the restart and Linux keeps its record whole,
 * also when it refused the first write at its second piece. */
TEST_F(TaskTest, TheLastWriteBeforeTheRestartIsTriedThreeTimes)
{
    // Failures of -1 stand for refusing without end. With skip 0 each of the three tries fails at
    // its first piece, 3 requests. With skip 1 the first try stores one piece and fails at the
    // second, 2 requests, and the other two fail at once, 4 in all. The first row refuses two
    // tries and takes the third; its writes value is not compared.
    const struct {
        int  failures;
        int  skip; /* pieces stored before the first refused one */
        bool saved;
        int  writes;
    } cases[] = {{2, 0, true, 0}, {-1, 0, false, 3}, {-1, 1, false, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " refused after " + std::to_string(c.skip));
        restartWithLinuxMac(kLinuxMac);
        std::filesystem::remove(LINUX_recordPath(0)); /* the host name is a change in every case */
        storeHostName("kept-name");
        std::vector<uint8_t> stored;
        ASSERT_TRUE(LINUX_readRecordFile(0, stored));
        ASSERT_TRUE(EI_APP_TASK_init(&params));
        ASSERT_EQ(adapterHostName(), "kept-name");

        ASSERT_EQ(EIP_SIM_reset(1).generalStatus, EIP_SIM_GS_SUCCESS);
        SIM_advanceUs(2100000u);
        // Set after the first run and the initialisation, so that the refusals and the skip count
        // apply to the last write alone.
        LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, c.failures, c.skip);
        int writes = LINUX_requestCount(LINUX_REQ_NVM_WRITE);
        startLoop();
        ASSERT_TRUE(TEST_waitFor(restarted));

        std::vector<uint8_t> now;
        ASSERT_TRUE(LINUX_readRecordFile(0, now));
        // Both texts in one string check the order too: the failure line comes directly before the
        // restart line.
        const std::string line =
            "Non-Volatile configuration data write failed, the device restarts with the configuration saved "
            "before.\r\nresetting device\n";
        if (c.saved) {
            // The defaults have an empty host name, so an empty field shows that the third try has
            // replaced kept-name.
            EXPECT_EQ(hostNameOf(now), "");
            EXPECT_FALSE(SIM_consoleContains("write failed"));
        } else {
            EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE) - writes, c.writes);
            // With skip 1 Linux has taken one piece of the new record, and the stored file must
            // still be the old one in full.
            EXPECT_EQ(now, stored);
            EXPECT_TRUE(SIM_consoleContains(line)) << SIM_consoleText();
        }
    }
}

TEST_F(TaskTest, FatalStackErrorFromAStackTaskIsCleanedUpByTheApplicationTask)
{
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    startLoop();
    // Shared with the thread, which is expected to stay parked in the handler and can outlive this
    // function's locals.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    SIM_startThread("stack_task", [returned] {
        stackError(0x12345678u, 1, 0);
        *returned = true;
    });
    EXPECT_TRUE(TEST_waitFor([] { return !EIP_SIM_nodeExists() && !EIP_SIM_adapter().created; }));
    EXPECT_TRUE(SIM_consoleContains("###### Stack Error: 0x12345678, fatal ######\n"));
    EXPECT_TRUE(TEST_waitBlocked("stack_task", [&] { return returned->load(); })) << "not parked";
    EXPECT_FALSE(*returned);
    EXPECT_FALSE(restarted());
    EXPECT_FALSE(SIM_consoleContains("resetting device"));
}

TEST_F(TaskTest, StackErrorsFromTheStacksTask)
{
    ASSERT_TRUE(EI_APP_TASK_init(&params));
    startLoop();
    // Raised inside the simulated stack, so the handler runs on the stack's own task and not on a
    // thread made here.
    EIP_SIM_raiseStackError(0x0BAD0001u, false);
    EIP_SIM_Response r;
    ASSERT_TRUE(EIP_SIM_transact(getHostName(), r)); /* served after the report: still serving */
    EXPECT_TRUE(SIM_consoleContains("###### Stack Error: 0x0bad0001, non fatal ######\n"));

    /* A fatal one parks the stack's task; the run loop frees node and adapter. */
    EIP_SIM_raiseStackError(0x0BAD0002u, true);
    ASSERT_TRUE(TEST_waitFor([] { return !EIP_SIM_nodeExists() && !EIP_SIM_adapter().created; }));
    EXPECT_TRUE(SIM_consoleContains("###### Stack Error: 0x0bad0002, fatal ######\n"));
    EXPECT_FALSE(EIP_SIM_transact(getHostName(), r));
    EXPECT_FALSE(restarted());
}

TEST_F(TaskTest, OsErrorsAreReportedAndAFatalOneParksTheTask)
{
    OSAL_error("unit", 7, 0x120000u, false, 0);
    // The extra line makes the end of the report visible: the match fails if the handler printed
    // anything between the two.
    OSAL_printf("next line\n");
    EXPECT_TRUE(SIM_consoleContains("\nError: 0x00120000, Fatal: no\nnext line\n")) << SIM_consoleText();

    auto returned = std::make_shared<std::atomic<bool>>(false);
    SIM_startThread("reporter", [returned] {
        OSAL_error("unit", 8, 0x120001u, true, 0);
        *returned = true;
    });
    ASSERT_TRUE(TEST_waitFor([] { return SIM_consoleContains("\nError: 0x00120001, Fatal: yes\n"); }));
    EXPECT_TRUE(TEST_waitBlocked("reporter", [&] { return returned->load(); })) << "not parked";
    EXPECT_FALSE(*returned);
    EXPECT_FALSE(SIM_consoleContains("Fatal Error:"));
    // In a task the handler parks the caller and halts nothing, unlike the interrupt case below.
    EXPECT_TRUE(SIM_haltEvents().empty());
}

/* In an interrupt a blocking wait is undefined: both fatal handlers stop there
 * by spinning (the host's halt seam), never by pending. */
TEST_F(TaskTest, FatalErrorsInAnInterruptSpinInsteadOfBlocking)
{
    const std::function<void()> handlers[] = {
        [] { stackError(0x0BAD0003u, 1, 0); },
        [] { OSAL_error("unit", 9, 0x120002u, true, 0); },
    };
    for (const auto& handler : handlers) {
        // Each handler has to leave exactly one halt, so those of the previous round are dropped
        // first.
        SIM_clearHaltEvents();
        {
            // The inner block ends the interrupt context before the checks, which then run as
            // ordinary code.
            SIM_IsrScope isr;
            EXPECT_HALTS(handler());
        }
        auto halts = SIM_haltEvents();
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_NE(halts[0].reason.find("assertion"), std::string::npos) << halts[0].reason;
    }
}

} // namespace
