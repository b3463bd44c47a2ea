/* The PROFINET stack's board hooks as tavrinel sets them: its board-support
 * reading of the board information, and the PRU set-up of its Ethernet driver.
 * Shared by the host program and the tests that run it in-process. */
#ifndef TAVRINEL_HOOKS_H
#define TAVRINEL_HOOKS_H

#include <cstring>

#include "appHwBoardInfo.h"
#include "appPRUConfig.h"
#include "pn_stack_sim.h"

inline PN_SIM_BoardHooks TAVRINEL_boardHooks()
{
    PN_SIM_BoardHooks hooks;
    hooks.boardInfoRead = [](uint8_t mac[6]) -> uint32_t {
        if (APP_HW_BOARD_INFO_read() != APP_HW_eNO_ERROR)
            return 1;
        std::memcpy(mac, APP_HW_BOARD_INFO_getMacInfo()->macAddr, 6);
        return 0;
    };
    hooks.pruInit = [] { return APP_pruInit(); };
    return hooks;
}

inline void TAVRINEL_setBoardHooks()
{
    PN_SIM_setBoardHooks(TAVRINEL_boardHooks());
}

#endif
