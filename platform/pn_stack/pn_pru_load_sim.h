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

/* The PROFINET driver's port control, served in its own task ("pn_port") once
 * a load has set the ports up: a port configured for auto-negotiation (MDI-X
 * automatic; a port switched to it from a forced mode is restarted) or forced
 * to 100 or 10 Mbit/s with fixed MDI (mdix 0) or MDI-X (1); a port switched off
 * or on. False, and nothing queued, before such a load. */
bool PN_PRU_SIM_configurePort(uint32_t port, bool autoNeg, uint16_t speed, bool fullDuplex, uint32_t mdix);
bool PN_PRU_SIM_setPortPower(uint32_t port, bool on);
/* Port requests the port task has carried out since the last load. */
int  PN_PRU_SIM_portRequestsDone();

#endif
