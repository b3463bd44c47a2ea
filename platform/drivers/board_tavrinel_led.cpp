/* Board table of tavrinel: the two LED instances, filled only when the board
 * drivers are opened (Board_driversOpen), as on the board. */
#include "led.h"
#include "sim.h"

LED_Handle gLedHandle[CONFIG_LED_NUM_INSTANCES] = {nullptr, nullptr};

/* A fresh simulation starts without them, as the board does. */
static const bool s_ledReset = [] {
    SIM_registerReset("board_tavrinel_led", [] {
        for (auto& h : gLedHandle)
            h = nullptr;
    });
    return true;
}();
