/*
 * Provides the EEPROM start-up step, which does nothing and reports success.
 */
#include "cust_eeprom.h"

CUST_EEPROM_EError CUST_EEPROM_init(void)
{
    return CUST_EEPROM_eERR_NOERROR;
}
