/*
 * Provides the LED start-up step, which does nothing and reports success.
 */
#include "cust_led.h"

CUST_LED_EError CUST_LED_init(void)
{
    return CUST_LED_eERR_NOERROR;
}
