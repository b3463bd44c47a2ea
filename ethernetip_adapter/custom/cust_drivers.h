/* Board-specific driver start-up: platform drivers, PHY set-up, board
 * drivers, PRU-ICSS block, LED, flash and EEPROM board steps, process-data
 * link to Linux and the ADC board step. */
#ifndef CUST_DRIVERS_H
#define CUST_DRIVERS_H

#include <stdint.h>
#include "cust_ethphy.h"
#include "cust_eeprom.h"
#include "cust_flash.h"
#include "cust_led.h"

typedef enum : int8_t {
    CUST_DRIVERS_eERR_NOERROR = 0,
    CUST_DRIVERS_eERR_GENERALERROR = -1,
    CUST_DRIVERS_eERR_PRUICSS = -2,
    CUST_DRIVERS_eERR_LED = -3,
    CUST_DRIVERS_eERR_UART = -4,
    CUST_DRIVERS_eERR_ETHPHY = -5,
    CUST_DRIVERS_eERR_FLASH = -6,
    CUST_DRIVERS_eERR_FLASH_OFFSET = -7,
    CUST_DRIVERS_eERR_FLASH_ERASE = -8,
    CUST_DRIVERS_eERR_FLASH_WRITE = -9,
    CUST_DRIVERS_eERR_FLASH_READ = -10,
    CUST_DRIVERS_eERR_FLASH_LENGTH_INVALID = -11,
    CUST_DRIVERS_eERR_FLASH_DATA_INVALID = -12,
    CUST_DRIVERS_eERR_FLASH_HANDLE_INVALID = -13,
    CUST_DRIVERS_eERR_EEPROM = -14,
    CUST_DRIVERS_eERR_EEPROM_WRITE = -15,
    CUST_DRIVERS_eERR_EEPROM_READ = -16,
    CUST_DRIVERS_eERR_EEPROM_LENGTH_INVALID = -17,
    CUST_DRIVERS_eERR_EEPROM_DATA_INVALID = -18,
    CUST_DRIVERS_eERR_EEPROM_HANDLE_INVALID = -19,
    CUST_DRIVERS_eERR_NO_NVM_STORAGE = -20,
    CUST_DRIVERS_eERR_IPC = -21,
    CUST_DRIVERS_eERR_ADC = -22
} CUST_DRIVERS_EError;

typedef struct {
    uint32_t          instance; /* PRU-ICSS configuration id */
    CUST_ETHPHY_SInit ethPhy;
} CUST_DRIVERS_SInitPruIcss;

typedef struct {
    uint32_t                  pruIcssId; /* PRU-ICSS configuration id of the PHY set-up */
    CUST_DRIVERS_SInitPruIcss pruIcss;
    CUST_ETHPHY_SInit         ethPhy;
    CUST_EEPROM_SInit         eeprom;
    CUST_FLASH_SInit          flash;
    CUST_LED_SInit            led;
} CUST_DRIVERS_SInit;

/* Stops at the first failing step: 0 or a negative CUST_DRIVERS_EError. */
int32_t CUST_DRIVERS_init(const CUST_DRIVERS_SInit* pParams_p);

#endif
