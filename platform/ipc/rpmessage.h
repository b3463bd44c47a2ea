/* RPMsg endpoints (host stand-in). */
#ifndef RPMESSAGE_H
#define RPMESSAGE_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPMESSAGE_MAX_MSG_SIZE 512u
/* Core id of Linux, as the IPC configuration sets it (same value as the links' own definition). */
#define IPC_LINUX_CORE_ID      5u

struct RPMessage_Object_s;
typedef void (*RPMessage_RecvNotifyCallback)(struct RPMessage_Object_s* obj, void* args);
typedef void (*RPMessage_RecvCallback)(struct RPMessage_Object_s* obj, void* args, void* data,
                                       uint16_t dataLen, uint16_t remoteCoreId, uint16_t remoteEndPt);

typedef struct {
    uint16_t                     localEndPt;
    RPMessage_RecvCallback       recvCallback;
    void*                        recvCallbackArgs;
    RPMessage_RecvNotifyCallback recvNotifyCallback;
    void*                        recvNotifyCallbackArgs;
} RPMessage_CreateParams;

typedef struct RPMessage_Object_s {
    uintptr_t rsv[8];            /* opaque */
} RPMessage_Object;

/* Blocks until Linux has brought up the RPMsg device (timeout in ticks, SystemP_WAIT_FOREVER). */
int32_t  RPMessage_waitForLinuxReady(uint32_t timeout);
void     RPMessage_CreateParams_init(RPMessage_CreateParams* params);
int32_t  RPMessage_construct(RPMessage_Object* obj, const RPMessage_CreateParams* params);
void     RPMessage_destruct(RPMessage_Object* obj);
int32_t  RPMessage_announce(uint16_t remoteCoreId, uint16_t localEndPt, const char* name);
/* Queues data for the remote endpoint. SystemP_SUCCESS when the message is in a transmit buffer. */
int32_t  RPMessage_send(void* data, uint16_t dataLen, uint16_t remoteCoreId, uint16_t remoteEndPt,
                        uint16_t localEndPt, uint32_t timeout);
/* Blocks (timeout in ticks, SystemP_WAIT_FOREVER) for a message; *dataLen goes in as the buffer size
 * and comes back as the bytes copied (a longer message is cut). Non-zero on failure or after
 * RPMessage_unblock (an unblock that comes first is not lost). */
int32_t  RPMessage_recv(RPMessage_Object* obj, void* data, uint16_t* dataLen, uint16_t* remoteCoreId,
                        uint16_t* remoteEndPt, uint32_t timeout);
void     RPMessage_unblock(RPMessage_Object* obj);
uint16_t RPMessage_getLocalEndPt(const RPMessage_Object* obj);

#ifdef __cplusplus
}
#endif
#endif
