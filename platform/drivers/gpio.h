/* GPIO driver of the MCU SDK (host stand-in): input levels per module and pin. */
#ifndef GPIO_H
#define GPIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_PIN_LOW  0u
#define GPIO_PIN_HIGH 1u

/* Input level (0 or 1) of pin pinNum of the GPIO module at baseAddr, the
 * module's address as this core sees it (AddrTranslateP_getLocalAddr). */
uint32_t GPIO_pinRead(uint32_t baseAddr, uint32_t pinNum);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
/* Sets the level a pin of the module at system address baseAddr reads; pins
 * never set read high (pulled up). */
void     GPIO_SIM_setPin(uint32_t baseAddr, uint32_t pinNum, uint32_t level);
/* Number of GPIO_pinRead calls so far. */
uint64_t GPIO_SIM_readCount();
/* Reads at an address that is no translated GPIO address (a system address
 * used as it is): they reach no module and read high. */
uint64_t GPIO_SIM_untranslatedReads();
#endif
#endif
