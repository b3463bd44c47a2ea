/*
 * Fixed answers without storage: start-up succeeds and no write is pending.
 */
#include "drv_flash.h"

uint32_t DRV_FLASH_init(uint32_t taskPrio)
{
    (void)taskPrio;
    return 0;
}

bool DRV_FLASH_isWritePending(void)
{
    return false;
}
