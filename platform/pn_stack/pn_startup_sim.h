/* Test face of the PROFINET program's PRU load (host only): the loads with
 * their parameters and failure injection. */
#ifndef PN_STARTUP_SIM_H
#define PN_STARTUP_SIM_H

#include <stdint.h>
#include "pn_startup_pru.h"

/* The start-up calls in order and the injection of HWAL_init and
 * Board_driversOpen failures: board_startup_sim.h. */

/* The next PRU load returns code. */
void PN_STARTUP_SIM_failPruLoad(uint32_t code);

/* PRU loads made and the parameters of the latest (false before any). */
int  PN_STARTUP_SIM_pruLoadCount();
bool PN_STARTUP_SIM_lastPruLoad(PRU_PN_TPruLoadParameter* out);
/* PHYs the latest load recognised and opened through the PHY library. */
int  PN_STARTUP_SIM_pruPhysOpened();

#endif
