/* Driver mutexes of the board-driver layer: one per shared board resource,
 * created once at start-up before any driver starts. */
#ifndef DRV_COMMON_H
#define DRV_COMMON_H

#include <stdint.h>
#include "SemaphoreP.h"

typedef enum : uint8_t {
    DRV_COMMON_MUTEX_I2C = 0,
    DRV_COMMON_MUTEX_UART = 1,   /* the console ring */
    DRV_COMMON_MUTEX_IPC = 2,    /* the process-data image */
    DRV_COMMON_MUTEX_TOTALCOUNT = 3
} DRV_COMMON_Mutex_Type;

typedef enum : int8_t {
    DRV_COMMON_MUTEX_eERR_NOERROR = 0,
    DRV_COMMON_MUTEX_eERR_LOCK_TIMEOUT = -1,
    DRV_COMMON_MUTEX_eERR_LOCK_FAILED = -2,
    DRV_COMMON_MUTEX_eERR_INIT = -3,
    DRV_COMMON_MUTEX_eERR_INVALID_ARG = -4,
    DRV_COMMON_MUTEX_eERR_NOT_INITIALIZED = -5
} DRV_COMMON_Mutex_EError;

#define DRV_COMMON_MUTEX_WAIT_FOREVER 0xFFFFFFFFu

typedef struct {
    SemaphoreP_Object mutex_handle;
    uint8_t           isInitialized;
} DRV_COMMON_Mutex_container;

/* The mutexes, indexed by DRV_COMMON_Mutex_Type. */
extern DRV_COMMON_Mutex_container shared_resources_container[DRV_COMMON_MUTEX_TOTALCOUNT];

DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_init(void);
/* timeout in 1 ms ticks; DRV_COMMON_MUTEX_WAIT_FOREVER waits forever. Task context only. */
DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_Lock(DRV_COMMON_Mutex_Type mutexType, uint32_t timeout);
DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_Unlock(DRV_COMMON_Mutex_Type mutexType);

#endif
