/* Shared start-up of the two RPMsg links to Linux: readiness wait, mailbox
 * client registration and the per-link mailbox callback table. */
#ifndef IPC_INIT_H
#define IPC_INIT_H

#include <stdint.h>

#define IPC_LINUX_ENDPT          14u
#define IPC_PDO_ENDPT            13u
#define IPC_LINUX_CORE_ID        5u
#define IPC_RP_SERVICE_NAME      "rpmsg-raw"
#define IPC_RP_MBOX_CLIENT_ID    15u
#define IPC_RP_MBOX_SHUTDOWN     0x0FFFFF14u
#define IPC_RP_MBOX_SHUTDOWN_ACK 0x0FFFFF15u
#define IPC_MSG_BUF_SIZE         260u

/* Slot callback of a link: every message value on mailbox client 15. */
typedef void (*ipc_mbox_cb)(uint32_t remoteCoreId, uint32_t msgValue);
/* Application's operation called when a link ends. */
typedef void (*ipc_shutdown)(void);

typedef struct mbox_cb_functions {
    ipc_mbox_cb cb_func;  /* null: slot empty */
    uint16_t    clientId; /* local endpoint of the link that registered */
} mbox_cb_functions_t;

/* Every message of both links begins with this header. */
typedef struct __attribute__((packed)) __ipc_msg_hdr {
    uint32_t msg_type;
} __ipc_msg_hdr;

int  ipc_wait_and_init(void);
int  ipc_register_ep(uint16_t clientId, ipc_mbox_cb mbox_cb_func);
void IPC_mbox_callback(uint32_t remoteCoreId, uint16_t clientId, uint32_t msgValue, int32_t crcStatus,
                       void* args);
/* Back to power-on state (shared start-up not done, slots empty): for host tests
 * that start the links again on a fresh platform. Not called by the programs. */
void ipc_init_reset(void);

#endif
