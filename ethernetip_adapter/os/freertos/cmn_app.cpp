/*
 * Builds the application task from static storage and starts it through the platform's task layer;
 * a failed construction is printed, then raised as a fatal error.
 */
#include "cmn_app.h"
#include "TaskP.h"
#include "osal.h"

// Object and stack stay in use after CMN_APP_mainCreate returns, so they cannot be locals, and a
// second call would overwrite those of the running task.
static TaskP_Object CMN_APP_mainHandle_s;
static TaskP_Params CMN_APP_mainParam_s;
static uint32_t     CMN_APP_aMainStack_s[CMN_APP_MAIN_STACK_WORDS] __attribute__((aligned(32)));

void CMN_APP_mainCreate(CMN_APP_CBTask_t cbTask_p, void* pArg_p, uint32_t prio_p)
{
    TaskP_Params_init(&CMN_APP_mainParam_s);
    CMN_APP_mainParam_s.name = CMN_APP_MAIN_TASK_NAME;
    // In bytes, not words: 1024 * 4 = 4096.
    CMN_APP_mainParam_s.stackSize = CMN_APP_MAIN_STACK_SIZE;
    CMN_APP_mainParam_s.stack = (uint8_t*)CMN_APP_aMainStack_s;
    CMN_APP_mainParam_s.priority = prio_p;
    CMN_APP_mainParam_s.args = pArg_p;
    CMN_APP_mainParam_s.taskMain = cbTask_p;

    int32_t result = TaskP_construct(&CMN_APP_mainHandle_s, &CMN_APP_mainParam_s);
    if (result != SystemP_SUCCESS) {
        OSAL_printf("Error setting create thread of %s (%ld)\r\n", CMN_APP_mainParam_s.name, (long)result);
        OSAL_error("CMN_APP_mainCreate", 99u, CMN_APP_ERR_CODE, true, 0u);
    }
}
