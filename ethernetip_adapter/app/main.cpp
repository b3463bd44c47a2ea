/* Entry point of the EtherNet/IP adapter firmware. */
#include <string.h>
#include "ei_app_main.h"
#include "ei_app_task.h"
#include "cmn_os.h"
#include "cmn_app.h"
#include "nvm_app.h"
#include "osal.h"

NVM_APP_FIRMWARE_NAME("EtherNet/IP");

// Static storage, because the application task receives this address as its argument and keeps
// reading the parameters through it.
static APP_SInstance APP_instance_s;

void EI_APP_MAIN_initParams(APP_SParams* pParams)
{
    // Clear first: fields not assigned below rely on this zero, and a later memset would wipe the
    // values set here.
    memset(pParams, 0, sizeof *pParams);

    pParams->application.taskPrio = OSAL_TASK_Prio_8;
    pParams->hwal.taskPrioWatchDog = OSAL_TASK_Prio_30;
    pParams->lwip.taskPrio = OSAL_TASK_Prio_14;
    pParams->cip.maxInstanceNum = 256u;

    // EI_APP_TASK_init copies these one by one into the stack's own init structure, so a field
    // added here has no effect until it is copied there too.
    APP_SAdapter* pAdapter = &pParams->adapter;
    pAdapter->taskPrioCyclicIo = OSAL_TASK_Prio_20;
    pAdapter->taskPrioPacket = OSAL_TASK_Prio_20;
    pAdapter->taskPrioStatistic = OSAL_TASK_Prio_14;
    pAdapter->taskPrioPtpDelayRqTx = OSAL_TASK_Prio_20;
    pAdapter->taskPrioPtpTxTimeStamp = OSAL_TASK_Prio_20;
    pAdapter->taskPrioPtpNRT = OSAL_TASK_Prio_16;
    pAdapter->taskPrioPtpBackground = OSAL_TASK_Prio_14;
    pAdapter->taskPrioLldpReceive = OSAL_TASK_Prio_8;
    pAdapter->lldpMaxNeighborDevices = 16u;
    pAdapter->timeSyncRxPhyLatency = 220u;
    pAdapter->timeSyncTxPhyLatency = 64u;
    pAdapter->timeSyncIEPClkFreq = 200000000u;

    pParams->config.type = DEVICE_PROFILE_NVM_eTYPE_RPMSG;
    pParams->config.instance = 0u;
    pParams->config.address = 0u;

    APP_DRIVERS_SInit* pApp = &pParams->drivers.app;
    pApp->eeprom.taskPrio = 8u;
    pApp->flash.taskPrio = 8u;
    pApp->led.instance = 1u;
    pApp->pruicss.instance = 0u;
    pApp->pruicss.ethPhy0Id = 0u;
    pApp->pruicss.ethPhy1Id = 1u;
    pApp->uart.taskPrio = OSAL_TASK_Prio_2;
    pApp->board.count = 1u;
    pApp->board.instance[0] = 0u;
    pApp->board.instance[1] = 0xFFFFFFFFu;
    pApp->board.instance[2] = 0xFFFFFFFFu;

    CUST_DRIVERS_SInit* pCustom = &pParams->drivers.custom;
    pCustom->ethPhy.instance_0 = 0u;
    pCustom->ethPhy.instance_1 = 1u;
    pCustom->ethPhy.taskPrioPhyMdixTask = OSAL_TASK_Prio_12;
    pCustom->flash.ospiInstance = 0xFFFFFFFFu;

    // In milliseconds; handed to the stack only after EI_API_ADP_init.
    pParams->acd.initialDelay = 200u;
}

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;

    // The flag starts out true, so clear it before anything can fail: a fatal handler then spins
    // instead of blocking on a semaphore.
    EI_APP_TASK_setSchedulerRunning(false);
    // Must precede the task creation below, which takes its priority from these parameters.
    EI_APP_MAIN_initParams(&APP_instance_s.config);
    CMN_OS_init();
    if (OSAL_init() != 0u) {
        return -1;
    }
    OSAL_registerErrorHandler(EI_APP_TASK_osErrorHandlerCb);
    CMN_APP_mainCreate(EI_APP_TASK_main, &APP_instance_s, (uint32_t)APP_instance_s.config.application.taskPrio);
    // Set before the start call, not after it: tasks may already run inside that call, and a fatal
    // error there would spin and starve lower-priority tasks such as the console.
    EI_APP_TASK_setSchedulerRunning(true);
    OSAL_startOs();
    return 0;
}
