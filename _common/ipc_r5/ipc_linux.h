/* Control link to Linux (RPMsg endpoint 14): handshake, MAC address and
 * non-volatile record transfers. */
#ifndef IPC_LINUX_H
#define IPC_LINUX_H

#include <stdint.h>
#include "ipc_init.h"
#include "rpmessage.h"

#define IPC_MSG_LX_HANDSHAKE 600u
#define IPC_MSG_LX_MAC_REQ   501u
#define IPC_MSG_LX_MAC       500u
#define IPC_MSG_LX_NVM_IO    401u
#define IPC_MSG_LX_WRITE_ACK 0u

#define IPC_LX_NVM_CMD_READ      0u
#define IPC_LX_NVM_CMD_READ_DATA 1u
#define IPC_LX_NVM_CMD_WRITE     2u

#define IPC_LX_HANDSHAKE_READY  0x0003u /* both bits set: Linux is ready */
#define IPC_LX_HANDSHAKE_ANSWER 0x0005u
#define IPC_LX_FW_NAME_LEN      42u
#define IPC_LX_FW_NAME_MAX      41u
#define IPC_LX_FW_VERSION_LEN   9u
#define IPC_LX_FW_VERSION_MAX   8u
#define IPC_LX_NVM_HDR_SIZE     15u
#define IPC_LX_NVM_PIECE        245u /* message buffer less the transfer header */

/* Results of the requests (the transfers return them as uint32_t). */
#define IPC_LX_ERR_LINK ((int)-1)
#define IPC_LX_ERR_TYPE ((int)-2)
#define IPC_LX_ERR_SIZE ((int)-3)

typedef struct {
    ipc_shutdown shutdown;
} ipc_linux_ops;

typedef struct __attribute__((packed)) __ipc_msg_lx_handshake {
    uint32_t msg_type;
    uint16_t flags;
    char     fw_name[IPC_LX_FW_NAME_LEN];
    char     fw_version[IPC_LX_FW_VERSION_LEN];
    uint8_t  reserved; /* pads the answer to 58 bytes; always 0 */
} __ipc_msg_lx_handshake;

typedef struct __attribute__((packed)) __ipc_msg_lx_mac {
    uint32_t msg_type;
    uint8_t  mac[6];
} __ipc_msg_lx_mac;

typedef struct __attribute__((packed)) __ipc_msg_lx_nvm_io_info {
    uint8_t  cmd;
    uint16_t id;
    uint32_t offset;
    uint32_t size;
} __ipc_msg_lx_nvm_io_info;

typedef struct __attribute__((packed)) __ipc_msg_lx_nvm_io {
    uint32_t                 msg_type;
    __ipc_msg_lx_nvm_io_info info;
    uint8_t                  data[IPC_LX_NVM_PIECE];
} __ipc_msg_lx_nvm_io;

/* Results: 0, or -1 (no link, Linux shut down, failed receive, or refused before any message:
 * an id above 0xFFFF, a length above 65535, an offset + length beyond 32 bits),
 * -2 (wrong answer), -3 (wrong size). */
/* Opens the link; returns 0 once Linux's ready handshake has been answered. */
int      ipc_linux_init(const ipc_linux_ops* pdo_ops, const char* name, uint16_t name_len, const char* version,
                        uint16_t version_len);
/* 0: address copied; -1 no link / receive failed; -2 wrong type; -3 wrong size. mac unchanged on failure. */
int      ipc_linux_get_mac(uint8_t* mac);
uint32_t ipc_linux_nvm_read(uint32_t id, uint32_t offset, uint32_t length, void* pData);
uint32_t ipc_linux_nvm_write(uint32_t id, uint32_t offset, uint32_t length, const void* pData);
uint32_t ipc_linux_nvm_read_internal(uint32_t id, uint32_t offset, uint32_t length, void* pData);
uint32_t ipc_linux_nvm_write_internal(uint32_t id, uint32_t offset, uint32_t length, const void* pData);
void     ipc_linux_rp_mbox_callback(uint32_t remoteCoreId, uint32_t msgValue);
void     ipc_linux_recv_notify_cb(RPMessage_Object* obj, void* args);
void     ipc_linux_rcv_handshake(void);
void     ipc_linux_wait_for_handshake(void);
/* Logs the handshake answers dropped in the interrupt since the last call (task context). */
void     ipc_linux_log_dropped(void);
int32_t  ipc_linux_RPMessage_send_internal(void* data, uint16_t dataLen, uint16_t remoteCoreId, uint16_t remoteEndPt,
                                           uint16_t localEndPt, uint32_t timeout);
int32_t  ipc_linux_RPMessage_recv_internal(RPMessage_Object* obj, void* data, uint16_t* dataLen,
                                           uint16_t* remoteCoreId, uint16_t* remoteEndPt, uint32_t timeout);

#endif
