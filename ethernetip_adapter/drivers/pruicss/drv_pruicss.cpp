/* PRU-ICSS parameter block of the application drivers: filled once at
 * start-up, read once by the stack start-up. */
#include <stddef.h>
#include "drv_pruicss.h"
#include "cust_ethphy.h"
#include "eip_pru_firmware.h"

static DRV_PRUICSS_ConfigParams DRV_PRUICSS_pConfigParams_s;

PRUICSS_Config* DRV_PRUICSS_getConfig(uint32_t sysConfigId)
{
    if (sysConfigId >= gPruIcssConfigNum) {
        return NULL;
    }
    return &gPruIcssConfig[sysConfigId];
}

DRV_PRUICSS_ConfigParams* DRV_PRUICSS_getCfgParams(void)
{
    return &DRV_PRUICSS_pConfigParams_s;
}

static void DRV_PRUICSS_setPru(DRV_PRUICSS_PRU_Config* pPru, const uint32_t* pFirmware, uint32_t length,
                               uint32_t ethPhyId)
{
    pPru->pFirmware = pFirmware;
    pPru->frmLength = length;
    pPru->ethPhy.sysConfigId = ethPhyId;
    pPru->ethPhy.pConfig = CUST_ETHPHY_getConfig(ethPhyId);
    pPru->ethPhy.handle = CUST_ETHPHY_getHandle(ethPhyId);
}

DRV_PRUICSS_EError DRV_PRUICSS_init(const DRV_PRUICSS_SInit* pParams)
{
    DRV_PRUICSS_ConfigParams* pBlock = &DRV_PRUICSS_pConfigParams_s;
    if (pParams == NULL) {
        return DRV_PRUICSS_eERR_GENERALERROR;
    }
    pBlock->sysConfigId = pParams->instance;
    pBlock->pPruIcssCfg = DRV_PRUICSS_getConfig(pParams->instance);
    DRV_PRUICSS_setPru(&pBlock->pru[0], DRV_PRUICSS_PRU_Firmware_0, EIP_PRU_FIRMWARE_0_BYTES, pParams->ethPhy0Id);
    DRV_PRUICSS_setPru(&pBlock->pru[1], DRV_PRUICSS_PRU_Firmware_1, EIP_PRU_FIRMWARE_1_BYTES, pParams->ethPhy1Id);

    pBlock->manualMdioMode.isEnabled = CUST_ETHPHY_MDIOMANUALMODE_isEnabled() ? 1u : 0u;
    if (pBlock->manualMdioMode.isEnabled != 0u) {
        pBlock->manualMdioMode.baseAddress = CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress();
        pBlock->manualMdioMode.frmConfig = DRV_PRUICSS_MDIO_FRM_CONFIG;
        pBlock->manualMdioMode.pFirmware = DRV_PRUICSS_MDIO_Firmware;
        pBlock->manualMdioMode.frmLength = EIP_PRU_MDIO_FIRMWARE_BYTES;
    }
    return DRV_PRUICSS_eERR_NOERROR;
}
