/* Error log of the PROFINET device stack. */
#ifndef PN_APP_IOD_UTILS_H
#define PN_APP_IOD_UTILS_H

#include <stdint.h>
#include "pn_api_iod.h"

/* The stack's fatal level: the device is stopped. */
#define PN_APP_IOD_ERROR_LEVEL_FATAL 2u

void PN_APP_IOD_cbErrorLog(const PN_API_IOD_Handle_t* pnHandle, uint32_t errorLevel);

#endif
