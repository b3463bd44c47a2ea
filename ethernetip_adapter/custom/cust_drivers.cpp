/* Board-specific driver start-up sequence. */
#include <stddef.h>
#include "cust_drivers.h"
#include "cust_pruicss.h"
#include "cust_ipc.h"
#include "cust_adc.h"
#include "board_startup.h"

// A failing step returns at once and nothing already opened is closed again, so a negative result
// leaves the board partly started.
int32_t CUST_DRIVERS_init(const CUST_DRIVERS_SInit* pParams_p)
{
    if (pParams_p == NULL) {
        return CUST_DRIVERS_eERR_GENERALERROR;
    }

    Drivers_open();

    CUST_ETHPHY_SParams ethPhy;
    ethPhy.pruIcssSysConfigId = pParams_p->pruIcssId;
    ethPhy.ethPhySysConfigId_0 = pParams_p->ethPhy.instance_0;
    ethPhy.ethPhySysConfigId_1 = pParams_p->ethPhy.instance_1;
    // This step empties the operation table of the generic PHY instances. It runs before
    // Board_driversOpen so that no open function is left there when the board drivers come up.
    if (CUST_ETHPHY_init(&ethPhy) != CUST_ETHPHY_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_ETHPHY;
    }

    if (Board_driversOpen() != 0) {
        return CUST_DRIVERS_eERR_GENERALERROR;
    }

    CUST_PRUICSS_InitParams pruIcss;
    pruIcss.pruIcssId = pParams_p->pruIcss.instance;
    pruIcss.ethPhy0Id = pParams_p->pruIcss.ethPhy.instance_0;
    pruIcss.ethPhy1Id = pParams_p->pruIcss.ethPhy.instance_1;
    if (CUST_PRUICSS_init(&pruIcss) != CUST_PRUICSS_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_PRUICSS;
    }
    if (CUST_LED_init() != CUST_LED_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_LED;
    }
    if (CUST_FLASH_init() != CUST_FLASH_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_FLASH;
    }
    if (CUST_EEPROM_init() != CUST_EEPROM_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_EEPROM;
    }
    // The link step returns only once Linux's side is up, so the ADC step waits for Linux too.
    if (CUST_IPC_init() != 0u) {
        return CUST_DRIVERS_eERR_IPC;
    }
    if (CUST_ADC_init() != CUST_ADC_eERR_NOERROR) {
        return CUST_DRIVERS_eERR_ADC;
    }
    return CUST_DRIVERS_eERR_NOERROR;
}
