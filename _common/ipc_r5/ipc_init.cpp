/* Shared start-up of the Linux links and dispatch of the remote-processor
 * mailbox messages to the links' callbacks. */
#include "ipc_init.h"

#include <stddef.h>
#include "DebugP.h"
#include "SystemP.h"
#include "ipc_notify.h"
#include "rpmessage.h"

#define IPC_MBOX_SLOTS 2u

// Set at the end of the first start, so the link that starts second skips the wait and registers
// no second client.
static int                 ipc_initialized = 0;
static int                 cb_functions_initialized = 0;
static mbox_cb_functions_t mbox_cb_functions[IPC_MBOX_SLOTS];

int ipc_wait_and_init(void)
{
    int32_t status;

    if (ipc_initialized != 0) {
        return 0;
    }
    DebugP_log("[IPC_PDO] RPMessage_waitForLinuxReady...\r\n");
    status = RPMessage_waitForLinuxReady(SystemP_WAIT_FOREVER);
    DebugP_assert(status==SystemP_SUCCESS);

    DebugP_log("[IPC_PDO] Register for RP_MBOX messages...\r\n");
    status = IpcNotify_registerClient(IPC_RP_MBOX_CLIENT_ID, IPC_mbox_callback, NULL);
    DebugP_assert(status==SystemP_SUCCESS);

    ipc_initialized = 1;
    return (int)status;
}

// Takes the first slot without a callback, or returns -1 when none is left. The id is not compared
// with slots already taken, so a link registering twice would fill both and be called twice per
// message. The links call this before ipc_wait_and_init, so the first one's callback is in place
// when the mailbox client goes live.
int ipc_register_ep(uint16_t clientId, ipc_mbox_cb mbox_cb_func)
{
    uint32_t i;

    // Only the first registration clears the table; clearing it again would drop the link that
    // came before.
    if (cb_functions_initialized == 0) {
        for (i = 0; i < IPC_MBOX_SLOTS; i++) {
            __atomic_store_n(&mbox_cb_functions[i].cb_func, (ipc_mbox_cb)NULL, __ATOMIC_RELEASE);
            mbox_cb_functions[i].clientId = 0;
        }
        cb_functions_initialized = 1;
    }
    for (i = 0; i < IPC_MBOX_SLOTS; i++) {
        if (__atomic_load_n(&mbox_cb_functions[i].cb_func, __ATOMIC_ACQUIRE) == NULL) {
            mbox_cb_functions[i].clientId = clientId;
            /* The mailbox interrupt may look at the table at any time: publish the callback last. */
            __atomic_store_n(&mbox_cb_functions[i].cb_func, mbox_cb_func, __ATOMIC_RELEASE);
            return 0;
        }
    }
    return -1;
}

// clientId selects nothing here: each filled slot gets the value, so one shutdown message reaches
// both links.
void IPC_mbox_callback(uint32_t remoteCoreId, uint16_t clientId, uint32_t msgValue, int32_t crcStatus, void* args)
{
    uint32_t    i;
    ipc_mbox_cb cb;

    (void)crcStatus;
    (void)args;
    DebugP_log("IPC_rp_mbox_callback: remoteCoreId %ud, clientId: %u, msgValue: %u\n", (unsigned)remoteCoreId,
               (unsigned)clientId, (unsigned)msgValue);
    for (i = 0; i < IPC_MBOX_SLOTS; i++) {
        // One load serves both the test and the call, so a slot emptied in between cannot lead to
        // a call through null.
        cb = __atomic_load_n(&mbox_cb_functions[i].cb_func, __ATOMIC_ACQUIRE);
        if (cb != NULL) {
            cb(remoteCoreId, msgValue);
        }
    }
}

// Clears this module's own state only; the client registered with IpcNotify is not withdrawn.
void ipc_init_reset(void)
{
    uint32_t i;

    ipc_initialized = 0;
    cb_functions_initialized = 0;
    for (i = 0; i < IPC_MBOX_SLOTS; i++) {
        __atomic_store_n(&mbox_cb_functions[i].cb_func, (ipc_mbox_cb)NULL, __ATOMIC_RELEASE);
        mbox_cb_functions[i].clientId = 0;
    }
}
