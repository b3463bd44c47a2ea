/* Interrupts of the driver porting layer (host stand-in). */
#ifndef HWIP_H
#define HWIP_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HwiP_FxnCallback)(void* args);

typedef struct {
    uint32_t         intNum;
    HwiP_FxnCallback callback;
    void*            args;
    uint8_t          priority;
    uint8_t          isPulse;
    uint8_t          eventId;
} HwiP_Params;

typedef struct {
    uintptr_t rsv[4];
} HwiP_Object;

void    HwiP_Params_init(HwiP_Params* params);
int32_t HwiP_construct(HwiP_Object* obj, HwiP_Params* params);
void    HwiP_destruct(HwiP_Object* obj);
void    HwiP_clearInt(uint32_t intNum);
/* Non-zero while the caller runs in interrupt context. */
uint32_t HwiP_inISR(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* Test face. */
#include <vector>
struct HwiP_SIM_Record {
    uint32_t intNum;
    uint8_t  priority;
    bool     constructed;
};
/* Runs the callback of interrupt intNum in interrupt context; false if none. */
bool HwiP_SIM_raise(uint32_t intNum);
bool HwiP_SIM_isRegistered(uint32_t intNum);
/* Interrupt numbers cleared with HwiP_clearInt, in order. */
std::vector<uint32_t> HwiP_SIM_cleared();
void HwiP_SIM_failConstruct(int n);
#endif
#endif
