/* PRU-ICSS parameter block of the board layer. */
#include <stddef.h>
#include "cust_pruicss.h"
#include "cust_ethphy.h"
#include "eip_pru_firmware.h"

static CUST_PRUICSS_ConfigParams CUST_PRUICSS_pConfigParams_s;

PRUICSS_Config* CUST_PRUICSS_getConfig(uint32_t sysConfigId)
{
    if (sysConfigId >= gPruIcssConfigNum) {
        return NULL;
    }
    return &gPruIcssConfig[sysConfigId];
}

static void CUST_PRUICSS_setPru(CUST_PRUICSS_PRU_Config* pPru, const uint32_t* pFirmware, uint32_t length,
                                uint32_t ethPhyId)
{
    pPru->pFirmware = pFirmware;
    pPru->frmLength = length;
    pPru->ethPhy.sysConfigId = ethPhyId;
    pPru->ethPhy.pConfig = CUST_ETHPHY_getConfig(ethPhyId);
    pPru->ethPhy.handle = CUST_ETHPHY_getHandle(ethPhyId);
}

CUST_PRUICSS_EError CUST_PRUICSS_init(const CUST_PRUICSS_InitParams* pParams)
{
    CUST_PRUICSS_ConfigParams* pBlock = &CUST_PRUICSS_pConfigParams_s;
    if (pParams == NULL) {
        return CUST_PRUICSS_eERR_GENERALERROR;
    }
    pBlock->sysConfigId = pParams->pruIcssId;
    pBlock->pPruIcssCfg = CUST_PRUICSS_getConfig(pParams->pruIcssId);
    CUST_PRUICSS_setPru(&pBlock->pru[0], CUST_PRUICSS_PRU_Firmware_0, EIP_PRU_FIRMWARE_0_BYTES, pParams->ethPhy0Id);
    CUST_PRUICSS_setPru(&pBlock->pru[1], CUST_PRUICSS_PRU_Firmware_1, EIP_PRU_FIRMWARE_1_BYTES, pParams->ethPhy1Id);

    pBlock->manualMdioMode.isEnabled = CUST_ETHPHY_MDIOMANUALMODE_isEnabled() ? 1u : 0u;
    if (pBlock->manualMdioMode.isEnabled != 0u) {
        pBlock->manualMdioMode.baseAddress = CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress();
        pBlock->manualMdioMode.frmConfig = 3u;
        pBlock->manualMdioMode.pFirmware = CUST_PRUICSS_MDIO_Firmware;
        pBlock->manualMdioMode.frmLength = EIP_PRU_MDIO_FIRMWARE_BYTES;
    }
    return CUST_PRUICSS_eERR_NOERROR;
}
