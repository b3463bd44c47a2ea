/* Entry point and application task start-up of the EtherNet/IP adapter: the
 * task is created as the board expects, and a driver start-up that did not go
 * as expected ends the start-up with a console line. The drivers start once per
 * program, so this binary runs the task once. */
#include "linux_fixture.h"
#include "test_helpers.h"

#include <algorithm>
#include <thread>

#include "board_startup_sim.h"
#include "eip_scanner_sim.h"
#include "osal.h"
#include "uart.h"
#include "led.h"

int fw_coswenna_main(int argc, char* argv[]);

namespace {

char  g_name[] = "coswenna";
char* g_argv[] = {g_name, nullptr};

using MainTest = LinuxDirTest<>;

TEST_F(MainTest, ReturnsMinusOneWhenTheOsAbstractionFails)
{
    OSAL_SIM_failInit(1);
    EXPECT_EQ(fw_coswenna_main(1, g_argv), -1);
    EXPECT_TRUE(OSAL_SIM_tasks().empty());
    EXPECT_TRUE(SIM_consoleText().empty());
}

/* The application task cannot be created: the fatal OS error comes before the
 * scheduler runs, where nothing may block: the handler spins (the halt seam). */
TEST_F(MainTest, AFatalErrorBeforeTheSchedulerSpins)
{
    OSAL_SIM_failTaskCreate(1);
    SIM_startThread("boot", [] { (void)fw_coswenna_main(1, g_argv); });
    ASSERT_TRUE(TEST_waitFor([] { return !SIM_haltEvents().empty(); }));
    auto halts = SIM_haltEvents();
    EXPECT_NE(halts[0].reason.find("assertion"), std::string::npos) << halts[0].reason;
    EXPECT_TRUE(OSAL_SIM_tasks().empty());
}

/* A PHY that cannot be opened: the board drivers close what they opened, so
 * the LED driver finds no handle and the console task never starts. The fatal
 * line must still reach an output: the debug log. */
TEST_F(MainTest, AFailedPhyOpenEndsTheStartUpWithALineInTheDebugLog)
{
    LINUX_start(linuxConfig());
    BOARD_STARTUP_SIM_failBoardDriversOpen(1);

    int         rc = -100;
    std::thread fw([&] { rc = fw_coswenna_main(1, g_argv); });
    EXPECT_TRUE(SIM_consoleWaitFor("Fatal error: Driver initialization failed (custom: -1, application: -3)\n", 5000))
        << SIM_consoleText();

    auto tasks = OSAL_SIM_tasks();
    auto it = std::find_if(tasks.begin(), tasks.end(), [](const OSAL_TaskRecord& t) { return t.name == "cmn_app_task"; });
    ASSERT_NE(it, tasks.end());
    EXPECT_EQ(it->priority, 8u);
    EXPECT_EQ(it->stackSize, 4096u);
    EXPECT_TRUE(it->hasStack);
    EXPECT_FALSE(std::any_of(tasks.begin(), tasks.end(), [](const OSAL_TaskRecord& t) { return t.name == "uart_task"; }));
    EXPECT_EQ(gLedHandle[0], nullptr);
    EXPECT_EQ(gLedHandle[1], nullptr);
    EXPECT_TRUE(UART_SIM_output().empty());
    EXPECT_FALSE(EIP_SIM_adapter().created);

    SIM_requestStop(0);
    fw.join();
    EXPECT_EQ(rc, 0);
}

} // namespace
