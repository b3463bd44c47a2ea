/* Console driver: ring of pending text between the print hook and the console
 * task. The positions are read and changed only under the console mutex; the
 * task writes to the UART without holding it, so printers never wait for the
 * wire: the bytes between the positions belong to the task until it advances
 * the read position, and printers only fill the free space. */
#include <stdio.h>
#include <string.h>

#include "DebugP.h"
#include "HwiP.h"
#include "drv_common.h"
#include "drv_uart.h"

DRV_Uart DRV_uart_s;

/* Shared by all printers; used only while the console mutex is held. */
static char DRV_UART_aFormatBuf_s[DRV_UART_FORMAT_BUF_SIZE];

UART_Handle DRV_UART_getHandle(uint32_t instanceId)
{
    if (instanceId != CONFIG_UART0)
        return NULL;
    return gUartHandle[CONFIG_UART0];
}

uint32_t DRV_UART_init(const DRV_UART_SInit* pParams)
{
    DRV_Uart* pUart = &DRV_uart_s;
    if (pParams == NULL || pUart->isInitialized)
        return DRV_UART_eERR_GENERALERROR;

    pUart->instance = pParams->instance;
    pUart->handle = DRV_UART_getHandle(pParams->instance);
    pUart->uartSignal = OSAL_createSignal("uartSignal");
    pUart->uartWritePos = 0;
    pUart->uartReadPos = 0;
    if (pUart->handle == NULL || pUart->uartSignal == NULL) {
        if (pUart->uartSignal != NULL)
            OSAL_deleteSignal(pUart->uartSignal);
        pUart->uartSignal = NULL;
        return DRV_UART_eERR_NOT_AVAILABLE;
    }

    pUart->uartTaskHandle = OSAL_SCHED_startTask(DRV_UART_task, pUart, pParams->taskPrio, NULL,
                                                 DRV_UART_TASK_STACK_SIZE, 0, "uart_task");
    if (pUart->uartTaskHandle == NULL) {
        OSAL_deleteSignal(pUart->uartSignal);
        pUart->uartSignal = NULL;
        return DRV_UART_eERR_GENERALERROR;
    }
    pUart->isInitialized = true;
    return 0;
}

/* Queues len bytes if they fit in the ring's free space (one byte always stays
 * free), wrapping at the end. Caller holds the console mutex. */
static bool DRV_UART_ringPut(DRV_Uart* pUart, const char* pText, uint32_t len)
{
    uint32_t writePos = pUart->uartWritePos;
    uint32_t used = (writePos + DRV_UART_OUT_STREAM_SIZE - pUart->uartReadPos) % DRV_UART_OUT_STREAM_SIZE;
    uint32_t space = DRV_UART_OUT_STREAM_SIZE - 1u - used;
    if (len > space)
        return false;
    uint32_t first = DRV_UART_OUT_STREAM_SIZE - writePos;
    if (first > len)
        first = len;
    memcpy(&pUart->aOutStream[writePos], pText, first);
    memcpy(&pUart->aOutStream[0], pText + first, len - first);
    pUart->uartWritePos = (writePos + len) % DRV_UART_OUT_STREAM_SIZE;
    return true;
}

void DRV_UART_printf(void* pContext, const char* pFormat, va_list arg)
{
    DRV_Uart* pUart = &DRV_uart_s;
    (void)pContext;
    /* The console mutex cannot be waited for in an interrupt (a fatal error
     * reported there still parks): the text is dropped. */
    if (pFormat == NULL || HwiP_inISR() != 0u)
        return;
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
        return;
    int32_t length = vsnprintf(DRV_UART_aFormatBuf_s, sizeof DRV_UART_aFormatBuf_s, pFormat, arg);
    if (length <= 0) {
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
        return;
    }
    if (!pUart->isInitialized) {
        /* No console task: a start-up failure line must still reach someone. */
        DebugP_log("%s", DRV_UART_aFormatBuf_s);
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
        return;
    }
    if ((uint32_t)length > DRV_UART_FORMAT_BUF_SIZE - 1u)
        length = (int32_t)(DRV_UART_FORMAT_BUF_SIZE - 1u);
    if (!DRV_UART_ringPut(pUart, DRV_UART_aFormatBuf_s, (uint32_t)length))
        pUart->droppedTexts++;
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
    OSAL_postSignal(pUart->uartSignal);
}

/* Sends everything pending, one contiguous piece at a time. */
static void DRV_UART_drain(DRV_Uart* pUart)
{
    for (;;) {
        if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
            return;
        uint32_t readPos = pUart->uartReadPos;
        uint32_t writePos = pUart->uartWritePos;
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
        if (readPos == writePos)
            return;

        uint32_t count = writePos > readPos ? writePos - readPos : DRV_UART_OUT_STREAM_SIZE - readPos;
        UART_flushTxFifo(pUart->handle);
        UART_Transaction_init(&pUart->transaction);
        pUart->transaction.buf = &pUart->aOutStream[readPos];
        pUart->transaction.count = count;
        pUart->transaction.args = NULL;
        (void)UART_write(pUart->handle, &pUart->transaction); /* a failed write is not retried */

        /* Without the lock the read position cannot move: the bytes go out again
         * at the next wake-up rather than being overwritten while unsent. */
        if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER) != DRV_COMMON_MUTEX_eERR_NOERROR)
            return;
        pUart->uartReadPos = (readPos + count) % DRV_UART_OUT_STREAM_SIZE;
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
    }
}

void DRV_UART_task(void* pvTaskArg)
{
    DRV_Uart* pUart = (DRV_Uart*)pvTaskArg;
    for (;;) {
        (void)OSAL_waitSignal(pUart->uartSignal, OSAL_WAIT_INFINITE);
        DRV_UART_drain(pUart);
    }
}

uint32_t DRV_UART_getDropCount(void)
{
    uint32_t count = 0;
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER) == DRV_COMMON_MUTEX_eERR_NOERROR) {
        count = DRV_uart_s.droppedTexts;
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
    }
    return count;
}
