/* PRU-ICSS parameter block: the PRU-ICSS configuration, the firmware images
 * of both PRUs with their PHYs, and the manual-mode MDIO firmware, handed to
 * the stack's PRU load. */
#ifndef DRV_PRUICSS_H
#define DRV_PRUICSS_H

#include <stdint.h>
#include "ethphy.h"
#include "eip_startup_pruicss.h"

typedef enum : int8_t {
    DRV_PRUICSS_eERR_NOERROR = 0,
    DRV_PRUICSS_eERR_GENERALERROR = -1
} DRV_PRUICSS_EError;

typedef struct {
    uint32_t instance;   /* PRU-ICSS configuration id */
    uint32_t ethPhy0Id;  /* PHY configuration id of PRU 0 */
    uint32_t ethPhy1Id;  /* PHY configuration id of PRU 1 */
} DRV_PRUICSS_SInit;

typedef struct {
    uint32_t        isEnabled;   /* non-zero: MDIO runs in manual mode */
    uint32_t        baseAddress; /* MDIO register window within the PRU-ICSS */
    const uint32_t* pFirmware;
    uint32_t        frmLength;   /* bytes */
    uint32_t        frmConfig;
} DRV_PRUICSS_PRU_Mdio;

typedef struct {
    uint32_t       sysConfigId;
    ETHPHY_Config* pConfig;
    ETHPHY_Handle  handle;
} DRV_PRUICSS_PRU_EthPhy;

typedef struct {
    const uint32_t*        pFirmware;
    uint32_t               frmLength; /* bytes */
    DRV_PRUICSS_PRU_EthPhy ethPhy;
} DRV_PRUICSS_PRU_Config;

typedef struct {
    uint32_t               sysConfigId;
    PRUICSS_Config*        pPruIcssCfg;
    DRV_PRUICSS_PRU_Mdio   manualMdioMode;
    DRV_PRUICSS_PRU_Config pru[2];        /* PRU 0, PRU 1 */
} DRV_PRUICSS_ConfigParams;

#define DRV_PRUICSS_MDIO_FRM_CONFIG 3u

/* Fills the parameter block; 0. */
DRV_PRUICSS_EError        DRV_PRUICSS_init(const DRV_PRUICSS_SInit* pParams);
/* The platform's PRU-ICSS configuration for the id; null beyond the table. */
PRUICSS_Config*           DRV_PRUICSS_getConfig(uint32_t sysConfigId);
DRV_PRUICSS_ConfigParams* DRV_PRUICSS_getCfgParams(void);

#endif
