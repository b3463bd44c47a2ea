/* Board step of the process-data link: hands the link the image's operations. */
#ifndef CUST_IPC_H
#define CUST_IPC_H

#include <stdint.h>

typedef enum : int8_t {
    CUST_IPC_eERR_NOERROR = 0,
    CUST_IPC_eERR_GENERALERROR = -1
} CUST_IPC_EError;

/* Opens the process-data link (waits until Linux's RPMsg side is up); 0. */
uint32_t CUST_IPC_init(void);
/* The link's operations: the exchange, and a shutdown that changes nothing. */
int32_t  hdl_msg_get_set_process_data(uint32_t* set_data, uint32_t* get_data);
void     hdl_shutdown(void);

#endif
