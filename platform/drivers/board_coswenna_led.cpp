/* Board table of coswenna: the two LED instances, opened. */
#include "led.h"

LED_Handle gLedHandle[CONFIG_LED_NUM_INSTANCES] = {&gLedObject[0], &gLedObject[1]};
