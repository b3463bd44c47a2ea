/* Board flash medium: not served on this board. */
#include "nvm_drv_media.h"
#include "nvm_app.h"

// Refuses flash reads and writes alike with NVM_ERR_REJECT; a read leaves the caller's buffer
// untouched, so its contents mean nothing afterwards.
uint32_t NVM_DRV_FLASH_read(uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    (void)id;
    (void)offset;
    (void)length;
    (void)pData;
    return NVM_ERR_REJECT;
}

uint32_t NVM_DRV_FLASH_write(uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    (void)id;
    (void)offset;
    (void)length;
    (void)pData;
    return NVM_ERR_REJECT;
}
