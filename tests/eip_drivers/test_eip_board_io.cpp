/* Industrial LED, debounced user key and the four-channel ADC. */
#include "HwiP.h"
#include "adc.h"
#include "addr_translate.h"
#include "board_startup.h"
#include "drv_led.h"
#include "ei_app_adc.h"
#include "ei_app_gpio.h"
#include "gpio.h"
#include "sim_test.h"
#include "test_helpers.h"

#include <atomic>

namespace {

class BoardIo : public SimTest {};

TEST_F(BoardIo, LedAppliesChangesOnlyAndRetriesAFailedSwitch)
{
    DRV_LED_SInit init{1};
    /* The handles come only from the board drivers' opening. */
    EXPECT_EQ(DRV_LED_init(&init), DRV_LED_eERR_NO_HANDLE);
    ASSERT_EQ(Board_driversOpen(), SystemP_SUCCESS);
    EXPECT_EQ(DRV_LED_getHandle(2), nullptr);
    DRV_LED_SInit bad{2};
    EXPECT_EQ(DRV_LED_init(&bad), DRV_LED_eERR_NO_HANDLE);
    LED_SIM_failCalls(1);
    EXPECT_EQ(DRV_LED_init(&init), DRV_LED_eERR_SET_FAILED);
    ASSERT_EQ(DRV_LED_init(&init), 0u);
    LED_SIM_clearCalls();

    struct Step {
        uint32_t value;
        int failures;
        int calls;  /* LED calls this step makes */
        bool on;    /* what the LED shows after it */
    } steps[] = {
        {5, 0, 1, true},
        {5, 0, 0, true},      /* unchanged: nothing done */
        {0, 0, 1, false},
        {0xFFFF, 1, 1, false}, /* the switch fails: the value is not taken */
        {0xFFFF, 0, 1, true},  /* so the same value is applied again */
        {1, 0, 1, true},       /* another non-zero value: switched on again */
    };
    size_t before = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        LED_SIM_failCalls(s.failures);
        DRV_LED_industrialSet(s.value);
        auto calls = LED_SIM_calls();
        EXPECT_EQ(calls.size() - before, static_cast<size_t>(s.calls));
        for (size_t i = before; i < calls.size(); i++)
            EXPECT_EQ(calls[i].instance, 1u);
        before = calls.size();
        EXPECT_EQ(LED_SIM_isOn(1, 0), s.on);
    }
}

TEST_F(BoardIo, KeyDebounceTable)
{
    SIM_setAutoAdvance(false);
    ASSERT_EQ(EI_APP_Gpio_init(), 0u);
    /* level per millisecond -> state read after that sample */
    struct Sample {
        uint32_t level;
        uint8_t state;
    };
    std::vector<Sample> samples;
    for (int i = 0; i < 9; i++)
        samples.push_back({0, 0});  /* pressed 9 ms: still released */
    samples.push_back({0, 1});      /* the 10th pressed sample */
    samples.push_back({0, 1});
    samples.push_back({1, 0});      /* one high sample releases at once */
    for (int i = 0; i < 9; i++)
        samples.push_back({0, 0});
    samples.push_back({1, 0});      /* a bounce restarts the count */
    for (int i = 0; i < 10; i++)
        samples.push_back({0, static_cast<uint8_t>(i == 9 ? 1 : 0)});

    int ms = 0;
    for (const auto& s : samples) {
        SCOPED_TRACE(ms++);
        GPIO_SIM_setPin(EI_APP_GPIO_KEY_BASE_ADDR, EI_APP_GPIO_KEY_PIN, s.level);
        SIM_advanceUs(1000);
        ClockP_SIM_runDue(); /* the sampling clock's callback has run when this returns */
        EXPECT_EQ(EI_APP_Gpio_industrialGet(), s.state);
    }
    EXPECT_EQ(GPIO_SIM_untranslatedReads(), 0u) << "the key read at its system address";
}

/* The sampling clock fires at each millisecond on its own while time moves by
 * itself: a press is seen 10 ms after it, never late. */
TEST_F(BoardIo, KeyDebounceRunsOnTimeOnTheMovingClock)
{
    std::atomic<int> at9{-1}, at10{-1};
    GPIO_SIM_setPin(EI_APP_GPIO_KEY_BASE_ADDR, EI_APP_GPIO_KEY_PIN, 0);
    /* From a task: time cannot move between the start and the first sleep. */
    SIM_startThread("reader", [&] {
        if (EI_APP_Gpio_init() != 0u)
            return;
        SIM_sleepUs(9500);
        at9 = EI_APP_Gpio_industrialGet();
        SIM_sleepUs(1000);
        at10 = EI_APP_Gpio_industrialGet();
    });
    ASSERT_TRUE(TEST_waitFor([&] { return at10.load() >= 0; }));
    EXPECT_EQ(at9.load(), 0) << "pressed 9 samples";
    EXPECT_EQ(at10.load(), 1) << "pressed 10 samples";
}

/* The core reaches the key's module only through the translated window: read
 * at its system address, a pressed key is never seen (and the read counts as
 * one without translation), so a firmware that skips the translation fails
 * the key tests. */
TEST_F(BoardIo, TheKeyReadsOnlyThroughItsTranslatedAddress)
{
    GPIO_SIM_setPin(EI_APP_GPIO_KEY_BASE_ADDR, EI_APP_GPIO_KEY_PIN, 0);
    const uint32_t local = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
        AddrTranslateP_getLocalAddr(EI_APP_GPIO_KEY_BASE_ADDR)));
    ASSERT_NE(local, static_cast<uint32_t>(EI_APP_GPIO_KEY_BASE_ADDR));
    EXPECT_EQ(GPIO_pinRead(local, EI_APP_GPIO_KEY_PIN), GPIO_PIN_LOW);
    EXPECT_EQ(GPIO_SIM_untranslatedReads(), 0u);
    EXPECT_EQ(GPIO_pinRead(EI_APP_GPIO_KEY_BASE_ADDR, EI_APP_GPIO_KEY_PIN), GPIO_PIN_HIGH);
    EXPECT_EQ(GPIO_SIM_untranslatedReads(), 1u);
}

TEST_F(BoardIo, KeyClockFailureIsFatal)
{
    ClockP_SIM_failConstruct(1);
    EXPECT_HALTS(EI_APP_Gpio_init());
}

class Adc : public SimTest {
protected:
    const uint32_t base = EI_APP_ADC_BASE_ADDR;
    void SetUp() override
    {
        SimTest::SetUp();
        ADC_SIM_attach(base);
        ADC_SIM_setInterruptLine(base, EI_APP_ADC_INT_NUM);
        ADC_SIM_setAutoConvert(base, false);
        EI_APP_ADC_init(base);
        EI_APP_ADC_config(base);
        EI_APP_ADC_start(base);
    }
    static uint32_t word(uint32_t step, uint32_t sample) { return (step << 16) | sample; }
};

TEST_F(Adc, SetUpLeavesTheConverterRunningWithFourSteps)
{
    ADC_SIM_State s = ADC_SIM_state(base);
    EXPECT_TRUE(s.powered());
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.stepEnable & 0x1Eu, 0x1Eu);
    EXPECT_EQ(s.fifoThreshold[0], 40u);
    for (uint32_t step = 0; step < 4; step++)
        EXPECT_EQ(s.steps[step].channel, step);
    EXPECT_TRUE(HwiP_SIM_isRegistered(EI_APP_ADC_INT_NUM));
    uint16_t v = 7;
    EI_APP_ADC_industrialGet(0, &v);
    EXPECT_EQ(v, 0u); /* nothing collected yet */
}

TEST_F(Adc, RunArmsAndCollectsByFifoFill)
{
    struct Case {
        uint32_t words;
        bool arms;
        uint32_t left;
    } cases[] = {{3, true, 3}, {4, true, 0}, {7, true, 3}, {8, false, 4}, {11, false, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        /* no sequence running: steps off */
        for (uint32_t step = 0; step < 4; step++)
            ADCStepEnable(base, step, 0);
        while (ADCGetFIFOWordCount(base, 0) > 0)
            ADCGetFIFOData(base, 0);
        for (uint32_t i = 0; i < c.words; i++)
            ADC_SIM_pushFifo(base, 0, word(i % 4, 100 * (i % 4) + c.words));
        EI_APP_ADC_run();
        EXPECT_EQ(ADC_SIM_state(base).stepEnable & 0x1Eu, c.arms ? 0x1Eu : 0u);
        EXPECT_EQ(ADCGetFIFOWordCount(base, 0), c.left);
        if (c.words >= 4)
            for (uint8_t ch = 0; ch < 4; ch++) {
                uint16_t v = 0;
                EI_APP_ADC_industrialGet(ch, &v);
                EXPECT_EQ(v, 100u * ch + c.words);
            }
    }
    /* only bits 0..11 are the sample; an unknown step number is discarded */
    while (ADCGetFIFOWordCount(base, 0) > 0)
        ADCGetFIFOData(base, 0);
    for (uint32_t w : {word(2, 0xF123), word(9, 0x555), word(0, 1), word(1, 2)})
        ADC_SIM_pushFifo(base, 0, w);
    EI_APP_ADC_run();
    uint16_t v = 0;
    EI_APP_ADC_industrialGet(2, &v);
    EXPECT_EQ(v, 0x123u);
    EI_APP_ADC_industrialGet(3, &v);
    EXPECT_EQ(v, 300u + 11u); /* untouched by the step-9 word */
}

TEST_F(Adc, UnderflowRestartsAPoweredConverter)
{
    uint32_t eoi = ADC_SIM_state(base).eoiCount;
    ADC_SIM_raiseStatus(base, ADC_INTR_SRC_FIFO0_UNDERFLOW);
    ADC_SIM_State s = ADC_SIM_state(base);
    EXPECT_GT(s.interrupts, 0u);
    EXPECT_EQ(s.eoiCount, eoi + 1);
    EXPECT_TRUE(s.powered());
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.stepEnable & 0x1Eu, 0x1Eu);
    EXPECT_EQ(s.rawStatus & ADC_INTR_SRC_FIFO0_UNDERFLOW, 0u);
}

/* A real overrun: the FIFO fills up while nobody reads it. The restart must
 * leave room for the next sequence, or every restart overflows again. */
TEST_F(Adc, RecoversFromAFullFifo)
{
    ADC_SIM_setAutoConvert(base, false);
    ADC_SIM_setChannel(base, 0, 0x111);
    ASSERT_EQ(ADC_SIM_convert(base), 4); /* the sequence armed at set-up */
    for (uint32_t i = 4; i <= 64; i++)
        ADC_SIM_pushFifo(base, 0, word(i % 4, 0x111));
    EXPECT_GT(ADC_SIM_state(base).interrupts, 0u);
    /* right after the overrun's restart, before any new sequence */
    EXPECT_EQ(ADC_SIM_state(base).fifo[0].size(), 0u) << "no stale word left in FIFO 0";

    ADC_SIM_setChannel(base, 0, 0xABC);
    ASSERT_EQ(ADC_SIM_convert(base), 4); /* the sequence the restart armed */
    ADC_SIM_setAutoConvert(base, true);
    for (int pass = 0; pass < 20; pass++)
        EI_APP_ADC_run();
    uint32_t interrupts = ADC_SIM_state(base).interrupts;
    for (int pass = 0; pass < 20; pass++)
        EI_APP_ADC_run();
    ADC_SIM_State s = ADC_SIM_state(base);
    EXPECT_EQ(s.interrupts, interrupts) << "no interrupt storm";
    EXPECT_LE(s.fifo[0].size(), 11u);
    EXPECT_EQ(s.rawStatus & ADC_INTR_SRC_FIFO0_OVERRUN, 0u);
    EXPECT_TRUE(s.powered());
    uint16_t v = 0;
    EI_APP_ADC_industrialGet(0, &v);
    EXPECT_EQ(v, 0xABCu) << "fresh samples flow again";
}

TEST_F(Adc, BusyWaitsAreBounded)
{
    ADC_SIM_holdSequencerBusy(base, -1, 2);
    EI_APP_ADC_start(base);  /* returns although the sequencer never settles */
    EI_APP_ADC_stop();
    EXPECT_FALSE(ADC_SIM_state(base).enabled());
}

TEST_F(Adc, ChannelIndexBeyondThreeIsFatal)
{
    uint16_t v = 0;
    EXPECT_HALTS(EI_APP_ADC_industrialGet(4, &v));
}

} // namespace
