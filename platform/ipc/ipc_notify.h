/* Mailbox notifications between cores (host stand-in). The 32-bit mailbox word
 * carries the client id in bits 31:28 and the message value in bits 27:0. */
#ifndef IPC_NOTIFY_H
#define IPC_NOTIFY_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPC_NOTIFY_CLIENT_ID_MAX 16u

typedef void (*IpcNotify_FxnCallback)(uint32_t remoteCoreId, uint16_t localClientId, uint32_t msgValue,
                                      int32_t crcStatus, void* args);

int32_t IpcNotify_registerClient(uint16_t localClientId, IpcNotify_FxnCallback msgCallback, void* args);
/* waitForFifoNotFull 1: wait while the mailbox is full. */
int32_t IpcNotify_sendMsg(uint32_t remoteCoreId, uint16_t remoteClientId, uint32_t msgValue,
                          uint32_t waitForFifoNotFull);

#ifdef __cplusplus
}
#endif
#endif
