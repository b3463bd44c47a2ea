/* EEPROM driver of the board-driver layer. This board has no EEPROM: no
 * instance has a device, so every read fails. A device with storage behind it
 * can be attached to an instance; its read honours the same contract. */
#ifndef DRV_EEPROM_H
#define DRV_EEPROM_H

#include <stdint.h>
#include <stdbool.h>

#define DRV_EEPROM_eERR_GENERALERROR 0x80000000u
#define DRV_EEPROM_NUM_INSTANCES     3u

typedef struct {
    uint32_t taskPrio;
} DRV_EEPROM_SInit;

/* A storage-backed EEPROM: read returns 0 after copying length bytes from
 * offset into pBuf, any non-zero value on failure. */
typedef struct DRV_EEPROM_SDevice {
    uint32_t (*read)(void* pCtx, uint32_t offset, uint8_t* pBuf, uint32_t length);
    void* pCtx;
} DRV_EEPROM_SDevice;

typedef DRV_EEPROM_SDevice* DRV_EEPROM_Handle;

uint32_t          DRV_EEPROM_init(uint32_t taskPrio);
/* The device of an instance; null when it has none (always, on this board). */
DRV_EEPROM_Handle DRV_EEPROM_getHandle(uint32_t instanceId);
/* 0 after copying; DRV_EEPROM_eERR_GENERALERROR without a device (nothing read). */
uint32_t          DRV_EEPROM_read(DRV_EEPROM_Handle handle, uint32_t offset, uint8_t* pBuf, uint32_t length);
bool              DRV_EEPROM_isWritePending(void);
/* Attaches (or with null detaches) a device; 0, or the general error for an
 * instance beyond the table. */
uint32_t          DRV_EEPROM_attach(uint32_t instanceId, DRV_EEPROM_SDevice* pDevice);

#endif
