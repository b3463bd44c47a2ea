/* Module and submodule configuration tables of the device. */
#ifndef PN_APP_IOD_MOD_CFG_H
#define PN_APP_IOD_MOD_CFG_H

#include <stdint.h>
#include "pn_api_iod.h"

#define PN_APP_IOD_DEFAULT_SUBMOD_COUNT 6u

/* The built-in start-up list; nothing is written when either pointer is null. */
void PN_APP_IOD_getDefaultIoSubmodList(const PN_API_IOD_SubmodListEntry_t** list, uint32_t* listSize);

#endif
