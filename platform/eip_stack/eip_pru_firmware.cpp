/* Stand-in PRU images of the real sizes: a tag word and the image size, then
 * zeros. The two copies of each image are identical. */
#include "eip_pru_firmware.h"

#include "cust_phy_sim.h"

#define EIP_PRU_IMAGE_HEAD(tag, bytes) {(tag), (bytes)}

const uint32_t DRV_PRUICSS_PRU_Firmware_0[EIP_PRU_FIRMWARE_0_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x50525530u, EIP_PRU_FIRMWARE_0_BYTES);
const uint32_t DRV_PRUICSS_PRU_Firmware_1[EIP_PRU_FIRMWARE_1_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x50525531u, EIP_PRU_FIRMWARE_1_BYTES);
const uint32_t DRV_PRUICSS_MDIO_Firmware[EIP_PRU_MDIO_FIRMWARE_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x4D44494Fu, EIP_PRU_MDIO_FIRMWARE_BYTES);
const uint32_t CUST_PRUICSS_PRU_Firmware_0[EIP_PRU_FIRMWARE_0_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x50525530u, EIP_PRU_FIRMWARE_0_BYTES);
const uint32_t CUST_PRUICSS_PRU_Firmware_1[EIP_PRU_FIRMWARE_1_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x50525531u, EIP_PRU_FIRMWARE_1_BYTES);
const uint32_t CUST_PRUICSS_MDIO_Firmware[EIP_PRU_MDIO_FIRMWARE_BYTES / 4u] =
    EIP_PRU_IMAGE_HEAD(0x4D44494Fu, EIP_PRU_MDIO_FIRMWARE_BYTES);

/* Both ports start with auto-negotiation; the PHY library's MII set-up is not
 * followed by a restart here. */
bool EIP_PRU_SIM_loadPhys(ETHPHY_Config* phy0, ETHPHY_Config* phy1)
{
    CUST_PHY_SIM_PruLoad load{};
    load.phy[0] = phy0;
    load.phy[1] = phy1;
    load.port[0] = CUST_PHY_SIM_PortConfig{true, 100u, true};
    load.port[1] = CUST_PHY_SIM_PortConfig{true, 100u, true};
    load.openPhys = false;
    load.restartAfterMii = false;
    return CUST_PHY_SIM_pruLoadPhys(load) == CUST_PHY_SIM_LOAD_OK;
}
