/* Board drivers of tavrinel: the two LED instances, then the two PHY driver
 * instances from the board's PHY configuration. */
#include "board_startup.h"
#include "board_startup_sim.h"
#include "SystemP.h"
#include "led.h"

/* tavrinel opens no SDK driver instance in Drivers_open. */
extern "C" void Drivers_openInstances(void) {}

extern "C" int32_t Board_driversOpen(void)
{
    BOARD_STARTUP_SIM_note("Board_driversOpen");
    return BOARD_STARTUP_openBoardDrivers(gLedHandle, CONFIG_LED_NUM_INSTANCES);
}
