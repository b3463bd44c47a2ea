/* Generated PHY instance tables; built once per program, which gives the MDIO
 * block's base as BOARD_ETHPHY_MDIO_BASE. */
#include "board_ethphy.h"

#ifndef BOARD_ETHPHY_MDIO_BASE
#error "BOARD_ETHPHY_MDIO_BASE names the program's MDIO block"
#endif

/* The DP83867 driver's operations table lives in the firmware's board layer. */
extern "C" ETHPHY_Fxns gEthPhyFxns_DP83867;
#define BOARD_ETHPHY_FXNS (&gEthPhyFxns_DP83867)

static ETHPHY_Attrs gEthPhyAttrs[CONFIG_ETHPHY_NUM_INSTANCES] = {
    {BOARD_ETHPHY_MDIO_BASE, 1u},
    {BOARD_ETHPHY_MDIO_BASE, 2u},
};

extern "C" {
ETHPHY_Config gEthPhyConfig[CONFIG_ETHPHY_NUM_INSTANCES] = {
    {&gEthPhyAttrs[0], BOARD_ETHPHY_FXNS, nullptr},
    {&gEthPhyAttrs[1], BOARD_ETHPHY_FXNS, nullptr},
};
ETHPHY_Handle gEthPhyHandle[CONFIG_ETHPHY_NUM_INSTANCES] = {nullptr, nullptr};
const uint32_t gEthPhyConfigNum = CONFIG_ETHPHY_NUM_INSTANCES;
}
