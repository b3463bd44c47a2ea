/* LEDs, DCP signal, debounced input, ADC and the send-clock timer. */
#include "pn_test_support.h"
#include "adc.h"
#include "gpio.h"
#include "led.h"
#include "soc.h"
#include "timer.h"
#include "HwiP.h"
#include "ClockP.h"

#include <atomic>

namespace {

// Calls the application's board functions directly, without a running stack, and checks their
// effect on simulated LEDs, GPIO, ADC, timer and interrupts. The simulators log register writes
// and driver calls, so a test can check the order of steps and also that nothing was touched.
// Tables of cases reset the simulation before each row to keep rows independent. Where sampling
// matters, most tests stop the automatic clock and move time by hand, so that the number of
// samples is exact.
constexpr uint32_t kAdc = PN_APP_IOD_ADC_BASE;

class BoardIo : public PnTest {};

/* ---------------------------------------------------------------- LEDs */

TEST_F(BoardIo, SetLedDrivesOnlyTheFirstUserLed)
{
    PN_APP_IOD_ledInit();
    EXPECT_EQ(PN_APP_IOD_cbSetLed(nullptr, PN_API_IOD_LedUser00, true), 0u);
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    EXPECT_TRUE(ledContext.led[PN_API_IOD_LedUser00].actualState);
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedUser00].setState, 0x3FFu);
    PN_APP_IOD_cbSetLed(nullptr, PN_API_IOD_LedUser00, false);
    EXPECT_FALSE(LED_SIM_isOn(1, 0));
    EXPECT_FALSE(ledContext.led[PN_API_IOD_LedUser00].actualState);
    ASSERT_EQ(LED_SIM_calls().size(), 2u);
    EXPECT_EQ(LED_SIM_calls()[0].instance, 1u);
    EXPECT_EQ(LED_SIM_calls()[0].index, 0u);

    // Emptied so that the checks below see only calls made from here on.
    LED_SIM_clearCalls();
    PN_APP_IOD_cbSetLed(nullptr, PN_API_IOD_LedRun, true);
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedRun].setState, 0x3FFu);
    EXPECT_TRUE(LED_SIM_calls().empty()) << "bookkeeping only";

    PN_APP_IOD_LedContext_t before = ledContext;
    // The second value is -16 when read as a signed number, so a check of the upper bound alone on
    // a signed index would let it through and write in front of the array.
    EXPECT_EQ(PN_APP_IOD_cbSetLed(nullptr, static_cast<PN_API_IOD_Led_t>(35), true), 0u);
    EXPECT_EQ(PN_APP_IOD_cbSetLed(nullptr, static_cast<PN_API_IOD_Led_t>(0xFFFFFFF0u), true), 0u);
    // Compares the whole context, so a stray write to any LED entry shows up.
    EXPECT_EQ(0, memcmp(&before, &ledContext, sizeof before));
    EXPECT_TRUE(LED_SIM_calls().empty());
}

TEST_F(BoardIo, DcpSignalSavesAndRestoresTheRunLed)
{
    PN_APP_IOD_ledInit();
    // Set by hand to stand for a lit run LED. The start of the signal saves this state and the
    // stop puts it back, whatever happened to it in between.
    ledContext.led[PN_API_IOD_LedRun].actualState = true;
    PN_APP_IOD_cbStartLedBlink(nullptr, 2, 1);
    EXPECT_TRUE(SIM_consoleContains("DCP signal request received on Port 2\r\n"));
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, 31u);
    ledContext.led[PN_API_IOD_LedRun].actualState = false; /* the run LED changes meanwhile */
    PN_APP_IOD_cbStopLedBlink(nullptr, 2);
    EXPECT_TRUE(SIM_consoleContains("DCP signal request stop received.\r\n"));
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, 0u);
    EXPECT_TRUE(ledContext.led[PN_API_IOD_LedRun].actualState);
    EXPECT_TRUE(LED_SIM_calls().empty()) << "the signal is recorded only";
}

/* ---------------------------------------------------------------- debounced input */

struct DebounceCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> levels; /* (pin level, ms held) */
    // What PN_APP_IOD_gpioGet returns after the last level: 1 for pressed, which is a low pin.
    uint8_t expected;
};

TEST_F(BoardIo, DebounceTable)
{
    // Pressed means ten low samples in a row, and one high sample starts the count again. In the
    // fourth row 5 + 9 = 14 samples are low, but the longest run is 9, so the result is 0.
    const DebounceCase cases[] = {
        {"low 9 ms", {{0, 9}}, 0},
        {"low 10 ms", {{0, 10}}, 1},
        {"low 10 ms then one high sample", {{0, 10}, {1, 1}}, 0},
        {"interrupted run", {{0, 5}, {1, 1}, {0, 9}}, 0},
        {"interrupted run, then 10 low", {{0, 5}, {1, 1}, {0, 10}}, 1},
        {"high", {{1, 20}}, 0},
    };
    for (const auto& c : cases) {
        // Drops the sampler and its count from the previous row, which could otherwise complete a
        // run of low samples here.
        SIM_reset();
        SIM_setAutoAdvance(false); /* the test moves time itself */
        PN_APP_IOD_GpioInit();
        for (const auto& l : c.levels) {
            GPIO_SIM_setPin(PN_APP_IOD_GPIO_BASE, PN_APP_IOD_GPIO_INPUT_PIN, l.first);
            for (int ms = 0; ms < l.second; ms++) {
                // One step is one sampling period and the due clock runs right after it, so the
                // milliseconds of a row equal its samples.
                SIM_advanceUs(1000);
                ClockP_SIM_runDue();
            }
        }
        EXPECT_EQ(PN_APP_IOD_gpioGet(), c.expected) << c.name;
        EXPECT_EQ(GPIO_SIM_untranslatedReads(), 0u) << "the input read at its system address";
    }
}

TEST_F(BoardIo, SamplerThatCannotBeBuiltHalts)
{
    ClockP_SIM_failConstruct(1);
    EXPECT_HALTS(PN_APP_IOD_GpioInit());
    EXPECT_TRUE(SIM_consoleContains("status == SystemP_SUCCESS"));
}

TEST_F(BoardIo, InputIsSampledEveryMillisecond)
{
    SIM_setAutoAdvance(false);
    PN_APP_IOD_GpioInit();
    uint64_t before = GPIO_SIM_readCount();
    // Time jumps over seven periods at once; the sampler must make up for each of them rather than
    // run a single time.
    SIM_advanceUs(7000);
    ClockP_SIM_runDue();
    EXPECT_EQ(GPIO_SIM_readCount() - before, 7u);
}

/* The sampling clock fires at each millisecond on its own while time moves by
 * itself: a press is seen 10 ms after it, never late. */
TEST_F(BoardIo, DebounceRunsOnTimeOnTheMovingClock)
{
    // -1 means not read yet. at10 is written last, so waiting for it covers both values.
    std::atomic<int> at9{-1}, at10{-1};
    GPIO_SIM_setPin(PN_APP_IOD_GPIO_BASE, PN_APP_IOD_GPIO_INPUT_PIN, 0);
    /* From a task: time cannot move between the start and the first sleep. */
    SIM_startThread("reader", [&] {
        PN_APP_IOD_GpioInit();
        // Reads halfway between two samples: at 9.5 ms nine have been taken, at 10.5 ms ten.
        // Reading on the full millisecond would race with the sampler.
        SIM_sleepUs(9500);
        at9 = PN_APP_IOD_gpioGet();
        SIM_sleepUs(1000);
        at10 = PN_APP_IOD_gpioGet();
    });
    ASSERT_TRUE(TEST_waitFor([&] { return at10.load() >= 0; }));
    EXPECT_EQ(at9.load(), 0) << "pressed 9 samples";
    EXPECT_EQ(at10.load(), 1) << "pressed 10 samples";
}

/* ---------------------------------------------------------------- ADC */

TEST_F(BoardIo, AdcInitSetsUpOneTaggedStepAndStarts)
{
    // Has to be set before the init, which already runs the first conversion.
    ADC_SIM_setChannel(kAdc, 0, 0x123);
    EXPECT_EQ(PN_APP_IOD_adcInit(kAdc), 0u);
    ADC_SIM_State s = ADC_SIM_state(kAdc);
    EXPECT_TRUE(s.enabled());
    EXPECT_TRUE(s.powered());
    EXPECT_EQ(s.intrMask, 0x119u);
    EXPECT_EQ(s.steps[0].mode, ADC_OPERATION_MODE_SINGLE_SHOT);
    EXPECT_EQ(s.steps[0].channel, 0u);
    EXPECT_EQ(s.steps[0].openDelay, 1u);
    EXPECT_EQ(s.steps[0].sampleDelay, 0u);
    EXPECT_EQ(s.steps[0].fifoNum, 0u);
    EXPECT_EQ(s.fifoThreshold[0], 40u);
    EXPECT_TRUE(s.ctrl & ADC_CTRL_STEP_ID_TAG);
    ASSERT_EQ(s.fifo[0].size(), 1u) << "the first conversion ran";
    EXPECT_EQ(s.fifo[0][0], 0x123u);
    ASSERT_EQ(SOC_SIM_clockSets().size(), 1u);
    EXPECT_EQ(SOC_SIM_clockSets()[0].clkRate, 60000000u);
    EXPECT_TRUE(HwiP_SIM_isRegistered(128));
    // Searches the whole register log, as the place of this write among the others does not
    // matter.
    bool clkSel = false;
    for (const auto& a : SIM_regLog())
        clkSel |= a.write && a.addr == 0x43008510u && a.value == 1u;
    EXPECT_TRUE(clkSel);
}

TEST_F(BoardIo, AdcInitFailuresHalt)
{
    SOC_SIM_failSetClock(1);
    EXPECT_HALTS(PN_APP_IOD_adcInit(kAdc));
    // Clears the first failure, so that the second init gets past the clock and halts at the
    // interrupt registration.
    SIM_reset();
    HwiP_SIM_failConstruct(1);
    EXPECT_HALTS(PN_APP_IOD_adcInit(kAdc));
    EXPECT_TRUE(SIM_consoleContains("SystemP_SUCCESS == status"));
}

// The first two fields are the state before the call; the others are the expected return value and
// whether the step-enable register is written.
struct EnableCase {
    uint32_t stepEnable;
    bool     running;
    uint32_t result;
    bool     writes;
};

TEST_F(BoardIo, AdcEnableTable)
{
    const EnableCase cases[] = {
        {0x0, true, 0, true},
        {0x2, true, 1, false},  /* running with a step armed: nothing to do */
        {0x2, false, 0, true},
        {0x0, false, 0, true},
    };
    for (const auto& c : cases) {
        SIM_reset();
        // Conversions stay off so that the simulated converter does not change the state the row
        // sets up.
        ADC_SIM_setAutoConvert(kAdc, false);
        ADCStart(kAdc, c.running ? 1 : 0);
        SIM_regWrite(kAdc + ADC_REG_STEPENABLE, c.stepEnable);
        // The set-up above writes the same register, so only log entries from this mark on belong
        // to the function under test.
        size_t mark = SIM_regLog().size();
        EXPECT_EQ(PN_APP_IOD_adcEnable(kAdc), c.result);
        auto log = SIM_regLog();
        bool wrote = false;
        for (size_t i = mark; i < log.size(); i++)
            wrote |= log[i].write && log[i].addr == kAdc + ADC_REG_STEPENABLE;
        EXPECT_EQ(wrote, c.writes) << c.stepEnable << " " << c.running;
        // Holds in every row: the bit is either newly written or was already set.
        EXPECT_TRUE(ADC_SIM_state(kAdc).stepEnable & 0x2u);
    }
}

struct IsrCase {
    uint32_t status;
    bool     restart;
};

TEST_F(BoardIo, AdcInterruptTable)
{
    // Only a FIFO overrun or underflow restarts the converter. The last row shows that a restart
    // cause wins when it comes together with one that needs none.
    const IsrCase cases[] = {
        {ADC_INTR_SRC_ASYNC_EVENT, false},
        {ADC_INTR_SRC_OUT_OF_RANGE, false},
        {ADC_INTR_SRC_FIFO0_OVERRUN, true},
        {ADC_INTR_SRC_FIFO0_UNDERFLOW, true},
        {ADC_INTR_SRC_FIFO0_OVERRUN | ADC_INTR_SRC_ASYNC_EVENT, true},
    };
    for (const auto& c : cases) {
        SIM_reset();
        PN_APP_IOD_adcInit(kAdc);
        // The init has already run a conversion, so the counters are compared with this snapshot
        // and not with zero.
        ADC_SIM_State before = ADC_SIM_state(kAdc);
        ADC_SIM_raiseStatus(kAdc, c.status);
        ADC_SIM_State after = ADC_SIM_state(kAdc);
        EXPECT_EQ(after.interrupts, before.interrupts + 1) << c.status;
        EXPECT_EQ(after.rawStatus & c.status, 0u) << "exactly the status read is cleared";
        EXPECT_EQ(after.eoiCount, before.eoiCount + 1) << "end of interrupt in every case";
        EXPECT_EQ(after.sequences > before.sequences, c.restart) << c.status;
        EXPECT_TRUE(after.enabled());
        EXPECT_TRUE(after.powered()) << "a restart powers the converter up again";
        if (c.restart) {
            EXPECT_EQ(after.dmaEnable & 1u, 0u);
        }
    }
}

TEST_F(BoardIo, WaitsInsideTheInterruptAreBounded)
{
    PN_APP_IOD_adcInit(kAdc);
    ADC_SIM_holdSequencerBusy(kAdc, -1, 3); /* a sequencer that never goes idle */
    uint32_t readsBefore = ADC_SIM_state(kAdc).seqStatusReads;
    ADC_SIM_raiseStatus(kAdc, ADC_INTR_SRC_FIFO0_UNDERFLOW);
    ADC_SIM_State s = ADC_SIM_state(kAdc);
    EXPECT_EQ(s.eoiCount, 1u) << "the handler returned";
    // Allows up to four bounded waits in one interrupt; an unbounded wait would never get here.
    EXPECT_LE(s.seqStatusReads - readsBefore, 4u * PN_APP_IOD_ADC_IDLE_POLLS);
    // Ends the permanent busy state before the test is left.
    ADC_SIM_holdSequencerBusy(kAdc, 0, 16);
}

/* ---------------------------------------------------------------- send clock */

TEST_F(BoardIo, AppCycleReprogramsAndRestartsTimerOne)
{
    const uint32_t base = gTimerBaseAddr[1];
    EXPECT_EQ(PN_APP_IOD_updateAppCycle(nullptr, 1000000), 0u);
    auto calls = TimerP_SIM_calls();
    ASSERT_EQ(calls.size(), 3u);
    // The timer must be stopped before it is set up anew and started only afterwards.
    EXPECT_EQ(calls[0].op, TIMERP_SIM_STOP);
    EXPECT_EQ(calls[1].op, TIMERP_SIM_SETUP);
    EXPECT_EQ(calls[2].op, TIMERP_SIM_START);
    for (const auto& c : calls)
        EXPECT_EQ(c.baseAddr, base);
    const TimerP_Params& p = calls[1].params;
    EXPECT_EQ(p.inputPreScaler, 1u);
    EXPECT_EQ(p.inputClkHz, 25000000u);
    // At 25 MHz with a prescaler of 1 a tick lasts 40 ns, so this period is 25000 ticks; the
    // 250000 ns used below are 6250.
    EXPECT_EQ(p.periodInNsec, 1000000u);
    EXPECT_EQ(p.oneshotMode, 0u);
    EXPECT_EQ(p.enableOverflowInt, 1u);
    EXPECT_EQ(p.enableDmaTrigger, 0u);
    ASSERT_FALSE(HwiP_SIM_cleared().empty());
    EXPECT_EQ(HwiP_SIM_cleared().back(), 153u);
    EXPECT_TRUE(TimerP_SIM_state(base).running);

    PN_APP_IOD_updateAppCycle(nullptr, 250000);
    calls = TimerP_SIM_calls();
    // The log goes on from the first call, so the second stop, setup and start are entries 3 to 5.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].op, TIMERP_SIM_STOP);
    EXPECT_EQ(calls[4].params.periodInNsec, 250000u);
    EXPECT_EQ(calls[5].op, TIMERP_SIM_START);
}

TEST_F(BoardIo, ZeroAppCycleIsIgnored)
{
    PN_APP_IOD_updateAppCycle(nullptr, 500000);
    // Removes the calls of the valid cycle above, so that any call left in the log would come from
    // the zero one.
    TimerP_SIM_clearCalls();
    EXPECT_EQ(PN_APP_IOD_updateAppCycle(nullptr, 0), 0u);
    EXPECT_TRUE(TimerP_SIM_calls().empty());
    EXPECT_TRUE(TimerP_SIM_state(gTimerBaseAddr[1]).running);
    EXPECT_EQ(TimerP_SIM_state(gTimerBaseAddr[1]).params.periodInNsec, 500000u);
}

} // namespace
