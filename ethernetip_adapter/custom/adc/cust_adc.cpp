#include "adc.h"
#include "cust_adc.h"
#include "ei_app_adc.h"
#include "reg_access.h"

CUST_ADC_EError CUST_ADC_init(void)
{
    ADCStart(EI_APP_ADC_BASE_ADDR, 0u);
    /* partition 2 of the control module is unlocked by the platform's start-up */
    REG_write32(CUST_ADC_CLKSEL_ADDR, CUST_ADC_CLKSEL_SRC1);
    return CUST_ADC_eERR_NOERROR;
}
