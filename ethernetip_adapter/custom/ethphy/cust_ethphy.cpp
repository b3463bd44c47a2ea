/* PHY set-up: the PHYs stay untouched by the generic PHY layer until the PRU
 * load hands them to the PHY library. */
#include <stddef.h>
#include "cust_ethphy.h"
#include "cust_pruicss.h"
#include "board_ethphy.h"
#include "ClockP.h"
#include "reg_access.h"
#include "CUST_PHY_base.h"

// The register address chooses the level: the set register drives both lines high, the clear
// register low. Each write names one pin, 0x80000 for pin 19 and 0x40000 for pin 18.
static void CUST_ETHPHY_resetLines(uintptr_t reg)
{
    REG_write32(reg, 1u << CUST_ETHPHY_RESET_PIN_0);
    REG_write32(reg, 1u << CUST_ETHPHY_RESET_PIN_1);
    ClockP_usleep((uint32_t)ClockP_ticksToUsec(CUST_ETHPHY_RESET_STEP_TICKS));
}

void reset_phys(void)
{
    CUST_ETHPHY_resetLines(CUST_ETHPHY_GPIO_SET_ADDR);
    CUST_ETHPHY_resetLines(CUST_ETHPHY_GPIO_CLR_ADDR);
    CUST_ETHPHY_resetLines(CUST_ETHPHY_GPIO_SET_ADDR);
}

// Answers the table entry itself, so what a caller changes through the pointer changes the
// instance.
ETHPHY_Config* CUST_ETHPHY_getConfig(uint32_t instance)
{
    if (instance >= CONFIG_ETHPHY_NUM_INSTANCES) {
        return NULL;
    }
    return &gEthPhyConfig[instance];
}

ETHPHY_Handle CUST_ETHPHY_getHandle(uint32_t instance)
{
    if (instance >= CONFIG_ETHPHY_NUM_INSTANCES) {
        return NULL;
    }
    // The handle is read at the time of the call; a copy kept by the caller does not follow later
    // changes.
    return gEthPhyHandle[instance];
}

bool CUST_ETHPHY_MDIOMANUALMODE_isEnabled(void)
{
    return true;
}

uint32_t CUST_ETHPHY_MDIOMANUALMODE_getBaseAddress(void)
{
    return CUST_ETHPHY_MDIO_MANUAL_BASE;
}

CUST_ETHPHY_EError CUST_ETHPHY_init(const CUST_ETHPHY_SParams* pParams)
{
    if (pParams == NULL) {
        return CUST_ETHPHY_eERR_GENERALERROR;
    }
    // The clock output is set up before the reset pulses, so the PHYs leave reset with their
    // reference clock configured.
    REG_write32(CUST_ETHPHY_CLKOUT_PADCFG_ADDR, CUST_ETHPHY_CLKOUT_PADCFG_VALUE);
    REG_write32(CUST_ETHPHY_CLKOUT_CTRL_ADDR, CUST_ETHPHY_CLKOUT_CTRL_VALUE);

    reset_phys();

    // The ids are checked only now, so on an unknown id the clock is already on and the PHYs have
    // been reset.
    const PRUICSS_Config* pPruIcss = CUST_PRUICSS_getConfig(pParams->pruIcssSysConfigId);
    if (pPruIcss == NULL) {
        return CUST_ETHPHY_eERR_GENERALERROR;
    }

    const uint32_t ids[2] = {pParams->ethPhySysConfigId_0, pParams->ethPhySysConfigId_1};
    for (uint32_t i = 0; i < 2u; i++) {
        ETHPHY_Config* pConfig = CUST_ETHPHY_getConfig(ids[i]);
        if (pConfig == NULL) {
            return CUST_ETHPHY_eERR_GENERALERROR;
        }
        /* Both instances share one table: the generic layer must not drive these PHYs. */
        if (pConfig->fxns != NULL) {
            pConfig->fxns->openFxn = NULL;
            pConfig->fxns->closeFxn = NULL;
            pConfig->fxns->commandFxn = NULL;
        }
    }

    if (pPruIcss->hwAttrs != NULL && pPruIcss->hwAttrs->instance == 0u) {
        reset_phys();
    }

    // Reached only when all ids were valid; after an error the hook stays unregistered.
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, NULL);
    return CUST_ETHPHY_eERR_NOERROR;
}
