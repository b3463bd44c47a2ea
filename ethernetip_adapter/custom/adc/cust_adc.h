/* Board step of the ADC: converter off, clock source selected. */
#ifndef CUST_ADC_H
#define CUST_ADC_H

#include <stdint.h>

typedef enum : int8_t {
    CUST_ADC_eERR_NOERROR = 0,
    CUST_ADC_eERR_GENERALERROR = -1
} CUST_ADC_EError;

#define CUST_ADC_CLKSEL_ADDR 0x43008510u  /* ADC0 clock select (control module, partition 2) */
#define CUST_ADC_CLKSEL_SRC1 1u

CUST_ADC_EError CUST_ADC_init(void);

#endif
