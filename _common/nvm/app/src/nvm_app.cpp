/* Non-volatile record access: media table, synchronous read and write, and one
 * asynchronous write at a time, served by "NVM_APP_WriteAsyncTask". */
#include "nvm_app.h"

#include <stddef.h>
#include <string.h>
#include "ipc_linux.h"
#include "nvm_drv_media.h"
#include "osal.h"

// Routes record reads and writes to the Linux link, flash or EEPROM by medium, and defers one
// write at a time to a task. NVM_APP_init comes first: it opens the link and creates the signal
// and the task. NVM_APP_writeAsync claims the status byte, fills the shared buffer and parameters,
// then posts the signal; NVM_APP_writeTask writes, frees the byte and hands the result to the
// callback.
#define NVM_APP_FW_VERSION     "1.2.0"
// Counts the characters of "1.2.0" without the terminating zero; change both together.
#define NVM_APP_FW_VERSION_LEN 5u

/* The program that does not name itself is the PROFINET device. */
__attribute__((weak)) extern const char NVM_APP_fwName[] = "PROFINET";

static NVM_APP_handle_t NVM_handle;
static uint8_t          NVM_APP_taskStack[NVM_APP_TASK_STACK_SIZE] __attribute__((aligned(32)));
/* The queued data are copied: the caller keeps changing its record while the write runs. */
static uint8_t          NVM_APP_asyncData[NVM_APP_ASYNC_MAX_LENGTH];

// The status enum is one byte wide, so the atomic builtins can work on it through this pointer.
static uint8_t* NVM_APP_statusByte(void)
{
    return (uint8_t*)&NVM_handle.status;
}

// Clears the callback too, so register it after this call. On an early return the task stays NULL
// and NVM_APP_writeAsync answers NVM_ERR_FAIL.
uint32_t NVM_APP_init(OSAL_TASK_Priority priority)
{
    int result;

    /* Opened once per program: start from a clean service state. */
    memset(&NVM_handle, 0, sizeof(NVM_handle));

    NVM_handle.semaphore = OSAL_createSignal("NVM_APP_WriteAsyncSignal");

    result = ipc_linux_init(NULL, NVM_APP_fwName, (uint16_t)strlen(NVM_APP_fwName), NVM_APP_FW_VERSION,
                            (uint16_t)NVM_APP_FW_VERSION_LEN);
    if (result != 0) {
        return (uint32_t)result;
    }
    if (NVM_handle.semaphore == NULL) {
        return NVM_ERR_FAIL;
    }
    // Started last, because the task waits on the signal as soon as it runs.
    NVM_handle.task = OSAL_SCHED_startTask(NVM_APP_writeTask, NULL, priority, NVM_APP_taskStack,
                                           (uint32_t)sizeof(NVM_APP_taskStack), 0u, "NVM_APP_WriteAsyncTask");
    if (NVM_handle.task == NULL) {
        return NVM_ERR_FAIL;
    }
    return NVM_ERR_SUCCESS;
}

uint32_t NVM_APP_read(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    switch (type) {
    case NVM_TYPE_RPMSG:
        return ipc_linux_nvm_read(id, offset, length, pData);
    case NVM_TYPE_FLASH:
        return NVM_DRV_FLASH_read(id, offset, length, pData);
    case NVM_TYPE_EEPROM:
        return NVM_DRV_EEPROM_read(id, offset, length, pData);
    default:
        return NVM_ERR_INVALID;
    }
}

uint32_t NVM_APP_write(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    switch (type) {
    case NVM_TYPE_RPMSG:
        return ipc_linux_nvm_write(id, offset, length, pData);
    case NVM_TYPE_FLASH:
        return NVM_DRV_FLASH_write(id, offset, length, pData);
    case NVM_TYPE_EEPROM:
        return NVM_DRV_EEPROM_write(id, offset, length, pData);
    default:
        return NVM_ERR_INVALID;
    }
}

uint32_t NVM_APP_writeAsync(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    uint8_t idle = NVM_ERR_SUCCESS;

    if ((NVM_handle.task == NULL) || (NVM_handle.semaphore == NULL)) {
        return NVM_ERR_FAIL; /* nobody would ever take the write */
    }
    // A length of 19924 passes and 19925 is refused; NULL data is accepted only with length 0.
    if ((length > NVM_APP_ASYNC_MAX_LENGTH) || ((pData == NULL) && (length != 0))) {
        return NVM_ERR_INVALID;
    }
    // Moves the status from 0 to 1 in one step, so only one of two competing callers goes on. This
    // must precede the copy, as a pending write still reads the buffer.
    if (!__atomic_compare_exchange_n(NVM_APP_statusByte(), &idle, (uint8_t)1, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        return NVM_ERR_BUSY;
    }
    if (length != 0) {
        memcpy(NVM_APP_asyncData, pData, length);
    }
    NVM_handle.data.type = type;
    NVM_handle.data.id = id;
    NVM_handle.data.offset = offset;
    NVM_handle.data.length = length;
    NVM_handle.data.pData = NVM_APP_asyncData;
    // Posted last, so the woken task finds the parameters complete.
    OSAL_postSignal(NVM_handle.semaphore);
    return NVM_ERR_SUCCESS;
}

uint32_t NVM_APP_registerCallback(NVM_APP_writeCallback_t cb)
{
    if (cb == NULL) {
        return NVM_ERR_INVALID;
    }
    __atomic_store_n(&NVM_handle.callback, cb, __ATOMIC_RELEASE);
    return NVM_ERR_SUCCESS;
}

void NVM_APP_writeTask(void* arg)
{
    NVM_APP_writeParam_t    param;
    NVM_APP_writeCallback_t cb;
    uint32_t                result;

    (void)arg;
    for (;;) {
        if (OSAL_waitSignal(NVM_handle.semaphore, OSAL_WAIT_INFINITE) != 0) {
            OSAL_SCHED_yield();
            continue;
        }
        // Only the parameters are copied; pData still points at the shared buffer, so the status
        // stays 1 until the write returns.
        param = NVM_handle.data;
        result = NVM_APP_write(param.type, param.id, param.offset, param.length, param.pData);
        /* Not busy before the callback, so the callback may queue the next write. */
        __atomic_store_n(NVM_APP_statusByte(), (uint8_t)NVM_ERR_SUCCESS, __ATOMIC_RELEASE);
        cb = __atomic_load_n(&NVM_handle.callback, __ATOMIC_ACQUIRE);
        if (cb != NULL) {
            // Runs in the write task, so a queued write waits until the callback returns.
            cb(result);
        }
    }
}
