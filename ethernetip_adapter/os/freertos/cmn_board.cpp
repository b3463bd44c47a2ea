/*
 * Runs the board set-up and reports success unconditionally, since Board_init's outcome is not
 * examined.
 */
#include "cmn_board.h"
#include "board_startup.h"

uint32_t CMN_BOARD_init(void)
{
    Board_init();
    return 0u;
}
