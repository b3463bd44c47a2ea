/* Alarms: from IO controllers, and the confirmation of the device's own. */
#include "pn_app_iod_alarm.h"

#include <stddef.h>
#include "osal.h"

// Reports alarm traffic on the console and does nothing else: one callback prints alarms that
// arrive from a controller, the other the outcome of requests the device sent. The stack calls
// both through the table registered at start-up, and neither keeps state or returns a result to
// it.
void PN_APP_IOD_cbDevAlarm(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAlarmData_t* devAlarmData)
{
    (void)pnHandle;
    if (devAlarmData == NULL)
        return;
    const PN_API_IOD_DevAlarmData_t* a = devAlarmData;
    OSAL_printf("Alarm received from IO controller: AR = %d, session key = %d, API = %u, slot = %d, subslot = %d,"
                "         module = %u, submodule = %u, priority = %d, type = %d, sequence = %d",
                (int)a->arNum, (int)a->sessionKey, (unsigned)a->api, (int)a->slot, (int)a->subslot,
                (unsigned)a->modId, (unsigned)a->submodId, (int)a->alarmPriority, (int)a->alarmType,
                (int)a->alarmSequence);
    /* The user data carry no terminator: print exactly their length. */
    if (a->userAlarmDataLen != 0 && a->userAlarmData != NULL)
        OSAL_printf(", alarm data = %.*s\r\n", (int)a->userAlarmDataLen, (const char*)a->userAlarmData);
    else
        OSAL_printf(".\r\n");
}

void PN_APP_IOD_cbAsyncReqDone(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum, PN_API_IOD_AlarmType_t alarmType,
                               uint32_t api, const PN_API_IOD_DevAddr_t* addr, uint32_t status, uint16_t diagnosisTag)
{
    (void)pnHandle;
    // Slot and subslot are read through addr, so without it the whole report is dropped, even for
    // a failed request.
    if (addr == NULL)
        return;
    // Success needs both a zero status and a real AR number: status 0 with arNum 0 is still
    // printed as failed.
    if (status == 0 && arNum != 0)
        OSAL_printf("Asynchronous request sent: ");
    else
        OSAL_printf("Asynchronous request failed: ");
    OSAL_printf("AR = %u, alarm type = %d, API = %u, slot = %u, subslot = %u, user tag: %x\r\n", (unsigned)arNum,
                (int)alarmType, (unsigned)api, (unsigned)addr->slot, (unsigned)addr->subslot, (unsigned)diagnosisTag);
}
