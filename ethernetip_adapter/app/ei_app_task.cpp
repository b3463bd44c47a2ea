/* Application task of the EtherNet/IP adapter.
 *
 * A fatal stack error may be reported from any stack task while the
 * application task works on the node: the handler only raises a flag and
 * parks its own task; the run loop sees the flag and frees node and adapter
 * itself, so nothing is deleted under a running task. */
#include <stdio.h>
#include <string.h>
#include "ei_app_task.h"
#include "cmn_os.h"
#include "cmn_board.h"
#include "drv_common.h"
#include "drv_uart.h"
#include "app_drivers.h"
#include "ei_app_adc.h"
#include "device_profile_intf.h"
#include "device_profile_cfg.h"
#include "device_profile_reset.h"
#include "drv_pruicss.h"
#include "board_startup.h"
#include "nvm_app.h"
#include "ipc_linux.h"
#include "osal.h"
#include "TaskP.h"
#include "SemaphoreP.h"
#include "HwiP.h"
#include "DebugP.h"

#define EI_APP_TASK_CLASS_IDENTITY 0x01u
#define EI_APP_TASK_CLASS_TIMESYNC 0x43u
#define EI_APP_TASK_CLASS_QOS      0x48u
#define EI_APP_TASK_CLASS_TCPIP    0xF5u
#define EI_APP_TASK_CLASS_ETHLINK  0xF6u
#define EI_APP_TASK_CLASS_LLDP     0x109u
#define EI_APP_TASK_PARK_SLEEP_MS  1000u

static EI_API_ADP_T*      adapter_s = NULL;
static EI_API_CIP_NODE_T* cipNode_s = NULL;
static uint8_t            EI_APP_TASK_macAddress[6] = EI_APP_TASK_DEFAULT_MAC;
static uint32_t           globalError = 0;
/* Set by a fatal stack error in whatever task reported it; read by the run loop. */
static bool               EI_APP_TASK_fatalError_s = false;

typedef struct {
    uint16_t classId;
    uint16_t instanceId;
} EI_APP_TASK_SHookPlace;

static const EI_APP_TASK_SHookPlace EI_APP_TASK_cfgHookPlaces_c[] = {
    {EI_APP_TASK_CLASS_TCPIP, 1u},    {EI_APP_TASK_CLASS_ETHLINK, 1u}, {EI_APP_TASK_CLASS_ETHLINK, 2u},
    {EI_APP_TASK_CLASS_TIMESYNC, 1u}, {EI_APP_TASK_CLASS_QOS, 1u},     {EI_APP_TASK_CLASS_LLDP, 1u},
};

static const EI_API_CIP_SService EI_APP_TASK_resetService_c = {EI_API_CIP_eSC_RESET, 0u, NULL,
                                                               DEVICE_PROFILE_RESET_service};

/* False only while main runs before the scheduler. */
static volatile bool EI_APP_TASK_schedulerRunning_s = true;

void EI_APP_TASK_setSchedulerRunning(bool running)
{
    EI_APP_TASK_schedulerRunning_s = running;
}

/* Never returns. A task blocks for good, so lower-priority tasks (the console
 * above all) keep running. Before the scheduler or in an interrupt a blocking
 * wait is undefined: there it stops the way a failed assertion does, spinning. */
static void EI_APP_TASK_park(void)
{
    if (HwiP_inISR() == 0u && EI_APP_TASK_schedulerRunning_s) {
        SemaphoreP_Object park;
        if (SemaphoreP_constructBinary(&park, 0u) == SystemP_SUCCESS) {
            while (SemaphoreP_pend(&park, SystemP_WAIT_FOREVER) != SystemP_FAILURE) {
            }
        }
        for (;;) {
            OSAL_SCHED_sleep(EI_APP_TASK_PARK_SLEEP_MS);
        }
    }
    for (;;) {
        DebugP_assertNoLog(0);
    }
}

/* Announces the restart, gives the console task time to send the line, and
 * resets the MCU domain. */
static void EI_APP_TASK_restart(void)
{
    OSAL_printf("resetting device\n");
    OSAL_SCHED_sleep(EI_APP_TASK_RESET_DRAIN_MS);
    CMN_OS_reset();
    EI_APP_TASK_park();
}

/* Ends the application task for good; the tasks it started keep running. */
static void EI_APP_TASK_end(void)
{
    TaskP_exit();
    EI_APP_TASK_park();
}

/* The board-information step has no EEPROM behind it on this board; every
 * other driver must have started: going on would run the adapter on a
 * half-filled PRU-ICSS block or without its console, mutexes or Linux link. */
static bool EI_APP_TASK_driversStarted(int32_t custResult, int32_t appResult)
{
    return custResult == CUST_DRIVERS_eERR_NOERROR &&
           (appResult == DRIVERS_eERR_NOERROR || appResult == DRIVERS_eERR_BOARD);
}

void EI_APP_TASK_main(void* pArg)
{
    APP_SParams* pParams = &((APP_SInstance*)pArg)->config;

    (void)CMN_BOARD_init();
    if (DRV_COMMON_Mutex_init() != DRV_COMMON_MUTEX_eERR_NOERROR) {
        EI_APP_TASK_end();
        return;
    }
    int32_t custResult = CUST_DRIVERS_init(&pParams->drivers.custom);
    int32_t appResult = APP_DRIVERS_init(&pParams->drivers.app);

    EI_APP_ADC_init(EI_APP_TASK_ADC_BASE_ADDR);
    EI_APP_ADC_config(EI_APP_TASK_ADC_BASE_ADDR);
    EI_APP_ADC_start(EI_APP_TASK_ADC_BASE_ADDR);

    OSAL_registerPrintOut(NULL, DRV_UART_printf);

    if (!EI_APP_TASK_driversStarted(custResult, appResult)) {
        OSAL_printf("Fatal error: Driver initialization failed (custom: %d, application: %d)\n", (int)custResult,
                    (int)appResult);
        EI_APP_TASK_end();
        return;
    }
    if (HWAL_init() != 0u) {
        EI_APP_TASK_restart();
    }
    if (DEVICE_PROFILE_INTF_init() != 0u) {
        OSAL_printf("Fatal error: Device profile initialization failed\n");
        EI_APP_TASK_end();
        return;
    }
    if (!EI_APP_TASK_init(pParams)) {
        OSAL_printf("Fatal error: Application initialization failed\n");
        EI_APP_TASK_end();
        return;
    }
    EI_APP_TASK_loop();
}

void EI_APP_TASK_loop(void)
{
    bool     writePending = false;
    uint32_t lastTry = 0;
    for (;;) {
        EI_APP_TASK_run(cipNode_s);
        if (__atomic_load_n(&EI_APP_TASK_fatalError_s, __ATOMIC_ACQUIRE)) {
            /* The stack failed for good: free what it owns here, then stay halted. */
            (void)EI_APP_TASK_cleanup(adapter_s, cipNode_s);
            EI_APP_TASK_park();
        }
        if (DEVICE_PROFILE_RESET_getServiceFlag() != DEVICE_PROFILE_RESET_NONE) {
            break;
        }
        if (DEVICE_PROFILE_CFG_isChanged()) {
            writePending = true;
            lastTry = OSAL_getMsTick() - EI_APP_TASK_WRITE_RETRY_MS;
        }
        if (writePending && (uint32_t)(OSAL_getMsTick() - lastTry) >= EI_APP_TASK_WRITE_RETRY_MS) {
            lastTry = OSAL_getMsTick();
            writePending = !DEVICE_PROFILE_CFG_write();
        }
        OSAL_SCHED_yield();
    }

    /* A change captured before the restart is not lost with it. */
    if (DEVICE_PROFILE_CFG_isChanged()) {
        writePending = true;
    }
    for (uint32_t tries = 0; writePending && tries < EI_APP_TASK_FINAL_WRITE_TRIES; tries++) {
        if (tries != 0u) {
            OSAL_SCHED_sleep(EI_APP_TASK_WRITE_RETRY_MS);
        }
        writePending = !DEVICE_PROFILE_CFG_write();
    }
    if (writePending) {
        /* Linux keeps the record it had: the next start reads that one, and
         * a reset's defaults are gone with the restart. */
        OSAL_printf("Non-Volatile configuration data write failed, the device restarts with the configuration saved before.\r\n");
    }
    EI_APP_TASK_restart();
}

/* Only a valid unicast address from Linux replaces the built-in default: an
 * all-zero or group address loaded into the PRU would leave the adapter
 * unreachable or answering for a whole group. */
static void EI_APP_TASK_takeLinuxMac(void)
{
    uint8_t mac[6];
    if (ipc_linux_get_mac(mac) != 0)
        return;
    bool allZero = true;
    for (uint32_t i = 0; i < sizeof mac; i++)
        allZero = allZero && mac[i] == 0u;
    if (allZero || (mac[0] & 0x01u) != 0u) {
        OSAL_printf("MAC address from Linux %02x:%02x:%02x:%02x:%02x:%02x is not a unicast address, keeping "
                    "the built-in default\n",
                    mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return;
    }
    memcpy(EI_APP_TASK_macAddress, mac, sizeof EI_APP_TASK_macAddress);
}

bool EI_APP_TASK_init(APP_SParams* pParams)
{
    static const uint8_t defaultMac[6] = EI_APP_TASK_DEFAULT_MAC;
    memcpy(EI_APP_TASK_macAddress, defaultMac, sizeof EI_APP_TASK_macAddress);
    cipNode_s = NULL;
    __atomic_store_n(&EI_APP_TASK_fatalError_s, false, __ATOMIC_RELEASE);

    adapter_s = EI_API_ADP_new(1u);
    /* Without its lock every access to the configuration record would race
     * the stack's tasks: no start-up. */
    if (!DEVICE_PROFILE_CFG_init(adapter_s, &pParams->config)) {
        OSAL_printf("Fatal error: Configuration record initialization failed\n");
        return false;
    }
    (void)EI_API_ADP_setTimeSyncSupported(adapter_s);
    (void)EI_API_ADP_setErrorHandlerFunc(EI_APP_TASK_stackErrorHandlerCb);
    (void)DEVICE_PROFILE_NVM_init(adapter_s, &pParams->nv);

    if (NVM_APP_init(OSAL_TASK_Prio_2) != 0u) {
        return false;
    }
    EI_APP_TASK_takeLinuxMac();
    (void)DEVICE_PROFILE_CFG_read();
    EI_APP_TASK_adpInit(adapter_s);
    if (!EI_APP_TASK_stackInit(pParams)) {
        return false;
    }

    cipNode_s = EI_API_CIP_NODE_new(&pParams->cip);
    if (cipNode_s == NULL) {
        return false;
    }
    (void)DEVICE_PROFILE_INTF_taskInit(adapter_s, cipNode_s);

    const APP_SAdapter* pA = &pParams->adapter;
    EI_API_ADP_SInit    init;
    memset(&init, 0, sizeof init);
    init.taskPrioCyclicIo = pA->taskPrioCyclicIo;
    init.taskPrioPacket = pA->taskPrioPacket;
    init.taskPrioStatistic = pA->taskPrioStatistic;
    init.dll.ptp.taskPrioTsDelayRqTx = pA->taskPrioPtpDelayRqTx;
    init.dll.ptp.taskPrioTxTimeStamp = pA->taskPrioPtpTxTimeStamp;
    init.dll.ptp.taskPrioNRT = pA->taskPrioPtpNRT;
    init.dll.ptp.taskPrioBackground = pA->taskPrioPtpBackground;
    init.dll.ptp.timeSyncRxPhyLatency = pA->timeSyncRxPhyLatency;
    init.dll.ptp.timeSyncTxPhyLatency = pA->timeSyncTxPhyLatency;
    init.dll.ptp.timeSyncIEPClkFreq = pA->timeSyncIEPClkFreq;
    init.dll.lldp.taskPrioReceive = pA->taskPrioLldpReceive;
    init.dll.lldp.maxNeighborDevices = pA->lldpMaxNeighborDevices;
    (void)EI_API_ADP_init(adapter_s, init);

    (void)EI_APP_TASK_cipCreateCallback(cipNode_s);
    (void)EI_API_ADP_setAcdDelay(adapter_s, pParams->acd.initialDelay);

    EI_API_ADP_SParam mac;
    memset(&mac, 0, sizeof mac);
    (void)EI_API_ADP_getMacAddr(adapter_s, &mac);
    if (mac.data != NULL && mac.len >= 6u) {
        OSAL_printf("EI_API_ADP_getMacAddr:  %02x:%02x:%02x:%02x:%02x:%02x\r\n", mac.data[0], mac.data[1],
                    mac.data[2], mac.data[3], mac.data[4], mac.data[5]);
    }
    return true;
}

void EI_APP_TASK_adpInit(EI_API_ADP_T* pAdapter)
{
    (void)DEVICE_PROFILE_CFG_apply(pAdapter);
}

bool EI_APP_TASK_stackInit(APP_SParams* pParams)
{
    const DRV_PRUICSS_ConfigParams* pCfg = DRV_PRUICSS_getCfgParams();
    EIP_SLoadParameter              load;
    memset(&load, 0, sizeof load);

    memcpy(load.ai8uMacAddr, EI_APP_TASK_macAddress, sizeof load.ai8uMacAddr);
    load.pruIcssCfgId = pCfg->sysConfigId;
    load.pPruIcssCfg = pCfg->pPruIcssCfg;
    load.pPru0Firmware = pCfg->pru[0].pFirmware;
    load.pPru0FirmwareLength = pCfg->pru[0].frmLength;
    load.pPru1Firmware = pCfg->pru[1].pFirmware;
    load.pPru1FirmwareLength = pCfg->pru[1].frmLength;
    load.pEthPhyCfg[0] = pCfg->pru[0].ethPhy.pConfig;
    load.pEthPhyCfg[1] = pCfg->pru[1].ethPhy.pConfig;
    load.ethPhyHandle[0] = pCfg->pru[0].ethPhy.handle;
    load.ethPhyHandle[1] = pCfg->pru[1].ethPhy.handle;
    load.mdioManualMode = pCfg->manualMdioMode.isEnabled != 0u;
    load.mdioManualModeBaseAddress = pCfg->manualMdioMode.baseAddress;
    load.pMdioManualModeFirmware = pCfg->manualMdioMode.pFirmware;
    load.mdioManualModeFirmwareLength = pCfg->manualMdioMode.frmLength;
    load.mdioManualModeFirmwareConfig = pCfg->manualMdioMode.frmConfig;
    load.taskPrioPhyMdixTask = pParams->drivers.custom.ethPhy.taskPrioPhyMdixTask;

    uint32_t err = EI_API_ADP_pruicssInit(&load);
    if (err != 0u) {
        /* Standard output, not the console: this line belongs to the debug log.
         * Without its PRU firmware the adapter cannot reach the network. */
        printf("\nStack Init Error: 0x%8.8x", (unsigned)err);
        (void)fflush(stdout);
        return false;
    }
    (void)EI_API_ADP_pruicssStart();
    return true;
}

bool EI_APP_TASK_cipCreateCallback(EI_API_CIP_NODE_T* pCipNode)
{
    bool                ok = true;
    EI_API_CIP_SService service;
    memset(&service, 0, sizeof service);
    service.code = EI_API_CIP_eSC_SETATTRSINGLE;
    service.getAttrAllResponseCnt = 0u;
    service.getAttrAllResponse = NULL;
    service.callback = DEVICE_PROFILE_CFG_callback;

    /* Each hook on its own: one that cannot be set must not cost the others. */
    for (uint32_t i = 0; i < sizeof EI_APP_TASK_cfgHookPlaces_c / sizeof EI_APP_TASK_cfgHookPlaces_c[0]; i++) {
        const EI_APP_TASK_SHookPlace* pPlace = &EI_APP_TASK_cfgHookPlaces_c[i];
        uint32_t err = EI_API_CIP_setInstanceServiceFunc(pCipNode, pPlace->classId, pPlace->instanceId, &service);
        if (err != 0u) {
            OSAL_printf("Failed to set service 0x%02x hook of Class ID %#x, Instance ID %#x:  Error code: 0x%08x\n",
                        (unsigned)service.code, (unsigned)pPlace->classId, (unsigned)pPlace->instanceId,
                        (unsigned)err);
            ok = false;
        }
    }

    EI_API_CIP_SService reset = EI_APP_TASK_resetService_c;
    uint32_t err = EI_API_CIP_setInstanceServiceFunc(pCipNode, EI_APP_TASK_CLASS_IDENTITY, 1u, &reset);
    if (err != 0u) {
        OSAL_printf("Failed to set service 0x%02x hook of Class ID %#x, Instance ID %#x:  Error code: 0x%08x\n",
                    (unsigned)reset.code, (unsigned)EI_APP_TASK_CLASS_IDENTITY, 1u, (unsigned)err);
        ok = false;
    }
    return ok;
}

void EI_APP_TASK_run(EI_API_CIP_NODE_T* pCipNode)
{
    EI_API_ADP_run();
    DEVICE_PROFILE_INTF_taskRun(pCipNode);
}

int EI_APP_TASK_cleanup(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode)
{
    (void)EI_API_CIP_NODE_delete(pCipNode);
    (void)EI_API_ADP_delete(pAdapter);
    return 0;
}

void EI_APP_TASK_stackErrorHandlerCb(uint32_t errorCode, uint8_t fatal, uint8_t numOfPara, va_list argPtr)
{
    (void)numOfPara;
    (void)argPtr;
    OSAL_printf("###### Stack Error: 0x%08x, %s ######\n", (unsigned)errorCode, fatal != 0u ? "fatal" : "non fatal");
    if (fatal != 0u) {
        __atomic_store_n(&EI_APP_TASK_fatalError_s, true, __ATOMIC_RELEASE);
        EI_APP_TASK_park();
    }
}

void EI_APP_TASK_osErrorHandlerCb(uint32_t errorCode, bool fatal, uint8_t paraCnt, va_list argptr)
{
    (void)paraCnt;
    (void)argptr;
    globalError = errorCode;
    OSAL_printf("\nError: 0x%8.8x, Fatal: %s\n", (unsigned)errorCode, fatal ? "yes" : "no");
    if (fatal) {
        EI_APP_TASK_park();
    }
}
