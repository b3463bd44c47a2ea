/* Process-data link operations of coswenna. */
#include "cust_ipc.h"
#include "ei_app_ipc.h"
#include "ipc_pdo.h"

int32_t hdl_msg_get_set_process_data(uint32_t* set_data, uint32_t* get_data)
{
    /* The result becomes the answer's state: non-zero tells Linux the words are not fresh. */
    return EI_APP_IPC_setGetForIpc(set_data, get_data);
}

void hdl_shutdown(void)
{
}

static const ipc_pdo_ops tevunipc_ops = {hdl_msg_get_set_process_data, hdl_shutdown};

uint32_t CUST_IPC_init(void)
{
    return (uint32_t)ipc_pdo_r5f_init(&tevunipc_ops);
}
