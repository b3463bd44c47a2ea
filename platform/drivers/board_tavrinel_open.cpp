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
    if (BOARD_STARTUP_openLeds(gLedHandle, CONFIG_LED_NUM_INSTANCES) != SystemP_SUCCESS)
        return SystemP_FAILURE;
    if (BOARD_STARTUP_openEthPhys(BOARD_STARTUP_SIM_takeBoardDriversOpenFailure()) != SystemP_SUCCESS) {
        BOARD_STARTUP_closeLeds(gLedHandle, CONFIG_LED_NUM_INSTANCES);
        return SystemP_FAILURE;
    }
    return SystemP_SUCCESS;
}
