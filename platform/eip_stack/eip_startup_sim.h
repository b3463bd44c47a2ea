/* Test face of the EtherNet/IP program's board start-up (host only). */
#ifndef EIP_STARTUP_SIM_H
#define EIP_STARTUP_SIM_H

/* The next n Board_driversOpen calls of coswenna fail at their first PHY. */
void EIP_STARTUP_SIM_failBoardDriversOpen(int n);
/* Consumes one injected failure: true when this open is to fail. */
bool EIP_STARTUP_SIM_takeBoardDriversOpenFailure();
/* Board_driversOpen calls of coswenna so far. */
int  EIP_STARTUP_SIM_boardDriversOpenCount();
/* Counts one call (used by the program's board table). */
void EIP_STARTUP_SIM_noteBoardDriversOpen();

#endif
