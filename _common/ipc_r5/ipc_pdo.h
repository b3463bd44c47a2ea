/* Process-data link to Linux (RPMsg endpoint 13): ten words each way. */
#ifndef IPC_PDO_H
#define IPC_PDO_H

#include <stdint.h>
#include "ipc_init.h"

#define IPC_MSG_PDO_REQ  100u
#define IPC_MSG_PDO_RESP 101u
#define IPC_MSG_PDO_BAD  1u

#define IPC_PDO_WORDS         10u
#define IPC_PDO_REQ_SIZE      44u
#define IPC_PDO_RESP_SIZE     48u
#define IPC_PDO_STATE_BAD_LEN 3u

/* Takes Linux's ten words (set_data), fills the ten answer words (get_data);
 * the low 8 bits of the result become the answer's state. */
typedef int32_t (*ipc_op_get_set_pdo)(uint32_t* set_data, uint32_t* get_data);

typedef struct {
    ipc_op_get_set_pdo get_set_pdo;
    ipc_shutdown       shutdown;
} ipc_pdo_ops;

typedef struct __attribute__((packed)) __ipc_msg_set_get_pdo_req {
    uint32_t msg_type;
    uint32_t linux_in[IPC_PDO_WORDS];
} __ipc_msg_set_get_pdo_req;

typedef struct __attribute__((packed)) __ipc_msg_set_get_pdo_resp {
    uint32_t msg_type;
    uint32_t linux_out[IPC_PDO_WORDS];
    uint8_t  state;
    uint8_t  padding[3];
} __ipc_msg_set_get_pdo_resp;

/* Opens the link and starts "IPC_PDO_TASK"; always 0. pdo_ops must stay valid. */
int  ipc_pdo_r5f_init(const ipc_pdo_ops* pdo_ops);
void ipc_pdo_recv_task(void* args);
void IPC_PDO_rp_mbox_callback(uint32_t remoteCoreId, uint32_t msgValue);
int  ipc_pdo_r5f_exit(void);

#endif
