/* Identity reset (Reset service of the Identity object): restores the
 * defaults the reset type asks for and schedules the restart, which the
 * application task carries out more than 2 s later once no write is pending. */
#ifndef DEVICE_PROFILE_RESET_H
#define DEVICE_PROFILE_RESET_H

#include <stdint.h>
#include <stdbool.h>
#include "ei_api_cip.h"
#include "device_profile_cfg.h"

/* Returned while no restart is due. */
#define DEVICE_PROFILE_RESET_NONE ((int16_t)-1)
/* The restart waits more than this after the latest request. */
#define DEVICE_PROFILE_RESET_DELAY_MS 2000u

/* Factory defaults of the adapter part of the configuration record. */
extern const DEVICE_PROFILE_CFG_AdapterData_t DEVICE_PROFILE_RESET_adapterFactoryDefaultValues;

void    DEVICE_PROFILE_RESET_service(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                     uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);
/* Type 1: all defaults; type 2: defaults but the communication settings; else nothing. */
bool    DEVICE_PROFILE_RESET_execute(int16_t serviceFlag);
/* The reset type once a scheduled restart is due (handed out once), else -1. */
int16_t DEVICE_PROFILE_RESET_getServiceFlag(void);

#endif
