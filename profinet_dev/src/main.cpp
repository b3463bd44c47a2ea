/* Program entry and main task "app_main": brings the board, the Linux links,
 * the saved data and the PROFINET device up in a fixed order, then answers
 * pending asynchronous records. Also the console hook, the OS error handler
 * and the PHY reset pulse. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "ClockP.h"
#include "DebugP.h"
#include "HwiP.h"
#include "SemaphoreP.h"
#include "SystemP.h"
#include "reg_access.h"
#include "nvm_app.h"
#include "osal.h"
#include "pn_api_iod.h"
#include "pn_app_iod_alarm.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_device.h"
#include "pn_app_iod_main.h"
#include "pn_app_iod_mod_cfg.h"
#include "pn_app_iod_record.h"
#include "pn_app_iod_rema.h"
#include "pn_app_iod_settings.h"
#include "pn_app_iod_utils.h"
/* Last: on the host it routes `exit` through the halt seam. */
#include "pn_startup_board.h"

/* The name Linux sees in the control link's handshake. */
NVM_APP_FIRMWARE_NAME("PROFINET");

static uint8_t PN_APP_mainTaskStack[PN_APP_MAIN_TASK_STACK_SIZE] __attribute__((aligned(32)));
void*          PN_APP_mainHandle = NULL;

/* The print hook's one formatting buffer, guarded by its own mutex. */
static char              aOutStream_s[PN_APP_PRINT_BUFFER_SIZE];
static SemaphoreP_Object PN_APP_printLock_s;

static const PN_API_IOD_Callbacks_t PN_APP_IOD_callbacks_s = {
    PN_APP_IOD_cbArConnectInd,          /* 0 arConnect */
    PN_APP_IOD_cbArDisconn,             /* 1 arDisconn */
    PN_APP_IOD_cbReportipAddr,          /* 2 reportNewIpAddr */
    PN_APP_IOD_cbResetToFactory,        /* 3 resetToFactory */
    PN_APP_IOD_cbStoreRemaMem,          /* 4 storeRemaMem */
    PN_APP_IOD_cbRestoreRemaMem,        /* 5 restoreRemaMem */
    PN_APP_IOD_cbFreeRemaMem,           /* 6 freeRemaMem */
    PN_APP_IOD_cbSetLed,                /* 7 setLed */
    PN_APP_IOD_cbStartLedBlink,         /* 8 startLedBlink */
    PN_APP_IOD_cbStopLedBlink,          /* 9 stopLedBlink */
    PN_APP_IOD_cbArOwnershipInd,        /* 10 arOwnership */
    PN_APP_IOD_cbParamEnd,              /* 11 paramEnd */
    PN_APP_IOD_cbDataRead,              /* 12 readData */
    PN_APP_IOD_cbDataWrite,             /* 13 writeData */
    PN_APP_IOD_cbRecordRead,            /* 14 recordRead */
    PN_APP_IOD_cbArInData,              /* 15 arInData */
    PN_APP_IOD_cbReportArFSURecord,     /* 16 reportArFsuRecord */
    PN_APP_IOD_cbRecordWrite,           /* 17 recordWrite */
    PN_APP_IOD_cbNewModPull,            /* 18 newModPull */
    PN_APP_IOD_cbDataReadIOxSOnly,      /* 19 readIOxSDataOnly */
    PN_APP_IOD_cbDataWriteIOxSOnly,     /* 20 writeIOxSDataOnly */
    PN_APP_IOD_cbReadyForInputUpdate,   /* 21 readyForInputUpdate */
    PN_APP_IOD_cbNewModPlug,            /* 22 newModPlug */
    PN_APP_IOD_cbAsyncReqDone,          /* 23 asyncReqDone */
    PN_APP_IOD_cbDevAlarm,              /* 24 devAlarm */
    PN_APP_IOD_cbOutSubmodSubstValRead, /* 25 outSubmodSubstValRead */
    PN_APP_IOD_cbErrorLog,              /* 26 errorLog */
    PN_APP_IOD_updateAppCycle,          /* 27 updateAppCycle */
};

/* ------------------------------------------------------------------ console and errors */

int32_t PN_APP_IOD_printInit(void)
{
    return SemaphoreP_constructMutex(&PN_APP_printLock_s);
}

void PN_APP_IOD_printf(void* pContext, const char* pFormat, va_list arg)
{
    (void)pContext;
    /* From an interrupt the SDK log drops the text anyway, and the buffer's
     * mutex cannot be taken there. main registers the hook only once the
     * mutex exists. */
    if (pFormat == NULL || HwiP_inISR() != 0u ||
        SemaphoreP_pend(&PN_APP_printLock_s, SystemP_WAIT_FOREVER) != SystemP_SUCCESS) {
        return;
    }
    memset(aOutStream_s, 0, sizeof(aOutStream_s));
    (void)vsnprintf(aOutStream_s, sizeof(aOutStream_s), pFormat, arg);
    /* The text is logged as it is, never used as a format again. */
    _DebugP_logZone(DebugP_LOG_ZONE_ALWAYS_ON, "%s", aOutStream_s);
    SemaphoreP_post(&PN_APP_printLock_s);
}

void PN_APP_IOD_errorHandlerCallback(uint32_t errorCode, bool fatal, uint8_t paramCnt, va_list argptr)
{
    OSAL_printf("\r\nError: 0x%8.8x, Fatal: %s", (unsigned int)errorCode, fatal ? "yes" : "no");
    for (uint8_t i = 0; i < paramCnt; i++) {
        uint32_t param = va_arg(argptr, uint32_t);
        OSAL_printf(", P%d: 0x%8.8x", (int)i, (unsigned int)param);
    }
    if (fatal) {
        exit(1);
    }
}

/* ------------------------------------------------------------------ PHY reset */

static void PN_APP_IOD_phyResetLines(uint32_t regOffset)
{
    REG_write32(PN_APP_PHY_RESET_GPIO_BASE + regOffset, 1u << PN_APP_PHY_RESET_PIN_1);
    REG_write32(PN_APP_PHY_RESET_GPIO_BASE + regOffset, 1u << PN_APP_PHY_RESET_PIN_2);
    ClockP_usleep(PN_APP_PHY_RESET_WAIT_US);
}

void reset_phys(void)
{
    PN_APP_IOD_phyResetLines(PN_APP_PHY_RESET_GPIO_SET);
    PN_APP_IOD_phyResetLines(PN_APP_PHY_RESET_GPIO_CLR);
    PN_APP_IOD_phyResetLines(PN_APP_PHY_RESET_GPIO_SET);
}

/* ------------------------------------------------------------------ main task */

static void PN_APP_IOD_copyText(char* pDst, size_t dstSize, const char* pSrc, uint32_t length)
{
    OSAL_MEMORY_memcpy(pDst, pSrc, length < dstSize ? length : dstSize);
}

/* Annotation from what the stack kept of the identity: space-padded texts. */
static void PN_APP_IOD_buildAnnotation(PN_API_IOD_DevAnnotation_t* pAnnotation)
{
    OSAL_MEMORY_memset(pAnnotation, ' ', sizeof(*pAnnotation));
    PN_APP_IOD_copyText(pAnnotation->deviceType, sizeof(pAnnotation->deviceType), PN_API_IOD_DEV_TYPE,
                        PN_API_IOD_DEV_TYPE_SIZE);
    PN_APP_IOD_copyText(pAnnotation->orderId, sizeof(pAnnotation->orderId), PN_API_IOD_DEV_ANNOTATION_ORDER_ID,
                        PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE);
    PN_APP_IOD_copyText(pAnnotation->serialNum, sizeof(pAnnotation->serialNum), PN_API_IOD_IM0_SERIAL_NUM,
                        PN_API_IOD_IM0_SERIAL_NUM_SIZE);
    pAnnotation->hwRevision = PN_API_IOD_HW_REV;
    pAnnotation->swRevisionPrefix = PN_API_IOD_VER_PREFIX;
    pAnnotation->swRevision1 = PN_API_IOD_VER_HH;
    pAnnotation->swRevision2 = PN_API_IOD_VER_H;
    pAnnotation->swRevision3 = PN_API_IOD_VER_L;
}

void PN_APP_IOD_mainLoopPass(PN_APP_IOD_AsyncCounters_t* pCounters)
{
    if (__atomic_load_n(&asyncRecReadHandle, __ATOMIC_ACQUIRE) != NULL) {
        pCounters->read++;
        if (pCounters->read >= PN_APP_ASYNC_ANSWER_PASSES) {
            PN_APP_IOD_recordReadAsyncResponse();
            pCounters->read = 0;
        }
    }
    if (__atomic_load_n(&asyncRecWriteHandle, __ATOMIC_ACQUIRE) != NULL) {
        pCounters->write++;
        if (pCounters->write >= PN_APP_ASYNC_ANSWER_PASSES) {
            PN_APP_IOD_recordWriteAsyncResponse();
            pCounters->write = 0;
        }
    }
}

/* The annotation lives outside the task's stack: the stack calls back into
 * "app_main" (remanent data, board information, plugs) from deep inside
 * PN_API_IOD_startup, on top of everything the start-up holds, and 288 bytes
 * there would not leave the task its margin. Used only during start-up. */
static PN_API_IOD_DevAnnotation_t PN_APP_IOD_annotation_s;

/* The copy of the table lives only for the registration, which copies the
 * entries into the handle; kept out of the frame that calls the start-up. */
static __attribute__((noinline)) uint32_t PN_APP_IOD_registerCallbacks(PN_API_IOD_Handle_t* pnHandle)
{
    PN_API_IOD_Callbacks_t callbacks = PN_APP_IOD_callbacks_s;
    return PN_API_IOD_registerCallbacks(pnHandle, &callbacks);
}

/* Device set-up, steps after the stack's initialisation; returns before the
 * loop so its frame is not kept for the task's life. */
static __attribute__((noinline)) void PN_APP_IOD_startDevice(void)
{
    PN_API_IOD_IodInstance_t            instance;
    const PN_API_IOD_SubmodListEntry_t* pSubmodList = NULL;
    uint32_t                            submodListSize = 0;
    PN_API_IOD_Im0ListEntry_t*          pIm0List = NULL;
    uint32_t                            im0ListSize = 0;

    instance.vendorId = PN_APP_IOD_VENDOR_ID;
    instance.deviceId = PN_APP_IOD_DEVICE_ID;
    instance.pDevType = PN_API_IOD_DEV_TYPE;
    instance.maxNumOfSubslots = PN_APP_IOD_MAX_SUBSLOTS;
    instance.maxNumOfBytesPerSubslot = PN_APP_IOD_MAX_BYTES_SUBSLOT;
    instance.maxNumOfDiags = PN_APP_IOD_MAX_DIAGS;

    /* The handle is checked before anything is set on it. */
    PN_API_IOD_Handle_t* pnHandle = PN_API_IOD_new();
    if (pnHandle == NULL) {
        return;
    }
    (void)PN_API_IOD_setDeviceType(pnHandle, PN_APP_IOD_DEVICE_TYPE);
    (void)PN_API_IOD_setDeviceOrderId(pnHandle, PN_APP_IOD_ORDER_ID);
    (void)PN_API_IOD_setDeviceSerialNumber(pnHandle, PN_APP_IOD_SERIAL_NUMBER);
    (void)PN_API_IOD_setDeviceHWRevision(pnHandle, PN_APP_IOD_HW_REVISION);
    (void)PN_API_IOD_setDeviceVersionNumber(pnHandle, PN_APP_IOD_SW_PREFIX, PN_APP_IOD_SW_REVISION_1,
                                            PN_APP_IOD_SW_REVISION_2, PN_APP_IOD_SW_REVISION_3,
                                            PN_APP_IOD_SW_REVISION_4);
    PN_APP_IOD_buildAnnotation(&PN_APP_IOD_annotation_s);

    if (PN_APP_IOD_loadSubmodConfig(pnHandle, &pSubmodList, &submodListSize, &pIm0List, &im0ListSize, true) != 0u) {
        return;
    }
    if (PN_APP_IOD_registerCallbacks(pnHandle) != 0u) {
        /* The stack's start-up would have released it. */
        OSAL_MEMORY_free(pIm0List);
        return;
    }
    if (PN_API_IOD_startup(pnHandle, &instance, &PN_APP_IOD_annotation_s, pSubmodList, submodListSize, pIm0List,
                           im0ListSize) == 0u) {
        (void)PN_APP_IOD_initCyclicDataExchange(pnHandle);
    }
}

static void PN_APP_IOD_startupStopped(const char* pWhat)
{
    OSAL_printf("[APP] ERROR: %s, start-up stopped\r\n", pWhat);
}

/* The application's own parts, in their fixed order. A link or a lock that
 * cannot be had stops the start-up: the device must not run half set up. */
static __attribute__((noinline)) bool PN_APP_IOD_initApplication(void)
{
    if (PN_APP_IOD_ipcInit() != 0u) {
        PN_APP_IOD_startupStopped("Process-data link to Linux not opened");
        return false;
    }
    if (PN_APP_IOD_remaInit() == PN_APP_IOD_REMA_NO_LOCK) {
        PN_APP_IOD_startupStopped("Saved-data lock not created");
        return false;
    }
    (void)PN_APP_IOD_ledInit();
    (void)PN_APP_IOD_GpioInit();
    (void)PN_APP_IOD_adcInit(PN_APP_IOD_ADC_BASE);
    /* Without the AR lock the stack's two tasks would race on the AR table. */
    if (PN_APP_IOD_initArInfo() != 0u) {
        PN_APP_IOD_startupStopped("AR lock not created");
        return false;
    }
    PN_APP_IOD_initAppData();
    if (PN_APP_IOD_initRecordInfo(false, false) != 0u) {
        PN_APP_IOD_startupStopped("Record table lock not created");
        return false;
    }
    return true;
}

void PN_APP_IOD_mainTask(void* pvTaskArg)
{
    PN_APP_IOD_AsyncCounters_t counters = {0u, 0u};

    (void)pvTaskArg;

    (void)Drivers_open();
    int32_t systemRetVal = Board_driversOpen();
    DebugP_assert(systemRetVal == SystemP_SUCCESS);

    reset_phys();

    OSAL_MEMORY_memset(&PN_APP_IOD_annotation_s, 0, sizeof(PN_APP_IOD_annotation_s));

    if (PN_APP_IOD_initApplication()) {
        (void)PN_API_IOD_initStack();
        PN_APP_IOD_startDevice();
    }

    for (;;) {
        OSAL_SCHED_sleep(1u);
        PN_APP_IOD_mainLoopPass(&counters);
    }
}

/* ------------------------------------------------------------------ entry */

int main(void)
{
    System_init();
    Board_init();

    REG_write32(PN_APP_PADCFG_REG, PN_APP_PADCFG_VALUE);
    REG_write32(PN_APP_SOC_CTRL_REG, PN_APP_SOC_CTRL_VALUE);

    OSAL_registerErrorHandler(PN_APP_IOD_errorHandlerCallback);
    (void)OSAL_init();
    uint32_t hwalResult = HWAL_init();

    if (PN_APP_IOD_printInit() != SystemP_SUCCESS) {
        /* No console without its lock: say so through the SDK log itself, and
         * start nothing that would print. */
        DebugP_log("[APP] ERROR: Console lock not created, start-up stopped\r\n");
        OSAL_startOs();
        return 1;
    }
    OSAL_registerPrintOut(NULL, PN_APP_IOD_printf);
    OSAL_printf("=== PROFINET Device demo application running on R5F core ===\n\r");
    if (hwalResult != 0u) {
        OSAL_printf("[APP] ERROR: Hardware abstraction initialisation failed: 0x%8.8x\r\n",
                    (unsigned int)hwalResult);
    }

    PN_APP_mainHandle = OSAL_SCHED_startTask(PN_APP_IOD_mainTask, NULL, OSAL_TASK_Prio_22, PN_APP_mainTaskStack,
                                             sizeof(PN_APP_mainTaskStack), 0u, "app_main");
    if (PN_APP_mainHandle == NULL) {
        OSAL_printf("[APP] ERROR: Failed to create the main task \"app_main\"\r\n");
    }

    OSAL_startOs();

    return (hwalResult != 0u || PN_APP_mainHandle == NULL) ? 1 : 0;
}
