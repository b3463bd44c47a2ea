/* Program entry and main task: start-up order, identity and annotation, the
 * callback table, the PHY reset pulse, the failure paths, the console hook,
 * the error handler and the asynchronous-answer loop. */
#include "startup_fixture.h"

#include <cstring>
#include <thread>

#include "HwiP.h"
#include "SemaphoreP.h"
#include "appHwBoardInfo.h"
#include "appPRUConfig.h"
#include "board_startup_sim.h"
#include "cust_phy_sim.h"
#include "mdio_sim.h"
#include "pn_api_iod.h"
#include "pn_app_iod_alarm.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_device.h"
#include "pn_app_iod_main.h"
#include "pn_app_iod_record.h"
#include "pn_app_iod_rema.h"
#include "pn_app_iod_settings.h"
#include "pn_app_iod_utils.h"
#include "pn_app_iod_nvdata.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "pn_pru_load_sim.h"

int fw_tavrinel_main(void);

namespace {

int taskIndex(const std::string& name)
{
    auto tasks = OSAL_SIM_tasks();
    for (size_t i = 0; i < tasks.size(); i++)
        if (tasks[i].name == name)
            return static_cast<int>(i);
    return -1;
}

/* The firmware's main in a thread of its own, as the board's boot code runs it. */
class Startup : public StartupTest {
protected:
    std::thread fw;
    int fwResult = -1;

    void SetUp() override
    {
        StartupTest::SetUp();
        startLinuxAndHooks(linuxConfig());
    }
    /* As at power-on: board information zero, Linux up, the stack's board hooks. */
    void startLinuxAndHooks(const LINUX_Config& cfg)
    {
        std::memset(&APP_HW_BOARD_INFO_data_g, 0, sizeof APP_HW_BOARD_INFO_data_g);
        APP_HW_BOARD_INFO_macFailed_g = false;
        LINUX_start(cfg);
        PN_SIM_BoardHooks hooks;
        hooks.boardInfoRead = [](uint8_t mac[6]) -> uint32_t {
            BOARD_STARTUP_SIM_note("boardInfoRead");
            if (APP_HW_BOARD_INFO_read() != APP_HW_eNO_ERROR)
                return 1;
            std::memcpy(mac, APP_HW_BOARD_INFO_getMacInfo()->macAddr, 6);
            return 0;
        };
        hooks.pruInit = [] {
            BOARD_STARTUP_SIM_note("pruInit");
            return APP_pruInit();
        };
        PN_SIM_setBoardHooks(hooks);
    }
    void TearDown() override
    {
        stopMain();
        StartupTest::TearDown();
    }
    /* The board starts again with the records Linux kept. */
    void restart(const LINUX_Config& cfg)
    {
        stopMain();
        SIM_reset();
        ipc_init_reset();
        startLinuxAndHooks(cfg);
    }
    void runMain()
    {
        fw = std::thread([this] { fwResult = fw_tavrinel_main(); });
    }
    void stopMain()
    {
        if (fw.joinable()) {
            SIM_requestStop(0);
            fw.join();
        }
    }
    static bool started()
    {
        return TEST_waitFor([] { return PN_SIM_isStarted() && OSAL_SIM_hasTask("app_cyclic"); });
    }
    /* Proves that "app_main" runs its loop: a read answer made pending now is
     * tried (and, with nothing behind it, reported) 5000 passes later. */
    static bool mainLoopRuns()
    {
        return TEST_waitFor([] {
            /* Armed again should the record tables' start-up clear it. */
            PN_API_IOD_RecReqHandle_t none = nullptr;
            __atomic_compare_exchange_n(&asyncRecReadHandle, &none, reinterpret_cast<PN_API_IOD_RecReqHandle_t>(1),
                                        false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
            return SIM_consoleContains("Failed to send asynchronous record read response!");
        }, 60000);
    }
};

TEST_F(Startup, BringsTheDeviceUpInOrder)
{
    runMain();
    ASSERT_TRUE(started());

    EXPECT_EQ(BOARD_STARTUP_SIM_calls(),
              (std::vector<std::string>{"System_init", "Board_init", "HWAL_init", "Drivers_open", "Board_driversOpen",
                                        "boardInfoRead", "pruInit", "PRU_PN_loadPru"}));
    /* Board registers first, then the reset pulse on pins 18 and 19. */
    auto regs = SIM_regLog();
    ASSERT_GE(regs.size(), 2u);
    EXPECT_TRUE(regs[0].write && regs[0].addr == 0x000F4274u && regs[0].value == 0x00010005u);
    EXPECT_TRUE(regs[1].write && regs[1].addr == 0x43008010u && regs[1].value == 0x11u);
    std::vector<std::pair<uintptr_t, uint32_t>> pulse;
    for (const auto& r : regs)
        if (r.write && (r.addr == 0x00601018u || r.addr == 0x0060101Cu))
            pulse.push_back({r.addr, r.value});
    const uint32_t p18 = 1u << 18, p19 = 1u << 19;
    EXPECT_EQ(pulse, (std::vector<std::pair<uintptr_t, uint32_t>>{{0x00601018u, p18},
                                                                  {0x00601018u, p19},
                                                                  {0x0060101Cu, p18},
                                                                  {0x0060101Cu, p19},
                                                                  {0x00601018u, p18},
                                                                  {0x00601018u, p19}}));

    /* Tasks: "app_main" first; the links before the cyclic task. */
    auto tasks = OSAL_SIM_tasks();
    ASSERT_EQ(taskIndex("app_main"), 0);
    EXPECT_EQ(tasks[0].priority, 22u);
    EXPECT_EQ(tasks[0].stackSize, 2048u);
    EXPECT_TRUE(tasks[0].hasStack);
    EXPECT_EQ(tasks[0].flags, 0u);
    EXPECT_LT(taskIndex("IPC_PDO_TASK"), taskIndex("NVM_APP_WriteAsyncTask"));
    EXPECT_LT(taskIndex("NVM_APP_WriteAsyncTask"), taskIndex("app_cyclic"));
    EXPECT_EQ(tasks[taskIndex("app_cyclic")].priority, 29u);

    /* Linux was greeted with the program's firmware name. */
    auto hs = LINUX_handshakeAnswers();
    ASSERT_FALSE(hs.empty());
    ASSERT_GE(hs[0].size(), 15u);
    EXPECT_EQ(std::string(hs[0].begin() + 6, hs[0].begin() + 15), std::string("PROFINET\0", 9));

    auto lines = SIM_consoleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "=== PROFINET Device demo application running on R5F core ===");
    EXPECT_FALSE(SIM_consoleContains("ERROR"));

    /* The MAC address from Linux reached the stack and the PRU load. */
    std::array<uint8_t, 6> mac = PN_SIM_macAddress();
    EXPECT_EQ(mac, kMac);
    PRU_PN_TPruLoadParameter pru;
    ASSERT_TRUE(PN_PRU_SIM_lastLoad(&pru));
    EXPECT_EQ(std::memcmp(pru.aMacAddr, kMac.data(), 6), 0);
    EXPECT_EQ(PN_PRU_SIM_physOpened(), 2);

    stopMain();
    EXPECT_EQ(fwResult, 0);
}

/* A PHY whose software reset never finishes: the library's bounded wait ends
 * with its line and the device starts all the same. */
TEST_F(Startup, APhyWhoseResetNeverEndsIsReportedAndTheDeviceStarts)
{
    MDIO_SIM_PhyConfig stuck;
    stuck.resetBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(2, stuck);
    runMain();
    ASSERT_TRUE(started());
    EXPECT_TRUE(SIM_consoleContains("Phy 2 : Software reset failed\r\n"));
    EXPECT_FALSE(SIM_consoleContains("Phy 1 : Software reset failed"));
    EXPECT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).speedAsked; }));
    EXPECT_EQ(CUST_PHY_SIM_port(1).speedResult, 0);
}

TEST_F(Startup, IdentityAnnotationAndCallbackTable)
{
    runMain();
    ASSERT_TRUE(started());

    PN_API_IOD_IodInstance_t inst = PN_SIM_instance();
    EXPECT_EQ(inst.vendorId, 0x01C4u);
    EXPECT_EQ(inst.deviceId, 0xCAFFu);
    EXPECT_EQ(inst.pDevType, PN_API_IOD_DEV_TYPE); /* the stack's own text, not a copy */
    EXPECT_EQ(inst.maxNumOfSubslots, 90u);
    EXPECT_EQ(inst.maxNumOfBytesPerSubslot, 64u);
    EXPECT_EQ(inst.maxNumOfDiags, 180u);
    EXPECT_STREQ(PN_API_IOD_IM0_SERIAL_NUM, "0123456789");
    EXPECT_EQ(PN_API_IOD_VER_LL, 0u);

    /* Space-padded texts without terminator, then the numbers. */
    PN_API_IOD_DevAnnotation_t a = PN_SIM_annotation();
    EXPECT_EQ(std::string(a.deviceType, 241), "Velmora-Saphine" + std::string(226, ' '));
    EXPECT_EQ(std::string(a.orderId, 21), "Orbisco Velmora" + std::string(6, ' '));
    EXPECT_EQ(std::string(a.serialNum, 16), "0123456789" + std::string(6, ' '));
    EXPECT_EQ(a.hwRevision, 201u);
    EXPECT_EQ(a.swRevisionPrefix, 'V');
    EXPECT_EQ(a.swRevision1, 4u);
    EXPECT_EQ(a.swRevision2, 1u);
    EXPECT_EQ(a.swRevision3, 1u);

    PN_API_IOD_Callbacks_t cb = PN_SIM_callbacks();
    const void* expected[28] = {
        (void*)PN_APP_IOD_cbArConnectInd,      (void*)PN_APP_IOD_cbArDisconn,
        (void*)PN_APP_IOD_cbReportipAddr,      (void*)PN_APP_IOD_cbResetToFactory,
        (void*)PN_APP_IOD_cbStoreRemaMem,      (void*)PN_APP_IOD_cbRestoreRemaMem,
        (void*)PN_APP_IOD_cbFreeRemaMem,       (void*)PN_APP_IOD_cbSetLed,
        (void*)PN_APP_IOD_cbStartLedBlink,     (void*)PN_APP_IOD_cbStopLedBlink,
        (void*)PN_APP_IOD_cbArOwnershipInd,    (void*)PN_APP_IOD_cbParamEnd,
        (void*)PN_APP_IOD_cbDataRead,          (void*)PN_APP_IOD_cbDataWrite,
        (void*)PN_APP_IOD_cbRecordRead,        (void*)PN_APP_IOD_cbArInData,
        (void*)PN_APP_IOD_cbReportArFSURecord, (void*)PN_APP_IOD_cbRecordWrite,
        (void*)PN_APP_IOD_cbNewModPull,        (void*)PN_APP_IOD_cbDataReadIOxSOnly,
        (void*)PN_APP_IOD_cbDataWriteIOxSOnly, (void*)PN_APP_IOD_cbReadyForInputUpdate,
        (void*)PN_APP_IOD_cbNewModPlug,        (void*)PN_APP_IOD_cbAsyncReqDone,
        (void*)PN_APP_IOD_cbDevAlarm,          (void*)PN_APP_IOD_cbOutSubmodSubstValRead,
        (void*)PN_APP_IOD_cbErrorLog,          (void*)PN_APP_IOD_updateAppCycle,
    };
    const void* const* slots = reinterpret_cast<const void* const*>(&cb);
    for (int i = 0; i < 28; i++)
        EXPECT_EQ(slots[i], expected[i]) << "slot " << i;
}

/* The handle is checked before anything uses it: nothing is set on a null device. */
TEST_F(Startup, NullDeviceHandleStopsBeforeTheSetters)
{
    PN_SIM_failNew(1);
    runMain();
    ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_NVM_READ, 1, 5000));
    ASSERT_TRUE(mainLoopRuns());

    EXPECT_EQ(PN_API_IOD_DEV_TYPE_SIZE, 0u);
    EXPECT_EQ(PN_API_IOD_HW_REV, 0u);
    EXPECT_FALSE(PN_SIM_callbacksRegistered());
    EXPECT_FALSE(PN_SIM_isStarted());
    EXPECT_FALSE(OSAL_SIM_hasTask("app_cyclic"));
    EXPECT_TRUE(SIM_haltEvents().empty());
}

TEST_F(Startup, FailedStackStartupLeavesNoCyclicTask)
{
    PN_SIM_failStartup(0x1005u);
    runMain();
    ASSERT_TRUE(TEST_waitFor([] { return PN_SIM_callbacksRegistered(); }));
    ASSERT_TRUE(mainLoopRuns());
    EXPECT_FALSE(PN_SIM_isStarted());
    EXPECT_FALSE(OSAL_SIM_hasTask("app_cyclic"));
    EXPECT_EQ(PN_PRU_SIM_loadCount(), 0);
}

/* The stack and the PRU each read the board information. No device starts with
 * an address that did not come from Linux: not when every answer is wrong, not
 * when only the first request fails and a later one would succeed, not with a
 * group address. The start-up stops with clear lines instead. */
TEST_F(Startup, NoStationAddressFromLinuxStopsTheDevice)
{
    struct Case {
        const char*            name;
        int                    wrongAnswers; /* -1: every one */
        std::array<uint8_t, 6> mac;
        const char*            line;
    } cases[] = {
        {"every answer wrong", -1, kMac, "[APP] ERROR: No MAC address from Linux (result -2)."},
        {"first request fails", 1, kMac, "[APP] ERROR: No MAC address from Linux"},
        {"group address", 0, {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E}, "[APP] ERROR: No MAC address from Linux"},
        {"broadcast", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "[APP] ERROR: No MAC address from Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LINUX_Config cfg = linuxConfig();
        cfg.mac = c.mac;
        restart(cfg);
        if (c.wrongAnswers != 0)
            LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_WRONG_TYPE, c.wrongAnswers);
        runMain();
        ASSERT_TRUE(TEST_waitFor([] { return SIM_consoleContains("Failed to init the PRU. Error code: 0x00120000"); }));
        ASSERT_TRUE(mainLoopRuns());
        EXPECT_TRUE(SIM_consoleContains(c.line));
        EXPECT_TRUE(SIM_consoleContains("[APP] ERROR: Failed to get board info from EEPROM."));
        EXPECT_FALSE(PN_SIM_isStarted());
        EXPECT_FALSE(OSAL_SIM_hasTask("app_cyclic"));
        EXPECT_EQ(PN_PRU_SIM_loadCount(), 0);
        EXPECT_EQ(PN_SIM_macAddress(), (std::array<uint8_t, 6>{}));
    }
}

/* Linux fails the first read of the saved data: the start-up tries again, so
 * the device still starts with the station name it had saved. */
TEST_F(Startup, OneFailedReadOfTheSavedDataKeepsTheSavedStationName)
{
    PN_APP_IOD_Nvdata_t saved;
    PN_APP_IOD_nvdataReset(&saved);
    std::memcpy(saved.devName, "line-4-press", 12);
    saved.devNameLen = 12;
    saved.checkSum = PN_APP_IOD_nvdataChecksum(&saved);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&saved);
    ASSERT_TRUE(LINUX_writeRecordFile(PN_APP_IOD_NVDATA_RECORD_ID, std::vector<uint8_t>(b, b + sizeof saved)));
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, 1);
    runMain();
    ASSERT_TRUE(started());
    EXPECT_EQ(PN_SIM_stationName(), "line-4-press");
    EXPECT_FALSE(SIM_consoleContains("saved data could not be read"));
}

/* A link or a lock the application cannot have stops the start-up with its
 * line: nothing after it runs, the stack is never started, and "app_main"
 * keeps looping. */
TEST_F(Startup, MissingLinkOrLockStopsTheStartup)
{
    struct Case {
        const char* mutex;
        const char* line;
        bool        read; /* the saved data were read */
    } cases[] = {
        {"PN_APP_IOD_ipcMutex", "[APP] ERROR: Process-data link to Linux not opened, start-up stopped", false},
        {"PN_APP_IOD_remaLock", "[APP] ERROR: Saved-data lock not created, start-up stopped", false},
        {"PN_APP_IOD_recordLock", "[APP] ERROR: Record table lock not created, start-up stopped", true},
        {"PN_APP_IOD_arLock", "[APP] ERROR: AR lock could not be created", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mutex);
        restart(linuxConfig());
        OSAL_SIM_failNamedMutexCreate(c.mutex);
        runMain();
        ASSERT_TRUE(TEST_waitFor([&] { return SIM_consoleContains(c.line); }));
        ASSERT_TRUE(mainLoopRuns());
        EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ) > 0, c.read);
        EXPECT_EQ(PN_SIM_device(), nullptr);
        EXPECT_FALSE(PN_SIM_callbacksRegistered());
        EXPECT_FALSE(PN_SIM_isStarted());
        EXPECT_FALSE(OSAL_SIM_hasTask("app_cyclic"));
        EXPECT_TRUE(SIM_haltEvents().empty());
    }
}

/* Without its mutex the console cannot be used: main says so through the SDK
 * log and starts no task. */
TEST_F(Startup, MissingConsoleLockStartsNothing)
{
    SemaphoreP_SIM_failConstruct(1);
    runMain();
    ASSERT_TRUE(TEST_waitFor([] { return SIM_consoleContains("[APP] ERROR: Console lock not created, start-up stopped"); }));
    EXPECT_FALSE(SIM_consoleContains("R5F core ==="));
    EXPECT_FALSE(OSAL_SIM_hasTask("app_main"));
    stopMain();
    EXPECT_EQ(fwResult, 1);
}

/* The submodule configuration cannot be loaded, or the stack refuses the
 * callbacks: what follows is skipped and the loop keeps running. */
TEST_F(Startup, FailedLoadOrRegistrationSkipsTheStackStartup)
{
    struct Case {
        const char*           name;
        std::function<void()> inject;
        bool                  registered;
    } cases[] = {
        {"configuration not loaded", [] { OSAL_SIM_failCalloc(1); }, false},
        {"callbacks refused", [] { PN_SIM_failRegisterCallbacks(1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart(linuxConfig());
        c.inject();
        runMain();
        ASSERT_TRUE(TEST_waitFor([] { return PN_SIM_device() != nullptr; }));
        ASSERT_TRUE(mainLoopRuns());
        EXPECT_EQ(PN_SIM_callbacksRegistered(), c.registered);
        EXPECT_FALSE(PN_SIM_isStarted());
        EXPECT_EQ(PN_PRU_SIM_loadCount(), 0);
        EXPECT_FALSE(OSAL_SIM_hasTask("app_cyclic"));
        EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
    }
}

/* A controller expecting a catalogued submodule with lengths beyond the
 * catalogue's is refused whatever its properties say, and the configuration
 * the device saved is still taken at the next start. */
TEST_F(Startup, LengthsBeyondTheCatalogueAreRefusedAndTheSavedConfigurationSurvives)
{
    runMain();
    ASSERT_TRUE(started());
    struct Case {
        int      ioProp;
        uint16_t in, out;
    } cases[] = {{0, 64, 64}, {0, 2, 0}, {7, 0, 2}, {3, 2, 1}};
    uint32_t arNum = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ioProp " << c.ioProp << " in " << c.in << " out " << c.out);
        PNC_ArParams ar;
        ar.arNum = arNum;
        ar.expected = PNC_defaultExpected();
        /* Catalogue: 0x31030001 carries at most 1 byte each way. */
        PNC_ExpSubmod extra{0, 1, 3, 0x03010300u, 0x31030001u, c.in, c.out};
        extra.ioProp = c.ioProp;
        ar.expected.push_back(extra);
        PNC_ConnectResult r = PNC_connect(ar);
        ASSERT_EQ(r.decided.size(), 7u);
        EXPECT_EQ(r.decided[6].isWrongSubmod, 1u);
        EXPECT_EQ(r.decided[6].ownSessionKey, 0u);
        EXPECT_EQ(r.decided[5].isWrongSubmod, 0u);
        PN_API_IOD_RealSubmod_t* real = nullptr;
        EXPECT_NE(PN_API_IOD_getRealSubmod(PN_SIM_device(), &real, 0, 1, 3), 0u);
        ASSERT_TRUE(PNC_disconnect(arNum));
    }
    /* Within the catalogue the same place is taken. */
    PNC_ArParams ar;
    ar.arNum = arNum;
    ar.expected = PNC_defaultExpected();
    PNC_ExpSubmod fits{0, 1, 3, 0x03010300u, 0x31030001u, 1, 1};
    fits.ioProp = 0;
    ar.expected.push_back(fits);
    PNC_ConnectResult ok = PNC_connect(ar);
    ASSERT_EQ(ok.decided.size(), 7u);
    EXPECT_EQ(ok.decided[6].isWrongSubmod, 0u);

    /* Saved with the seventh submodule; the next start plugs it again. */
    ASSERT_TRUE(TEST_waitFor([] {
        std::vector<uint8_t> f;
        PN_APP_IOD_Nvdata_t  rec;
        if (!LINUX_readRecordFile(PN_APP_IOD_NVDATA_RECORD_ID, f) || f.size() != sizeof rec)
            return false;
        std::memcpy(&rec, f.data(), sizeof rec);
        return rec.subCfgLen == 7u * 20u;
    }));
    restart(linuxConfig());
    runMain();
    ASSERT_TRUE(started());
    EXPECT_FALSE(SIM_consoleContains("Using user-defined submodule configuration"));
    bool found = false;
    for (const auto& r : PN_SIM_realConfig())
        found = found || (r.slot == 1 && r.subslot == 3 && r.submodId == 0x31030001u);
    EXPECT_TRUE(found);
}

TEST_F(Startup, BoardDriversThatDoNotOpenHaltTheCore)
{
    BOARD_STARTUP_SIM_failBoardDriversOpen(1);
    runMain();
    ASSERT_TRUE(TEST_waitFor([] { return !SIM_haltEvents().empty(); }));
    EXPECT_TRUE(SIM_consoleContains("PN_APP_IOD_mainTask"));
    EXPECT_TRUE(SIM_consoleContains("systemRetVal == SystemP_SUCCESS failed"));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 0);
}

/* Failures before the scheduler are reported on the console and in main's result. */
TEST_F(Startup, HwalAndTaskCreationFailuresAreReported)
{
    struct Case {
        const char* name;
        std::function<void()> inject;
        const char* line;
    } cases[] = {
        {"HWAL_init", [] { BOARD_STARTUP_SIM_failHwalInit(1); },
         "[APP] ERROR: Hardware abstraction initialisation failed: 0x00000001"},
        {"app_main", [] { OSAL_SIM_failTaskCreate(1); }, "[APP] ERROR: Failed to create the main task \"app_main\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        ipc_init_reset();
        LINUX_start(linuxConfig());
        c.inject();
        runMain();
        ASSERT_TRUE(TEST_waitFor([&] { return SIM_consoleContains(c.line); }));
        EXPECT_NE(SIM_consoleText().find("R5F core ==="), std::string::npos);
        stopMain();
        EXPECT_EQ(fwResult, 1);
    }
}

/* ------------------------------------------------------------------ hooks and loop */

class Hooks : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        ASSERT_EQ(PN_APP_IOD_printInit(), SystemP_SUCCESS);
        OSAL_registerPrintOut(nullptr, PN_APP_IOD_printf);
        OSAL_registerErrorHandler(PN_APP_IOD_errorHandlerCallback);
    }
};

TEST_F(Hooks, PrintHookCutsAt511AndLogsTheTextAsItIs)
{
    std::string longText(600, 'x');
    OSAL_printf("%s", longText.c_str());
    EXPECT_EQ(SIM_consoleText(), std::string(511, 'x'));

    SIM_consoleClear();
    OSAL_printf("%s", "100%d %s");
    EXPECT_EQ(SIM_consoleText(), "100%d %s");
}

/* A print from an interrupt logs nothing and leaves the hook usable. */
TEST_F(Hooks, PrintHookLogsNothingFromAnInterrupt)
{
    constexpr uint32_t kLine = 200u;
    HwiP_Object obj;
    HwiP_Params params;
    HwiP_Params_init(&params);
    params.intNum = kLine;
    params.callback = [](void*) { OSAL_printf("from the interrupt\r\n"); };
    ASSERT_EQ(HwiP_construct(&obj, &params), SystemP_SUCCESS);
    ASSERT_TRUE(HwiP_SIM_raise(kLine));
    EXPECT_EQ(SIM_consoleText(), "");
    OSAL_printf("from a task\r\n");
    EXPECT_EQ(SIM_consoleText(), "from a task\r\n");
    HwiP_destruct(&obj);
}

TEST_F(Hooks, ErrorHandlerPrintsCodeAndExtraWords)
{
    OSAL_error("fn", 10, 0x00120000u, false, 0);
    EXPECT_TRUE(SIM_consoleContains("\r\nError: 0x00120000, Fatal: no"));
    EXPECT_FALSE(SIM_consoleContains(", P0"));

    SIM_consoleClear();
    OSAL_error("fn", 11, 0xABCDu, false, 3, 1u, 0x22u, 0xFFFFFFFFu);
    EXPECT_TRUE(SIM_consoleContains("\r\nError: 0x0000abcd, Fatal: no, P0: 0x00000001, P1: 0x00000022, P2: 0xffffffff"));
    EXPECT_TRUE(SIM_haltEvents().empty());
}

TEST_F(Hooks, FatalErrorEndsTheProgramWithStatusOne)
{
    EXPECT_HALTS(OSAL_error("fn", 12, 0x7u, true, 1, 5u));
    EXPECT_TRUE(SIM_consoleContains("\r\nError: 0x00000007, Fatal: yes, P0: 0x00000005"));
    auto halts = SIM_haltEvents();
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(halts[0].code, 1);
    EXPECT_EQ(BOARD_STARTUP_SIM_calls(), (std::vector<std::string>{"exit(1)"}));
    /* The OS abstraction's own fatal line is never reached. */
    EXPECT_FALSE(SIM_consoleContains("Fatal Error:"));
}

TEST_F(Hooks, PendingAnswersAreSentEvery5000PassesEachOnItsOwnCounter)
{
    PN_APP_IOD_initRecordInfo(false, false);
    PN_APP_IOD_AsyncCounters_t counters = {0, 0};
    const char* readLine = "Failed to send asynchronous record read response!";
    const char* writeLine = "Failed to send asynchronous record write response!";

    /* Nothing pending: nothing counted. */
    for (int i = 0; i < 6000; i++)
        PN_APP_IOD_mainLoopPass(&counters);
    EXPECT_EQ(counters.read, 0u);
    EXPECT_EQ(counters.write, 0u);

    /* A read answer pending from the start, a write answer from pass 1000 on. With
     * nothing behind the handles each try fails and the answer stays pending. */
    __atomic_store_n(&asyncRecReadHandle, reinterpret_cast<PN_API_IOD_RecReqHandle_t>(1), __ATOMIC_RELEASE);
    for (int i = 1; i <= 4999; i++) {
        if (i == 1000)
            __atomic_store_n(&asyncRecWriteHandle, reinterpret_cast<PN_API_IOD_RecReqHandle_t>(1), __ATOMIC_RELEASE);
        PN_APP_IOD_mainLoopPass(&counters);
    }
    EXPECT_EQ(TEST_consoleCount(readLine), 0u);
    PN_APP_IOD_mainLoopPass(&counters); /* pass 5000 */
    EXPECT_EQ(TEST_consoleCount(readLine), 1u);
    EXPECT_EQ(counters.read, 0u);
    EXPECT_EQ(TEST_consoleCount(writeLine), 0u);
    for (int i = 5001; i <= 6000; i++)
        PN_APP_IOD_mainLoopPass(&counters);
    EXPECT_EQ(TEST_consoleCount(writeLine), 1u); /* its 5000th pending pass */
    EXPECT_EQ(TEST_consoleCount(readLine), 1u);

    PN_APP_IOD_initRecordInfo(false, false);
}

} // namespace
