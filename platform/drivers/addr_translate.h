/* Address translation of the driver porting layer (host stand-in): system
 * addresses are used unchanged by this core. */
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
#endif
