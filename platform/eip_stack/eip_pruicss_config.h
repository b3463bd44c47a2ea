/* PRU-ICSS configuration of the generated board configuration (host
 * stand-in): one entry per PRU-ICSS instance the program uses. */
#ifndef EIP_PRUICSS_CONFIG_H
#define EIP_PRUICSS_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t instance;  /* hardware instance number of the PRU-ICSS */
    uint32_t baseAddr;  /* system address of its register space */
} PRUICSS_HwAttrs;

typedef struct {
    void*                  object;
    const PRUICSS_HwAttrs* hwAttrs;
} PRUICSS_Config;

#define CONFIG_PRU_ICSS_NUM_INSTANCES 1u
#define PRUICSS0_BASE_ADDR 0x30000000u

extern PRUICSS_Config gPruIcssConfig[CONFIG_PRU_ICSS_NUM_INSTANCES];
extern const uint32_t gPruIcssConfigNum;

#ifdef __cplusplus
}
#endif
#endif
