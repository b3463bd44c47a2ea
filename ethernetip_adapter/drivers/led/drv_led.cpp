/* Industrial LED driver. */
#include <stddef.h>
#include "drv_led.h"
#include "osal.h"

typedef struct {
    LED_Handle handle;
    uint32_t   instance;
    uint32_t   value;   /* the last value applied */
} DRV_LED_Industrial;

static DRV_LED_Industrial DRV_LED_industrial_s;

#define DRV_LED_INDEX 0u

LED_Handle DRV_LED_getHandle(uint32_t instanceId)
{
    if (instanceId >= CONFIG_LED_NUM_INSTANCES)
        return NULL;
    return gLedHandle[instanceId];
}

// Any non-zero value means on. The handle is passed on untested, so both callers rule out null
// first.
static int32_t DRV_LED_apply(uint32_t value)
{
    return value != 0 ? LED_on(DRV_LED_industrial_s.handle, DRV_LED_INDEX)
                      : LED_off(DRV_LED_industrial_s.handle, DRV_LED_INDEX);
}

uint32_t DRV_LED_init(const DRV_LED_SInit* pParams)
{
    if (pParams == NULL)
        return DRV_LED_eERR_GENERALERROR;
    // The state is stored before the checks, so a failed start leaves it set: with a null handle
    // DRV_LED_industrialSet does nothing.
    DRV_LED_industrial_s.instance = pParams->instance;
    DRV_LED_industrial_s.handle = DRV_LED_getHandle(pParams->instance);
    DRV_LED_industrial_s.value = 0;
    if (DRV_LED_industrial_s.handle == NULL) {
        OSAL_printf("No led handle available.\n");
        return DRV_LED_eERR_NO_HANDLE;
    }
    if (LED_getAttrs(DRV_LED_industrial_s.instance) == NULL) {
        OSAL_printf("Can not get LED attributes.\n");
        return DRV_LED_eERR_NO_ATTRIBUTES;
    }
    // Switches the LED off so that it matches the recorded 0; otherwise a later
    // DRV_LED_industrialSet(0) would be skipped as unchanged while the LED might be lit.
    if (DRV_LED_apply(DRV_LED_industrial_s.value) != SystemP_SUCCESS) {
        OSAL_printf("Cannot set LED.\n");
        return DRV_LED_eERR_SET_FAILED;
    }
    return 0;
}

void DRV_LED_industrialSet(uint32_t value)
{
    // Compares the raw value, not on or off: 1 followed by 2 calls LED_on again and records 2. The
    // attributes are tested again because DRV_LED_init can fail on them with the handle already
    // set.
    if (value == DRV_LED_industrial_s.value || DRV_LED_industrial_s.handle == NULL ||
        LED_getAttrs(DRV_LED_industrial_s.instance) == NULL)
        return;
    /* A failed switch keeps the old value, so the next call tries again. */
    if (DRV_LED_apply(value) == SystemP_SUCCESS)
        DRV_LED_industrial_s.value = value;
}
