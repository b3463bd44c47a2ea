/* PHY instances of the generated board configuration (one set per program):
 * two DP83867 instances at MDIO addresses 1 and 2 sharing one operations table. */
#ifndef BOARD_ETHPHY_H
#define BOARD_ETHPHY_H

#include "ethphy.h"

#define CONFIG_ETHPHY0 (0u)
#define CONFIG_ETHPHY1 (1u)
#define CONFIG_ETHPHY_NUM_INSTANCES (2u)

/* MDIO blocks: the PRU-ICSS MDIO block (tavrinel) and the register image of the
 * PRU support's manual-mode MDIO firmware (coswenna). */
#define BOARD_ETHPHY_MDIO_BASE_TAVRINEL (0x30032400u)
#define BOARD_ETHPHY_MDIO_BASE_COSWENNA (0x3001FF00u)

#ifdef __cplusplus
extern "C" {
#endif

extern ETHPHY_Config  gEthPhyConfig[CONFIG_ETHPHY_NUM_INSTANCES];
extern ETHPHY_Handle  gEthPhyHandle[CONFIG_ETHPHY_NUM_INSTANCES];
extern const uint32_t gEthPhyConfigNum;

#ifdef __cplusplus
}
#endif
#endif
