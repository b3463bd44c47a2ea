/* Board EEPROM and flash media of the non-volatile access: not served here,
 * every call is refused with NVM_ERR_REJECT. */
#ifndef NVM_DRV_MEDIA_H
#define NVM_DRV_MEDIA_H

#include <stdint.h>

uint32_t NVM_DRV_EEPROM_read(uint32_t id, uint32_t offset, uint32_t length, void* pData);
uint32_t NVM_DRV_EEPROM_write(uint32_t id, uint32_t offset, uint32_t length, const void* pData);
uint32_t NVM_DRV_FLASH_read(uint32_t id, uint32_t offset, uint32_t length, void* pData);
uint32_t NVM_DRV_FLASH_write(uint32_t id, uint32_t offset, uint32_t length, const void* pData);

#endif
