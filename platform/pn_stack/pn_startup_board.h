/* Start-up calls of the PROFINET program: the board start-up calls and the
 * runtime's `exit`, which on the host goes through the halt seam. */
#ifndef PN_STARTUP_BOARD_H
#define PN_STARTUP_BOARD_H

#include "board_startup.h"
#include "runtime_exit.h"

#endif
