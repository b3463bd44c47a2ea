/* Start-up parameters of the EtherNet/IP adapter application. */
#ifndef EI_APP_MAIN_H
#define EI_APP_MAIN_H

#include <stdint.h>
#include "osal.h"
#include "ei_api_cip.h"
#include "device_profile_cfg.h"
#include "app_drivers.h"

typedef struct {
    OSAL_TASK_Priority taskPrio;           /* "cmn_app_task" */
} APP_SApplication;

typedef struct {
    OSAL_TASK_Priority taskPrioWatchDog;
} APP_SHwal;

typedef struct {
    OSAL_TASK_Priority taskPrio;
} APP_SLwip;

typedef struct {
    OSAL_TASK_Priority taskPrioCyclicIo;
    OSAL_TASK_Priority taskPrioPacket;
    OSAL_TASK_Priority taskPrioStatistic;
    OSAL_TASK_Priority taskPrioPtpDelayRqTx;
    OSAL_TASK_Priority taskPrioPtpTxTimeStamp;
    OSAL_TASK_Priority taskPrioPtpNRT;
    OSAL_TASK_Priority taskPrioPtpBackground;
    OSAL_TASK_Priority taskPrioLldpReceive;
    uint16_t           lldpMaxNeighborDevices;
    uint32_t           timeSyncRxPhyLatency;
    uint32_t           timeSyncTxPhyLatency;
    uint32_t           timeSyncIEPClkFreq;  /* Hz */
} APP_SAdapter;

typedef struct {
    uint16_t initialDelay;                  /* ms before the first address-conflict probe */
} APP_SAcd;

typedef struct {
    APP_SApplication           application;
    APP_SHwal                  hwal;
    APP_SLwip                  lwip;
    EI_API_CIP_NODE_InitParams cip;
    APP_SAdapter               adapter;
    DEVICE_PROFILE_NVM_SInit_t nv;
    DEVICE_PROFILE_CFG_SInit_t config;
    DRIVERS_SInit              drivers;
    APP_SAcd                   acd;
} APP_SParams;

typedef struct {
    APP_SParams config;       /* first: the task's argument doubles as its parameters */
    void*       remoteHandle;
} APP_SInstance;

/* Fills the parameters with this system's values; everything else 0. */
void EI_APP_MAIN_initParams(APP_SParams* pParams);

#endif
