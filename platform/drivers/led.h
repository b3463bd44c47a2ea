/* LED driver of the MCU SDK (host stand-in). The board has two LED instances,
 * each a GPIO LED with one LED (index 0). */
#ifndef LED_H
#define LED_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONFIG_LED_NUM_INSTANCES 2u

typedef void* LED_Handle;

typedef struct {
    uint32_t instance;
} LED_Object;

typedef struct {
    uint32_t numLedPerGroup; /* LEDs behind the instance */
    uint32_t gpioBaseAddr;   /* system address of the GPIO module */
    uint32_t gpioPinNum;
} LED_Attrs;

typedef struct {
    uint32_t reserved;
} LED_Params;

void       LED_Params_init(LED_Params* params);
/* Handle of a configured instance, null beyond the configured ones. */
LED_Handle LED_open(uint32_t instance, const LED_Params* params);
/* SystemP_SUCCESS, or SystemP_FAILURE for a bad handle or index. */
int32_t    LED_on(LED_Handle handle, uint32_t index);
int32_t    LED_off(LED_Handle handle, uint32_t index);
/* Attributes of instance 0 or 1; null beyond the two configured instances. */
LED_Attrs* LED_getAttrs(uint32_t instance);

/* Generated board table of the program (one per program). */
extern LED_Handle gLedHandle[CONFIG_LED_NUM_INSTANCES];
/* The driver objects behind the handles. */
extern LED_Object gLedObject[CONFIG_LED_NUM_INSTANCES];

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
#include <vector>
struct LED_SIM_Call {
    uint32_t instance;
    uint32_t index;
    bool     on;
    int32_t  result;
};
/* Every LED_on / LED_off, in order (also the failed ones). */
std::vector<LED_SIM_Call> LED_SIM_calls();
void LED_SIM_clearCalls();
/* What the LED shows now. */
bool LED_SIM_isOn(uint32_t instance, uint32_t index);
/* The next n LED_on / LED_off calls fail (SystemP_FAILURE, LED unchanged). */
void LED_SIM_failCalls(int n);
#endif
#endif
