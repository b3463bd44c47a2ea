/* Raw 32-bit register access. On the host every access goes through the
 * simulation's register seam, where device models (ADC, ...) may answer. */
#ifndef HW_TYPES_H
#define HW_TYPES_H

#include <stdint.h>

uint32_t SIM_regRead(uintptr_t addr);
void     SIM_regWrite(uintptr_t addr, uint32_t value);

#define HW_RD_REG32(addr)        SIM_regRead((uintptr_t)(addr))
#define HW_WR_REG32(addr, value) SIM_regWrite((uintptr_t)(addr), (uint32_t)(value))

#endif
