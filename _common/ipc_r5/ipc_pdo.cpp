/* Process-data link to Linux on RPMsg endpoint 13: a task answers each request
 * of ten words with the application's ten words, and ends on Linux's shutdown. */
#include "ipc_pdo.h"

#include <stddef.h>
#include <string.h>
#include "DebugP.h"
#include "SystemP.h"
#include "TaskP.h"
#include "ipc_linux.h"
#include "ipc_notify.h"
#include "rpmessage.h"

#define IPC_PDO_TASK_PRIORITY   8u
#define IPC_PDO_TASK_STACK_SIZE 8192u
#define IPC_PDO_BAD_SIZE        4u

static RPMessage_Object    s_ipc_pdo_obj;
/* Word arrays: the exchange operation reads and writes the ten words in place. */
static uint32_t            s_cmdmsgbuf[IPC_MSG_BUF_SIZE / 4u];
// Kept from one answer to the next: a reply to a request of the wrong length carries the data
// words of the previous exchange, or zeros before the first.
static uint32_t            s_ansmsgbuf[IPC_MSG_BUF_SIZE / 4u];
static TaskP_Object        s_ipc_pdo_task;
static uint8_t             s_ipc_pdo_stack[IPC_PDO_TASK_STACK_SIZE] __attribute__((aligned(32)));
static volatile int        s_shutdown;
static volatile uint8_t    s_shutdown_remotecore_id;
static const ipc_pdo_ops*  s_pdo_ops;
// Tells the mailbox callback that the endpoint exists; before that a shutdown may only set the
// flag, as there is nothing to unblock.
static int                 s_endpoint_ready;

// Assembles the value byte by byte, lowest first, whatever the core's byte order: 01 02 00 00
// gives 0x0201, which is 513.
static uint32_t ipc_pdo_get_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void ipc_pdo_put_le32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The order of steps matters. The flags are cleared before the callback is registered, or a
// shutdown arriving early would be wiped out again. The task is created last, because it receives
// on the endpoint as soon as it runs.
int ipc_pdo_r5f_init(const ipc_pdo_ops* pdo_ops)
{
    RPMessage_CreateParams params;
    TaskP_Params           taskParams;
    int32_t                status;

    DebugP_log("[IPC_PDO] ipc_pdo_r5f_init()...\r\n");

    __atomic_store_n(&s_shutdown, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&s_endpoint_ready, 0, __ATOMIC_RELEASE);
    memset(s_ansmsgbuf, 0, sizeof(s_ansmsgbuf));
    // Only the pointer is kept, so the operations must stay valid until the task has ended.
    // get_set_pdo is called without a null check and must be set; shutdown may be null.
    s_pdo_ops = pdo_ops;

    (void)ipc_register_ep(IPC_PDO_ENDPT, IPC_PDO_rp_mbox_callback);
    (void)ipc_wait_and_init();

    DebugP_log("[IPC_PDO] RPMessage_construct localEndPt %d...\n", (int)IPC_PDO_ENDPT);
    RPMessage_CreateParams_init(&params);
    params.localEndPt = IPC_PDO_ENDPT;
    status = RPMessage_construct(&s_ipc_pdo_obj, &params);
    DebugP_assert(status==SystemP_SUCCESS);
    __atomic_store_n(&s_endpoint_ready, 1, __ATOMIC_RELEASE);

    DebugP_log("[IPC_PDO] Announce Tevun RPmsg channel (%d, %s)...\n", (int)IPC_PDO_ENDPT, IPC_RP_SERVICE_NAME);
    status = RPMessage_announce(IPC_LINUX_CORE_ID, IPC_PDO_ENDPT, IPC_RP_SERVICE_NAME);
    DebugP_assert(status==SystemP_SUCCESS);

    TaskP_Params_init(&taskParams);
    taskParams.name = "IPC_PDO_TASK";
    taskParams.priority = IPC_PDO_TASK_PRIORITY;
    taskParams.stack = s_ipc_pdo_stack;
    taskParams.stackSize = IPC_PDO_TASK_STACK_SIZE;
    taskParams.args = &s_ipc_pdo_obj;
    taskParams.taskMain = ipc_pdo_recv_task;
    status = TaskP_construct(&s_ipc_pdo_task, &taskParams);
    DebugP_assert(status == SystemP_SUCCESS);

    DebugP_log("[IPC_PDO] ipc_pdo_r5f_init() DONE\n\r");
    return 0;
}

// Answers the message in s_cmdmsgbuf. Word 0 is the type and words 1 to 10 are the data, so the
// state byte sits at 4 + 10 * 4 = 44, followed by three zero bytes. A request of the wrong length
// still gets a response, but the application is not called; any other type gets the bare four-byte
// bad-message code.
static void ipc_pdo_answer(uint16_t len, uint16_t core, uint16_t endPt)
{
    const uint8_t* cmd = (const uint8_t*)s_cmdmsgbuf;
    uint8_t*       ans = (uint8_t*)s_ansmsgbuf;
    uint32_t       type;
    int32_t        result;
    int32_t        status;

    /* A message too short for its type word is a bad message, not judged on old bytes. */
    type = (len >= sizeof(__ipc_msg_hdr)) ? ipc_pdo_get_le32(cmd) : IPC_MSG_PDO_BAD;
    if ((len >= sizeof(__ipc_msg_hdr)) && (type == IPC_MSG_PDO_REQ)) {
        ipc_pdo_put_le32(&ans[0], IPC_MSG_PDO_RESP);
        if (len == IPC_PDO_REQ_SIZE) {
            result = s_pdo_ops->get_set_pdo(&s_cmdmsgbuf[1], &s_ansmsgbuf[1]);
            // Only the low byte of the result travels: -1 reaches Linux as 255, and 256 would look
            // like 0.
            ans[44] = (uint8_t)result;
        } else {
            ans[44] = IPC_PDO_STATE_BAD_LEN;
        }
        ans[45] = 0;
        ans[46] = 0;
        ans[47] = 0;
        status = RPMessage_send(ans, IPC_PDO_RESP_SIZE, core, endPt, IPC_PDO_ENDPT, SystemP_WAIT_FOREVER);
    } else {
        if (len >= sizeof(__ipc_msg_hdr)) {
            DebugP_log("[IPC_PDO] Bad msgcode:%d received\r\n", (int)type);
        }
        ipc_pdo_put_le32(&ans[0], IPC_MSG_PDO_BAD);
        status = RPMessage_send(ans, IPC_PDO_BAD_SIZE, core, endPt, IPC_PDO_ENDPT, SystemP_WAIT_FOREVER);
    }
    DebugP_assert(status==SystemP_SUCCESS);
}

void ipc_pdo_recv_task(void* args)
{
    RPMessage_Object* obj = (RPMessage_Object*)args;
    uint16_t          len;
    uint16_t          core;
    uint16_t          endPt;
    int32_t           status;

    DebugP_log("[IPC_PDO] Remote Core waiting for messages at end point %d ... !!!\r\n", (int)IPC_PDO_ENDPT);
    /* A shutdown that comes before the receive leaves the endpoint unblocked, so the
     * receive returns at once and the flag is seen below. */
    while (__atomic_load_n(&s_shutdown, __ATOMIC_SEQ_CST) == 0) {
        // The length goes in as the buffer's capacity and comes back as the message's size, so it
        // must be set again before each receive.
        len = IPC_MSG_BUF_SIZE;
        core = 0;
        endPt = 0;
        status = RPMessage_recv(obj, s_cmdmsgbuf, &len, &core, &endPt, SystemP_WAIT_FOREVER);
        if (status == SystemP_SUCCESS) {
            ipc_pdo_answer(len, core, endPt);
            /* This task runs on for as long as Linux exchanges data and has room for a
             * log line: it reports what the control link's interrupt had to drop. */
            ipc_linux_log_dropped();
        }
        // Checked after the answer, so a request received just before the shutdown still gets its
        // reply. A receive that fails without a shutdown simply leads to another try.
        if (__atomic_load_n(&s_shutdown, __ATOMIC_SEQ_CST) != 0) {
            break;
        }
    }
    (void)ipc_pdo_r5f_exit();
    TaskP_exit();
}

void IPC_PDO_rp_mbox_callback(uint32_t remoteCoreId, uint32_t msgValue)
{
    if (msgValue == IPC_RP_MBOX_SHUTDOWN) {
        // The core id is stored before the flag, so a task that sees the flag also finds the id to
        // acknowledge to.
        __atomic_store_n(&s_shutdown_remotecore_id, (uint8_t)remoteCoreId, __ATOMIC_RELAXED);
        __atomic_store_n(&s_shutdown, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&s_endpoint_ready, __ATOMIC_ACQUIRE) != 0) {
            RPMessage_unblock(&s_ipc_pdo_obj);
        }
    }
}

// Runs in the process-data task once its loop has ended. The acknowledgement goes out before the
// application's shutdown operation, so Linux is told even if that operation does not return.
int ipc_pdo_r5f_exit(void)
{
    (void)IpcNotify_sendMsg(__atomic_load_n(&s_shutdown_remotecore_id, __ATOMIC_RELAXED), IPC_RP_MBOX_CLIENT_ID,
                            IPC_RP_MBOX_SHUTDOWN_ACK, 1u);
    if ((s_pdo_ops != NULL) && (s_pdo_ops->shutdown != NULL)) {
        s_pdo_ops->shutdown();
    }
    return 0;
}
