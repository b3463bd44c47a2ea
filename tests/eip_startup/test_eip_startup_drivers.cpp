/* Driver start-up of the EtherNet/IP adapter: the PHY set-up with its reset
 * pulses, the board and application sequences and the PRU-ICSS parameter block. */
#include "linux_fixture.h"

#include <algorithm>
#include <mutex>

#include "app_drivers.h"
#include "board_ethphy.h"
#include "board_startup_sim.h"
#include "CUST_PHY_base.h"
#include "cust_drivers.h"
#include "cust_ethphy.h"
#include "cust_phy_sim.h"
#include "drv_common.h"
#include "drv_pruicss.h"
#include "ei_app_main.h"
#include "eip_pru_firmware.h"
#include "i2c.h"
#include "mdio_sim.h"
#include "osal.h"
#include "uart.h"
#include "drv_uart.h"
#include "led.h"

namespace {

// Runs the board and application driver sequences, and the PHY set-up on its own, against
// simulated hardware. DriversTest puts a write hook on the GPIO registers behind the PHY reset
// lines; writes land in a shared list with their virtual time, and expectPulses checks that list
// against the expected wave form. Other results are read from globals such as gEthPhyConfig and
// gLedHandle and from the simulators' records. The tests that reach APP_DRIVERS_init make the
// driver mutexes first.
struct GpioWrite {
    uintptr_t addr;
    uint32_t  value;
    uint64_t  atUs;
};

class DriversTest : public LinuxDirTest<> {
protected:
    APP_SParams params{};
    // Guards gpio. Both are held by shared pointer so that the hook, which keeps its own copies,
    // stays valid even if it is called after the fixture is gone.
    std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<GpioWrite>> gpio = std::make_shared<std::vector<GpioWrite>>();

    void SetUp() override
    {
        LinuxDirTest<>::SetUp();
        EI_APP_MAIN_initParams(&params);
        // The handles are globals and would carry over from an earlier test; a test that expects a
        // null handle after a failure depends on this clearing.
        for (auto& h : gEthPhyHandle)
            h = nullptr;
        /* Records when each reset line changes, on the virtual clock. */
        auto mm = m;
        auto g = gpio;
        // The 8 bytes from the set register have to take in the clear register too, because
        // expectPulses looks for writes to both in this one list.
        SIM_regAddModel(CUST_ETHPHY_GPIO_SET_ADDR, 8, {nullptr, [mm, g](uintptr_t a, uint32_t v) {
                                                           std::lock_guard<std::mutex> lk(*mm);
                                                           g->push_back({a, v, SIM_nowUs()});
                                                           return false;
                                                       }});
    }
    std::vector<GpioWrite> gpioWrites()
    {
        std::lock_guard<std::mutex> lk(*m);
        return *gpio;
    }
    void startLinux() { LINUX_start(linuxConfig()); }
    static long boardDriversOpenCount()
    {
        auto calls = BOARD_STARTUP_SIM_calls();
        return std::count(calls.begin(), calls.end(), "Board_driversOpen");
    }
    static bool taskExists(const std::string& name)
    {
        auto tasks = OSAL_SIM_tasks();
        return std::any_of(tasks.begin(), tasks.end(), [&](const OSAL_TaskRecord& t) { return t.name == name; });
    }
    /* Expects n reset pulses: pin 19 then pin 18 high, low, high, 200 ms apart. */
    void expectPulses(size_t n)
    {
        auto w = gpioWrites();
        // Two pins times three steps make six writes a pulse, so n = 2 needs 12. A wrong count
        // leaves this helper before the indexing below could run past the end; the calling test
        // goes on.
        ASSERT_EQ(w.size(), 6u * n);
        for (size_t p = 0; p < n; p++) {
            for (size_t step = 0; step < 3; step++) {
                const GpioWrite& a = w[p * 6 + step * 2];
                const GpioWrite& b = w[p * 6 + step * 2 + 1];
                // Step 1 is the low phase and goes through the clear register; steps 0 and 2 drive
                // the pins high through the set register. The value written is the pin's mask in
                // both cases.
                uintptr_t reg = step == 1 ? CUST_ETHPHY_GPIO_CLR_ADDR : CUST_ETHPHY_GPIO_SET_ADDR;
                EXPECT_EQ(a.addr, reg);
                EXPECT_EQ(a.value, 1u << 19);
                EXPECT_EQ(b.addr, reg);
                EXPECT_EQ(b.value, 1u << 18);
                // Compares pin 19 of this step with pin 19 of the next, also across pulses: index
                // 4 of the first pulse is followed by index 6 of the second. The last step has no
                // successor, so with n = 2 the guard skips index 12 and five gaps are checked.
                if (p * 6 + step * 2 + 2 < w.size()) {
                    EXPECT_EQ(w[p * 6 + step * 2 + 2].atUs - a.atUs, 200000u) << "pulse " << p << " step " << step;
                }
            }
        }
    }
};

TEST_F(DriversTest, PhySetupResetsThePhysAndHandsThemToTheLibrary)
{
    CUST_ETHPHY_SParams p{0u, 0u, 1u};
    uint64_t t0 = SIM_nowUs();
    ASSERT_EQ(CUST_ETHPHY_init(&p), CUST_ETHPHY_eERR_NOERROR);

    /* Reference clock first, then two pulses (PRU-ICSS instance 0), 1.2 s on the board's clock. */
    auto log = SIM_regLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].addr, CUST_ETHPHY_CLKOUT_PADCFG_ADDR);
    EXPECT_EQ(log[0].value, CUST_ETHPHY_CLKOUT_PADCFG_VALUE);
    EXPECT_EQ(log[1].addr, CUST_ETHPHY_CLKOUT_CTRL_ADDR);
    EXPECT_EQ(log[1].value, CUST_ETHPHY_CLKOUT_CTRL_VALUE);
    expectPulses(2);
    // Two pulses of three 200 ms steps make 1.2 s. The five gaps in expectPulses add up to 1.0 s,
    // so the wait after the last step shows up here alone.
    EXPECT_GE(SIM_nowUs() - t0, 1200000u);

    for (uint32_t i = 0; i < CONFIG_ETHPHY_NUM_INSTANCES; i++) {
        // The function table has to be there although its entries are null: ETHPHY_open below
        // still returns the configuration, and ETHPHY_command gives -1.
        ASSERT_NE(gEthPhyConfig[i].fxns, nullptr);
        EXPECT_EQ(gEthPhyConfig[i].fxns->openFxn, nullptr);
        EXPECT_EQ(gEthPhyConfig[i].fxns->closeFxn, nullptr);
        EXPECT_EQ(gEthPhyConfig[i].fxns->commandFxn, nullptr);
    }
    EXPECT_EQ(CUST_PHY_SIM_registeredDetect(), &CUST_PHY_detect);
    EXPECT_EQ(CUST_PHY_SIM_registeredContext(), nullptr);

    /* Until the PRU load the generic layer leaves the PHYs alone. */
    MDIO_SIM_clearLog();
    ETHPHY_Params ep;
    ETHPHY_Params_init(&ep);
    ETHPHY_Handle h = ETHPHY_open(0, &ep);
    EXPECT_EQ(h, &gEthPhyConfig[0]);
    EXPECT_EQ(ETHPHY_command(h, 0, nullptr, 0), -1);
    ETHPHY_close(h);
    EXPECT_TRUE(MDIO_SIM_log().empty());
}

TEST_F(DriversTest, UnknownConfigurationIdsFailThePhySetup)
{
    // Each row has one id that does not exist and expects a single pulse, where the valid set-up
    // above gives two.
    struct Case {
        CUST_ETHPHY_SParams p;
        size_t              pulses;
    } cases[] = {
        {{1u, 0u, 1u}, 1}, /* no PRU-ICSS configuration 1 */
        {{0u, 2u, 1u}, 1}, /* no PHY configuration 2 */
        {{0u, 0u, 2u}, 1},
    };
    for (const auto& c : cases) {
        // Without this the second row would find 12 writes instead of 6.
        gpio->clear();
        EXPECT_EQ(CUST_ETHPHY_init(&c.p), CUST_ETHPHY_eERR_GENERALERROR);
        expectPulses(c.pulses);
    }
    // A set-up that fails must not have registered its detect function with the library, in any of
    // the rows.
    EXPECT_EQ(CUST_PHY_SIM_registerCount(), 0);
}

TEST_F(DriversTest, PhyLookupsCoverTwoInstances)
{
    EXPECT_EQ(CUST_ETHPHY_getConfig(0), &gEthPhyConfig[0]);
    EXPECT_EQ(CUST_ETHPHY_getConfig(1), &gEthPhyConfig[1]);
    EXPECT_EQ(CUST_ETHPHY_getConfig(2), nullptr);
    EXPECT_EQ(CUST_ETHPHY_getHandle(2), nullptr);
    EXPECT_TRUE(CUST_ETHPHY_MDIOMANUALMODE_isEnabled());
    EXPECT_EQ(CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress(), 0x1FF00u);
    EXPECT_EQ(DRV_PRUICSS_getConfig(0), &gPruIcssConfig[0]);
    EXPECT_EQ(DRV_PRUICSS_getConfig(1), nullptr);
}

TEST_F(DriversTest, BoardSequenceStopsAtAFailingPhySetup)
{
    // An unknown PHY id, now passed through the whole board sequence. The UART and both I2C buses
    // come before the PHYs and stay open; the board drivers and the process-data task come after
    // them and must not have started.
    params.drivers.custom.ethPhy.instance_1 = 2u;
    EXPECT_EQ(CUST_DRIVERS_init(&params.drivers.custom), CUST_DRIVERS_eERR_ETHPHY);
    expectPulses(1);
    EXPECT_EQ(boardDriversOpenCount(), 0);
    EXPECT_FALSE(taskExists("IPC_PDO_TASK"));
    EXPECT_TRUE(UART_SIM_isOpen(CONFIG_UART0));
    EXPECT_TRUE(I2C_SIM_isOpen(0));
    EXPECT_TRUE(I2C_SIM_isOpen(1));

    /* As on the board the LED handles were never filled: the application
     * sequence stops at the LED driver, before the console task. */
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
    EXPECT_EQ(gLedHandle[1], nullptr);
    EXPECT_EQ(APP_DRIVERS_init(&params.drivers.app), DRIVERS_eERR_LED);
    EXPECT_FALSE(taskExists("uart_task"));
    /* A line through the console hook still reaches the debug log. */
    OSAL_registerPrintOut(nullptr, DRV_UART_printf);
    OSAL_printf("Fatal error: %s\n", "reported");
    EXPECT_TRUE(SIM_consoleContains("Fatal error: reported\n"));
    EXPECT_TRUE(UART_SIM_output().empty());
}

TEST_F(DriversTest, BoardSequenceStopsAtFailingBoardDrivers)
{
    BOARD_STARTUP_SIM_failBoardDriversOpen(1);
    EXPECT_EQ(CUST_DRIVERS_init(&params.drivers.custom), CUST_DRIVERS_eERR_GENERALERROR);
    EXPECT_EQ(boardDriversOpenCount(), 1);
    EXPECT_EQ(gEthPhyHandle[0], nullptr);
    /* What it opened before the PHYs is closed again. */
    EXPECT_EQ(gLedHandle[0], nullptr);
    EXPECT_EQ(gLedHandle[1], nullptr);
    EXPECT_FALSE(taskExists("IPC_PDO_TASK"));
}

/* The application drivers start once per program (the console refuses a
 * second start), so the whole start-up with this system's values is one test. */
TEST_F(DriversTest, BothSequencesWithThisSystemsValues)
{
    startLinux();
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
    EXPECT_EQ(CUST_DRIVERS_init(&params.drivers.custom), CUST_DRIVERS_eERR_NOERROR);
    // The result expected here is DRIVERS_eERR_BOARD although uart_task exists by then; the checks
    // below show what the sequence has set up before it returns.
    EXPECT_EQ(APP_DRIVERS_init(&params.drivers.app), DRIVERS_eERR_BOARD);

    /* Console UART, I2C buses, LEDs, PHY handles (the configurations themselves). */
    EXPECT_TRUE(UART_SIM_isOpen(CONFIG_UART0));
    EXPECT_TRUE(I2C_SIM_isOpen(0));
    EXPECT_TRUE(I2C_SIM_isOpen(1));
    EXPECT_NE(gLedHandle[0], nullptr);
    EXPECT_NE(gLedHandle[1], nullptr);
    EXPECT_EQ(CUST_ETHPHY_getHandle(0), &gEthPhyConfig[0]);
    EXPECT_EQ(CUST_ETHPHY_getHandle(1), &gEthPhyConfig[1]);
    EXPECT_TRUE(taskExists("uart_task"));
    EXPECT_TRUE(taskExists("IPC_PDO_TASK"));

    /* The process-data link answers Linux. */
    LINUX_PdoAnswer a;
    EXPECT_TRUE(LINUX_pdoExchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, a));

    const DRV_PRUICSS_ConfigParams* b = DRV_PRUICSS_getCfgParams();
    EXPECT_EQ(b->sysConfigId, 0u);
    EXPECT_EQ(b->pPruIcssCfg, &gPruIcssConfig[0]);
    EXPECT_EQ(b->pru[0].pFirmware, DRV_PRUICSS_PRU_Firmware_0);
    EXPECT_EQ(b->pru[0].frmLength, 7196u);
    EXPECT_EQ(b->pru[1].pFirmware, DRV_PRUICSS_PRU_Firmware_1);
    EXPECT_EQ(b->pru[1].frmLength, 7044u);
    EXPECT_EQ(b->pru[0].ethPhy.sysConfigId, 0u);
    // The handle equals the configuration pointer because ETHPHY_open returns the configuration
    // itself, as the PHY set-up test shows. PRU 0 is paired with PHY configuration 0 and PRU 1
    // with 1.
    EXPECT_EQ(b->pru[0].ethPhy.pConfig, &gEthPhyConfig[0]);
    EXPECT_EQ(b->pru[0].ethPhy.handle, &gEthPhyConfig[0]);
    EXPECT_EQ(b->pru[1].ethPhy.sysConfigId, 1u);
    EXPECT_EQ(b->pru[1].ethPhy.pConfig, &gEthPhyConfig[1]);
    EXPECT_EQ(b->pru[1].ethPhy.handle, &gEthPhyConfig[1]);
    EXPECT_EQ(b->manualMdioMode.isEnabled, 1u);
    EXPECT_EQ(b->manualMdioMode.baseAddress, 0x1FF00u);
    EXPECT_EQ(b->manualMdioMode.frmConfig, 3u);
    EXPECT_EQ(b->manualMdioMode.pFirmware, DRV_PRUICSS_MDIO_Firmware);
    EXPECT_EQ(b->manualMdioMode.frmLength, 1572u);
}

} // namespace
