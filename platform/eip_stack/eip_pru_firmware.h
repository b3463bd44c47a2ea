/* PRU firmware images of the EtherNet/IP PRU support (host stand-in): the switch
 * firmware for PRU 0 and PRU 1 and the manual-mode MDIO firmware, each in two
 * identical copies (the application driver's and the board driver's); and, for
 * the stack stand-in, what loading them does to the PHYs. */
#ifndef EIP_PRU_FIRMWARE_H
#define EIP_PRU_FIRMWARE_H

#include <stdint.h>

#define EIP_PRU_FIRMWARE_0_BYTES 7196u
#define EIP_PRU_FIRMWARE_1_BYTES 7044u
#define EIP_PRU_MDIO_FIRMWARE_BYTES 1572u

#ifdef __cplusplus
extern "C" {
#endif

extern const uint32_t DRV_PRUICSS_PRU_Firmware_0[EIP_PRU_FIRMWARE_0_BYTES / 4u];
extern const uint32_t DRV_PRUICSS_PRU_Firmware_1[EIP_PRU_FIRMWARE_1_BYTES / 4u];
extern const uint32_t DRV_PRUICSS_MDIO_Firmware[EIP_PRU_MDIO_FIRMWARE_BYTES / 4u];
extern const uint32_t CUST_PRUICSS_PRU_Firmware_0[EIP_PRU_FIRMWARE_0_BYTES / 4u];
extern const uint32_t CUST_PRUICSS_PRU_Firmware_1[EIP_PRU_FIRMWARE_1_BYTES / 4u];
extern const uint32_t CUST_PRUICSS_MDIO_Firmware[EIP_PRU_MDIO_FIRMWARE_BYTES / 4u];

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
#include "cust_phy_sim.h"
#include "ethphy.h"
/* The EtherNet/IP PRU support's PHY handling when the PRU firmware is loaded:
 * each port from its load parameters (link configuration, port enable), the
 * MDI-X task unless quick connect is on; false when the PHYs could not be
 * recognised. */
bool EIP_PRU_SIM_loadPhys(ETHPHY_Config* phy0, ETHPHY_Config* phy1, const CUST_PHY_SIM_PortConfig port[2],
                          const bool powerDown[2], bool quickConnect);
#endif
#endif
