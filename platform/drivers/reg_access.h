/* Raw 32-bit register access. On the host every access goes through the
 * simulation's register seam, where device models (ADC, ...) may answer. */
#ifndef REG_ACCESS_H
#define REG_ACCESS_H

#include <stdint.h>

uint32_t SIM_regRead(uintptr_t addr);
void     SIM_regWrite(uintptr_t addr, uint32_t value);

static inline uint32_t REG_read32(uintptr_t addr)
{
    return SIM_regRead(addr);
}

static inline void REG_write32(uintptr_t addr, uint32_t value)
{
    SIM_regWrite(addr, value);
}

#endif
