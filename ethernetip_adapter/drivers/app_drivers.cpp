/* Application driver start-up sequence. */
#include <stddef.h>
#include "app_drivers.h"
#include "ei_app_gpio.h"

// Each driver's own error code is replaced by the DRIVERS_EError of its step. Drivers already
// started are not shut down when a later one fails.
int32_t APP_DRIVERS_init(const APP_DRIVERS_SInit* pParams_p)
{
    if (pParams_p == NULL) {
        return DRIVERS_eERR_GENERALERROR;
    }
    if (DRV_EEPROM_init(pParams_p->eeprom.taskPrio) != 0u) {
        return DRIVERS_eERR_EEPROM;
    }
    if (DRV_FLASH_init(pParams_p->flash.taskPrio) != 0u) {
        return DRIVERS_eERR_FLASH;
    }
    if (DRV_PRUICSS_init(&pParams_p->pruicss) != DRV_PRUICSS_eERR_NOERROR) {
        return DRIVERS_eERR_PRUICSS;
    }
    if (DRV_LED_init(&pParams_p->led) != 0u) {
        return DRIVERS_eERR_LED;
    }
    if (EI_APP_Gpio_init() != 0u) {
        return DRIVERS_eERR_GPIO;
    }
    if (DRV_UART_init(&pParams_p->uart) != 0u) {
        return DRIVERS_eERR_UART;
    }
    // Must come after the EEPROM step, because it obtains EEPROM handles and reads the MAC
    // addresses through them.
    if (DRV_BOARD_init(&pParams_p->board) != 0u) {
        return DRIVERS_eERR_BOARD;
    }
    return DRIVERS_eERR_NOERROR;
}
