/* Driver mutexes: recursive platform mutexes stored in place. */
#include "drv_common.h"

DRV_COMMON_Mutex_container shared_resources_container[DRV_COMMON_MUTEX_TOTALCOUNT];

// Constructs in index order and stops at the first failure, so the result does not tell which
// mutexes exist; their isInitialized flags do. Call it once, before any task can lock: another
// call would construct over mutexes that may be held.
DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_init(void)
{
    for (uint32_t i = 0; i < DRV_COMMON_MUTEX_TOTALCOUNT; i++) {
        DRV_COMMON_Mutex_container* pCont = &shared_resources_container[i];
        if (SemaphoreP_constructMutex(&pCont->mutex_handle) != SystemP_SUCCESS) {
            /* the ones before stay usable, the ones after stay not initialised */
            pCont->isInitialized = 0;
            return DRV_COMMON_MUTEX_eERR_INIT;
        }
        pCont->isInitialized = 1;
    }
    return DRV_COMMON_MUTEX_eERR_NOERROR;
}

static DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_check(DRV_COMMON_Mutex_Type mutexType)
{
    // The range test must come first because it guards the array access below: 2 is the last valid
    // index, 3 is refused.
    if (mutexType >= DRV_COMMON_MUTEX_TOTALCOUNT)
        return DRV_COMMON_MUTEX_eERR_INVALID_ARG;
    // Static storage starts zeroed, so a lock or unlock before DRV_COMMON_Mutex_init is refused
    // here instead of reaching an unconstructed semaphore.
    if (shared_resources_container[mutexType].isInitialized == 0)
        return DRV_COMMON_MUTEX_eERR_NOT_INITIALIZED;
    return DRV_COMMON_MUTEX_eERR_NOERROR;
}

DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_Lock(DRV_COMMON_Mutex_Type mutexType, uint32_t timeout)
{
    DRV_COMMON_Mutex_EError err = DRV_COMMON_Mutex_check(mutexType);
    if (err != DRV_COMMON_MUTEX_eERR_NOERROR)
        return err;
    int32_t status = SemaphoreP_pend(&shared_resources_container[mutexType].mutex_handle, timeout);
    if (status == SystemP_SUCCESS)
        return DRV_COMMON_MUTEX_eERR_NOERROR;
    if (status == SystemP_TIMEOUT)
        return DRV_COMMON_MUTEX_eERR_LOCK_TIMEOUT;
    return DRV_COMMON_MUTEX_eERR_LOCK_FAILED;
}

// Success means only that the index was valid and the mutex constructed, not that the caller held
// it.
DRV_COMMON_Mutex_EError DRV_COMMON_Mutex_Unlock(DRV_COMMON_Mutex_Type mutexType)
{
    DRV_COMMON_Mutex_EError err = DRV_COMMON_Mutex_check(mutexType);
    if (err != DRV_COMMON_MUTEX_eERR_NOERROR)
        return err;
    SemaphoreP_post(&shared_resources_container[mutexType].mutex_handle);
    return DRV_COMMON_MUTEX_eERR_NOERROR;
}
