/* PHY set-up of the board: reference clock, reset pulses on the two PHYs,
 * the generated PHY instances emptied of their operations (the PRU support
 * installs its own, which forward to the PHY library) and the PHY library's
 * detection hook registered with the PRU support. */
#ifndef CUST_ETHPHY_H
#define CUST_ETHPHY_H

#include <stdint.h>
#include <stdbool.h>
#include "osal.h"
#include "ethphy.h"

typedef enum : int8_t {
    CUST_ETHPHY_eERR_NOERROR = 0,
    CUST_ETHPHY_eERR_GENERALERROR = -1
} CUST_ETHPHY_EError;

typedef struct {
    uint32_t           instance_0;          /* PHY configuration id of port 1 */
    uint32_t           instance_1;          /* PHY configuration id of port 2 */
    OSAL_TASK_Priority taskPrioPhyMdixTask; /* the stack's MDI-X task */
} CUST_ETHPHY_SInit;

typedef struct {
    uint32_t pruIcssSysConfigId;
    uint32_t ethPhySysConfigId_0;
    uint32_t ethPhySysConfigId_1;
} CUST_ETHPHY_SParams;

/* Reference clock out, PHY reset pulses (twice on PRU-ICSS instance 0),
 * operations cleared, library registered. -1 for an unknown PRU-ICSS or PHY
 * configuration id. */
CUST_ETHPHY_EError CUST_ETHPHY_init(const CUST_ETHPHY_SParams* pParams);
/* 200 ms high, 200 ms low, 200 ms high on both reset lines. */
void               reset_phys(void);
ETHPHY_Config*     CUST_ETHPHY_getConfig(uint32_t instance);
ETHPHY_Handle      CUST_ETHPHY_getHandle(uint32_t instance);
bool               CUST_ETHPHY_MDIOMANUALMODE_isEnabled(void);
uint32_t           CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress(void);

/* Registers of the PHY clock output and of the reset lines. */
#define CUST_ETHPHY_CLKOUT_PADCFG_ADDR  0x000F4274u
#define CUST_ETHPHY_CLKOUT_PADCFG_VALUE 0x00010005u /* mux mode 5, pull disabled */
#define CUST_ETHPHY_CLKOUT_CTRL_ADDR    0x43008010u
#define CUST_ETHPHY_CLKOUT_CTRL_VALUE   0x11u       /* enable, select 1 */
#define CUST_ETHPHY_GPIO_SET_ADDR       0x00601018u
#define CUST_ETHPHY_GPIO_CLR_ADDR       0x0060101Cu
#define CUST_ETHPHY_RESET_PIN_0         19u
#define CUST_ETHPHY_RESET_PIN_1         18u
#define CUST_ETHPHY_RESET_STEP_TICKS    200u
#define CUST_ETHPHY_MDIO_MANUAL_BASE    0x1FF00u

#endif
