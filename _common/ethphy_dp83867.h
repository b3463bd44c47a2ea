/* DP83867 driver of the ETHPHY layer: one operations table for every DP83867
 * instance, and the argument records of its commands (CUST_PHY_ECommand numbers). */
#ifndef ETHPHY_DP83867_H
#define ETHPHY_DP83867_H

#include <stdint.h>

#include "ethphy.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t mode; /* bits 4:0: detection enables */
} ETHPHY_DP83867_FastLinkDownDetectionConfig;

typedef struct {
    uint32_t ledNum; /* 0 to 3 */
    uint32_t mode;   /* 4-bit LED source code */
} ETHPHY_DP83867_LedSourceConfig;

typedef struct {
    uint32_t rate; /* 2-bit blink rate code */
} ETHPHY_DP83867_LedBlinkRateConfig;

/* open = ETHPHY_DP83867_open, no close, command = ETHPHY_DP83867_command. */
extern ETHPHY_Fxns gEthPhyFxns_DP83867;

/* -1 when config, params or attributes are missing; else MDIO_initClock's result (0). */
int32_t ETHPHY_DP83867_open(ETHPHY_Config* config, ETHPHY_Params* params);
/* -1 for a missing config, a command above 20, or missing data / a wrong size for a
 * command that takes data; otherwise the command's MDIO status (0 on success). */
int32_t ETHPHY_DP83867_command(ETHPHY_Config* config, uint32_t command, void* data, uint32_t dataSize);

#ifdef __cplusplus
}
#endif
#endif
