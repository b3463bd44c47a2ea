/* Board start-up calls of the MCU SDK and the hardware abstraction of the
 * industrial-communications SDK (host stand-in), and `exit` of the runtime. */
#ifndef PN_STARTUP_BOARD_H
#define PN_STARTUP_BOARD_H

#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SoC and board set-up before the scheduler; nothing to report. */
void     System_init(void);
void     Board_init(void);
/* Open the SDK drivers and the board drivers (LEDs, the PHY driver instances
 * gEthPhyHandle from gEthPhyConfig); SystemP_SUCCESS or SystemP_FAILURE. */
int32_t  Drivers_open(void);
int32_t  Board_driversOpen(void);
/* Hardware abstraction; 0 on success, also when already done. */
uint32_t HWAL_init(void);

#ifdef __cplusplus
}
#endif

#if !defined(__arm__) && !defined(PN_STARTUP_NO_EXIT_SEAM)
/* On the board `exit` runs the exit handlers and spins for ever. On the host it
 * must not end the whole process behind the simulation's back: it goes through
 * the halt seam, which ends a program with the status and lets a test observe it. */
#ifdef __cplusplus
extern "C" {
#endif
void PN_STARTUP_exit(int status) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#define exit(status) PN_STARTUP_exit(status)
#endif

#endif
