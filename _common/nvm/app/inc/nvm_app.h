/* Non-volatile record access by medium, record id, offset and length, with
 * one asynchronous write served by a task of its own. */
#ifndef NVM_APP_H
#define NVM_APP_H

#include <stdint.h>
#include "osal.h"

typedef enum NVM_type : uint8_t {
    NVM_TYPE_UNDEFINED = 0,
    NVM_TYPE_EEPROM    = 1,
    NVM_TYPE_FLASH     = 2,
    NVM_TYPE_RPMSG     = 3,
    NVM_TYPE_END_NUM   = 4
} NVM_type_t;

typedef enum NVM_err : uint8_t {
    NVM_ERR_SUCCESS  = 0,
    NVM_ERR_FAIL     = 1,
    NVM_ERR_BUSY     = 2,
    NVM_ERR_REJECT   = 3,
    NVM_ERR_INVALID  = 4,
    NVM_ERR_END_ENUM = 5
} NVM_err_t;

/* Largest record written asynchronously (the saved-data record). */
#define NVM_APP_ASYNC_MAX_LENGTH 19924u
#define NVM_APP_TASK_STACK_SIZE  1024u

typedef void (*NVM_APP_writeCallback_t)(uint32_t result);

typedef struct NVM_APP_writeParam {
    NVM_type_t  type;
    uint32_t    offset;
    uint32_t    id;
    uint32_t    length;
    const void* pData; /* points at the module's own copy of the queued data */
} NVM_APP_writeParam_t;

typedef struct NVM_APP_handle {
    NVM_APP_writeCallback_t callback;
    void*                   task;
    void*                   semaphore;
    NVM_APP_writeParam_t    data;
    NVM_err_t               status; /* 1 while a write is pending */
} NVM_APP_handle_t;

/* Firmware name given to Linux in the handshake answer. A program sets its own
 * with NVM_APP_FIRMWARE_NAME("...") in one of its always-linked sources (e.g. main.cpp);
 * without it the name is "PROFINET". */
extern const char NVM_APP_fwName[];
#define NVM_APP_FIRMWARE_NAME(text) const char NVM_APP_fwName[] = text

uint32_t NVM_APP_init(OSAL_TASK_Priority priority);
uint32_t NVM_APP_read(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, void* pData);
uint32_t NVM_APP_write(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData);
/* 0 queued (the data are copied), NVM_ERR_BUSY while one is pending, NVM_ERR_FAIL when the
 * write task is not running, NVM_ERR_INVALID when the length exceeds NVM_APP_ASYNC_MAX_LENGTH
 * or data are missing. */
uint32_t NVM_APP_writeAsync(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData);
uint32_t NVM_APP_registerCallback(NVM_APP_writeCallback_t cb);
void     NVM_APP_writeTask(void* arg);

#endif
