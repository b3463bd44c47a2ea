/* PRU load with the application's parameters: the MAC address of the board
 * information, the board's two PHY instances and the PHY library. */
#include "appPRUConfig.h"

#include <stddef.h>
#include "CUST_PHY_base.h"
#include "appHwBoardInfo.h"
#include "board_ethphy.h"
#include "osal.h"
#include "pn_pru_load.h"

uint32_t APP_pruInit(void)
{
    if (APP_HW_BOARD_INFO_read() != APP_HW_eNO_ERROR) {
        OSAL_printf("\r\n[APP] ERROR: Failed to get board info from EEPROM.\n");
        return APP_PRU_ERR_BOARD_INFO;
    }

    PRU_PN_TPruLoadParameter pruParam;
    OSAL_MEMORY_memset(&pruParam, 0, sizeof(pruParam));
    OSAL_MEMORY_memcpy(pruParam.aMacAddr, APP_HW_BOARD_INFO_getMacInfo()->macAddr, sizeof(pruParam.aMacAddr));
    pruParam.pruIcssCfgId = 0u;
    pruParam.ethPhys.instance[0].pCfg = &gEthPhyConfig[CONFIG_ETHPHY0];
    pruParam.ethPhys.instance[0].handle = gEthPhyHandle[CONFIG_ETHPHY0];
    pruParam.ethPhys.instance[1].pCfg = &gEthPhyConfig[CONFIG_ETHPHY1];
    pruParam.ethPhys.instance[1].handle = gEthPhyHandle[CONFIG_ETHPHY1];
    pruParam.ethPhys.taskPrioPhyMdixTask = OSAL_TASK_Prio_0;
    /* MDIO manual mode off, no MDIO firmware: already zero. */

    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, NULL);

    uint32_t err = PRU_PN_loadPru(&pruParam);
    if (err != 0u) {
        OSAL_printf("\r\n[APP] ERROR: Failed to init the PRU. Error code: 0x%8.8x\n", (unsigned int)err);
        return err;
    }
    return 0u;
}
