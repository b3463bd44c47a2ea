/* Board table of tavrinel: base addresses of the two timer instances. */
#include "timer.h"

uint32_t gTimerBaseAddr[CONFIG_TIMER_NUM_INSTANCES] = {0x02400000u, 0x02410000u};
