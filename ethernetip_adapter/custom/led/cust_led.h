/* Board step of the LEDs: nothing to do on this board. */
#ifndef CUST_LED_H
#define CUST_LED_H

#include <stdint.h>

typedef enum : int8_t {
    CUST_LED_eERR_NOERROR = 0,
    CUST_LED_eERR_GENERALERROR = -1
} CUST_LED_EError;

typedef struct {
} CUST_LED_SInit;

CUST_LED_EError CUST_LED_init(void);

#endif
