/* Control link to Linux on RPMsg endpoint 14: answers Linux's handshake, asks
 * for the MAC address and moves non-volatile record pieces. One request at a
 * time (a lock serialises the tasks that use the link). */
#include "ipc_linux.h"

#include <stddef.h>
#include <string.h>
#include "DebugP.h"
#include "SemaphoreP.h"
#include "SystemP.h"
#include "rpmessage.h"

#define IPC_LX_HANDSHAKE_SIZE ((uint16_t)sizeof(__ipc_msg_lx_handshake))
#define IPC_LX_MAC_SIZE       10u
#define IPC_LX_ACK_MIN_SIZE   4u
#define IPC_LX_HANDSHAKE_MIN  6u /* type and flags */
#define IPC_LX_MAX_ID         0xFFFFu
#define IPC_LX_MAX_LENGTH     0xFFFFu

static RPMessage_Object  s_ipc_linux_obj;
static SemaphoreP_Object s_handshake_sem;
static SemaphoreP_Object s_request_lock;
static uint8_t           s_rxmsgbuf[IPC_MSG_BUF_SIZE];
static uint8_t           s_txmsgbuf[IPC_MSG_BUF_SIZE];
/* A handshake is received and answered in buffers of its own, so it never
 * disturbs a request being prepared or an answer being read. */
static uint8_t           s_hs_rxmsgbuf[IPC_MSG_BUF_SIZE];
static uint8_t           s_hs_txmsgbuf[IPC_LX_HANDSHAKE_SIZE];
static uint8_t           s_hs_task_rxmsgbuf[IPC_MSG_BUF_SIZE];
static uint8_t           s_hs_task_txmsgbuf[IPC_LX_HANDSHAKE_SIZE];
static uint16_t          s_remoteCoreId;
static uint16_t          s_remoteCoreEndPt;
static char              s_fw_name[IPC_LX_FW_NAME_LEN];
static char              s_fw_version[IPC_LX_FW_NAME_LEN];
static volatile int      s_waiting_for_msg;
static uint8_t           s_remoteInitialized;
static const ipc_linux_ops* s_pdo_ops;
static int               s_shutdown;       /* Linux shut the core down: no more requests */
static int               s_endpoint_ready; /* endpoint constructed: unblock is allowed */
static int               s_link_open;      /* lock constructed: requests are allowed */
static uint8_t           s_hs_answered;    /* a ready handshake got its answer since the start */
static uint32_t          s_hs_dropped;     /* answers the interrupt could not send */
static uint32_t          s_hs_dropped_logged;

static_assert(sizeof(__ipc_msg_lx_handshake) == 58u, "handshake answer is 58 bytes");

static void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint16_t get_le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static uint32_t get_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void ipc_linux_set_peer(uint16_t core, uint16_t endPt)
{
    __atomic_store_n(&s_remoteCoreId, core, __ATOMIC_RELAXED);
    __atomic_store_n(&s_remoteCoreEndPt, endPt, __ATOMIC_RELAXED);
}

static int ipc_linux_is_handshake(const uint8_t* msg, uint16_t len)
{
    return (len >= sizeof(__ipc_msg_hdr)) && (get_le32(msg) == IPC_MSG_LX_HANDSHAKE);
}

/* Judges one handshake message and answers a ready one from txbuf. Returns the
 * answer's send result (SystemP_SUCCESS when there was nothing to answer). */
static int32_t ipc_linux_handle_handshake(const uint8_t* msg, uint16_t len, uint16_t core, uint16_t endPt,
                                          uint8_t* txbuf, uint32_t timeout)
{
    int32_t  status;
    uint16_t flags;

    if (len < IPC_LX_HANDSHAKE_MIN) {
        return SystemP_SUCCESS; /* too short to carry flags */
    }
    flags = get_le16(&msg[4]);
    if ((flags & IPC_LX_HANDSHAKE_READY) != IPC_LX_HANDSHAKE_READY) {
        __atomic_store_n(&s_remoteInitialized, (uint8_t)0, __ATOMIC_RELEASE);
        return SystemP_SUCCESS;
    }
    __atomic_store_n(&s_remoteInitialized, (uint8_t)1, __ATOMIC_RELEASE);

    put_le32(&txbuf[0], IPC_MSG_LX_HANDSHAKE);
    put_le16(&txbuf[4], IPC_LX_HANDSHAKE_ANSWER);
    memcpy(&txbuf[6], s_fw_name, IPC_LX_FW_NAME_LEN);
    memcpy(&txbuf[6 + IPC_LX_FW_NAME_LEN], s_fw_version, IPC_LX_FW_VERSION_LEN);
    txbuf[IPC_LX_HANDSHAKE_SIZE - 1u] = 0;
    status = RPMessage_send(txbuf, IPC_LX_HANDSHAKE_SIZE, core, endPt, IPC_LINUX_ENDPT, timeout);
    if (status == SystemP_SUCCESS) {
        __atomic_store_n(&s_hs_answered, (uint8_t)1, __ATOMIC_RELEASE);
        SemaphoreP_post(&s_handshake_sem);
    }
    return status;
}

/* Task side of the drop count: one line for the answers dropped since the last one.
 * Called where a task has room for a log line: the start's wait, MAC requests and
 * the process-data task (not the transfers, which also run in the small-stacked
 * non-volatile write task). */
void ipc_linux_log_dropped(void)
{
    uint32_t dropped = __atomic_load_n(&s_hs_dropped, __ATOMIC_ACQUIRE);

    if (__atomic_exchange_n(&s_hs_dropped_logged, dropped, __ATOMIC_ACQ_REL) != dropped) {
        DebugP_log("[IPC_LINUX] Handshake answer dropped, %u so far\r\n", (unsigned)dropped);
    }
}

/* In the receive path (mailbox interrupt): takes the queued message without waiting
 * and answers it without waiting for a transmit buffer. A transmit ring that is
 * full for a moment must not stop the core: that answer is dropped and counted
 * (the interrupt cannot log), and Linux's next handshake is answered as usual. */
void ipc_linux_rcv_handshake(void)
{
    uint16_t len = IPC_MSG_BUF_SIZE;
    uint16_t core = 0;
    uint16_t endPt = 0;
    int32_t  status;

    status = RPMessage_recv(&s_ipc_linux_obj, s_hs_rxmsgbuf, &len, &core, &endPt, SystemP_NO_WAIT);
    if (status != SystemP_SUCCESS) {
        return;
    }
    ipc_linux_set_peer(core, endPt);
    if (!ipc_linux_is_handshake(s_hs_rxmsgbuf, len)) {
        return;
    }
    status = ipc_linux_handle_handshake(s_hs_rxmsgbuf, len, core, endPt, s_hs_txmsgbuf, SystemP_NO_WAIT);
    if (status != SystemP_SUCCESS) {
        __atomic_add_fetch(&s_hs_dropped, 1u, __ATOMIC_ACQ_REL);
        /* Wakes a start still waiting, so that it logs the drop; it goes on waiting. */
        SemaphoreP_post(&s_handshake_sem);
    }
}

void ipc_linux_recv_notify_cb(RPMessage_Object* obj, void* args)
{
    (void)obj;
    (void)args;
    if (__atomic_load_n(&s_waiting_for_msg, __ATOMIC_SEQ_CST) == 1) {
        return; /* the requesting task takes it */
    }
    ipc_linux_rcv_handshake();
}

void ipc_linux_wait_for_handshake(void)
{
    for (;;) {
        while (SemaphoreP_pend(&s_handshake_sem, SystemP_WAIT_FOREVER) != SystemP_SUCCESS) {
        }
        ipc_linux_log_dropped();
        if (__atomic_load_n(&s_hs_answered, __ATOMIC_ACQUIRE) != 0) {
            return;
        }
    }
}

void ipc_linux_rp_mbox_callback(uint32_t remoteCoreId, uint32_t msgValue)
{
    (void)remoteCoreId;
    if (msgValue == IPC_RP_MBOX_SHUTDOWN) {
        __atomic_store_n(&s_shutdown, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&s_endpoint_ready, __ATOMIC_ACQUIRE) != 0) {
            RPMessage_unblock(&s_ipc_linux_obj);
        }
    }
}

int32_t ipc_linux_RPMessage_send_internal(void* data, uint16_t dataLen, uint16_t remoteCoreId,
                                          uint16_t remoteEndPt, uint16_t localEndPt, uint32_t timeout)
{
    __atomic_store_n(&s_waiting_for_msg, 1, __ATOMIC_SEQ_CST);
    return RPMessage_send(data, dataLen, remoteCoreId, remoteEndPt, localEndPt, timeout);
}

/* Answers a handshake from the requesting task (waiting for a transmit buffer,
 * as the task may); a failed send there is fatal. */
static void ipc_linux_task_handshake(const uint8_t* msg, uint16_t len, uint16_t core, uint16_t endPt)
{
    int32_t status;

    ipc_linux_set_peer(core, endPt);
    status = ipc_linux_handle_handshake(msg, len, core, endPt, s_hs_task_txmsgbuf, SystemP_WAIT_FOREVER);
    DebugP_assert(status==SystemP_SUCCESS);
}

/* A handshake that arrives while a request waits is answered here, and the
 * request goes on waiting for its own answer. One that arrived behind the answer
 * while the mark was still set was left queued by the notify callback: once the
 * mark is cleared, whatever is queued is taken without waiting and its
 * handshakes answered; anything else there is dropped, as when no request waits. */
int32_t ipc_linux_RPMessage_recv_internal(RPMessage_Object* obj, void* data, uint16_t* dataLen,
                                          uint16_t* remoteCoreId, uint16_t* remoteEndPt, uint32_t timeout)
{
    uint16_t cap = *dataLen;
    uint16_t len;
    uint16_t core;
    uint16_t endPt;
    int32_t  status;

    for (;;) {
        *dataLen = cap;
        status = RPMessage_recv(obj, data, dataLen, remoteCoreId, remoteEndPt, timeout);
        if ((status != SystemP_SUCCESS) || !ipc_linux_is_handshake((const uint8_t*)data, *dataLen)) {
            break;
        }
        ipc_linux_task_handshake((const uint8_t*)data, *dataLen, *remoteCoreId, *remoteEndPt);
    }
    __atomic_store_n(&s_waiting_for_msg, 0, __ATOMIC_SEQ_CST);

    for (;;) {
        len = IPC_MSG_BUF_SIZE;
        core = 0;
        endPt = 0;
        if (RPMessage_recv(obj, s_hs_task_rxmsgbuf, &len, &core, &endPt, SystemP_NO_WAIT) != SystemP_SUCCESS) {
            break;
        }
        if (ipc_linux_is_handshake(s_hs_task_rxmsgbuf, len)) {
            ipc_linux_task_handshake(s_hs_task_rxmsgbuf, len, core, endPt);
        }
    }
    return status;
}

/* Takes the request lock; -1 when the link is not open or Linux has shut down. */
static int ipc_linux_request_begin(void)
{
    if (__atomic_load_n(&s_link_open, __ATOMIC_ACQUIRE) == 0) {
        return IPC_LX_ERR_LINK;
    }
    if (SemaphoreP_pend(&s_request_lock, SystemP_WAIT_FOREVER) != SystemP_SUCCESS) {
        return IPC_LX_ERR_LINK;
    }
    if (__atomic_load_n(&s_shutdown, __ATOMIC_SEQ_CST) != 0) {
        SemaphoreP_post(&s_request_lock);
        return IPC_LX_ERR_LINK;
    }
    return 0;
}

static void ipc_linux_request_end(void)
{
    SemaphoreP_post(&s_request_lock);
}

/* Sends len bytes of s_txmsgbuf and receives the answer into s_rxmsgbuf. */
static int32_t ipc_linux_exchange(uint16_t txLen, uint16_t* rxLen)
{
    uint16_t core = __atomic_load_n(&s_remoteCoreId, __ATOMIC_RELAXED);
    uint16_t endPt = __atomic_load_n(&s_remoteCoreEndPt, __ATOMIC_RELAXED);
    int32_t  status;

    status = ipc_linux_RPMessage_send_internal(s_txmsgbuf, txLen, core, endPt,
                                               RPMessage_getLocalEndPt(&s_ipc_linux_obj), SystemP_WAIT_FOREVER);
    DebugP_assert(status==SystemP_SUCCESS);
    *rxLen = IPC_MSG_BUF_SIZE;
    status = ipc_linux_RPMessage_recv_internal(&s_ipc_linux_obj, s_rxmsgbuf, rxLen, &core, &endPt,
                                               SystemP_WAIT_FOREVER);
    if (status == SystemP_SUCCESS) {
        ipc_linux_set_peer(core, endPt);
    }
    return status;
}

int ipc_linux_init(const ipc_linux_ops* pdo_ops, const char* name, uint16_t name_len, const char* version,
                   uint16_t version_len)
{
    RPMessage_CreateParams params;
    int32_t                status;

    DebugP_log("[IPC_LINUX] ipc_linux_r5f_init()...\r\n");

    __atomic_store_n(&s_link_open, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&s_endpoint_ready, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&s_shutdown, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&s_waiting_for_msg, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&s_remoteInitialized, (uint8_t)0, __ATOMIC_RELEASE);
    __atomic_store_n(&s_hs_answered, (uint8_t)0, __ATOMIC_RELEASE);
    __atomic_store_n(&s_hs_dropped, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&s_hs_dropped_logged, 0u, __ATOMIC_RELEASE);

    memset(s_fw_name, 0, sizeof(s_fw_name));
    memset(s_fw_version, 0, sizeof(s_fw_version));
    if (name != NULL) {
        memcpy(s_fw_name, name, (name_len < IPC_LX_FW_NAME_MAX) ? name_len : IPC_LX_FW_NAME_MAX);
    }
    if (version != NULL) {
        memcpy(s_fw_version, version, (version_len < IPC_LX_FW_VERSION_MAX) ? version_len : IPC_LX_FW_VERSION_MAX);
    }

    (void)ipc_register_ep(IPC_LINUX_ENDPT, ipc_linux_rp_mbox_callback);
    (void)ipc_wait_and_init();

    s_pdo_ops = pdo_ops;

    status = SemaphoreP_constructBinary(&s_handshake_sem, 0);
    DebugP_assert(status==SystemP_SUCCESS);
    status = SemaphoreP_constructMutex(&s_request_lock);
    DebugP_assert(status==SystemP_SUCCESS);
    __atomic_store_n(&s_link_open, 1, __ATOMIC_RELEASE);

    DebugP_log("[IPC_LINUX] RPMessage_construct localEndPt %d...\n", (int)IPC_LINUX_ENDPT);
    RPMessage_CreateParams_init(&params);
    params.localEndPt = IPC_LINUX_ENDPT;
    params.recvNotifyCallback = ipc_linux_recv_notify_cb;
    params.recvNotifyCallbackArgs = NULL;
    status = RPMessage_construct(&s_ipc_linux_obj, &params);
    DebugP_assert(status==SystemP_SUCCESS);
    __atomic_store_n(&s_endpoint_ready, 1, __ATOMIC_RELEASE);

    DebugP_log("[IPC_LINUX] Announce Tevun RPmsg channel (%d, %s)...\n", (int)IPC_LINUX_ENDPT, IPC_RP_SERVICE_NAME);
    status = RPMessage_announce(IPC_LINUX_CORE_ID, IPC_LINUX_ENDPT, IPC_RP_SERVICE_NAME);
    DebugP_assert(status==SystemP_SUCCESS);

    ipc_linux_wait_for_handshake();
    return 0;
}

int ipc_linux_get_mac(uint8_t* mac)
{
    uint16_t len = 0;
    int32_t  status;
    int      result;

    ipc_linux_log_dropped();
    if (__atomic_load_n(&s_remoteInitialized, __ATOMIC_ACQUIRE) != 1) {
        return IPC_LX_ERR_LINK;
    }
    if (ipc_linux_request_begin() != 0) {
        return IPC_LX_ERR_LINK;
    }
    put_le32(&s_txmsgbuf[0], IPC_MSG_LX_MAC_REQ);
    status = ipc_linux_exchange(IPC_LX_MAC_SIZE, &len);
    if (status != SystemP_SUCCESS) {
        result = IPC_LX_ERR_LINK;
    } else if (len != IPC_LX_MAC_SIZE) {
        result = IPC_LX_ERR_SIZE;
    } else if (get_le32(s_rxmsgbuf) != IPC_MSG_LX_MAC) {
        result = IPC_LX_ERR_TYPE;
    } else {
        memcpy(mac, &s_rxmsgbuf[4], 6);
        result = 0;
    }
    ipc_linux_request_end();
    return result;
}

/* The wire carries a 16-bit id; a transfer's offsets must not wrap past 32 bits. */
static int ipc_linux_transfer_fits(uint32_t id, uint32_t offset, uint32_t length, uint32_t maxLength)
{
    return (id <= IPC_LX_MAX_ID) && (length <= maxLength) && (length <= (0xFFFFFFFFu - offset));
}

static void ipc_linux_fill_nvm_head(uint8_t cmd, uint32_t id, uint32_t offset, uint32_t size)
{
    put_le32(&s_txmsgbuf[0], IPC_MSG_LX_NVM_IO);
    s_txmsgbuf[4] = cmd;
    put_le16(&s_txmsgbuf[5], (uint16_t)id);
    put_le32(&s_txmsgbuf[7], offset);
    put_le32(&s_txmsgbuf[11], size);
}

uint32_t ipc_linux_nvm_read_internal(uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    uint16_t len = 0;
    uint32_t result;
    uint32_t size;
    int32_t  status;

    if (!ipc_linux_transfer_fits(id, offset, length, IPC_LX_NVM_PIECE)) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    if (ipc_linux_request_begin() != 0) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    ipc_linux_fill_nvm_head(IPC_LX_NVM_CMD_READ, id, offset, length);
    status = ipc_linux_exchange(IPC_LX_NVM_HDR_SIZE, &len);
    if (status != SystemP_SUCCESS) {
        result = (uint32_t)IPC_LX_ERR_LINK;
    } else if (len < IPC_LX_NVM_HDR_SIZE) {
        result = (uint32_t)IPC_LX_ERR_SIZE;
    } else if ((get_le32(s_rxmsgbuf) != IPC_MSG_LX_NVM_IO) || (s_rxmsgbuf[4] != IPC_LX_NVM_CMD_READ_DATA) ||
               (get_le16(&s_rxmsgbuf[5]) != (uint16_t)id) || (get_le32(&s_rxmsgbuf[7]) != offset)) {
        result = (uint32_t)IPC_LX_ERR_TYPE; /* not the answer to this piece */
    } else {
        size = get_le32(&s_rxmsgbuf[11]);
        /* Only bytes the message really holds count; less than the piece is a failure. */
        if ((size < length) || ((uint32_t)(len - IPC_LX_NVM_HDR_SIZE) < length)) {
            result = (uint32_t)IPC_LX_ERR_SIZE;
        } else {
            if (length != 0) {
                memcpy(pData, &s_rxmsgbuf[IPC_LX_NVM_HDR_SIZE], length);
            }
            result = 0;
        }
    }
    ipc_linux_request_end();
    return result;
}

uint32_t ipc_linux_nvm_write_internal(uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    uint16_t len = 0;
    uint32_t result;
    int32_t  status;

    if (!ipc_linux_transfer_fits(id, offset, length, IPC_LX_NVM_PIECE)) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    if (ipc_linux_request_begin() != 0) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    ipc_linux_fill_nvm_head(IPC_LX_NVM_CMD_WRITE, id, offset, length);
    if (length != 0) {
        memcpy(&s_txmsgbuf[IPC_LX_NVM_HDR_SIZE], pData, length);
    }
    status = ipc_linux_exchange((uint16_t)(IPC_LX_NVM_HDR_SIZE + length), &len);
    if (status != SystemP_SUCCESS) {
        result = (uint32_t)IPC_LX_ERR_LINK;
    } else if (len < IPC_LX_ACK_MIN_SIZE) {
        result = (uint32_t)IPC_LX_ERR_SIZE;
    } else if (get_le32(s_rxmsgbuf) != IPC_MSG_LX_WRITE_ACK) {
        result = (uint32_t)IPC_LX_ERR_LINK;
    } else {
        result = 0;
    }
    ipc_linux_request_end();
    return result;
}

/* One transfer in pieces of at most IPC_LX_NVM_PIECE bytes (at least one
 * request, also for length 0), all under one hold of the request lock, so no
 * other request comes between its pieces; the first failing piece ends it
 * with its result. A read fills rd, a write sends wr. */
static uint32_t ipc_linux_nvm_transfer(bool write, uint32_t id, uint32_t offset, uint32_t length, uint8_t* rd,
                                       const uint8_t* wr)
{
    uint32_t done = 0;
    uint32_t piece;
    uint32_t result = 0;

    /* The wire carries a 16-bit id and the transfer a 16-bit length: larger ones
     * would silently become another transfer, as would pieces whose offset wraps. */
    if (!ipc_linux_transfer_fits(id, offset, length, IPC_LX_MAX_LENGTH)) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    if (ipc_linux_request_begin() != 0) {
        return (uint32_t)IPC_LX_ERR_LINK;
    }
    do {
        piece = ((length - done) < IPC_LX_NVM_PIECE) ? (length - done) : IPC_LX_NVM_PIECE;
        result = write ? ipc_linux_nvm_write_internal(id, offset + done, piece, wr + done)
                       : ipc_linux_nvm_read_internal(id, offset + done, piece, rd + done);
        if (result != 0) {
            break;
        }
        done += piece;
    } while (done != length);
    ipc_linux_request_end();
    return result;
}

uint32_t ipc_linux_nvm_read(uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    return ipc_linux_nvm_transfer(false, id, offset, length, (uint8_t*)pData, NULL);
}

uint32_t ipc_linux_nvm_write(uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    return ipc_linux_nvm_transfer(true, id, offset, length, NULL, (const uint8_t*)pData);
}
