/* Test face of the PROFINET program's PRU load (host only): the loads with
 * their parameters and failure injection. */
#ifndef PN_PRU_LOAD_SIM_H
#define PN_PRU_LOAD_SIM_H

#include <stdint.h>
#include "pn_pru_load.h"

/* The start-up calls in order and the injection of HWAL_init and
 * Board_driversOpen failures: board_startup_sim.h. */

/* The next PRU load returns code. */
void PN_PRU_SIM_failLoad(uint32_t code);

/* PRU loads made and the parameters of the latest (false before any). */
int  PN_PRU_SIM_loadCount();
bool PN_PRU_SIM_lastLoad(PRU_PN_TPruLoadParameter* out);
/* PHYs the latest load recognised and opened through the PHY library. */
int  PN_PRU_SIM_physOpened();

#endif
