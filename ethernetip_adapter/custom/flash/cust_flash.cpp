/*
 * Provides the flash start-up step, which does nothing and reports success.
 */
#include "cust_flash.h"

CUST_FLASH_EError CUST_FLASH_init(void)
{
    return CUST_FLASH_eERR_NOERROR;
}
