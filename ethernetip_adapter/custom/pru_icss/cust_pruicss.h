/* PRU-ICSS parameter block of the board layer: the same content as the
 * application drivers' block, with its own image copies. Nothing reads it. */
#ifndef CUST_PRUICSS_H
#define CUST_PRUICSS_H

#include <stdint.h>
#include "ethphy.h"
#include "eip_startup_pruicss.h"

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
    uint32_t        isEnabled;
    uint32_t        baseAddress;
    const uint32_t* pFirmware;
    uint32_t        frmLength;
    uint32_t        frmConfig;
} CUST_PRUICSS_PRU_Mdio;

typedef struct {
    uint32_t       sysConfigId;
    ETHPHY_Config* pConfig;
    ETHPHY_Handle  handle;
} CUST_PRUICSS_PRU_EthPhy;

typedef struct {
    const uint32_t*         pFirmware;
    uint32_t                frmLength;
    CUST_PRUICSS_PRU_EthPhy ethPhy;
} CUST_PRUICSS_PRU_Config;

typedef struct {
    uint32_t                sysConfigId;
    PRUICSS_Config*         pPruIcssCfg;
    CUST_PRUICSS_PRU_Mdio   manualMdioMode;
    CUST_PRUICSS_PRU_Config pru[2];
} CUST_PRUICSS_ConfigParams;

/* Fills the block; 0. */
CUST_PRUICSS_EError CUST_PRUICSS_init(const CUST_PRUICSS_InitParams* pParams);
/* The platform's PRU-ICSS configuration for the id; null beyond the table. */
PRUICSS_Config*     CUST_PRUICSS_getConfig(uint32_t sysConfigId);

#endif
