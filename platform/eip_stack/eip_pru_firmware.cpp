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

/* The MII set-up is not followed by a restart here; the ports are enabled
 * and their power state read back. */
bool EIP_PRU_SIM_loadPhys(ETHPHY_Config* phy0, ETHPHY_Config* phy1, const CUST_PHY_SIM_PortConfig port[2],
                          const bool powerDown[2], bool quickConnect)
{
    CUST_PHY_SIM_PruLoad load{};
    load.phy[0] = phy0;
    load.phy[1] = phy1;
    for (int i = 0; i < 2; i++) {
        load.port[i] = port[i];
        load.powerDown[i] = powerDown[i];
    }
    load.openPhys = false;
    load.restartAfterMii = false;
    load.checkPower = true;
    load.mdixRule = CUST_PHY_SIM_MDIX_BY_TASK;
    load.mdixTask = !quickConnect;
    return CUST_PHY_SIM_pruLoadPhys(load) == CUST_PHY_SIM_LOAD_OK;
}
