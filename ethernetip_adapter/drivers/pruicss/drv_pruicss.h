/* PRU-ICSS parameter block of the application drivers, handed to the stack's
 * PRU load: the PRU-ICSS configuration, the firmware images of both PRUs with
 * their PHYs, and the manual-mode MDIO firmware (layout in cust_pruicss.h). */
#ifndef DRV_PRUICSS_H
#define DRV_PRUICSS_H

#include <stdint.h>
#include "cust_pruicss.h"

typedef enum : int8_t {
    DRV_PRUICSS_eERR_NOERROR = 0,
    DRV_PRUICSS_eERR_GENERALERROR = -1
} DRV_PRUICSS_EError;

typedef struct {
    uint32_t instance;   /* PRU-ICSS configuration id */
    uint32_t ethPhy0Id;  /* PHY configuration id of PRU 0 */
    uint32_t ethPhy1Id;  /* PHY configuration id of PRU 1 */
} DRV_PRUICSS_SInit;

/* The block has the board layer's layout. */
typedef CUST_PRUICSS_PRU_Mdio     DRV_PRUICSS_PRU_Mdio;
typedef CUST_PRUICSS_PRU_EthPhy   DRV_PRUICSS_PRU_EthPhy;
typedef CUST_PRUICSS_PRU_Config   DRV_PRUICSS_PRU_Config;
typedef CUST_PRUICSS_ConfigParams DRV_PRUICSS_ConfigParams;

/* Fills the parameter block; 0. */
DRV_PRUICSS_EError        DRV_PRUICSS_init(const DRV_PRUICSS_SInit* pParams);
/* The platform's PRU-ICSS configuration for the id; null beyond the table. */
PRUICSS_Config*           DRV_PRUICSS_getConfig(uint32_t sysConfigId);
DRV_PRUICSS_ConfigParams* DRV_PRUICSS_getCfgParams(void);

#endif
