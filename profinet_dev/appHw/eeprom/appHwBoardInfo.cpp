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

bool APP_HW_BOARD_INFO_macFailed_g;

/* A station address: not all zero, group bit clear. */
static bool APP_HW_BOARD_INFO_isStationMac(const uint8_t* pMac)
{
    uint8_t any = 0u;
    for (size_t i = 0; i < APP_HW_BOARD_INFO_MAC_LENGTH; i++) {
        any |= pMac[i];
    }
    return any != 0u && (pMac[0] & 0x01u) == 0u;
}

APP_HW_EError_t APP_HW_BOARD_INFO_read(void)
{
    uint8_t mac[APP_HW_BOARD_INFO_MAC_LENGTH] = {0u};

    OSAL_MEMORY_memcpy(&APP_HW_BOARD_INFO_data_g.boardIdent, &APP_HW_BOARD_INFO_ident_s,
                       sizeof(APP_HW_BOARD_INFO_data_g.boardIdent));

    APP_HW_BOARD_INFO_data_g.mac.type = APP_HW_BOARD_INFO_MAC_TYPE;
    APP_HW_BOARD_INFO_data_g.mac.length = APP_HW_BOARD_INFO_MAC_LENGTH;
    APP_HW_BOARD_INFO_data_g.mac.ctrl = APP_HW_BOARD_INFO_MAC_CTRL;

    /* The stack and the PRU each read the board information: once one reading
     * found no address, none may succeed later, or the two would start with
     * different addresses. */
    int result = -1;
    if (!APP_HW_BOARD_INFO_macFailed_g) {
        result = ipc_linux_get_mac(mac);
        if (result == 0 && APP_HW_BOARD_INFO_isStationMac(mac)) {
            OSAL_MEMORY_memcpy(APP_HW_BOARD_INFO_data_g.mac.macAddr, mac, sizeof(mac));
            return APP_HW_eNO_ERROR;
        }
        /* A failed request keeps the address of an earlier reading. */
        if (result != 0 && APP_HW_BOARD_INFO_isStationMac(APP_HW_BOARD_INFO_data_g.mac.macAddr)) {
            return APP_HW_eNO_ERROR;
        }
    }
    APP_HW_BOARD_INFO_macFailed_g = true;
    OSAL_MEMORY_memset(APP_HW_BOARD_INFO_data_g.mac.macAddr, 0, APP_HW_BOARD_INFO_MAC_LENGTH);
    OSAL_printf("\r\n[APP] ERROR: No MAC address from Linux (result %d).\n", result);
    return APP_HW_eERR_NO_MAC_ADDRESS;
}

APP_HW_BOARD_INFO_SMAC_Addr_t* APP_HW_BOARD_INFO_getMacInfo(void)
{
    return &APP_HW_BOARD_INFO_data_g.mac;
}
