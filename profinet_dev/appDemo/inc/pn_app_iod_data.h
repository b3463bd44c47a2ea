/* Cyclic data exchange: output and input images per slot and subslot index,
 * their IOxS, the task "app_cyclic" and the stack's data callbacks. */
#ifndef PN_APP_IOD_DATA_H
#define PN_APP_IOD_DATA_H

#include <stdint.h>
#include <stdbool.h>
#include "pn_api_iod.h"

/* Highest slot number, not a count: slots 0 to 8 make the 9 entries of PN_APP_IOD_NUM_SLOTS. */
#define PN_APP_IOD_MAX_SLOT          8u
#define PN_APP_IOD_MAX_SUBSLOT_INDEX 10u
#define PN_APP_IOD_NUM_SLOTS         (PN_APP_IOD_MAX_SLOT + 1u)
#define PN_APP_IOD_NUM_SUBSLOTS      (PN_APP_IOD_MAX_SUBSLOT_INDEX + 1u)
/* Equals PN_APP_IOD_MAX_BYTES_SUBSLOT, also 64; keep the two in step so the largest submodule data
   fits one cell. */
#define PN_APP_IOD_CELL_SIZE         64u

#define PN_APP_IOD_IOXS_GOOD 0x80u
#define PN_APP_IOD_IOXS_BAD  0x00u

/* Input cell layout. */
#define PN_APP_IOD_IN_LINUX_OFFSET   0u
/* Starts right after the PN_APP_IOD_IPC_DATA_SIZE bytes, 0 to 39, and leaves bytes 40 and 41
   before the GPIO offset. */
#define PN_APP_IOD_IN_ADC_OFFSET     40u
#define PN_APP_IOD_IN_GPIO_OFFSET    42u
/* Output cell: byte switching user LED 0. */
#define PN_APP_IOD_OUT_LED_OFFSET    41u

#define PN_APP_IOD_CYCLIC_TASK_PRIO       OSAL_TASK_Prio_29
#define PN_APP_IOD_CYCLIC_TASK_STACK_SIZE 2048u

extern void* PN_APP_cyclicDataHandle;

void     PN_APP_IOD_initAppData(void);
uint32_t PN_APP_IOD_initCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle);
void     PN_APP_IOD_cyclicDataTask(void* pvTaskArg);
/* Subslot numbers such as 0x8000 for the interface lie far outside the 11 columns, so an image is
   addressed by this index, not by the subslot number. */
uint32_t PN_APP_IOD_getSubslotIndex(uint32_t slot, uint32_t subslot);
void     PN_APP_IOD_setIops(uint32_t slot, uint32_t subslot, uint8_t state);

/* Output direction: the const buffer brings the controller's data in, with its provider status in
   remoteIops. */
uint8_t PN_APP_IOD_cbDataRead(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr, uint32_t bufLen,
                              const uint8_t* buffer, uint8_t remoteIops);
/* Input direction: the callback fills buffer for the controller, whose consumer status comes in
   remoteIocs. */
uint8_t PN_APP_IOD_cbDataWrite(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                               uint32_t bufLen, uint8_t* buffer, uint8_t remoteIocs);
uint8_t PN_APP_IOD_cbDataReadIOxSOnly(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                      uint8_t remoteIops);
uint8_t PN_APP_IOD_cbDataWriteIOxSOnly(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                       uint8_t remoteIocs);
/* Hands its results back through buffer, substMode and substActive. */
uint8_t PN_APP_IOD_cbOutSubmodSubstValRead(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                           uint32_t bufLen, uint8_t* buffer, uint16_t* substMode,
                                           uint16_t* substActive);
void    PN_APP_IOD_cbArInData(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum, uint16_t sessionKey);

#endif
