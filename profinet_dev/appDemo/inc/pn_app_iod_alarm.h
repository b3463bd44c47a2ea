/* Alarms: from IO controllers, and the confirmation of the device's own. */
#ifndef PN_APP_IOD_ALARM_H
#define PN_APP_IOD_ALARM_H

#include <stdint.h>
#include "pn_api_iod.h"

void PN_APP_IOD_cbDevAlarm(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAlarmData_t* devAlarmData);
void PN_APP_IOD_cbAsyncReqDone(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum, PN_API_IOD_AlarmType_t alarmType,
                               uint32_t api, const PN_API_IOD_DevAddr_t* addr, uint32_t status, uint16_t diagnosisTag);

#endif
