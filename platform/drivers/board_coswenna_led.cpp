/* Board table of coswenna: the two LED instances, filled only when the board
 * drivers are opened (Board_driversOpen), as on the board. */
#include "led.h"

LED_Handle gLedHandle[CONFIG_LED_NUM_INSTANCES] = {nullptr, nullptr};
