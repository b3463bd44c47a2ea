/* On-chip ADC driver of the MCU SDK (host stand-in). Every call reads and writes
 * the converter's registers through the register seam, where a register model of
 * the converter answers (see the test face). */
#ifndef ADC_H
#define ADC_H

#include <stdint.h>
#include "SystemP.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the firmware reads and writes itself (offsets from the block's
 * base); the model's other registers are its own business. */
#define ADC_REG_CTRL            0x040u
#define ADC_REG_SEQ_STATUS      0x044u
#define ADC_REG_STEPENABLE      0x054u
#define ADC_REG_BLOCK_SIZE      0x400u

/* Control register bits. */
#define ADC_CTRL_ENABLE         0x01u
#define ADC_CTRL_STEP_ID_TAG    0x02u
#define ADC_CTRL_POWER_DOWN     0x10u

/* Sequencer status register fields. */
#define ADC_SEQ_STATUS_STEP_ID_MASK 0x1Fu
#define ADC_SEQ_STATUS_FSM_BUSY     0x20u
#define ADC_SEQ_STATUS_AFE_BUSY     0x40u
#define ADC_SEQUENCER_STEP_IDLE     16u

/* Interrupt status and mask bits. */
#define ADC_INTR_SRC_ASYNC_EVENT      0x001u
#define ADC_INTR_SRC_END_OF_SEQUENCE  0x002u
#define ADC_INTR_SRC_FIFO0_THRESHOLD  0x004u
#define ADC_INTR_SRC_FIFO0_OVERRUN    0x008u
#define ADC_INTR_SRC_FIFO0_UNDERFLOW  0x010u
#define ADC_INTR_SRC_FIFO1_THRESHOLD  0x020u
#define ADC_INTR_SRC_FIFO1_OVERRUN    0x040u
#define ADC_INTR_SRC_FIFO1_UNDERFLOW  0x080u
#define ADC_INTR_SRC_OUT_OF_RANGE     0x100u
#define ADC_INTR_SRC_ALL              0x1FFu

#define ADC_OPERATION_MODE_SINGLE_SHOT 0u
#define ADC_OPERATION_MODE_CONTINUOUS  1u

#define ADC_CHANNEL_0 0u
#define ADC_CHANNEL_1 1u
#define ADC_CHANNEL_2 2u
#define ADC_CHANNEL_3 3u
#define ADC_CHANNEL_4 4u
#define ADC_CHANNEL_5 5u
#define ADC_CHANNEL_6 6u
#define ADC_CHANNEL_7 7u
#define ADC_NUM_CHANNELS 8u

#define ADC_STEP_0 0u
#define ADC_STEP_1 1u
#define ADC_STEP_2 2u
#define ADC_STEP_3 3u
#define ADC_MAX_NUM_STEPS 16u

#define ADC_AVERAGING_NONE       0u
#define ADC_AVERAGING_2_SAMPLES  1u
#define ADC_AVERAGING_4_SAMPLES  2u
#define ADC_AVERAGING_8_SAMPLES  3u
#define ADC_AVERAGING_16_SAMPLES 4u

#define ADC_FIFO_NUM_0 0u
#define ADC_FIFO_NUM_1 1u
#define ADC_FIFO_SIZE  64u

#define ADC_OPENDELAY_MAX   0x3FFFFu
#define ADC_SAMPLEDELAY_MAX 0xFFu

/* A FIFO word: sample in bits 0-11, step id (when tagging is on) in bits 16-19. */
#define ADC_FIFO_WORD_DATA_MASK     0x00000FFFu
#define ADC_FIFO_WORD_STEP_ID_MASK  0x000F0000u
#define ADC_FIFO_WORD_STEP_ID_SHIFT 16u

typedef struct adcStepConfig {
    uint32_t mode;
    uint32_t channel;
    uint32_t openDelay;
    uint32_t sampleDelay;
    uint32_t rangeCheckEnable;
    uint32_t averaging;
    uint32_t fifoNum;
} adcStepConfig_t;

typedef struct adcSequencerStatus {
    uint32_t afeBusy;
    uint32_t fsmBusy;
    uint32_t stepId;
} adcSequencerStatus_t;

void     ADCStart(uint32_t baseAddr, uint32_t enable);
void     ADCPowerUp(uint32_t baseAddr, uint32_t powerUp);
void     ADCInit(uint32_t baseAddr, uint32_t errCorrection, uint32_t errOffset, uint32_t errGain);
void     ADCClearIntrStatus(uint32_t baseAddr, uint32_t intrMask);
/* Status bits that are set and enabled. */
uint32_t ADCGetIntrStatus(uint32_t baseAddr);
void     ADCEnableIntr(uint32_t baseAddr, uint32_t intrMask);
void     ADCDisableIntr(uint32_t baseAddr, uint32_t intrMask);
void     ADCWriteEOI(uint32_t baseAddr);
/* Disables every step and clears its settings. */
void     ADCClearAllSteps(uint32_t baseAddr);
/* SystemP_SUCCESS, SystemP_FAILURE for a step, channel, FIFO or delay out of range. */
int32_t  ADCSetStepParams(uint32_t baseAddr, uint32_t stepId, const adcStepConfig_t* config);
void     ADCStepIdTagEnable(uint32_t baseAddr, uint32_t enable);
/* level 1 to 64; SystemP_FAILURE otherwise. */
int32_t  ADCSetCPUFIFOThresholdLevel(uint32_t baseAddr, uint32_t fifoNum, uint32_t level);
void     ADCGetSequencerStatus(uint32_t baseAddr, adcSequencerStatus_t* status);
uint32_t ADCGetFIFOWordCount(uint32_t baseAddr, uint32_t fifoNum);
/* Takes the oldest word; an empty FIFO reads 0 and flags an underflow. */
uint32_t ADCGetFIFOData(uint32_t baseAddr, uint32_t fifoNum);
void     ADCFIFODMAAccessEnable(uint32_t baseAddr, uint32_t fifoNum, uint32_t enable);
void     ADCStepEnable(uint32_t baseAddr, uint32_t stepId, uint32_t enable);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ----
 * The model converts at once: whenever the converter is enabled, powered and
 * has enabled steps, one sequence runs (one FIFO word per enabled step, in step
 * order; one-shot steps disable themselves). A full FIFO drops the word and
 * flags an overrun. When an enabled status bit comes up, the interrupt line of
 * the block (128 for the block at 0x28001000) is raised through HwiP, in the
 * accessing thread; an access made inside the interrupt leaves it pending for
 * the next access from outside. */
#include <vector>
#define ADC_SIM_BASE_ADC0 0x28001000u
/* Puts the model behind the block's registers (done by every ADC call too). */
void ADC_SIM_attach(uint32_t baseAddr);
void ADC_SIM_setInterruptLine(uint32_t baseAddr, uint32_t intNum);
/* Raw 12-bit value that conversions of a channel give. */
void ADC_SIM_setChannel(uint32_t baseAddr, uint32_t channel, uint32_t value);
/* Off: sequences run only through ADC_SIM_convert. */
void ADC_SIM_setAutoConvert(uint32_t baseAddr, bool on);
/* Runs one sequence if the converter can; returns the words produced. */
int  ADC_SIM_convert(uint32_t baseAddr);
/* Puts a word into a FIFO as a conversion would (overrun when full). */
void ADC_SIM_pushFifo(uint32_t baseAddr, uint32_t fifoNum, uint32_t word);
/* Sets raw status bits (and raises the interrupt when enabled). */
void ADC_SIM_raiseStatus(uint32_t baseAddr, uint32_t bits);
/* The sequencer reports busy on step stepId for the next n status reads
 * (-1: for ever), and runs no sequence meanwhile. */
void ADC_SIM_holdSequencerBusy(uint32_t baseAddr, int reads, uint32_t stepId);
struct ADC_SIM_State {
    uint32_t ctrl;
    uint32_t stepEnable;
    uint32_t rawStatus;
    uint32_t intrMask;
    uint32_t dmaEnable;
    uint32_t errCorrection;
    uint32_t fifoThreshold[2];
    std::vector<uint32_t> fifo[2];
    adcStepConfig_t steps[ADC_MAX_NUM_STEPS];
    uint32_t eoiCount;
    uint32_t sequences;      /* sequences run */
    uint32_t interrupts;     /* interrupts raised */
    uint32_t seqStatusReads; /* sequencer status reads */
    bool enabled() const { return (ctrl & ADC_CTRL_ENABLE) != 0; }
    bool powered() const { return (ctrl & ADC_CTRL_POWER_DOWN) == 0; }
};
ADC_SIM_State ADC_SIM_state(uint32_t baseAddr);
#endif
#endif
