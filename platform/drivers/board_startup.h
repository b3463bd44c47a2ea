/* Board start-up calls of the MCU SDK and the hardware abstraction of the
 * industrial-communications SDK, as both programs call them (host stand-in).
 * The generated board set-up is per program: Drivers_open opens the program's
 * own SDK driver instances, and Board_driversOpen is the program's own; both
 * come from its board_<program> tables. */
#ifndef BOARD_STARTUP_H
#define BOARD_STARTUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SoC and board set-up before the scheduler; nothing to report. */
void     System_init(void);
void     Board_init(void);
/* Opens the SDK driver instances of the program; SystemP_SUCCESS (callers do
 * not look at it). */
int32_t  Drivers_open(void);
/* Opens the program's board drivers (the LED instances into gLedHandle, then
 * the PHY driver instances into gEthPhyHandle from gEthPhyConfig);
 * SystemP_SUCCESS, or SystemP_FAILURE after closing what it opened. */
int32_t  Board_driversOpen(void);
/* Hardware abstraction; 0 on success, also when already done. */
uint32_t HWAL_init(void);

#ifdef __cplusplus
}
#endif

#endif
