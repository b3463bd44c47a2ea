/* ADC sampling for the generic device's cyclic update. */
#include <stddef.h>
#include "ClockP.h"
#include "DebugP.h"
#include "HwiP.h"
#include "adc.h"
#include "ei_app_adc.h"
#include "reg_access.h"
#include "soc.h"

#define EI_APP_ADC_INTR_CLEAR_MASK  0x1FEu
#define EI_APP_ADC_INTR_ENABLE_MASK 0x119u  /* bit 0, FIFO 0 overrun and underflow, out of range */
#define EI_APP_ADC_FIFO_ERRORS      (ADC_INTR_SRC_FIFO0_OVERRUN | ADC_INTR_SRC_FIFO0_UNDERFLOW)
#define EI_APP_ADC_STEPS_MASK       0x1Eu   /* step-enable bits of steps 0..3 */
#define EI_APP_ADC_FIFO_THRESHOLD   40u
#define EI_APP_ADC_ARM_MAX_WORDS    7u      /* arm a sequence only while at most this many wait */
#define EI_APP_ADC_FIFO_DEPTH       64u
#define EI_APP_ADC_POWER_UP_WAIT_US 5u
/* Polls of the sequencer before giving up on a converter that stays busy. */
#define EI_APP_ADC_SEQ_WAIT_POLLS   10000u

static uint16_t g_samples[APP_ADC_NUM_CH];
static HwiP_Object gAdcHwiObject;
static uint32_t EI_APP_ADC_baseAddr_s = EI_APP_ADC_BASE_ADDR;

/* Waits until the sequencer is idle; bounded, a converter that never settles
 * must not hang the caller (the interrupt or the application task). */
static void EI_APP_ADC_waitSequencerIdle(uint32_t baseAddr)
{
    adcSequencerStatus_t status;
    for (uint32_t polls = 0; polls < EI_APP_ADC_SEQ_WAIT_POLLS; polls++) {
        ADCGetSequencerStatus(baseAddr, &status);
        if (status.fsmBusy == 0u || status.stepId == ADC_SEQUENCER_STEP_IDLE)
            return;
    }
}

void EI_APP_ADC_init(uint32_t baseAddr)
{
    EI_APP_ADC_baseAddr_s = baseAddr;
    for (uint32_t i = 0; i < APP_ADC_NUM_CH; i++)
        g_samples[i] = 0;
    ADCClearIntrStatus(baseAddr, EI_APP_ADC_INTR_CLEAR_MASK);
    ADCPowerUp(baseAddr, 1u);
    ClockP_usleep(EI_APP_ADC_POWER_UP_WAIT_US);
    ADCInit(baseAddr, 0u, 0u, 0u);
}

void EI_APP_ADC_config(uint32_t baseAddr)
{
    EI_APP_ADC_baseAddr_s = baseAddr;
    int32_t status = SOC_moduleSetClockFrequency(SOC_MODULE_ADC0, SOC_CLK_ADC0_FCLK, EI_APP_ADC_FCLK_HZ);
    DebugP_assert(status == SystemP_SUCCESS);

    ADCDisableIntr(baseAddr, 0xFFFFFFFFu);
    ADCEnableIntr(baseAddr, EI_APP_ADC_INTR_ENABLE_MASK);

    HwiP_Params hwiPrms;
    HwiP_Params_init(&hwiPrms);
    hwiPrms.intNum = EI_APP_ADC_INT_NUM;
    hwiPrms.callback = EI_APP_ADC_isr;
    hwiPrms.args = NULL;
    hwiPrms.priority = EI_APP_ADC_INT_PRIO;
    status = HwiP_construct(&gAdcHwiObject, &hwiPrms);
    DebugP_assert(SystemP_SUCCESS == status);

    adcStepConfig_t adcStepConfig;
    adcStepConfig.mode = ADC_OPERATION_MODE_SINGLE_SHOT;
    adcStepConfig.openDelay = 1u;
    adcStepConfig.sampleDelay = 0u;
    adcStepConfig.rangeCheckEnable = 0u;
    adcStepConfig.averaging = ADC_AVERAGING_NONE;
    adcStepConfig.fifoNum = ADC_FIFO_NUM_0;
    ADCClearAllSteps(baseAddr);
    for (uint32_t step = 0; step < APP_ADC_NUM_CH; step++) {
        adcStepConfig.channel = step;
        int32_t configStatus = ADCSetStepParams(baseAddr, step, &adcStepConfig);
        DebugP_assert(SystemP_SUCCESS == configStatus);
    }

    ADCStepIdTagEnable(baseAddr, 1u);
    status = ADCSetCPUFIFOThresholdLevel(baseAddr, ADC_FIFO_NUM_0, EI_APP_ADC_FIFO_THRESHOLD);
    DebugP_assert(SystemP_SUCCESS == status);

    (void)EI_APP_ADC_enable();
}

int32_t EI_APP_ADC_enable(void)
{
    uint32_t base = EI_APP_ADC_baseAddr_s;
    uint32_t stepEnable = REG_read32(base + ADC_REG_STEPENABLE);
    uint32_t ctrl = REG_read32(base + ADC_REG_CTRL);
    if (stepEnable != 0u && (ctrl & ADC_CTRL_ENABLE) != 0u)
        return -1; /* a sequence is in progress */
    REG_write32(base + ADC_REG_STEPENABLE, stepEnable | EI_APP_ADC_STEPS_MASK);
    return 0;
}

void EI_APP_ADC_start(uint32_t baseAddr)
{
    adcSequencerStatus_t status;
    EI_APP_ADC_baseAddr_s = baseAddr;
    ADCGetSequencerStatus(baseAddr, &status);
    if (status.fsmBusy != 0u && status.stepId != ADC_SEQUENCER_STEP_IDLE) {
        ADCStart(baseAddr, 0u);
        EI_APP_ADC_waitSequencerIdle(baseAddr);
    }
    ADCStart(baseAddr, 1u);
}

void EI_APP_ADC_run(void)
{
    uint32_t base = EI_APP_ADC_baseAddr_s;
    uint32_t words = ADCGetFIFOWordCount(base, ADC_FIFO_NUM_0);
    if (words <= EI_APP_ADC_ARM_MAX_WORDS) {
        (void)EI_APP_ADC_enable();
        if (words < APP_ADC_NUM_CH)
            return;
    }
    for (uint32_t i = 0; i < APP_ADC_NUM_CH; i++) {
        uint32_t word = ADCGetFIFOData(base, ADC_FIFO_NUM_0);
        uint32_t step = (word & ADC_FIFO_WORD_STEP_ID_MASK) >> ADC_FIFO_WORD_STEP_ID_SHIFT;
        if (step < APP_ADC_NUM_CH)
            g_samples[step] = (uint16_t)(word & ADC_FIFO_WORD_DATA_MASK);
    }
}

void EI_APP_ADC_industrialGet(uint8_t index, uint16_t* value)
{
    DebugP_assert(index < APP_ADC_NUM_CH);
    if (index >= APP_ADC_NUM_CH || value == NULL)
        return;
    *value = g_samples[index];
}

void EI_APP_ADC_stop(void)
{
    uint32_t base = EI_APP_ADC_baseAddr_s;
    ADCFIFODMAAccessEnable(base, ADC_FIFO_NUM_0, 0u);
    for (uint32_t step = 0; step < APP_ADC_NUM_CH; step++)
        ADCStepEnable(base, step, 0u);
    EI_APP_ADC_waitSequencerIdle(base);
    ADCStart(base, 0u);
    EI_APP_ADC_waitSequencerIdle(base);
    ADCPowerUp(base, 0u);
}

/* After an overrun the FIFO is full: a restart that left it so would overflow
 * again at once, interrupt after interrupt. The samples it holds are stale. */
static void EI_APP_ADC_flushFifo(uint32_t baseAddr)
{
    uint32_t words = ADCGetFIFOWordCount(baseAddr, ADC_FIFO_NUM_0);
    if (words > EI_APP_ADC_FIFO_DEPTH)
        words = EI_APP_ADC_FIFO_DEPTH;
    for (uint32_t i = 0; i < words; i++)
        (void)ADCGetFIFOData(baseAddr, ADC_FIFO_NUM_0);
}

void EI_APP_ADC_isr(void* pArg)
{
    uint32_t base = EI_APP_ADC_baseAddr_s;
    (void)pArg;
    uint32_t status = ADCGetIntrStatus(base);
    ADCClearIntrStatus(base, status);
    if ((status & EI_APP_ADC_FIFO_ERRORS) != 0u) {
        EI_APP_ADC_stop();
        EI_APP_ADC_flushFifo(base);
        /* stop ends powered down: power up again, or no sequence would ever convert */
        ADCPowerUp(base, 1u);
        (void)EI_APP_ADC_enable();
        EI_APP_ADC_start(base);
    }
    ADCWriteEOI(base);
}
