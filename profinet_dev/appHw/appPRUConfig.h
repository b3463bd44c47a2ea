/* PRU load of the PROFINET device: the PRU support's Ethernet-driver hook. */
#ifndef APP_PRU_CONFIG_H
#define APP_PRU_CONFIG_H

#include <stdint.h>

/* Result when the board information cannot be read. */
#define APP_PRU_ERR_BOARD_INFO 0x120000u

/* Reads the board information, registers the PHY library and loads the PRU
 * firmware; 0, APP_PRU_ERR_BOARD_INFO, or the PRU load's error code. */
uint32_t APP_pruInit(void);

#endif
