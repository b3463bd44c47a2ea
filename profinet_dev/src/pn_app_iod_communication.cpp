/* AR events of the PROFINET device stack. */
#include "pn_app_iod_communication.h"

#include <stddef.h>
#include "osal.h"

void PN_APP_IOD_cbReadyForInputUpdate(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                      PN_API_IOD_InputUpdateState_t inputUpdateState)
{
    if (inputUpdateState == PN_API_IOD_ArStartup)
        OSAL_printf("Ready for input update during startup: AR = %d\r\n", (int)arNum);
    else
        OSAL_printf("Ready for input update during submodule update: AR = %d\r\n", (int)arNum);
    void* evt = __atomic_load_n(&dataExchangeEvent, __ATOMIC_ACQUIRE);
    if (evt != NULL)
        OSAL_EVT_set(evt);
    (void)PN_API_IOD_activateCyclicDataExchange(pnHandle);
}
