/* Start-up failures of the application task, run through its own body
 * (EI_APP_TASK_main) as the board starts it: driver mutexes, each step of the
 * application driver sequence, the hardware abstraction and the profile
 * registration. Steps that cannot fail on this board are made to fail through
 * linker wraps (see CMakeLists.txt); each wrap passes on to the real step. */
#include "linux_fixture.h"
#include "test_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "SemaphoreP.h"
#include "app_drivers.h"
#include "board_startup_sim.h"
#include "device_profile_intf.h"
#include "drv_pruicss.h"
#include "drv_uart.h"
#include "ei_app_main.h"
#include "ei_app_task.h"
#include "eip_scanner_sim.h"
#include "ipc_init.h"
#include "led.h"
#include "osal.h"
#include "soc.h"
#include "uart.h"

namespace {

enum Step { NONE, EEPROM, FLASH, PRUICSS, GPIO, UART, PROFILE };
std::atomic<int> g_failing{NONE};
std::atomic<int> g_profileRegistrations{0};

bool fails(Step s)
{
    return g_failing.load() == s;
}

} // namespace

/* The wrapped steps (mangled names: the firmware is C++). */
extern "C" {
uint32_t           __real__Z15DRV_EEPROM_initj(uint32_t taskPrio);
uint32_t           __real__Z14DRV_FLASH_initj(uint32_t taskPrio);
DRV_PRUICSS_EError __real__Z16DRV_PRUICSS_initPK17DRV_PRUICSS_SInit(const DRV_PRUICSS_SInit* pParams);
uint32_t           __real__Z16EI_APP_Gpio_initv(void);
uint32_t           __real__Z13DRV_UART_initPK14DRV_UART_SInit(const DRV_UART_SInit* pParams);
uint32_t           __real__Z23DEVICE_PROFILE_registerP29DEVICE_PROFILE_INTF_Interface(DEVICE_PROFILE_INTF_Interface_t* p);

uint32_t __wrap__Z15DRV_EEPROM_initj(uint32_t taskPrio)
{
    return fails(EEPROM) ? 1u : __real__Z15DRV_EEPROM_initj(taskPrio);
}
uint32_t __wrap__Z14DRV_FLASH_initj(uint32_t taskPrio)
{
    return fails(FLASH) ? 1u : __real__Z14DRV_FLASH_initj(taskPrio);
}
DRV_PRUICSS_EError __wrap__Z16DRV_PRUICSS_initPK17DRV_PRUICSS_SInit(const DRV_PRUICSS_SInit* pParams)
{
    return fails(PRUICSS) ? DRV_PRUICSS_eERR_GENERALERROR : __real__Z16DRV_PRUICSS_initPK17DRV_PRUICSS_SInit(pParams);
}
uint32_t __wrap__Z16EI_APP_Gpio_initv(void)
{
    return fails(GPIO) ? 1u : __real__Z16EI_APP_Gpio_initv();
}
uint32_t __wrap__Z13DRV_UART_initPK14DRV_UART_SInit(const DRV_UART_SInit* pParams)
{
    return fails(UART) ? 0x80000000u : __real__Z13DRV_UART_initPK14DRV_UART_SInit(pParams);
}
uint32_t __wrap__Z23DEVICE_PROFILE_registerP29DEVICE_PROFILE_INTF_Interface(DEVICE_PROFILE_INTF_Interface_t* p)
{
    g_profileRegistrations++;
    return fails(PROFILE) ? 1u : __real__Z23DEVICE_PROFILE_registerP29DEVICE_PROFILE_INTF_Interface(p);
}
}

namespace {

class StartUpFailure : public LinuxDirTest<> {
protected:
    APP_SInstance instance{};

    void SetUp() override
    {
        LinuxDirTest<>::SetUp();
        fresh();
    }
    void TearDown() override
    {
        g_failing = NONE;
        LinuxDirTest<>::TearDown();
    }
    /* A fresh board: the console driver and the Linux link start again. */
    void fresh()
    {
        SIM_reset();
        ipc_init_reset();
        std::memset(&DRV_uart_s, 0, sizeof DRV_uart_s);
        g_failing = NONE;
        g_profileRegistrations = 0;
        LINUX_start(linuxConfig());
        EI_APP_MAIN_initParams(&instance.config);
    }
    /* Runs the task body as "cmn_app_task"; true once it ended (or halted). */
    bool runTask()
    {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        APP_SInstance* pInstance = &instance;
        SIM_startThread("cmn_app_task", [ended, pInstance] {
            struct Done {
                std::shared_ptr<std::atomic<bool>> flag;
                ~Done() { *flag = true; }
            } done{ended};
            EI_APP_TASK_main(pInstance);
        });
        return TEST_waitFor([ended] { return ended->load(); }, 20000);
    }
    static bool taskExists(const std::string& name)
    {
        auto tasks = OSAL_SIM_tasks();
        return std::any_of(tasks.begin(), tasks.end(), [&](const OSAL_TaskRecord& t) { return t.name == name; });
    }
    static bool called(const std::string& call)
    {
        auto calls = BOARD_STARTUP_SIM_calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

/* Any driver mutex that cannot be made ends the task at once: nothing printed,
 * no driver started. */
TEST_F(StartUpFailure, DriverMutexes)
{
    for (int failing = 0; failing < 3; failing++) {
        SCOPED_TRACE(failing);
        fresh();
        SemaphoreP_SIM_failConstruct(1, failing);
        ASSERT_TRUE(runTask());
        EXPECT_FALSE(called("Drivers_open"));
        EXPECT_FALSE(taskExists("uart_task"));
        EXPECT_TRUE(SIM_consoleText().empty()) << SIM_consoleText();
        EXPECT_TRUE(SIM_haltEvents().empty());
    }
}

/* Each step of the application driver sequence that fails stops the start-up
 * with its own code in the fatal line; the console (the last step but one)
 * never starts, so the line reaches the debug log. */
TEST_F(StartUpFailure, EachApplicationDriverStep)
{
    const struct {
        Step step;
        int  code;
    } cases[] = {
        {EEPROM, -14}, {FLASH, -6}, {PRUICSS, -2}, {NONE /* LED */, -3}, {GPIO, -25}, {UART, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fresh();
        g_failing = c.step;
        if (c.code == -3)
            LED_SIM_failCalls(1); /* the LED driver's first switch */
        ASSERT_TRUE(runTask());
        const std::string line =
            "Fatal error: Driver initialization failed (custom: 0, application: " + std::to_string(c.code) + ")\n";
        EXPECT_TRUE(SIM_consoleContains(line)) << SIM_consoleText();
        EXPECT_FALSE(taskExists("uart_task")) << "the line went to the debug log";
        EXPECT_EQ(g_profileRegistrations.load(), 0);
        EXPECT_FALSE(called("HWAL_init"));
        EXPECT_FALSE(EIP_SIM_adapter().created);
    }
}

/* Without the hardware abstraction the device restarts at once. Its line
 * before the restart is sent before the reset takes hold, also when the console
 * task is late: here the UART needs longer for the line than the pause before
 * the reset, and the reset stops the UART. */
TEST_F(StartUpFailure, HardwareAbstraction)
{
    BOARD_STARTUP_SIM_failHwalInit(1);
    UART_SIM_setByteTimeUs(10000); /* "resetting device\n": 170 ms */
    ASSERT_TRUE(runTask());
    EXPECT_NE(UART_SIM_output().find("resetting device\n"), std::string::npos) << UART_SIM_output();
    auto halts = SIM_haltEvents();
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(halts[0].code, SOC_SIM_HALT_WARM_RESET);
    EXPECT_EQ(g_profileRegistrations.load(), 0);
    EXPECT_FALSE(EIP_SIM_adapter().created);
}

TEST_F(StartUpFailure, ProfileRegistration)
{
    g_failing = PROFILE;
    ASSERT_TRUE(runTask());
    ASSERT_TRUE(TEST_waitFor([] {
        return UART_SIM_output().find("Fatal error: Device profile initialization failed\n") != std::string::npos;
    }));
    EXPECT_EQ(g_profileRegistrations.load(), 1);
    EXPECT_FALSE(EIP_SIM_adapter().created);
    EXPECT_TRUE(SIM_haltEvents().empty());
}

} // namespace
