/* Address translation of the driver porting layer (host stand-in): this core
 * sees the GPIO modules through a translated window, so their system
 * addresses differ from the addresses the core uses; other addresses pass
 * unchanged. */
#ifndef ADDR_TRANSLATE_H
#define ADDR_TRANSLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* AddrTranslateP_getLocalAddr(uint64_t systemAddr);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
/* The translated window: system addresses [SYS_BASE, SYS_BASE + SIZE) are
 * seen by this core at LOCAL_BASE on. */
#define ADDR_TRANSLATE_SIM_SYS_BASE   0x00600000u
#define ADDR_TRANSLATE_SIM_SIZE       0x00100000u
#define ADDR_TRANSLATE_SIM_LOCAL_BASE 0x80600000u
/* The system address behind a local address of the window; false for an
 * address outside it (a system address used without its translation). */
bool AddrTranslateP_SIM_toSystem(uint32_t localAddr, uint32_t* systemAddr);
#endif
#endif
