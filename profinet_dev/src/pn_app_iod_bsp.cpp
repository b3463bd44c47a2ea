/* Board layer of the PROFINET application: process-data bridge to Linux, LEDs,
 * debounced GPIO input, ADC and the send-clock timer. */
#include "pn_app_iod_bsp.h"

#include <stddef.h>
#include <string.h>
#include "osal.h"
#include "ipc_pdo.h"
#include "DebugP.h"
#include "SystemP.h"
#include "led.h"
#include "gpio.h"
#include "adc.h"
#include "soc.h"
#include "timer.h"
#include "addr_translate.h"
#include "reg_access.h"

/* ======================================================= process-data bridge */

/* Words from Linux, each stored big-endian (as PROFINET input data carries them). */
static uint32_t s_ipcindata[PN_APP_IOD_IPC_WORDS];
/* Words for Linux, byte for byte as the PROFINET output data brought them. */
static uint32_t s_ipcoutdata[PN_APP_IOD_IPC_WORDS];
static void* s_ipc_mutex = NULL;

static const ipc_pdo_ops s_ipcPdoOps = {PN_APP_IOD_ipcDataExchange, PN_APP_IOD_ipcExit};

uint32_t PN_APP_IOD_ipcInit(void)
{
    memset(s_ipcindata, 0, sizeof s_ipcindata);
    memset(s_ipcoutdata, 0, sizeof s_ipcoutdata);
    s_ipc_mutex = OSAL_createNamedMutex("PN_APP_IOD_ipcMutex");
    if (s_ipc_mutex == NULL) {
        /* Without the lock the images cannot be shared safely: no link. */
        OSAL_printf("Error: process-data mutex could not be created\r\n");
        return 1;
    }
    return (uint32_t)ipc_pdo_r5f_init(&s_ipcPdoOps);
}

static bool ipcLock(void)
{
    return s_ipc_mutex != NULL && OSAL_lockNamedMutex(s_ipc_mutex, OSAL_WAIT_INFINITE) == 0;
}

int32_t PN_APP_IOD_ipcDataExchange(uint32_t* set_data, uint32_t* get_data)
{
    if (!ipcLock())
        return 1;
    for (uint32_t i = 0; i < PN_APP_IOD_IPC_WORDS; i++)
        s_ipcindata[i] = __builtin_bswap32(set_data[i]);
    for (uint32_t i = 0; i < PN_APP_IOD_IPC_WORDS; i++)
        get_data[i] = __builtin_bswap32(s_ipcoutdata[i]);
    OSAL_unLockNamedMutex(s_ipc_mutex);
    return 0;
}

uint32_t PN_APP_IOD_ipcGetProcessData(uint8_t* ptr)
{
    DebugP_assert(ptr != NULL);
    if (!ipcLock())
        return 1;
    memcpy(ptr, s_ipcindata, PN_APP_IOD_IPC_DATA_SIZE);
    OSAL_unLockNamedMutex(s_ipc_mutex);
    return 0;
}

uint32_t PN_APP_IOD_ipcSetProcessData(const uint8_t* ptr)
{
    DebugP_assert(ptr != NULL);
    if (!ipcLock())
        return 1;
    memcpy(s_ipcoutdata, ptr, PN_APP_IOD_IPC_DATA_SIZE);
    OSAL_unLockNamedMutex(s_ipc_mutex);
    return 0;
}

void PN_APP_IOD_ipcExit(void)
{
    /* The link has already acknowledged the shutdown to the requesting core;
     * a second acknowledgement would only reach a core that did not ask. */
}

uint16_t PN_APP_IOD_htons(uint16_t hostshort)
{
    return (uint16_t)((hostshort << 8) | (hostshort >> 8));
}

/* ======================================================= LEDs */

PN_APP_IOD_LedContext_t ledContext;

/* The stack's device layer and "app_cyclic" switch LEDs, the stack's driver
 * task runs the DCP signal: each LED word is read and written whole, without
 * a lock, and the last writer wins. */
static void ledSetState(PN_API_IOD_Led_t led, uint32_t state)
{
    __atomic_store_n(&ledContext.led[led].setState, state, __ATOMIC_RELAXED);
}

static uint32_t ledGetState(PN_API_IOD_Led_t led)
{
    return __atomic_load_n(&ledContext.led[led].setState, __ATOMIC_RELAXED);
}

static void ledSetShown(PN_API_IOD_Led_t led, bool shown)
{
    __atomic_store_n(&ledContext.led[led].actualState, shown, __ATOMIC_RELAXED);
}

static bool ledShown(PN_API_IOD_Led_t led)
{
    return __atomic_load_n(&ledContext.led[led].actualState, __ATOMIC_RELAXED);
}

uint32_t PN_APP_IOD_ledInit(void)
{
    memset(&ledContext, 0, sizeof ledContext);
    return 0;
}

uint32_t PN_APP_IOD_cbSetLed(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_Led_t led, bool state)
{
    (void)pnHandle;
    if ((uint32_t)led >= (uint32_t)PN_API_IOD_LedMaxLeds)
        return 0;
    ledSetState(led, state ? PN_APP_IOD_LED_ON : PN_APP_IOD_LED_OFF);
    PN_APP_IOD_updateLed(led);
    return 0;
}

void PN_APP_IOD_updateLed(PN_API_IOD_Led_t led)
{
    if (led != PN_API_IOD_LedUser00)
        return;
    bool on = ledGetState(led) != 0;
    if (on)
        (void)LED_on(gLedHandle[PN_APP_IOD_LED_BOARD_INSTANCE], 0);
    else
        (void)LED_off(gLedHandle[PN_APP_IOD_LED_BOARD_INSTANCE], 0);
    ledSetShown(led, on);
}

uint32_t PN_APP_IOD_cbStartLedBlink(const PN_API_IOD_Handle_t* pnHandle, uint32_t portNum, uint32_t frequency)
{
    (void)pnHandle;
    (void)frequency;
    OSAL_printf("DCP signal request received on Port %u\r\n", (unsigned)portNum);
    ledSetState(PN_API_IOD_LedBlink, PN_APP_IOD_LED_BLINK);
    ledSetShown(PN_API_IOD_LedBlink, ledShown(PN_API_IOD_LedRun));
    return 0;
}

uint32_t PN_APP_IOD_cbStopLedBlink(const PN_API_IOD_Handle_t* pnHandle, uint32_t portNum)
{
    (void)pnHandle;
    (void)portNum;
    OSAL_printf("DCP signal request stop received.\r\n");
    ledSetState(PN_API_IOD_LedBlink, PN_APP_IOD_LED_OFF);
    ledSetShown(PN_API_IOD_LedRun, ledShown(PN_API_IOD_LedBlink));
    return 0;
}

/* ======================================================= digital input */

static uint16_t s_state = 0;
static uint8_t s_gpioValue = 0;
static ClockP_Object s_clock;

uint32_t PN_APP_IOD_GpioInit(void)
{
    s_state = 0;
    __atomic_store_n(&s_gpioValue, (uint8_t)0, __ATOMIC_RELAXED);
    ClockP_Params params;
    ClockP_Params_init(&params);
    params.timeout = ClockP_usecToTicks(1000);
    params.period = ClockP_usecToTicks(1000);
    params.start = 1;
    params.callback = PN_APP_IOD_gpioDebounce;
    params.args = NULL;
    int32_t status = ClockP_construct(&s_clock, &params);
    DebugP_assert(status == SystemP_SUCCESS);
    return 0;
}

void PN_APP_IOD_gpioDebounce(ClockP_Object* obj, void* arg)
{
    (void)obj;
    (void)arg;
    uint32_t base = (uint32_t)(uintptr_t)AddrTranslateP_getLocalAddr(PN_APP_IOD_GPIO_BASE);
    uint32_t level = GPIO_pinRead(base, PN_APP_IOD_GPIO_INPUT_PIN);
    /* Active low: a 1 bit per sample in which the pin read low. */
    s_state = (uint16_t)((s_state << 1) | (level == 0 ? 1u : 0u));
    uint8_t value = ((s_state & 0x3FFu) == 0x3FFu) ? 1u : 0u;
    __atomic_store_n(&s_gpioValue, value, __ATOMIC_RELAXED);
}

uint8_t PN_APP_IOD_gpioGet(void)
{
    return __atomic_load_n(&s_gpioValue, __ATOMIC_RELAXED);
}

/* ======================================================= ADC */

#define ADC_CTRL_OFFSET        0x40u
#define ADC_STEPENABLE_OFFSET  0x54u
#define ADC_CLKSEL_ADDR        0x43008510u
#define PN_APP_IOD_ADC_FIFO_DEPTH 64u

HwiP_Object gAdcHwiObject;
static uint32_t s_adcBase = PN_APP_IOD_ADC_BASE;

static bool adcIdle(uint32_t baseAddr)
{
    adcSequencerStatus_t status;
    ADCGetSequencerStatus(baseAddr, &status);
    return status.fsmBusy == 0 || status.stepId == ADC_SEQUENCER_STEP_IDLE;
}

/* Bounded: a sequencer that never goes idle must not hang the caller (the ISR). */
static void adcWaitIdle(uint32_t baseAddr)
{
    for (uint32_t n = 0; n < PN_APP_IOD_ADC_IDLE_POLLS && !adcIdle(baseAddr); n++) {
    }
}

static void PN_APP_IOD_adcConfig(uint32_t baseAddr)
{
    int32_t status = SOC_moduleSetClockFrequency(SOC_MODULE_ADC0, SOC_CLK_ADC0_FCLK, PN_APP_IOD_ADC_CLOCK_HZ);
    DebugP_assertNoLog(status == SystemP_SUCCESS);

    ADCDisableIntr(baseAddr, 0xFFFFFFFFu);
    ADCEnableIntr(baseAddr, PN_APP_IOD_ADC_INTR_MASK);

    HwiP_Params hwiParams;
    HwiP_Params_init(&hwiParams);
    hwiParams.intNum = PN_APP_IOD_ADC_INT_NUM;
    hwiParams.callback = PN_APP_IOD_adcISR;
    hwiParams.args = NULL;
    hwiParams.priority = PN_APP_IOD_ADC_INT_PRIO;
    status = HwiP_construct(&gAdcHwiObject, &hwiParams);
    DebugP_assert(SystemP_SUCCESS == status);

    ADCClearAllSteps(baseAddr);
    adcStepConfig_t stepConfig;
    stepConfig.mode = ADC_OPERATION_MODE_SINGLE_SHOT;
    stepConfig.channel = ADC_CHANNEL_0;
    stepConfig.openDelay = 1;
    stepConfig.sampleDelay = 0;
    stepConfig.rangeCheckEnable = 0;
    stepConfig.averaging = ADC_AVERAGING_NONE;
    stepConfig.fifoNum = ADC_FIFO_NUM_0;
    int32_t configStatus = ADCSetStepParams(baseAddr, PN_APP_IOD_ADC_STEP, &stepConfig);
    DebugP_assert(SystemP_SUCCESS == configStatus);

    ADCStepIdTagEnable(baseAddr, 1);
    configStatus = ADCSetCPUFIFOThresholdLevel(baseAddr, ADC_FIFO_NUM_0, PN_APP_IOD_ADC_FIFO_THRESHOLD);
    DebugP_assert(SystemP_SUCCESS == configStatus);
}

uint32_t PN_APP_IOD_adcInit(uint32_t baseAddr)
{
    s_adcBase = baseAddr;
    ADCStart(baseAddr, 0);
    /* ADC clock source 1; the control partition holding it is unlocked by the platform's start-up. */
    REG_write32(ADC_CLKSEL_ADDR, 1u);
    ADCClearIntrStatus(baseAddr, 0x1FEu);
    ADCPowerUp(baseAddr, 1);
    ClockP_usleep(5);
    ADCInit(baseAddr, 0, 0, 0);
    PN_APP_IOD_adcConfig(baseAddr);
    (void)PN_APP_IOD_adcEnable(baseAddr);
    PN_APP_IOD_adcStart(baseAddr);
    return 0;
}

uint32_t PN_APP_IOD_adcEnable(uint32_t baseAddr)
{
    uint32_t stepEnable = REG_read32(baseAddr + ADC_STEPENABLE_OFFSET);
    uint32_t ctrl = REG_read32(baseAddr + ADC_CTRL_OFFSET);
    if (stepEnable != 0 && (ctrl & 0x1u) != 0)
        return 1;
    REG_write32(baseAddr + ADC_STEPENABLE_OFFSET, stepEnable | (1u << (PN_APP_IOD_ADC_STEP + 1u)));
    return 0;
}

void PN_APP_IOD_adcStart(uint32_t baseAddr)
{
    if (!adcIdle(baseAddr)) {
        ADCStart(baseAddr, 0);
        adcWaitIdle(baseAddr);
    }
    ADCStart(baseAddr, 1);
}

/* After an overrun the FIFO is full of stale samples: emptied, the restart
 * has room and the next input pass reads a fresh one. */
static void adcFlushFifo(uint32_t baseAddr)
{
    uint32_t words = ADCGetFIFOWordCount(baseAddr, ADC_FIFO_NUM_0);
    if (words > PN_APP_IOD_ADC_FIFO_DEPTH)
        words = PN_APP_IOD_ADC_FIFO_DEPTH;
    for (uint32_t i = 0; i < words; i++)
        (void)ADCGetFIFOData(baseAddr, ADC_FIFO_NUM_0);
}

void PN_APP_IOD_adcISR(void* handle)
{
    (void)handle;
    uint32_t baseAddr = s_adcBase;
    uint32_t status = ADCGetIntrStatus(baseAddr);
    ADCClearIntrStatus(baseAddr, status);
    if (status & PN_APP_IOD_ADC_RESTART_MASK) {
        ADCFIFODMAAccessEnable(baseAddr, ADC_FIFO_NUM_0, 0);
        ADCStepEnable(baseAddr, PN_APP_IOD_ADC_STEP, 0);
        adcWaitIdle(baseAddr);
        ADCStart(baseAddr, 0);
        adcWaitIdle(baseAddr);
        ADCPowerUp(baseAddr, 0);
        adcFlushFifo(baseAddr);
        /* Power up again, or no sample would ever come after the restart. */
        ADCPowerUp(baseAddr, 1);
        (void)PN_APP_IOD_adcEnable(baseAddr);
        PN_APP_IOD_adcStart(baseAddr);
    }
    ADCWriteEOI(baseAddr);
}

/* ======================================================= send clock */

uint32_t PN_APP_IOD_updateAppCycle(const PN_API_IOD_Handle_t* pnHandle, uint32_t timeNs)
{
    (void)pnHandle;
    if (timeNs == 0)
        return 0; /* no cycle: leave the timer as it is */
    uint32_t base = gTimerBaseAddr[PN_APP_IOD_TIMER_INSTANCE];
    TimerP_stop(base);
    TimerP_Params params;
    TimerP_Params_init(&params);
    params.inputPreScaler = 1;
    params.inputClkHz = 25000000u;
    params.periodInNsec = timeNs;
    params.oneshotMode = 0;
    params.enableOverflowInt = 1;
    params.enableDmaTrigger = 0;
    TimerP_setup(base, &params);
    HwiP_clearInt(PN_APP_IOD_TIMER_INT_NUM);
    TimerP_start(base);
    return 0;
}
