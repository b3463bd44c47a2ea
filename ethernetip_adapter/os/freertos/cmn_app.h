/* Creation of the application task "cmn_app_task" on a static stack. */
#ifndef CMN_APP_H
#define CMN_APP_H

#include <stdint.h>

#define CMN_APP_MAIN_TASK_NAME       "cmn_app_task"
#define CMN_APP_MAIN_STACK_WORDS     1024u
#define CMN_APP_MAIN_STACK_SIZE      (CMN_APP_MAIN_STACK_WORDS * 4u)
#define CMN_APP_ERR_CODE             0x120000u

typedef void (*CMN_APP_CBTask_t)(void* pArg);

/* A failing creation is a fatal error through the OS abstraction. */
void CMN_APP_mainCreate(CMN_APP_CBTask_t cbTask_p, void* pArg_p, uint32_t prio_p);

#endif
