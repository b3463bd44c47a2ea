/* EEPROM driver: no storage on this board unless a device is attached. */
#include <stddef.h>
#include "drv_eeprom.h"

// Starts as all nulls, so reads fail until a device is attached. Only the pointer is kept: the
// device must outlive its attachment and every handle fetched from here.
static DRV_EEPROM_Handle DRV_EEPROM_devices_s[DRV_EEPROM_NUM_INSTANCES];

uint32_t DRV_EEPROM_init(uint32_t taskPrio)
{
    (void)taskPrio;
    return 0;
}

DRV_EEPROM_Handle DRV_EEPROM_getHandle(uint32_t instanceId)
{
    if (instanceId >= DRV_EEPROM_NUM_INSTANCES)
        return NULL;
    return DRV_EEPROM_devices_s[instanceId];
}

uint32_t DRV_EEPROM_read(DRV_EEPROM_Handle handle, uint32_t offset, uint8_t* pBuf, uint32_t length)
{
    // A null buffer passes when length is 0, and that call still reaches the device. Offset and
    // length are not range-checked here.
    if (handle == NULL || handle->read == NULL || (pBuf == NULL && length != 0))
        return DRV_EEPROM_eERR_GENERALERROR;
    return handle->read(handle->pCtx, offset, pBuf, length);
}

bool DRV_EEPROM_isWritePending(void)
{
    return false;
}

uint32_t DRV_EEPROM_attach(uint32_t instanceId, DRV_EEPROM_SDevice* pDevice)
{
    if (instanceId >= DRV_EEPROM_NUM_INSTANCES)
        return DRV_EEPROM_eERR_GENERALERROR;
    // Replaces any earlier device, but handles already fetched keep pointing to the old one.
    DRV_EEPROM_devices_s[instanceId] = pDevice;
    return 0;
}
