/* Test face of the board start-up calls (host only): the calls in order and
 * failure injection; and the per-program hook of Drivers_open. */
#ifndef BOARD_STARTUP_SIM_H
#define BOARD_STARTUP_SIM_H

#include <string>
#include <vector>

/* Start-up calls seen, in order: "System_init", "Board_init", "HWAL_init",
 * "Drivers_open", "Board_driversOpen", "PRU_PN_loadPru" (tavrinel's PRU load),
 * "exit(<status>)" (the runtime's exit). */
std::vector<std::string> BOARD_STARTUP_SIM_calls();
/* Appends a call to that list (used by the programs' board tables). */
void BOARD_STARTUP_SIM_note(const std::string& call);

/* Failure injection: the next n calls fail (HWAL_init returns 1; the program's
 * Board_driversOpen returns SystemP_FAILURE at its first PHY). */
void BOARD_STARTUP_SIM_failHwalInit(int n);
void BOARD_STARTUP_SIM_failBoardDriversOpen(int n);
/* True when Board_driversOpen is to fail now (consumes one injected failure). */
bool BOARD_STARTUP_SIM_takeBoardDriversOpenFailure();

/* Opens both PHY driver instances into gEthPhyHandle (forceFail: as if the
 * first open failed). On a failure it logs "ERROR: ...: ETHPHY open failed for
 * instance %d !!!", closes what it opened and returns SystemP_FAILURE. */
int32_t BOARD_STARTUP_openEthPhys(bool forceFail);

/* Board_driversOpen of both programs: the LED instances into ledHandles (the
 * program's gLedHandle), then both PHYs. A failed LED open logs "ERROR: ...:
 * LED open failed for instance %d !!!"; on any failure the LED handles are
 * left empty and SystemP_FAILURE is returned. */
int32_t BOARD_STARTUP_openBoardDrivers(void* ledHandles[], uint32_t ledCount);

/* The program's part of Drivers_open, defined in its board_<program> tables:
 * the console UART and the I2C buses in coswenna, nothing in tavrinel. */
extern "C" void Drivers_openInstances(void);

#endif
