/* Board information built in RAM: the identification block from constants,
 * the MAC address from Linux. */
#include "appHwBoardInfo.h"

#include <stddef.h>
#include "ipc_linux.h"
#include "osal.h"

APP_HW_BOARD_INFO_SData_t APP_HW_BOARD_INFO_data_g;

static const APP_HW_BOARD_INFO_SIdent_t APP_HW_BOARD_INFO_ident_s = {
    APP_HW_BOARD_INFO_IDENT_TYPE,
    APP_HW_BOARD_INFO_IDENT_LENGTH,
    {'V', 'e', 'l', 'm', 'o', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {'C', 0},
    {'0', '1', '0', '1'},
    {'3', '5'},
    {'C', 0},
    {0, 0},
    {'0', '1'},
    {'0', '1'},
    {'3', '6'},
    {'2', '2'},
    {0, 0, 0, 0, 0, 0},
    {'0', '3', '0', '4'},
};

APP_HW_EError_t APP_HW_BOARD_INFO_read(void)
{
    OSAL_MEMORY_memcpy(&APP_HW_BOARD_INFO_data_g.boardIdent, &APP_HW_BOARD_INFO_ident_s,
                       sizeof(APP_HW_BOARD_INFO_data_g.boardIdent));

    APP_HW_BOARD_INFO_data_g.mac.type = APP_HW_BOARD_INFO_MAC_TYPE;
    APP_HW_BOARD_INFO_data_g.mac.length = APP_HW_BOARD_INFO_MAC_LENGTH;
    APP_HW_BOARD_INFO_data_g.mac.ctrl = APP_HW_BOARD_INFO_MAC_CTRL;

    /* A failed request leaves the address untouched, so an address from an
     * earlier reading stays. Still none (all zero) is a start-up failure. */
    int result = ipc_linux_get_mac(APP_HW_BOARD_INFO_data_g.mac.macAddr);
    uint8_t any = 0u;
    for (size_t i = 0; i < APP_HW_BOARD_INFO_MAC_LENGTH; i++) {
        any |= APP_HW_BOARD_INFO_data_g.mac.macAddr[i];
    }
    if (any == 0u) {
        OSAL_printf("\r\n[APP] ERROR: No MAC address from Linux (result %d).\n", result);
        return APP_HW_eERR_NO_MAC_ADDRESS;
    }
    return APP_HW_eNO_ERROR;
}

APP_HW_BOARD_INFO_SMAC_Addr_t* APP_HW_BOARD_INFO_getMacInfo(void)
{
    return &APP_HW_BOARD_INFO_data_g.mac;
}
