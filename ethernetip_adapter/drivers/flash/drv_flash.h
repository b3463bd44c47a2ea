/* Flash driver of the board-driver layer: no storage on this board. */
#ifndef DRV_FLASH_H
#define DRV_FLASH_H

#include <stdint.h>
#include <stdbool.h>

typedef struct {
    uint32_t taskPrio;
} DRV_FLASH_SInit;

uint32_t DRV_FLASH_init(uint32_t taskPrio);
bool     DRV_FLASH_isWritePending(void);

#endif
