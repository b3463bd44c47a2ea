/* Board step of the EEPROM: nothing to do on this board. */
#ifndef CUST_EEPROM_H
#define CUST_EEPROM_H

#include <stdint.h>

typedef enum : int8_t {
    CUST_EEPROM_eERR_NOERROR = 0,
    CUST_EEPROM_eERR_GENERALERROR = -1
} CUST_EEPROM_EError;

typedef struct {
} CUST_EEPROM_SInit;

CUST_EEPROM_EError CUST_EEPROM_init(void);

#endif
