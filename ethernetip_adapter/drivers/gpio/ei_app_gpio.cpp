/* User key sampling and debouncing. The state is written by the timer task and
 * read by the application task without a lock: single 16-bit atomic accesses. */
#include <stddef.h>
#include "DebugP.h"
#include "addr_translate.h"
#include "ei_app_gpio.h"
#include "gpio.h"

typedef struct {
    uint16_t value;   /* 1 pressed, 0 released */
} EI_APP_Gpio_Industrial;

static EI_APP_Gpio_Industrial EI_APP_Gpio_industrial_s;
static uint16_t s_state;             /* sample history, bit 0 newest */
static ClockP_Object clock_s;
static uint32_t EI_APP_Gpio_keyBase_s;

#define EI_APP_GPIO_SAMPLE_US  1000u
#define EI_APP_GPIO_HISTORY    0xFC00u  /* only the last 10 samples count */

uint8_t EI_APP_Gpio_raw_key_pressed(void)
{
    return GPIO_pinRead(EI_APP_Gpio_keyBase_s, EI_APP_GPIO_KEY_PIN) == 0u ? 1u : 0u;
}

void EI_APP_Gpio_debounce(ClockP_Object* pObj, void* pArg)
{
    (void)pObj;
    (void)pArg;
    uint16_t s = (uint16_t)((uint16_t)(s_state << 1) | EI_APP_Gpio_raw_key_pressed() | EI_APP_GPIO_HISTORY);
    s_state = s;
    __atomic_store_n(&EI_APP_Gpio_industrial_s.value, (uint16_t)(s == 0xFFFFu ? 1u : 0u), __ATOMIC_RELAXED);
}

uint8_t EI_APP_Gpio_industrialGet(void)
{
    return (uint8_t)__atomic_load_n(&EI_APP_Gpio_industrial_s.value, __ATOMIC_RELAXED);
}

uint32_t EI_APP_Gpio_init(void)
{
    ClockP_Params params;
    s_state = 0;
    __atomic_store_n(&EI_APP_Gpio_industrial_s.value, (uint16_t)0u, __ATOMIC_RELAXED);
    EI_APP_Gpio_keyBase_s = (uint32_t)(uintptr_t)AddrTranslateP_getLocalAddr(EI_APP_GPIO_KEY_BASE_ADDR);

    ClockP_Params_init(&params);
    params.timeout = ClockP_usecToTicks(EI_APP_GPIO_SAMPLE_US);
    params.period = ClockP_usecToTicks(EI_APP_GPIO_SAMPLE_US);
    params.start = 1;
    params.callback = EI_APP_Gpio_debounce;
    params.args = NULL;
    int32_t status = ClockP_construct(&clock_s, &params);
    DebugP_assert(status == SystemP_SUCCESS);
    return 0;
}
