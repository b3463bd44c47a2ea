/* Software clocks and time of the driver porting layer (host stand-in). */
#ifndef CLOCKP_H
#define CLOCKP_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ClockP_Object_s ClockP_Object_t;
typedef void (*ClockP_FxnCallback)(struct ClockP_Object_s* obj, void* args);

typedef struct {
    uint32_t           start;     /* 1: start on construct */
    uint32_t           timeout;   /* ticks until the first call */
    uint32_t           period;    /* ticks between calls, 0 = one shot */
    ClockP_FxnCallback callback;
    void*              args;
    const char*        name;
} ClockP_Params;

typedef struct ClockP_Object_s {
    uintptr_t rsv[4];            /* opaque */
} ClockP_Object;

void     ClockP_Params_init(ClockP_Params* params);
/* Callbacks run in the timer task. SystemP_SUCCESS on success. */
int32_t  ClockP_construct(ClockP_Object* obj, ClockP_Params* params);
void     ClockP_destruct(ClockP_Object* obj);
/* 1 tick = 1000 us. */
uint32_t ClockP_usecToTicks(uint64_t usecs);
uint64_t ClockP_ticksToUsec(uint32_t ticks);
void     ClockP_usleep(uint32_t usec);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* Test face: the next n constructions fail. */
void ClockP_SIM_failConstruct(int n);
/* Runs every callback due by the sim clock now, in the calling thread, in order of
 * their due times (a clock that fell behind catches up); the timer task does the
 * same on its own. Returns the number of callbacks run. */
int  ClockP_SIM_runDue();
/* Number of constructed clock objects that are running. */
int  ClockP_SIM_activeCount();
#endif
#endif
