/* ETHPHY layer of the MCU SDK (host stand-in): PHY instances, each a
 * configuration with attributes and an operations table. */
#ifndef ETHPHY_H
#define ETHPHY_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ETHPHY_Config_s;

typedef struct {
    uint32_t mdioBaseAddress;
    uint32_t phyAddress;
} ETHPHY_Attrs;

typedef struct {
    uint32_t reserved;
} ETHPHY_Params;

typedef struct {
    int32_t (*openFxn)(struct ETHPHY_Config_s* config, ETHPHY_Params* params);
    void (*closeFxn)(struct ETHPHY_Config_s* config);
    int32_t (*commandFxn)(struct ETHPHY_Config_s* config, uint32_t command, void* data, uint32_t dataSize);
} ETHPHY_Fxns;

typedef struct ETHPHY_Config_s {
    ETHPHY_Attrs* attrs;
    ETHPHY_Fxns*  fxns;
    void*         object;
} ETHPHY_Config;

/* An open instance is its configuration. */
typedef ETHPHY_Config* ETHPHY_Handle;

/* Numbered as CUST_PHY_SPEED_DUPLEX_EConfig: 0 auto-negotiation, 1 10 full, 2 100 full,
 * 3 1000 full, 4 10 half, 5 100 half, 6 1000 half, 7 invalid. */
typedef struct {
    uint32_t config;
} ETHPHY_SpeedDuplexConfig;

void ETHPHY_Params_init(ETHPHY_Params* params);
/* The instance's configuration (from the board's gEthPhyConfig) as handle; when its
 * openFxn is set it is called first and a failure gives null. Null for an unknown instance. */
ETHPHY_Handle ETHPHY_open(uint32_t instance, ETHPHY_Params* params);
/* The instance's commandFxn, or -1 when the handle or the operation is missing. */
int32_t ETHPHY_command(ETHPHY_Handle handle, uint32_t command, void* data, uint32_t dataSize);
/* The instance's closeFxn; nothing when it is missing. */
void ETHPHY_close(ETHPHY_Handle handle);

#ifdef __cplusplus
}
#endif
#endif
