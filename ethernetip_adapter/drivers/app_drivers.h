/* Application driver start-up: EEPROM, flash, PRU-ICSS block, LED, user key,
 * console and board information; and the whole driver parameter record. */
#ifndef APP_DRIVERS_H
#define APP_DRIVERS_H

#include <stdint.h>
#include "drv_eeprom.h"
#include "drv_flash.h"
#include "drv_led.h"
#include "drv_pruicss.h"
#include "drv_uart.h"
#include "drv_board.h"
#include "cust_drivers.h"

typedef enum : int8_t {
    DRIVERS_eERR_NOERROR = 0,
    DRIVERS_eERR_GENERALERROR = -1,
    DRIVERS_eERR_PRUICSS = -2,
    DRIVERS_eERR_LED = -3,
    DRIVERS_eERR_UART = -4,
    DRIVERS_eERR_ETHPHY = -5,
    DRIVERS_eERR_FLASH = -6,
    DRIVERS_eERR_FLASH_OFFSET = -7,
    DRIVERS_eERR_FLASH_ERASE = -8,
    DRIVERS_eERR_FLASH_WRITE = -9,
    DRIVERS_eERR_FLASH_READ = -10,
    DRIVERS_eERR_FLASH_LENGTH_INVALID = -11,
    DRIVERS_eERR_FLASH_DATA_INVALID = -12,
    DRIVERS_eERR_FLASH_HANDLE_INVALID = -13,
    DRIVERS_eERR_EEPROM = -14,
    DRIVERS_eERR_EEPROM_WRITE = -15,
    DRIVERS_eERR_EEPROM_READ = -16,
    DRIVERS_eERR_EEPROM_LENGTH_INVALID = -17,
    DRIVERS_eERR_EEPROM_DATA_INVALID = -18,
    DRIVERS_eERR_EEPROM_HANDLE_INVALID = -19,
    DRIVERS_eERR_NO_NVM_STORAGE = -20,
    DRIVERS_eERR_BOARD = -21,
    DRIVERS_eERR_BOARD_MAC_ID_INVALID = -22,
    DRIVERS_eERR_BOARD_NOT_INITIALIZED = -23,
    DRIVERS_eERR_BOARD_ACCESS = -24,
    DRIVERS_eERR_GPIO = -25
} DRIVERS_EError;

typedef struct {
    DRV_EEPROM_SInit  eeprom;
    DRV_FLASH_SInit   flash;
    DRV_LED_SInit     led;
    DRV_PRUICSS_SInit pruicss;
    DRV_UART_SInit    uart;
    DRV_BOARD_SInit   board;
} APP_DRIVERS_SInit;

typedef struct {
    APP_DRIVERS_SInit  app;
    CUST_DRIVERS_SInit custom;
} DRIVERS_SInit;

/* Stops at the first failing step: 0 or a negative DRIVERS_EError. This board
 * has no board-information EEPROM, so the last step fails with
 * DRIVERS_eERR_BOARD after every other driver started. */
int32_t APP_DRIVERS_init(const APP_DRIVERS_SInit* pParams_p);

#endif
