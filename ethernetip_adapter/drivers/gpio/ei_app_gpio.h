/* User key: pin 51 of the GPIO module at 0x00601000 (low = pressed), sampled
 * every millisecond in the kernel's timer task and debounced over 10 samples. */
#ifndef EI_APP_GPIO_H
#define EI_APP_GPIO_H

#include <stdint.h>
#include "ClockP.h"

#define EI_APP_GPIO_KEY_BASE_ADDR 0x00601000u
#define EI_APP_GPIO_KEY_PIN       51u

/* Starts the 1 ms sampling clock (a failure is a fatal assertion); 0. */
uint32_t EI_APP_Gpio_init(void);
/* Debounced key state: 1 pressed, 0 released. */
uint8_t  EI_APP_Gpio_industrialGet(void);
/* The clock's callback: one sample. */
void     EI_APP_Gpio_debounce(ClockP_Object* pObj, void* pArg);
/* 1 when the key pin reads low. */
uint8_t  EI_APP_Gpio_raw_key_pressed(void);

#endif
