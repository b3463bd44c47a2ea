#include "cmn_board.h"
#include "eip_startup_board.h"

uint32_t CMN_BOARD_init(void)
{
    Board_init();
    return 0u;
}
