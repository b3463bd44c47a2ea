/* Industrial LED: switched from a 16-bit attribute value, applied only on change. */
#ifndef DRV_LED_H
#define DRV_LED_H

#include <stdint.h>
#include "led.h"

#define DRV_LED_eERR_GENERALERROR  0x80000000u
#define DRV_LED_eERR_NO_HANDLE     0x00060003u
#define DRV_LED_eERR_NO_ATTRIBUTES 0x00060004u
#define DRV_LED_eERR_SET_FAILED    0x00060009u

typedef struct {
    uint32_t instance;
} DRV_LED_SInit;

/* 0, or one of the errors above (each after its console line). */
uint32_t   DRV_LED_init(const DRV_LED_SInit* pParams);
/* gLedHandle of instance 0 or 1, null above. */
LED_Handle DRV_LED_getHandle(uint32_t instanceId);
/* Non-zero: on, 0: off. The value counts as applied only when the LED call succeeded. */
void       DRV_LED_industrialSet(uint32_t value);

#endif
