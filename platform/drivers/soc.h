/* SoC services of the MCU SDK (host stand-in): module clocks and reset. */
#ifndef SOC_H
#define SOC_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SOC_MODULE_ADC0   0u
#define SOC_CLK_ADC0_FCLK 0u

/* SystemP_SUCCESS, SystemP_FAILURE when the clock cannot be set. */
int32_t SOC_moduleSetClockFrequency(uint32_t moduleId, uint32_t clkId, uint64_t clkRate);
/* Resets the core's domain: never returns (goes through the halt seam). */
void    SOC_generateSwWarmResetMcuDomain(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
#include <vector>
struct SOC_SIM_ClockSet {
    uint32_t moduleId;
    uint32_t clkId;
    uint64_t clkRate;
    int32_t  result;
};
std::vector<SOC_SIM_ClockSet> SOC_SIM_clockSets();
/* The next n SOC_moduleSetClockFrequency calls fail. */
void SOC_SIM_failSetClock(int n);
/* Board wiring: what goes out before a warm reset takes hold (the console
 * text the board's pause before the reset lets its console task send), run
 * on the resetting task. Null: nothing. A SIM_reset keeps it. */
void SOC_SIM_setBeforeWarmReset(void (*send)(void));
/* Halt code of the warm reset. */
#define SOC_SIM_HALT_WARM_RESET 0
#endif
#endif
