/* Board start-up calls of the MCU SDK and the hardware abstraction as the
 * EtherNet/IP application calls them (host stand-in; the same calls the
 * PROFINET program uses, declared here without its `exit` seam). */
#ifndef EIP_STARTUP_BOARD_H
#define EIP_STARTUP_BOARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SoC and board set-up before the scheduler. */
void     System_init(void);
void     Board_init(void);
/* Opens the SDK drivers; the result is not looked at. */
int32_t  Drivers_open(void);
/* Opens the board drivers: LED instances 0 and 1, then PHY instances 0 and 1
 * (handles in gLedHandle and gEthPhyHandle). 0, or non-zero after logging and
 * closing what it opened. */
int32_t  Board_driversOpen(void);
/* Hardware abstraction; 0 on success. */
uint32_t HWAL_init(void);

#ifdef __cplusplus
}
#endif
#endif
