/* Cyclic data end to end: Linux model, process-data link, application,
 * stack model and controller model. */
#include "pn_test_support.h"
#include "adc.h"
#include "gpio.h"
#include "led.h"
#include "ClockP.h"
#include "osal.h"

namespace {

// Most tests here count passes: exchange() gives words to the Linux model, PNC_cycle(1) runs one
// controller cycle, and input() returns the input bytes the controller then holds.
class Cyclic : public PnDeviceTest {};

TEST_F(Cyclic, LinuxWordsReachTheControllerOnePassLater)
{
    std::vector<uint8_t> in = input();
    // Ten 4-byte Linux words fill bytes 0 to 39, the ADC value bytes 40 and 41, and the GPIO state
    // byte 42.
    ASSERT_EQ(in.size(), 44u);
    exchange({0x11111111u, 2, 3, 4, 5, 6, 7, 8, 9, 0xA1B2C3D4u});
    // A write pass hands out the stored image and only then samples new Linux words, so a value
    // needs two cycles to arrive.
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_EQ(pntest::wordsOf(input().data())[0], 0u) << "this pass sent the image sampled before";
    ASSERT_TRUE(PNC_cycle(1));
    auto w = pntest::wordsOf(input().data());
    EXPECT_EQ(w[0], 0x11111111u);
    EXPECT_EQ(w[1], 2u);
    EXPECT_EQ(w[9], 0xA1B2C3D4u);
    PNC_Input full;
    PNC_getInput(1, 1, 2, &full);
    EXPECT_EQ(full.iops, 0x80);

    exchange({0x22222222u});
    ASSERT_TRUE(PNC_cycle(1));
    // The delay of one pass also holds once data is flowing: the first cycle after an exchange
    // still delivers the previous words.
    EXPECT_EQ(pntest::wordsOf(input().data())[0], 0x11111111u);
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_EQ(pntest::wordsOf(input().data())[0], 0x22222222u);
}

TEST_F(Cyclic, ControllerOutputReachesLinuxAndTheLed)
{
    // Bytes 0 to 39 go to Linux as ten words and byte 41 switches the LED.
    std::vector<uint8_t> out(42);
    for (int i = 0; i < 40; i++)
        out[i] = uint8_t(0x10 + i);
    out[41] = 1;
    ASSERT_TRUE(PNC_setOutput(1, 1, 2, out, 0x80));
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    EXPECT_EQ(PNC_getOutputIocs(1, 1, 2), 0x80);
    LINUX_PdoAnswer a = exchange({});
    // Words are built high byte first: bytes 0x10 to 0x13 give 0x10111213, and word 9 starts at
    // byte 36, which holds 0x10 + 36 = 0x34.
    EXPECT_EQ(a.words[0], 0x10111213u);
    EXPECT_EQ(a.words[9], 0x34353637u);

    out[41] = 0;
    PNC_setOutput(1, 1, 2, out, 0x00);
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_FALSE(LED_SIM_isOn(1, 0));
    EXPECT_TRUE(SIM_consoleContains("New IO controller Output Provider Status (OPS) = 0x0 in slot 1, subslot 2\r\n"));
}

TEST_F(Cyclic, AdcAndGpioTravelInTheInputData)
{
    ADC_SIM_setChannel(PN_APP_IOD_ADC_BASE, 0, 0x0ABC);
    // The input is active low: a pin at 0 is reported as state 1 once it is debounced.
    GPIO_SIM_setPin(PN_APP_IOD_GPIO_BASE, PN_APP_IOD_GPIO_INPUT_PIN, 0);
    SIM_advanceUs(20000);
    // Advancing the time alone is not relied on to run the debounce clock; its due calls are run
    // here, before the state is read.
    ClockP_SIM_runDue();
    ASSERT_EQ(PN_APP_IOD_gpioGet(), 1);
    // Several passes are needed because a pass sends the image built before it, so a fresh ADC
    // word is never in the frame of the pass that takes it.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(PNC_cycle(1));
    std::vector<uint8_t> in = input();
    EXPECT_EQ(in[40], 0x0A);
    EXPECT_EQ(in[41], 0xBC);
    EXPECT_EQ(in[42], 1);
    EXPECT_LE(ADCGetFIFOWordCount(PN_APP_IOD_ADC_BASE, 0), 1u) << "one word per pass, re-armed below two";
}

TEST_F(Cyclic, HeadAndAccessPointSubmodulesOnlyGiveTheirIops)
{
    PN_APP_IOD_setIops(0, 0x8001, 0x00);
    ASSERT_TRUE(PNC_cycle(1));
    PNC_Input port, head;
    ASSERT_TRUE(PNC_getInput(1, 0, 0x8001, &port));
    ASSERT_TRUE(PNC_getInput(1, 1, 1, &head));
    // A submodule without input bytes still counts as written, because its IOPS is handed over
    // with an empty data block.
    EXPECT_TRUE(port.written);
    EXPECT_TRUE(port.data.empty());
    EXPECT_EQ(port.iops, 0x00);
    // setIops changed one place only, so the head submodule in slot 1 keeps its good status.
    EXPECT_EQ(head.iops, 0x80);
}

TEST_F(Cyclic, SubmoduleMarkedBadStaysBad)
{
    PN_APP_IOD_setIops(1, 2, 0x00);
    // Repeated passes show that writing data does not put the stored IOPS back to 0x80.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(PNC_cycle(1));
        PNC_Input in;
        PNC_getInput(1, 1, 2, &in);
        EXPECT_EQ(in.iops, 0x00) << "pass " << i;
    }
}

TEST_F(Cyclic, PulledSubmoduleGetsStatusOnlyCalls)
{
    // The controller still offers a good consumer status, so the 0x0 in the ICS line below comes
    // from the pull and not from the controller.
    PNC_setInputIocs(1, 1, 2, 0x80);
    PN_API_IOD_DevAddr_t a{1, 2};
    ASSERT_EQ(PN_API_IOD_pullSubmod(h, 0, &a), 0u);
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_TRUE(SIM_consoleContains("New IO controller Output Provider Status (OPS) = 0x0 in slot 1, subslot 2\r\n"));
    EXPECT_TRUE(SIM_consoleContains("New IO controller Input Consumer Status (ICS) = 0x0 in slot 1, subslot 2\r\n"));
    // The device goes on answering with a good IOCS for the outputs even though the submodule is
    // gone.
    EXPECT_EQ(PNC_getOutputIocs(1, 1, 2), 0x80);
}

TEST_F(Cyclic, IoDataRecordReadsWakeTheTask)
{
    exchange({0x01020304u});
    ASSERT_TRUE(PNC_cycle(1));
    // Taken after the cycle, so that a higher count below can only come from the record read.
    uint64_t sets = PN_SIM_counters().eventSets;
    PNC_IoRecord r = PNC_readIoDataRecord(1, 0x8028, 1, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(PN_SIM_counters().eventSets, sets);
    // One cycle is enough here: its pass sampled the words into the image, and the record read
    // returns that image.
    EXPECT_EQ(pntest::wordsOf(r.data.data())[0], 0x01020304u);
    EXPECT_EQ(r.iops, 0x80);

    PNC_setOutput(1, 1, 2, {7, 8, 9});
    ASSERT_TRUE(PNC_cycle(1));
    PNC_IoRecord o = PNC_readIoDataRecord(1, 0x8029, 1, 2);
    ASSERT_TRUE(o.ok);
    // The record has the full 42 bytes of the submodule although only three values were set.
    ASSERT_EQ(o.data.size(), 42u);
    EXPECT_EQ(o.data[0], 7);
    EXPECT_EQ(o.data[2], 9);
    EXPECT_EQ(o.substMode, 1);
    EXPECT_EQ(o.substActive, 0);
}

/* A failing event wait runs no pass and is retried at once: the next frame
 * still gets its pass, before any time passes. */
TEST_F(Cyclic, FailedEventWaitIsRetriedAtOnceWithoutAPass)
{
    // A first normal pass leaves the task waiting on its event, so the counters start from a
    // settled state.
    ASSERT_TRUE(PNC_cycle(1));
    PN_SIM_Counters before = PN_SIM_counters();
    OSAL_SIM_failEventWait(3);
    SIM_sleepUs(1000); /* time moves only once "app_cyclic" waits again */
    PN_SIM_Counters after = PN_SIM_counters();
    EXPECT_EQ(after.readPasses, before.readPasses);
    EXPECT_EQ(after.writePasses, before.writePasses);

    /* From a task, so that time cannot move between the failure, the frame and
     * the look one microsecond later. */
    exchange({0x44444444u});
    // Stays at -1 if the frame could not be sent, which lets the wait below time out instead of
    // accepting a wrong count.
    std::atomic<int> passes{-1};
    SIM_startThread("controller", [&] {
        OSAL_SIM_failEventWait(1);
        if (!PNC_sendFrame(1))
            return;
        SIM_sleepUs(1);
        passes = int(PN_SIM_counters().readPasses - after.readPasses);
    });
    ASSERT_TRUE(TEST_waitFor([&] { return passes.load() >= 0; }));
    // A count of 0 would mean the task paused after the failed wait, and 2 that the failure itself
    // ran a pass.
    EXPECT_EQ(passes.load(), 1);
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_EQ(pntest::wordsOf(input().data())[0], 0x44444444u);
}

TEST_F(Cyclic, DisconnectOfTheLastArStopsTheExchange)
{
    ASSERT_TRUE(PNC_disconnect(1));
    EXPECT_FALSE(PN_SIM_cyclicActive());
    EXPECT_FALSE(PNC_sendFrame(1));
    /* The images survive the AR: the next AR starts with the last values. */
    exchange({0x33333333u});
    PNC_ArParams p;
    p.sessionKey = 2;
    p.expected = PNC_defaultExpected();
    ASSERT_TRUE(PNC_connect(p).ok);
    // Waiting for a pass first lets it sample the Linux words, so the single cycle after it can
    // already send them.
    ASSERT_TRUE(PNC_waitPass());
    ASSERT_TRUE(PNC_cycle(1));
    EXPECT_EQ(pntest::wordsOf(input().data())[0], 0x33333333u);
}

} // namespace
