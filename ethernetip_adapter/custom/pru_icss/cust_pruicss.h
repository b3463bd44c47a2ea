/* PRU-ICSS parameter block: the PRU-ICSS configuration, the firmware images
 * of both PRUs with their PHYs, and the manual-mode MDIO firmware. The board
 * layer fills its own block with its own image copies (nothing reads it); the
 * application drivers' block has the same layout and is filled the same way. */
#ifndef CUST_PRUICSS_H
#define CUST_PRUICSS_H

#include <stdint.h>
#include "ethphy.h"
#include "eip_pruicss_config.h"

typedef enum : int8_t {
    CUST_PRUICSS_eERR_NOERROR = 0,
    CUST_PRUICSS_eERR_GENERALERROR = -1
} CUST_PRUICSS_EError;

typedef struct {
    uint32_t pruIcssId;
    uint32_t ethPhy0Id;
    uint32_t ethPhy1Id;
} CUST_PRUICSS_InitParams;

typedef struct {
    uint32_t        isEnabled;   /* non-zero: MDIO runs in manual mode */
    uint32_t        baseAddress; /* MDIO register window within the PRU-ICSS */
    const uint32_t* pFirmware;
    uint32_t        frmLength;   /* bytes */
    uint32_t        frmConfig;
} CUST_PRUICSS_PRU_Mdio;

typedef struct {
    uint32_t       sysConfigId;
    ETHPHY_Config* pConfig;
    ETHPHY_Handle  handle;
} CUST_PRUICSS_PRU_EthPhy;

typedef struct {
    const uint32_t*         pFirmware;
    uint32_t                frmLength; /* bytes */
    CUST_PRUICSS_PRU_EthPhy ethPhy;
} CUST_PRUICSS_PRU_Config;

typedef struct {
    uint32_t                sysConfigId;
    PRUICSS_Config*         pPruIcssCfg;
    CUST_PRUICSS_PRU_Mdio   manualMdioMode;
    CUST_PRUICSS_PRU_Config pru[2];        /* PRU 0, PRU 1 */
} CUST_PRUICSS_ConfigParams;

/* Configuration word of the manual-mode MDIO firmware. */
#define CUST_PRUICSS_MDIO_FRM_CONFIG 3u

/* Fills the block; 0. */
CUST_PRUICSS_EError CUST_PRUICSS_init(const CUST_PRUICSS_InitParams* pParams);
/* The platform's PRU-ICSS configuration for the id; null beyond the table. */
PRUICSS_Config*     CUST_PRUICSS_getConfig(uint32_t sysConfigId);
/* Fills pBlock for the ids in pParams with the given firmware images (PRU 0,
 * PRU 1, manual-mode MDIO); the MDIO fields stay as they were when MDIO does
 * not run in manual mode. */
void CUST_PRUICSS_fillBlock(CUST_PRUICSS_ConfigParams* pBlock, const CUST_PRUICSS_InitParams* pParams,
                            const uint32_t* pPru0Firmware, const uint32_t* pPru1Firmware,
                            const uint32_t* pMdioFirmware);

#endif
