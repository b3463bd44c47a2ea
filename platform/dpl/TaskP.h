/* Tasks of the driver porting layer (host stand-in). */
#ifndef TASKP_H
#define TASKP_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TaskP_FxnMain)(void* args);

typedef struct {
    const char*   name;
    uint32_t      stackSize;
    uint8_t*      stack;
    uint32_t      priority;   /* 0 (lowest) .. 31 */
    void*         args;
    TaskP_FxnMain taskMain;
} TaskP_Params;

typedef struct {
    uintptr_t rsv[8];          /* opaque */
} TaskP_Object;

void    TaskP_Params_init(TaskP_Params* params);
/* SystemP_SUCCESS when the task exists; its body starts later. */
int32_t TaskP_construct(TaskP_Object* obj, TaskP_Params* params);
/* Ends the calling task (does not return). */
void    TaskP_exit(void);

#ifdef __cplusplus
}
#endif
#endif
