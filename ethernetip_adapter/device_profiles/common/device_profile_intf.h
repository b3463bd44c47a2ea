/* Device-profile hook table: the application and the configuration record
 * reach the linked-in profile only through these dispatchers. A missing hook
 * prints its line and gives a neutral result. */
#ifndef DEVICE_PROFILE_INTF_H
#define DEVICE_PROFILE_INTF_H

#include <stdint.h>
#include <stdbool.h>
#include "ei_api_adp.h"
#include "ei_api_cip.h"
#include "device_profile_cfg.h"

typedef struct DEVICE_PROFILE_INTF_Task {
    bool (*init)(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode);
    void (*run)(EI_API_CIP_NODE_T* pCipNode);
} DEVICE_PROFILE_INTF_Task_t;

typedef struct DEVICE_PROFILE_INTF_Cfg {
    bool     (*init)(EI_API_ADP_T* pAdapter);
    void     (*apply)(EI_API_ADP_T* pAdapter);
    bool     (*callback)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId, uint16_t attrId,
                         EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);
    void     (*setHeader)(DEVICE_PROFILE_CFG_Header_t* pHeader);
    void     (*setDefaultWithoutComm)(void);
    bool     (*isValid)(void);
    void*    (*getRuntimeData)(void);
    void*    (*getFactoryResetData)(void);
    uint32_t (*getLength)(void);
} DEVICE_PROFILE_INTF_Cfg_t;

typedef struct DEVICE_PROFILE_INTF_Interface {
    DEVICE_PROFILE_INTF_Task_t task;
    DEVICE_PROFILE_INTF_Cfg_t  cfg;
} DEVICE_PROFILE_INTF_Interface_t;

#define DEVICE_PROFILE_REGISTER_ERR_NULL 0xFFFFFFFEu

/* Provided by the one linked-in profile: fills all eleven hooks; 0, or
 * DEVICE_PROFILE_REGISTER_ERR_NULL with nothing written for a null table. */
uint32_t DEVICE_PROFILE_register(DEVICE_PROFILE_INTF_Interface_t* pIntf);

/* Registers the profile; 0 on success. */
uint32_t DEVICE_PROFILE_INTF_init(void);

bool     DEVICE_PROFILE_INTF_taskInit(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode);
void     DEVICE_PROFILE_INTF_taskRun(EI_API_CIP_NODE_T* pCipNode);
bool     DEVICE_PROFILE_INTF_cfgInit(EI_API_ADP_T* pAdapter);
void     DEVICE_PROFILE_INTF_cfgApply(EI_API_ADP_T* pAdapter);
bool     DEVICE_PROFILE_INTF_cfgCallback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                         uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);
void     DEVICE_PROFILE_INTF_cfgSetHeader(DEVICE_PROFILE_CFG_Header_t* pHeader);
void     DEVICE_PROFILE_INTF_cfgSetDefaultWithoutComm(void);
bool     DEVICE_PROFILE_INTF_cfgIsValid(void);
void*    DEVICE_PROFILE_INTF_cfgGetRuntimeData(void);
void*    DEVICE_PROFILE_INTF_cfgGetFactoryResetData(void);
uint32_t DEVICE_PROFILE_INTF_cfgGetLength(void);

#endif
