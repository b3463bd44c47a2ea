/* PRU-ICSS parameter block of the application drivers: filled once at
 * start-up, read once by the stack start-up. */
#include <stddef.h>
#include "drv_pruicss.h"
#include "eip_pru_firmware.h"

static DRV_PRUICSS_ConfigParams DRV_PRUICSS_pConfigParams_s;

PRUICSS_Config* DRV_PRUICSS_getConfig(uint32_t sysConfigId)
{
    return CUST_PRUICSS_getConfig(sysConfigId);
}

DRV_PRUICSS_ConfigParams* DRV_PRUICSS_getCfgParams(void)
{
    return &DRV_PRUICSS_pConfigParams_s;
}

DRV_PRUICSS_EError DRV_PRUICSS_init(const DRV_PRUICSS_SInit* pParams)
{
    if (pParams == NULL) {
        return DRV_PRUICSS_eERR_GENERALERROR;
    }
    const CUST_PRUICSS_InitParams ids = {pParams->instance, pParams->ethPhy0Id, pParams->ethPhy1Id};
    CUST_PRUICSS_fillBlock(&DRV_PRUICSS_pConfigParams_s, &ids, DRV_PRUICSS_PRU_Firmware_0,
                           DRV_PRUICSS_PRU_Firmware_1, DRV_PRUICSS_MDIO_Firmware);
    return DRV_PRUICSS_eERR_NOERROR;
}
