/* Test face of the start-up stand-ins of the PROFINET program (host only):
 * the board and hardware-abstraction calls in order, the PRU load with its
 * parameters, failure injection, and the controller session that the host
 * program plays against the running device. */
#ifndef PN_STARTUP_SIM_H
#define PN_STARTUP_SIM_H

#include <stdint.h>
#include <string>
#include <vector>
#include "pn_startup_pru.h"

/* Start-up calls seen, in order: "System_init", "Board_init", "HWAL_init",
 * "Drivers_open", "Board_driversOpen", "PRU_PN_loadPru", "exit(<status>)". */
std::vector<std::string> PN_STARTUP_SIM_calls();
/* Appends a call to that list (used by the program's board tables). */
void PN_STARTUP_SIM_note(const std::string& call);

/* Failure injection: the next n calls fail (HWAL_init returns 1,
 * Board_driversOpen SystemP_FAILURE); the next PRU load returns code. */
void PN_STARTUP_SIM_failHwalInit(int n);
void PN_STARTUP_SIM_failBoardDriversOpen(int n);
void PN_STARTUP_SIM_failPruLoad(uint32_t code);
/* True when Board_driversOpen is to fail now (consumes one injected failure). */
bool PN_STARTUP_SIM_takeBoardDriversOpenFailure();

/* PRU loads made and the parameters of the latest (false before any). */
int  PN_STARTUP_SIM_pruLoadCount();
bool PN_STARTUP_SIM_lastPruLoad(PRU_PN_TPruLoadParameter* out);
/* PHYs the latest load recognised and opened through the PHY library. */
int  PN_STARTUP_SIM_pruPhysOpened();

#endif
