/* PRU-ICSS parameter block of the board layer, and how a block is filled
 * (the application drivers fill theirs the same way). */
#include <stddef.h>
#include "cust_pruicss.h"
#include "cust_ethphy.h"
#include "eip_pru_firmware.h"

static CUST_PRUICSS_ConfigParams CUST_PRUICSS_pConfigParams_s;

PRUICSS_Config* CUST_PRUICSS_getConfig(uint32_t sysConfigId)
{
    // Ids count from 0, so an id equal to gPruIcssConfigNum is already beyond the table.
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
    // An unknown PHY id gives null for both the configuration and the handle and is not reported.
    // The handle is the one present at fill time.
    pPru->ethPhy.pConfig = CUST_ETHPHY_getConfig(ethPhyId);
    pPru->ethPhy.handle = CUST_ETHPHY_getHandle(ethPhyId);
}

void CUST_PRUICSS_fillBlock(CUST_PRUICSS_ConfigParams* pBlock, const CUST_PRUICSS_InitParams* pParams,
                            const uint32_t* pPru0Firmware, const uint32_t* pPru1Firmware,
                            const uint32_t* pMdioFirmware)
{
    // Both pointers must be valid here; CUST_PRUICSS_init checks its pParams before the call. An
    // unknown PRU-ICSS id still fills the block, with pPruIcssCfg null.
    pBlock->sysConfigId = pParams->pruIcssId;
    pBlock->pPruIcssCfg = CUST_PRUICSS_getConfig(pParams->pruIcssId);
    // The lengths are fixed per PRU and not taken from the caller, so an image passed for PRU 0 or
    // PRU 1 must have exactly that size.
    CUST_PRUICSS_setPru(&pBlock->pru[0], pPru0Firmware, EIP_PRU_FIRMWARE_0_BYTES, pParams->ethPhy0Id);
    CUST_PRUICSS_setPru(&pBlock->pru[1], pPru1Firmware, EIP_PRU_FIRMWARE_1_BYTES, pParams->ethPhy1Id);

    pBlock->manualMdioMode.isEnabled = CUST_ETHPHY_MDIOMANUALMODE_isEnabled() ? 1u : 0u;
    if (pBlock->manualMdioMode.isEnabled != 0u) {
        pBlock->manualMdioMode.baseAddress = CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress();
        pBlock->manualMdioMode.frmConfig = CUST_PRUICSS_MDIO_FRM_CONFIG;
        pBlock->manualMdioMode.pFirmware = pMdioFirmware;
        pBlock->manualMdioMode.frmLength = EIP_PRU_MDIO_FIRMWARE_BYTES;
    }
}

CUST_PRUICSS_EError CUST_PRUICSS_init(const CUST_PRUICSS_InitParams* pParams)
{
    if (pParams == NULL) {
        return CUST_PRUICSS_eERR_GENERALERROR;
    }
    // The result does not depend on the ids: unknown ones show up only as null pointers in the
    // block.
    CUST_PRUICSS_fillBlock(&CUST_PRUICSS_pConfigParams_s, pParams, CUST_PRUICSS_PRU_Firmware_0,
                           CUST_PRUICSS_PRU_Firmware_1, CUST_PRUICSS_MDIO_Firmware);
    return CUST_PRUICSS_eERR_NOERROR;
}
