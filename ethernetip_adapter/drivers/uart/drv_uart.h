/* Console driver: the print hook formats each text into a 768-byte ring and
 * wakes "uart_task", which writes the ring to the console UART. Printing waits
 * only for the console mutex, never for the wire. */
#ifndef DRV_UART_H
#define DRV_UART_H

#include <stdint.h>
#include <stdbool.h>
#include <stdarg.h>
#include "osal.h"
#include "uart.h"

#define DRV_UART_OUT_STREAM_SIZE 768u
#define DRV_UART_FORMAT_BUF_SIZE 256u
#define DRV_UART_TASK_STACK_SIZE 1024u

#define DRV_UART_eERR_GENERALERROR  0x80000000u
#define DRV_UART_eERR_NOT_AVAILABLE 0x00040010u  /* no UART handle or no signal */

typedef struct {
    uint32_t           instance;
    OSAL_TASK_Priority taskPrio;
} DRV_UART_SInit;

typedef struct {
    UART_Handle      handle;
    uint32_t         instance;
    void*            uartTaskHandle;
    char             aOutStream[DRV_UART_OUT_STREAM_SIZE];
    UART_Transaction transaction;
    void*            uartSignal;
    uint32_t         uartWritePos;  /* next byte stored; advanced only by the print hook */
    uint32_t         uartReadPos;   /* next byte sent; advanced only by the console task */
    bool             isInitialized;
    uint32_t         droppedTexts;  /* texts not queued (no room in the ring) */
} DRV_Uart;

/* The console driver's state (positions and counters change only under
 * DRV_COMMON_MUTEX_UART). */
extern DRV_Uart DRV_uart_s;

/* 0; DRV_UART_eERR_GENERALERROR when called again or the task cannot start;
 * DRV_UART_eERR_NOT_AVAILABLE without a UART handle or a signal. */
uint32_t    DRV_UART_init(const DRV_UART_SInit* pParams);
/* gUartHandle[0] for instance 0, null for any other. */
UART_Handle DRV_UART_getHandle(uint32_t instanceId);
/* Print hook for OSAL_registerPrintOut. */
void        DRV_UART_printf(void* pContext, const char* pFormat, va_list arg);
void        DRV_UART_task(void* pvTaskArg);
uint32_t    DRV_UART_getDropCount(void);

#endif
