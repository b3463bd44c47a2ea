/* Process-data image. */
#include <stddef.h>
#include "drv_common.h"
#include "ei_app_ipc.h"
#include "osal.h"

// Starts zeroed, so both directions read as zeros until the first exchange or industrialSet.
static EI_APP_Industrial EI_APP_IPC_industrial_s;

int32_t EI_APP_IPC_setGetForIpc(void* inputs, void* outputs)
{
    if (inputs == 0 || outputs == 0)
        return EI_APP_IPC_eERR_FAILED;
    /* Stale words must not reach Linux as fresh ones: a failed lock is reported. */
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
        return EI_APP_IPC_eERR_FAILED;
    // Both copies share one hold of the mutex, so no word access can fall between them. Each moves
    // 10 words of 4 bytes, 40 bytes, which both buffers must provide.
    OSAL_MEMORY_memcpy(EI_APP_IPC_industrial_s.input, inputs, sizeof EI_APP_IPC_industrial_s.input);
    OSAL_MEMORY_memcpy(outputs, EI_APP_IPC_industrial_s.output, sizeof EI_APP_IPC_industrial_s.output);
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC);
    return 0;
}

int32_t EI_APP_IPC_industrialSet(uint8_t index, uint32_t value)
{
    if (index >= EI_APP_IPC_WORDS)
        return EI_APP_IPC_eERR_FAILED;
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
        return EI_APP_IPC_eERR_FAILED;
    // Only one word is protected per call: an exchange may run between two calls, so values spread
    // over several words can reach Linux in different exchanges.
    EI_APP_IPC_industrial_s.output[index] = value;
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC);
    return 0;
}

void EI_APP_IPC_industrialGet(uint8_t index, uint32_t* value)
{
    if (index >= EI_APP_IPC_WORDS || value == 0)
        return;
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
        return;
    *value = EI_APP_IPC_industrial_s.input[index];
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC);
}
