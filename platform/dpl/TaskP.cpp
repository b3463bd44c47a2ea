/* Host stand-in of the DPL tasks: shares creation and records with the OS abstraction. */
#include "TaskP.h"
#include "dpl_sim_util.h"
#include "osal.h"
#include "sim.h"

#include <cstring>
#include <thread>

// Creates tasks through the OS abstraction and keeps the returned handle in the caller's opaque
// object. A task that exits is unwound by an exception, so destructors on its stack run.
void TaskP_Params_init(TaskP_Params* params)
{
    DPL_SIM_zeroParams(params);
}

int32_t TaskP_construct(TaskP_Object* obj, TaskP_Params* params)
{
    if (!obj || !params || !params->taskMain)
        return SystemP_FAILURE;
    // Copied for the lambda, because the body starts later, when the parameter block may be gone.
    TaskP_FxnMain fxn = params->taskMain;
    void* args = params->args;
    void* handle = OSAL_SIM_createTask(params->name, params->priority, params->stackSize,
                                       params->stack != nullptr, 0, [fxn, args]() { fxn(args); });
    std::memset(obj, 0, sizeof *obj);
    if (!handle)
        return SystemP_FAILURE;
    obj->rsv[0] = reinterpret_cast<uintptr_t>(handle);
    return SystemP_SUCCESS;
}

void TaskP_exit(void)
{
    if (SIM_isTaskThread())
        throw SIM_Killed{};
    SIM_halt(0, "TaskP_exit outside a task");
}

