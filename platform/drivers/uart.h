/* UART driver of the MCU SDK (host stand-in). Writes in blocking mode return
 * once the bytes are on the wire; what is sent reaches the console capture. */
#ifndef UART_H
#define UART_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CONFIG_UART0              0u
#define CONFIG_UART_NUM_INSTANCES 1u

#define UART_TRANSFER_STATUS_SUCCESS     0
#define UART_TRANSFER_STATUS_ERROR_OTHER (-1)

typedef void* UART_Handle;

/* Frames are 8N1 without flow control, reads and writes block. */
typedef struct {
    uint32_t baudRate;
} UART_Params;

typedef struct {
    void*    buf;
    uint32_t count;
    uint32_t timeout;
    int32_t  status;
    void*    args;
} UART_Transaction;

/* 115200 baud. */
void        UART_Params_init(UART_Params* params);
/* Null for an instance that does not exist or is already open. */
UART_Handle UART_open(uint32_t index, const UART_Params* params);
/* Buffer null, count 0, time-out forever, status 0, argument null. */
void        UART_Transaction_init(UART_Transaction* trans);
/* Sends trans->count bytes from trans->buf and returns when they are sent.
 * SystemP_SUCCESS, or SystemP_FAILURE (status set, nothing sent). */
int32_t     UART_write(UART_Handle handle, UART_Transaction* trans);
/* Waits (bounded) until the transmit FIFO is empty. */
int32_t     UART_flushTxFifo(UART_Handle handle);

/* Generated board table: the handles the driver start-up opened. */
extern UART_Handle gUartHandle[CONFIG_UART_NUM_INSTANCES];

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
#include <string>
/* Each byte takes this long on the wire (sleeps on the sim clock); 0: instant. */
void        UART_SIM_setByteTimeUs(uint32_t us);
/* The next n writes fail. */
void        UART_SIM_failWrites(int n);
/* While held, every write waits (before sending) until released. */
void        UART_SIM_holdWrites(bool hold);
int         UART_SIM_writesInProgress();
/* The SoC's warm reset: a write that ends after it sends nothing (until SIM_reset). */
void        UART_SIM_warmReset();
/* Everything sent so far, in order. */
std::string UART_SIM_output();
uint32_t    UART_SIM_writeCount();
uint32_t    UART_SIM_flushCount();
bool        UART_SIM_isOpen(uint32_t index);
#endif
#endif
