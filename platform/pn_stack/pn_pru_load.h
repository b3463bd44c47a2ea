/* PRU support of the PROFINET device (host stand-in): loading the PRU firmware
 * with the application's load parameters. */
#ifndef PN_PRU_LOAD_H
#define PN_PRU_LOAD_H

#include <stdint.h>
#include <stdbool.h>
#include "ethphy.h"
#include "osal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRU_PN_ETH_PHY_COUNT 2u

/* Results of PRU_PN_loadPru besides 0. */
#define PRU_PN_ERR_PARAM       0x00380001u /* no parameters */
#define PRU_PN_ERR_PHY_DETECT  0x00380002u /* a PHY was not recognised by the PHY library */
#define PRU_PN_ERR_PHY_OPEN    0x00380003u /* the PHY library could not open a PHY */

typedef struct PRU_PN_SEthPhyInstance {
    ETHPHY_Config* pCfg;
    ETHPHY_Handle  handle;
} PRU_PN_SEthPhyInstance_t;

typedef struct PRU_PN_SEthPhys {
    PRU_PN_SEthPhyInstance_t instance[PRU_PN_ETH_PHY_COUNT];
    OSAL_TASK_Priority_t     taskPrioPhyMdixTask;
} PRU_PN_SEthPhys_t;

typedef struct PRU_SMdioFirmware {
    bool           mdioManualMode;
    uint32_t       mdioBaseAddress;
    const uint8_t* pMdioFirmware;
    uint32_t       mdioFirmwareLength;
    uint32_t       mdioFirmwareConfig;
} PRU_SMdioFirmware_t;

typedef struct PRU_PN_SPruLoadParameter {
    uint8_t             aMacAddr[6];
    uint32_t            pruIcssCfgId;
    PRU_PN_SEthPhys_t   ethPhys;
    PRU_SMdioFirmware_t drivers;
} PRU_PN_TPruLoadParameter;

/* Loads the PRU firmware, opens the switch and PROFINET drivers and the PHYs
 * through the registered PHY library; 0 on success, else an error code. */
uint32_t PRU_PN_loadPru(const PRU_PN_TPruLoadParameter* pParam);

#ifdef __cplusplus
}
#endif
#endif
