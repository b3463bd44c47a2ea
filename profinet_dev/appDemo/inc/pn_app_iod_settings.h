/* Device settings applied by the stack: IP address. */
#ifndef PN_APP_IOD_SETTINGS_H
#define PN_APP_IOD_SETTINGS_H

#include <stdint.h>
#include "pn_api_iod.h"

void PN_APP_IOD_cbReportipAddr(const PN_API_IOD_Handle_t* pnHandle, uint32_t ipAddr, uint32_t subnetMask,
                               uint32_t defaultGw);

#endif
