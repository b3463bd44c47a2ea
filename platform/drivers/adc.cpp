/* Register model of the on-chip ADC behind the register seam, and the driver
 * calls that program it. */
#include "adc.h"
#include "HwiP.h"
#include "sim.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Simulates ADC register blocks and implements the driver calls that program them. Driver calls
// use rd and wr, which attach a block on first use and send the access over the register seam; the
// seam calls onRead or onWrite, which work on the Block of that base address under one mutex.
// Writing the control or step enable register can run a conversion sequence, which fills the FIFOs
// and sets raw status bits. A newly set bit that is enabled in the mask leaves an interrupt
// pending, and deliver raises it after the mutex is released.
struct Block {
    uint32_t base = 0;
    uint32_t intNum = 0;
    bool hasIntNum = false;
    uint32_t ctrl = ADC_CTRL_POWER_DOWN;
    uint32_t stepEnable = 0;
    uint32_t raw = 0;
    uint32_t mask = 0;
    uint32_t dma = 0;
    uint32_t errCorrection = 0;
    uint32_t stepCfg[ADC_MAX_NUM_STEPS] = {};
    uint32_t stepDelay[ADC_MAX_NUM_STEPS] = {};
    uint32_t threshold[2] = {};
    std::deque<uint32_t> fifo[2];
    uint32_t channel[ADC_NUM_CHANNELS] = {};
    bool autoConvert = true;
    int busyReads = 0;
    uint32_t busyStep = ADC_SEQUENCER_STEP_IDLE;
    bool irqPending = false;
    uint32_t eoi = 0, sequences = 0, interrupts = 0, seqReads = 0;
};

/* The model's own registers beside the three the firmware uses. */
constexpr uint32_t kRegStatusRaw     = 0x200u; /* every status bit; writing sets bits */
constexpr uint32_t kRegStatus        = 0x204u; /* enabled status bits; writing 1 clears */
constexpr uint32_t kRegIntrOn        = 0x208u; /* writing sets mask bits; reads the mask */
constexpr uint32_t kRegIntrOff       = 0x20Cu; /* writing clears mask bits; reads the mask */
constexpr uint32_t kRegDmaOn         = 0x210u;
constexpr uint32_t kRegDmaOff        = 0x214u;
constexpr uint32_t kRegIntrDone      = 0x218u; /* end of interrupt */
constexpr uint32_t kRegCorrection    = 0x21Cu;
constexpr uint32_t kRegStepCfgFirst  = 0x300u; /* step n: configuration at +8n, delays at +8n+4 */
// The step registers take 8 bytes each from 0x300, so there is room for 16 steps before they would
// run into the FIFO registers.
constexpr uint32_t kRegFifoFirst     = 0x380u; /* FIFO f: count at +16f, threshold +4, data +8 */

// Step 2, for example, has its configuration at 0x310 and its delays at 0x314.
constexpr uint32_t regStepCfg(uint32_t n) { return kRegStepCfgFirst + 8u * n; }
constexpr uint32_t regStepDelay(uint32_t n) { return kRegStepCfgFirst + 8u * n + 4u; }
constexpr uint32_t regFifoCount(uint32_t f) { return kRegFifoFirst + 16u * f; }
constexpr uint32_t regFifoThreshold(uint32_t f) { return kRegFifoFirst + 16u * f + 4u; }
// FIFO 1 has its data register at 0x380 + 16 + 8 = 0x398, the highest offset of the model.
constexpr uint32_t regFifoData(uint32_t f) { return kRegFifoFirst + 16u * f + 8u; }
static_assert(regFifoData(1) < ADC_REG_BLOCK_SIZE, "the model's registers lie inside the block");

/* Step configuration word of the model: mode, averaging, channel, FIFO, range check. */
constexpr uint32_t kCfgModeMask = 0x3u;
constexpr uint32_t kCfgAvgShift = 4, kCfgAvgMask = 0x7u;
constexpr uint32_t kCfgChanShift = 8, kCfgChanMask = 0xFu;
constexpr uint32_t kCfgFifoBit = 1u << 12;
constexpr uint32_t kCfgRangeBit = 1u << 13;
/* Step delay word: open delay in the low 18 bits, sample delay above. */
constexpr uint32_t kDelaySampleShift = 18;

struct Model {
    std::mutex m;
    std::map<uint32_t, std::unique_ptr<Block>> blocks;
};
Model& mdl()
{
    static Model s;
    return s;
}

bool onRead(uint32_t base, uintptr_t addr, uint32_t* value);
bool onWrite(uint32_t base, uintptr_t addr, uint32_t value);

const bool s_registered = [] {
    /* The register seam forgets its models on reset: blocks attach again on next use. */
    SIM_registerReset("adc", [] {
        std::lock_guard<std::mutex> lk(mdl().m);
        // This also drops channel values and interrupt lines set by a test; the next access starts
        // from the defaults in Block.
        mdl().blocks.clear();
    });
    return true;
}();

/* Caller holds the model lock. */
Block& blockLocked(uint32_t base)
{
    (void)s_registered;
    auto& b = mdl().blocks[base];
    if (!b) {
        b.reset(new Block);
        b->base = base;
        // Only this block has an interrupt line from the start. On another base deliver discards
        // interrupts until ADC_SIM_setInterruptLine names a line.
        if (base == ADC_SIM_BASE_ADC0) {
            b->intNum = 128;
            b->hasIntNum = true;
        }
        SIM_RegModel model;
        // The closures hold the base address and not the block, so a call that comes after a reset
        // looks the block up, finds none and returns false instead of using a freed one.
        model.read = [base](uintptr_t addr, uint32_t* value) { return onRead(base, addr, value); };
        model.write = [base](uintptr_t addr, uint32_t value) { return onWrite(base, addr, value); };
        SIM_regAddModel(base, ADC_REG_BLOCK_SIZE, model);
    }
    return *b;
}

// Only a bit that goes from 0 to 1 can make an interrupt pending. With raw 0x2 and mask 0x6,
// setting 0x6 adds 0x4 and pends; setting 0x2 again does nothing until that bit has been cleared.
void setRaw(Block& b, uint32_t bits)
{
    uint32_t newly = bits & ~b.raw;
    b.raw |= bits;
    if (newly & b.mask)
        b.irqPending = true;
}

void pushWord(Block& b, uint32_t fifo, uint32_t word)
{
    // A full FIFO keeps its old words and drops the new one, leaving just the overrun bit as a
    // trace.
    if (b.fifo[fifo].size() >= ADC_FIFO_SIZE) {
        setRaw(b, fifo == 0 ? ADC_INTR_SRC_FIFO0_OVERRUN : ADC_INTR_SRC_FIFO1_OVERRUN);
        return;
    }
    b.fifo[fifo].push_back(word);
    // The register holds the level minus one: a stored 3 sets the bit at the fourth word. The test
    // is made on each push, so a bit cleared while the FIFO is still at its level comes back with
    // the next word.
    if (b.fifo[fifo].size() >= b.threshold[fifo] + 1u)
        setRaw(b, fifo == 0 ? ADC_INTR_SRC_FIFO0_THRESHOLD : ADC_INTR_SRC_FIFO1_THRESHOLD);
}

/* One sequence over the enabled steps, if the converter can run one. */
int runSequence(Block& b)
{
    // Any non-zero busyReads blocks conversion, including the negative value that means busy
    // without end.
    if (!(b.ctrl & ADC_CTRL_ENABLE) || (b.ctrl & ADC_CTRL_POWER_DOWN) || b.busyReads != 0)
        return 0;
    // Bit 0 belongs to no step; step n is bit n + 1, so step 0 is 0x2 and the sixteenth step is
    // 0x10000.
    if ((b.stepEnable & 0x1FFFEu) == 0)
        return 0;
    int words = 0;
    for (uint32_t n = 0; n < ADC_MAX_NUM_STEPS; n++) {
        uint32_t bit = 1u << (n + 1);
        if (!(b.stepEnable & bit))
            continue;
        uint32_t cfg = b.stepCfg[n];
        uint32_t ch = (cfg >> kCfgChanShift) & kCfgChanMask;
        // A channel number outside the model's range converts to 0 instead of reading past the
        // array.
        uint32_t sample = ch < ADC_NUM_CHANNELS ? (b.channel[ch] & ADC_FIFO_WORD_DATA_MASK) : 0;
        uint32_t word = sample;
        if (b.ctrl & ADC_CTRL_STEP_ID_TAG)
            word |= n << ADC_FIFO_WORD_STEP_ID_SHIFT;
        pushWord(b, (cfg & kCfgFifoBit) ? 1 : 0, word);
        // Counts the conversion even if a full FIFO dropped its word.
        words++;
        // A single-shot step disarms itself and must be enabled again for its next conversion; a
        // step in another mode stays enabled and takes part in the next sequence too.
        if ((cfg & kCfgModeMask) == ADC_OPERATION_MODE_SINGLE_SHOT)
            b.stepEnable &= ~bit;
    }
    b.sequences++;
    setRaw(b, ADC_INTR_SRC_END_OF_SEQUENCE);
    return words;
}

// With automatic conversion off, register writes only arm the converter and ADC_SIM_convert is
// what runs a sequence.
void maybeConvert(Block& b)
{
    if (b.autoConvert)
        runSequence(b);
}

/* Delivers a pending interrupt outside the model lock, never nested in the ISR. */
void deliver(uint32_t base)
{
    // Inside an interrupt the pending flag stays set, and the next deliver for this block outside
    // interrupt context picks it up.
    if (SIM_inIsr())
        return;
    uint32_t intNum = 0;
    {
        std::lock_guard<std::mutex> lk(mdl().m);
        auto it = mdl().blocks.find(base);
        if (it == mdl().blocks.end())
            return;
        Block& b = *it->second;
        // Checked again because the status may have been cleared or masked since the flag was set;
        // the interrupt is then cancelled. Enabling the mask bit later, with the status still set,
        // makes it pending anew.
        if (!b.irqPending || !b.hasIntNum || (b.raw & b.mask) == 0) {
            b.irqPending = false;
            return;
        }
        b.irqPending = false;
        b.interrupts++;
        intNum = b.intNum;
    }
    // Raised with the mutex released, since a handler that reads or clears the status comes back
    // into onRead or onWrite, which lock it.
    HwiP_SIM_raise(intNum);
}

// Returns false for a base without a block or an offset the model does not know. It may set status
// bits but does not deliver; rd does that afterwards.
bool onRead(uint32_t base, uintptr_t addr, uint32_t* value)
{
    std::lock_guard<std::mutex> lk(mdl().m);
    auto it = mdl().blocks.find(base);
    if (it == mdl().blocks.end())
        return false;
    Block& b = *it->second;
    uint32_t off = static_cast<uint32_t>(addr - base);
    switch (off) {
    case kRegStatusRaw: *value = b.raw; return true;
    case kRegStatus: *value = b.raw & b.mask; return true;
    case kRegIntrOn:
    case kRegIntrOff: *value = b.mask; return true;
    case kRegDmaOn:
    case kRegDmaOff: *value = b.dma; return true;
    case ADC_REG_CTRL: *value = b.ctrl; return true;
    case kRegCorrection: *value = b.errCorrection; return true;
    case ADC_REG_STEPENABLE: *value = b.stepEnable; return true;
    case ADC_REG_SEQ_STATUS:
        b.seqReads++;
        if (b.busyReads != 0) {
            // A positive count falls by one per read, so 2 gives two busy answers and then idle. A
            // negative count is left alone and stays busy until ADC_SIM_holdSequencerBusy changes
            // it.
            if (b.busyReads > 0)
                b.busyReads--;
            *value = ADC_SEQ_STATUS_FSM_BUSY | ADC_SEQ_STATUS_AFE_BUSY | (b.busyStep & ADC_SEQ_STATUS_STEP_ID_MASK);
        } else {
            *value = ADC_SEQUENCER_STEP_IDLE;
        }
        return true;
    default: break;
    }
    for (uint32_t f = 0; f < 2; f++) {
        if (off == regFifoCount(f)) {
            *value = static_cast<uint32_t>(b.fifo[f].size());
            return true;
        }
        if (off == regFifoThreshold(f)) {
            *value = b.threshold[f];
            return true;
        }
        if (off == regFifoData(f)) {
            // Reading an empty FIFO yields 0 and sets the underflow bit, so the value alone does
            // not tell an empty FIFO from a sample of 0.
            if (b.fifo[f].empty()) {
                setRaw(b, f == 0 ? ADC_INTR_SRC_FIFO0_UNDERFLOW : ADC_INTR_SRC_FIFO1_UNDERFLOW);
                *value = 0;
            } else {
                *value = b.fifo[f].front();
                b.fifo[f].pop_front();
            }
            return true;
        }
    }
    for (uint32_t n = 0; n < ADC_MAX_NUM_STEPS; n++) {
        if (off == regStepCfg(n)) {
            *value = b.stepCfg[n];
            return true;
        }
        if (off == regStepDelay(n)) {
            *value = b.stepDelay[n];
            return true;
        }
    }
    return false;
}

// The inner scope ends the model lock before deliver runs, because the handler may access
// registers itself. An unknown offset returns false and delivers nothing.
bool onWrite(uint32_t base, uintptr_t addr, uint32_t value)
{
    {
        std::lock_guard<std::mutex> lk(mdl().m);
        auto it = mdl().blocks.find(base);
        if (it == mdl().blocks.end())
            return false;
        Block& b = *it->second;
        uint32_t off = static_cast<uint32_t>(addr - base);
        bool handled = true;
        switch (off) {
        case kRegIntrDone: b.eoi++; break;
        case kRegStatusRaw: setRaw(b, value & ADC_INTR_SRC_ALL); break;
        // Clears the raw bits whether or not they are enabled, and leaves the FIFO contents as
        // they are.
        case kRegStatus: b.raw &= ~value; break;
        case kRegIntrOn:
            // Enabling a bit whose status is already set makes the interrupt pending at once: raw
            // 0x2, mask 0 and a write of 0x2 pend. The test must come before the mask is updated,
            // or no bit would count as newly enabled.
            if (value & ~b.mask & b.raw)
                b.irqPending = true;
            b.mask |= value & ADC_INTR_SRC_ALL;
            break;
        case kRegIntrOff: b.mask &= ~value; break;
        case kRegDmaOn: b.dma |= value & 3u; break;
        case kRegDmaOff: b.dma &= ~value; break;
        case ADC_REG_CTRL:
            b.ctrl = value;
            // Steps may be enabled before or after the converter is started: the write that
            // completes the conditions runs the sequence. While a continuous step is enabled on a
            // running converter, each further control write converts again.
            maybeConvert(b);
            break;
        case kRegCorrection: b.errCorrection = value; break;
        case ADC_REG_STEPENABLE:
            b.stepEnable = value & 0x1FFFEu;
            maybeConvert(b);
            break;
        case ADC_REG_SEQ_STATUS: break; /* read only */
        default: handled = false; break;
        }
        for (uint32_t f = 0; !handled && f < 2; f++)
            if (off == regFifoThreshold(f)) {
                // Six bits hold 0 to 63, which stand for levels 1 to 64.
                b.threshold[f] = value & 0x3Fu;
                handled = true;
            } else if (off == regFifoCount(f) || off == regFifoData(f)) {
                handled = true; /* read only */
            }
        for (uint32_t n = 0; !handled && n < ADC_MAX_NUM_STEPS; n++)
            if (off == regStepCfg(n)) {
                b.stepCfg[n] = value;
                handled = true;
            } else if (off == regStepDelay(n)) {
                b.stepDelay[n] = value;
                handled = true;
            }
        if (!handled)
            return false;
    }
    deliver(base);
    return true;
}

void attach(uint32_t base)
{
    // Released before the caller goes to the register seam, because onRead and onWrite take the
    // same non-recursive mutex.
    std::lock_guard<std::mutex> lk(mdl().m);
    blockLocked(base);
}

uint32_t rd(uint32_t base, uint32_t off)
{
    attach(base);
    uint32_t v = SIM_regRead(static_cast<uintptr_t>(base) + off);
    // Needed because onRead only marks interrupts: an underflow read, or a status set earlier
    // inside a handler, is delivered from here.
    deliver(base);
    return v;
}

void wr(uint32_t base, uint32_t off, uint32_t value)
{
    attach(base);
    SIM_regWrite(static_cast<uintptr_t>(base) + off, value);
}

} // namespace

extern "C" void ADCStart(uint32_t baseAddr, uint32_t enable)
{
    // The current value is read first so that power and step tag bits survive the write; the other
    // control calls do the same.
    uint32_t ctrl = rd(baseAddr, ADC_REG_CTRL);
    wr(baseAddr, ADC_REG_CTRL, enable ? (ctrl | ADC_CTRL_ENABLE) : (ctrl & ~ADC_CTRL_ENABLE));
}

extern "C" void ADCPowerUp(uint32_t baseAddr, uint32_t powerUp)
{
    uint32_t ctrl = rd(baseAddr, ADC_REG_CTRL);
    // The register bit means power down, so powering up clears it. A new block has it set and
    // converts nothing until this call.
    wr(baseAddr, ADC_REG_CTRL, powerUp ? (ctrl & ~ADC_CTRL_POWER_DOWN) : (ctrl | ADC_CTRL_POWER_DOWN));
}

extern "C" void ADCInit(uint32_t baseAddr, uint32_t errCorrection, uint32_t errOffset, uint32_t errGain)
{
    // Packs the enable into bit 0, the offset into bits 8 to 15 and the gain into bits 16 to 31:
    // enabled, offset 0x12 and gain 0x3456 give 0x34561201. The model stores the word and does not
    // apply it to samples.
    wr(baseAddr, kRegCorrection,
       (errCorrection ? 1u : 0u) | ((errOffset & 0xFFu) << 8) | ((errGain & 0xFFFFu) << 16));
}

extern "C" void ADCClearIntrStatus(uint32_t baseAddr, uint32_t intrMask)
{
    wr(baseAddr, kRegStatus, intrMask);
}

extern "C" uint32_t ADCGetIntrStatus(uint32_t baseAddr)
{
    // Returns just the enabled bits; a status that is set but masked does not show here.
    return rd(baseAddr, kRegStatus);
}

extern "C" void ADCEnableIntr(uint32_t baseAddr, uint32_t intrMask)
{
    wr(baseAddr, kRegIntrOn, intrMask);
}

extern "C" void ADCDisableIntr(uint32_t baseAddr, uint32_t intrMask)
{
    wr(baseAddr, kRegIntrOff, intrMask);
}

extern "C" void ADCWriteEOI(uint32_t baseAddr)
{
    wr(baseAddr, kRegIntrDone, 1u);
}

extern "C" void ADCClearAllSteps(uint32_t baseAddr)
{
    // Steps are disabled first, so none is enabled while its configuration is being wiped.
    wr(baseAddr, ADC_REG_STEPENABLE, 0u);
    for (uint32_t n = 0; n < ADC_MAX_NUM_STEPS; n++) {
        wr(baseAddr, regStepCfg(n), 0u);
        wr(baseAddr, regStepDelay(n), 0u);
    }
}

extern "C" int32_t ADCSetStepParams(uint32_t baseAddr, uint32_t stepId, const adcStepConfig_t* config)
{
    // All fields are checked before the first write, so a refused call leaves the step as it was.
    if (!config || stepId >= ADC_MAX_NUM_STEPS || config->channel >= ADC_NUM_CHANNELS ||
        config->fifoNum > ADC_FIFO_NUM_1 || config->openDelay > ADC_OPENDELAY_MAX ||
        config->sampleDelay > ADC_SAMPLEDELAY_MAX || config->averaging > ADC_AVERAGING_16_SAMPLES ||
        config->mode > ADC_OPERATION_MODE_CONTINUOUS)
        return SystemP_FAILURE;
    // Mode 0, averaging 2, channel 3 and FIFO 1 give 0x20 + 0x300 + 0x1000 = 0x1320. The step
    // stays disabled until ADCStepEnable sets its bit.
    uint32_t cfg = (config->mode & kCfgModeMask) | ((config->averaging & kCfgAvgMask) << kCfgAvgShift) |
                   ((config->channel & kCfgChanMask) << kCfgChanShift) | (config->fifoNum ? kCfgFifoBit : 0u) |
                   (config->rangeCheckEnable ? kCfgRangeBit : 0u);
    wr(baseAddr, regStepCfg(stepId), cfg);
    wr(baseAddr, regStepDelay(stepId), config->openDelay | (config->sampleDelay << kDelaySampleShift));
    return SystemP_SUCCESS;
}

extern "C" void ADCStepIdTagEnable(uint32_t baseAddr, uint32_t enable)
{
    uint32_t ctrl = rd(baseAddr, ADC_REG_CTRL);
    wr(baseAddr, ADC_REG_CTRL, enable ? (ctrl | ADC_CTRL_STEP_ID_TAG) : (ctrl & ~ADC_CTRL_STEP_ID_TAG));
}

extern "C" int32_t ADCSetCPUFIFOThresholdLevel(uint32_t baseAddr, uint32_t fifoNum, uint32_t level)
{
    // Level 0 has to be refused: the subtraction below would wrap round, and the register would
    // keep 63, meaning level 64.
    if (fifoNum > ADC_FIFO_NUM_1 || level < 1u || level > ADC_FIFO_SIZE)
        return SystemP_FAILURE;
    wr(baseAddr, regFifoThreshold(fifoNum), level - 1u);
    return SystemP_SUCCESS;
}

extern "C" void ADCGetSequencerStatus(uint32_t baseAddr, adcSequencerStatus_t* status)
{
    // Read before the null check, so a call with no status still uses up one of the busy reads a
    // test asked for.
    uint32_t v = rd(baseAddr, ADC_REG_SEQ_STATUS);
    if (!status)
        return;
    status->afeBusy = (v & ADC_SEQ_STATUS_AFE_BUSY) ? 1u : 0u;
    status->fsmBusy = (v & ADC_SEQ_STATUS_FSM_BUSY) ? 1u : 0u;
    status->stepId = v & ADC_SEQ_STATUS_STEP_ID_MASK;
}

extern "C" uint32_t ADCGetFIFOWordCount(uint32_t baseAddr, uint32_t fifoNum)
{
    // A FIFO number above 1 is taken as FIFO 1 here and in the data and DMA calls, while the
    // threshold call refuses it.
    return rd(baseAddr, regFifoCount(fifoNum > 1u ? 1u : fifoNum));
}

extern "C" uint32_t ADCGetFIFOData(uint32_t baseAddr, uint32_t fifoNum)
{
    // Each read removes the word it returns, so callers ask for the word count first and read that
    // many.
    return rd(baseAddr, regFifoData(fifoNum > 1u ? 1u : fifoNum));
}

extern "C" void ADCFIFODMAAccessEnable(uint32_t baseAddr, uint32_t fifoNum, uint32_t enable)
{
    uint32_t bit = 1u << (fifoNum > 1u ? 1u : fifoNum);
    // Separate on and off registers change one FIFO's bit without a read first. The model only
    // records the bit; no data is moved for it.
    wr(baseAddr, enable ? kRegDmaOn : kRegDmaOff, bit);
}

extern "C" void ADCStepEnable(uint32_t baseAddr, uint32_t stepId, uint32_t enable)
{
    if (stepId >= ADC_MAX_NUM_STEPS)
        return;
    uint32_t v = rd(baseAddr, ADC_REG_STEPENABLE);
    uint32_t bit = 1u << (stepId + 1u);
    // On a running converter with automatic conversion this write converts the steps enabled at
    // that moment. Single-shot steps enabled one by one therefore run in separate sequences; to
    // get them into one, enable them before ADCStart.
    wr(baseAddr, ADC_REG_STEPENABLE, enable ? (v | bit) : (v & ~bit));
}

/* ---- test face ---- */

void ADC_SIM_attach(uint32_t baseAddr)
{
    attach(baseAddr);
}

void ADC_SIM_setInterruptLine(uint32_t baseAddr, uint32_t intNum)
{
    std::lock_guard<std::mutex> lk(mdl().m);
    Block& b = blockLocked(baseAddr);
    b.intNum = intNum;
    b.hasIntNum = true;
}

void ADC_SIM_setChannel(uint32_t baseAddr, uint32_t channel, uint32_t value)
{
    // Takes effect at the next sequence; words already in a FIFO keep their old sample.
    std::lock_guard<std::mutex> lk(mdl().m);
    if (channel < ADC_NUM_CHANNELS)
        blockLocked(baseAddr).channel[channel] = value & ADC_FIFO_WORD_DATA_MASK;
}

void ADC_SIM_setAutoConvert(uint32_t baseAddr, bool on)
{
    std::lock_guard<std::mutex> lk(mdl().m);
    blockLocked(baseAddr).autoConvert = on;
}

int ADC_SIM_convert(uint32_t baseAddr)
{
    int words;
    {
        std::lock_guard<std::mutex> lk(mdl().m);
        // Skips only the automatic switch: the converter must still be enabled, powered, not busy
        // and have a step enabled, otherwise the result is 0.
        words = runSequence(blockLocked(baseAddr));
    }
    deliver(baseAddr);
    return words;
}

void ADC_SIM_pushFifo(uint32_t baseAddr, uint32_t fifoNum, uint32_t word)
{
    {
        std::lock_guard<std::mutex> lk(mdl().m);
        // Goes past the converter state and stores the word as given, tag bits included; threshold
        // and overrun handling are the same as for a real sample.
        pushWord(blockLocked(baseAddr), fifoNum > 1u ? 1u : fifoNum, word);
    }
    deliver(baseAddr);
}

void ADC_SIM_raiseStatus(uint32_t baseAddr, uint32_t bits)
{
    {
        std::lock_guard<std::mutex> lk(mdl().m);
        // Bits that are already set raise no second interrupt; they must be cleared first.
        setRaw(blockLocked(baseAddr), bits & ADC_INTR_SRC_ALL);
    }
    deliver(baseAddr);
}

void ADC_SIM_holdSequencerBusy(uint32_t baseAddr, int reads, uint32_t stepId)
{
    std::lock_guard<std::mutex> lk(mdl().m);
    Block& b = blockLocked(baseAddr);
    // Going back to idle starts no sequence by itself. The next write to control or step enable,
    // or ADC_SIM_convert, does.
    b.busyReads = reads;
    b.busyStep = stepId;
}

// Copies the whole block under the lock, so the fields belong to one moment. It creates the block
// if needed, pops no FIFO words and does not count as a sequencer status read.
ADC_SIM_State ADC_SIM_state(uint32_t baseAddr)
{
    std::lock_guard<std::mutex> lk(mdl().m);
    Block& b = blockLocked(baseAddr);
    ADC_SIM_State s{};
    s.ctrl = b.ctrl;
    s.stepEnable = b.stepEnable;
    s.rawStatus = b.raw;
    s.intrMask = b.mask;
    s.dmaEnable = b.dma;
    s.errCorrection = b.errCorrection;
    for (uint32_t f = 0; f < 2; f++) {
        // Turned back into the level the driver call was given: a stored 3 is reported as 4.
        s.fifoThreshold[f] = b.threshold[f] + 1u;
        s.fifo[f].assign(b.fifo[f].begin(), b.fifo[f].end());
    }
    for (uint32_t n = 0; n < ADC_MAX_NUM_STEPS; n++) {
        uint32_t cfg = b.stepCfg[n], dly = b.stepDelay[n];
        s.steps[n].mode = cfg & kCfgModeMask;
        s.steps[n].averaging = (cfg >> kCfgAvgShift) & kCfgAvgMask;
        s.steps[n].channel = (cfg >> kCfgChanShift) & kCfgChanMask;
        s.steps[n].fifoNum = (cfg & kCfgFifoBit) ? 1u : 0u;
        s.steps[n].rangeCheckEnable = (cfg & kCfgRangeBit) ? 1u : 0u;
        s.steps[n].openDelay = dly & ADC_OPENDELAY_MAX;
        s.steps[n].sampleDelay = dly >> kDelaySampleShift;
    }
    s.eoiCount = b.eoi;
    s.sequences = b.sequences;
    s.interrupts = b.interrupts;
    s.seqStatusReads = b.seqReads;
    return s;
}
