/* Stand-in PRU images of the real sizes: a tag word and the image size, then
 * zeros. The two copies of each image are identical. */
#include "eip_pru_firmware.h"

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
