/* Board step of the flash: nothing to do on this board. */
#ifndef CUST_FLASH_H
#define CUST_FLASH_H

#include <stdint.h>

typedef enum : int8_t {
    CUST_FLASH_eERR_NOERROR = 0,
    CUST_FLASH_eERR_GENERALERROR = -1
} CUST_FLASH_EError;

typedef struct {
    uint32_t ospiInstance;
} CUST_FLASH_SInit;

CUST_FLASH_EError CUST_FLASH_init(void);

#endif
