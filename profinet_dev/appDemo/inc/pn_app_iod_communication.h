/* AR events of the PROFINET device stack. */
#ifndef PN_APP_IOD_COMMUNICATION_H
#define PN_APP_IOD_COMMUNICATION_H

#include <stdint.h>
#include "pn_api_iod.h"

void PN_APP_IOD_cbReadyForInputUpdate(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                      PN_API_IOD_InputUpdateState_t inputUpdateState);

#endif
