/* Semaphores of the driver porting layer (host stand-in). */
#ifndef SEMAPHOREP_H
#define SEMAPHOREP_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uintptr_t rsv[4];          /* opaque: holds the host object */
} SemaphoreP_Object;

/* Binary semaphore: a post while it is available does not count beyond one. */
int32_t SemaphoreP_constructBinary(SemaphoreP_Object* obj, uint32_t initValue);
/* Recursive mutex: the owner may take it again and releases it as often. */
int32_t SemaphoreP_constructMutex(SemaphoreP_Object* obj);
void    SemaphoreP_destruct(SemaphoreP_Object* obj);
/* timeout in ticks (1 tick = 1 ms), SystemP_WAIT_FOREVER, SystemP_NO_WAIT.
 * SystemP_SUCCESS, SystemP_TIMEOUT (-2) or SystemP_FAILURE (-1). Task context only:
 * a wait in interrupt context halts. */
int32_t SemaphoreP_pend(SemaphoreP_Object* obj, uint32_t timeout);
/* Safe from interrupt context. */
void    SemaphoreP_post(SemaphoreP_Object* obj);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* Test face: after skip constructions that succeed, the next n fail. */
void SemaphoreP_SIM_failConstruct(int n, int skip = 0);
/* The next n pends on any object fail with SystemP_FAILURE. */
void SemaphoreP_SIM_failPend(int n);
/* On: a mutex that is released, or free when asked for, goes to the task that
 * has waited longest for it, as on the board when that task has the higher
 * priority (the releasing task cannot take it back first). Off after a reset. */
void SemaphoreP_SIM_handOverMutexes(bool on);
/* Tasks waiting now to take a mutex (any). */
int  SemaphoreP_SIM_mutexWaiters();
#endif
#endif
