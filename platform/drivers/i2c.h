/* I2C driver of the MCU SDK (host stand-in): the instances can be opened and
 * closed; no device answers on the buses. */
#ifndef I2C_H
#define I2C_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONFIG_I2C_NUM_INSTANCES 2u

typedef void* I2C_Handle;

/* Null for an instance that does not exist or is already open. */
I2C_Handle I2C_open(uint32_t index);

/* Generated board table: the handles the driver start-up opened. */
extern I2C_Handle gI2cHandle[CONFIG_I2C_NUM_INSTANCES];

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
bool I2C_SIM_isOpen(uint32_t index);
#endif
#endif
