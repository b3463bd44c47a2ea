/* Cyclic data callbacks, images and the "app_cyclic" task. */
#include "pn_test_support.h"
#include "adc.h"
#include "gpio.h"
#include "led.h"

namespace {

constexpr uint32_t kAdc = PN_APP_IOD_ADC_BASE;

// Calls the data callbacks directly in place of the stack, with no AR and no cyclic task, so each
// call is exactly one pass for one place. "Write" is the input direction, device to controller,
// and "read" the output direction.
class Data : public PnLinuxTest {
protected:
    void SetUp() override
    {
        PnLinuxTest::SetUp();
        start();
    }
    /* The modules as the main task starts them. */
    void start()
    {
        ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
        PN_APP_IOD_ledInit();
        // Must come before the application data is set up, or samples converted on their own would
        // upset the exact FIFO counts the tests check.
        ADC_SIM_setAutoConvert(kAdc, false); /* the tests put the FIFO words */
        PN_APP_IOD_initAppData();
    }
    /* A fresh run inside one test. */
    void restart()
    {
        // The order matters: the reset comes first, the console hook is then registered again, and
        // Linux must be running before start() opens the link to it.
        SIM_reset();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        ipc_init_reset();
        LINUX_start(linuxConfig());
        start();
    }
    // The callback fills buf with the stored input image and returns the device's IOPS. The
    // default ICS of 0x80 equals the start-up status, so it prints no status line.
    static uint8_t write(uint32_t slot, uint32_t subslot, std::vector<uint8_t>& buf, uint8_t ics = 0x80)
    {
        PN_API_IOD_DevAddr_t a{slot, subslot};
        return PN_APP_IOD_cbDataWrite(nullptr, &a, static_cast<uint32_t>(buf.size()), buf.data(), ics);
    }
    // Passes buf in as controller output and returns the device's IOCS.
    static uint8_t read(uint32_t slot, uint32_t subslot, const std::vector<uint8_t>& buf, uint8_t ops = 0x80)
    {
        PN_API_IOD_DevAddr_t a{slot, subslot};
        return PN_APP_IOD_cbDataRead(nullptr, &a, static_cast<uint32_t>(buf.size()), buf.data(), ops);
    }
    static std::vector<uint8_t> subst(uint32_t slot, uint32_t subslot, uint32_t len)
    {
        // The 0xEE filling makes bytes the callback leaves alone stand out from real zeros.
        std::vector<uint8_t> b(len, 0xEE);
        PN_API_IOD_DevAddr_t a{slot, subslot};
        uint16_t mode = 9, active = 9;
        PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &a, len, b.data(), &mode, &active);
        return b;
    }
};

TEST_F(Data, SubslotIndexTable)
{
    // Only 0x8000 to 0x8002 in slot 0 are mapped, to 2, 3 and 4. Everything else comes back
    // unchanged, so 0x8003 or an interface subslot in another slot stays far too large and is
    // refused by the range checks.
    const struct {
        uint32_t slot, subslot, index;
    } rows[] = {
        {0, 0x8000, 2}, {0, 0x8001, 3}, {0, 0x8002, 4}, {0, 0x0001, 1}, {0, 0x8003, 0x8003},
        {1, 0x8000, 0x8000}, {1, 2, 2}, {8, 10, 10},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PN_APP_IOD_getSubslotIndex(r.slot, r.subslot), r.index) << r.slot << "/" << r.subslot;
}

TEST_F(Data, BadArgumentsChangeNothing)
{
    // Data of 0x77, a status of 0x00 and a waiting ADC word are chosen so that a call wrongly
    // accepted would leave a trace in an image, a status line or the FIFO.
    std::vector<uint8_t> buf(64, 0x77);
    uint16_t mode = 5, active = 5;
    ADC_SIM_pushFifo(kAdc, 0, 0x123);
    // A slot too high, a subslot too high, a slot 0 subslot without a mapping, and a slot so large
    // that an index calculated from it could wrap round.
    const PN_API_IOD_DevAddr_t outside[] = {{9, 1}, {1, 11}, {0, 0x8003}, {0xFFFFFFFFu, 2}};
    for (const auto& a : outside) {
        EXPECT_EQ(PN_APP_IOD_cbDataRead(nullptr, &a, 64, buf.data(), 0x00), 0);
        EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &a, 64, buf.data(), 0x00), 0);
        EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &a, 0, nullptr, 0x00), 0);
        EXPECT_EQ(PN_APP_IOD_cbDataReadIOxSOnly(nullptr, &a, 0x00), 0);
        EXPECT_EQ(PN_APP_IOD_cbDataWriteIOxSOnly(nullptr, &a, 0x00), 0);
        EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &a, 64, buf.data(), &mode, &active), 0);
        PN_APP_IOD_setIops(a.slot, a.subslot, 0x00);
    }
    const PN_API_IOD_DevAddr_t ok{1, 2};
    EXPECT_EQ(PN_APP_IOD_cbDataRead(nullptr, nullptr, 64, buf.data(), 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbDataRead(nullptr, &ok, 64, nullptr, 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbDataRead(nullptr, &ok, 0, buf.data(), 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, nullptr, 64, buf.data(), 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbDataReadIOxSOnly(nullptr, nullptr, 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbDataWriteIOxSOnly(nullptr, nullptr, 0x00), 0);
    EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &ok, 64, buf.data(), nullptr, &active), 0);
    EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &ok, 64, buf.data(), &mode, nullptr), 0);
    EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &ok, 0, buf.data(), &mode, &active), 0);
    EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &ok, 64, nullptr, &mode, &active), 0);
    // The refused calls must not touch the mode and active outputs, even when only one of the two
    // pointers is null.
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(active, 5);
    /* A write with no buffer only reports the stored IOPS. */
    EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &ok, 0, nullptr, 0x00), 0x80);
    EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &ok, 64, nullptr, 0x00), 0x80);

    EXPECT_EQ(TEST_consoleCount("New IO controller"), 0u) << "no status line";
    EXPECT_TRUE(LED_SIM_calls().empty());
    // Has to be checked before the write at the end of this test, since a valid write takes the
    // waiting word.
    EXPECT_EQ(ADCGetFIFOWordCount(kAdc, 0), 1u) << "no ADC word taken";
    for (uint32_t w : exchange({}).words)
        EXPECT_EQ(w, 0u) << "nothing reached Linux";
    EXPECT_EQ(subst(1, 2, 64), std::vector<uint8_t>(64, 0));
    std::vector<uint8_t> in(64, 0xEE);
    // The first accepted write hands out the image as it stood before, so zeros here prove that no
    // earlier call changed it.
    EXPECT_EQ(write(1, 2, in), 0x80);
    EXPECT_EQ(in, std::vector<uint8_t>(64, 0)) << "the input image is untouched";
}

TEST_F(Data, InputCellCarriesLinuxAdcAndGpioOnePassLate)
{
    exchange({0x01020304u, 0, 0, 0, 0, 0, 0, 0, 0, 0xCAFEBABEu});
    // Bits 16 and up of a FIFO word hold the step, here 0, which places the value in bytes 40 and
    // 41, high byte first.
    ADC_SIM_pushFifo(kAdc, 0, 0x00000ABCu);
    GPIO_SIM_setPin(PN_APP_IOD_GPIO_BASE, PN_APP_IOD_GPIO_INPUT_PIN, 0);
    // The new level counts only after a run of equal samples, so the debounce routine is called
    // ten times with the pin held low.
    for (int i = 0; i < 10; i++)
        PN_APP_IOD_gpioDebounce(nullptr, nullptr);

    std::vector<uint8_t> first(44, 0xEE);
    EXPECT_EQ(write(1, 2, first), 0x80);
    EXPECT_EQ(first, std::vector<uint8_t>(44, 0)) << "the first pass hands out the start-up image";

    std::vector<uint8_t> second(44, 0xEE);
    write(1, 2, second);
    EXPECT_EQ(pntest::wordsOf(second.data())[0], 0x01020304u);
    EXPECT_EQ(pntest::wordsOf(second.data())[9], 0xCAFEBABEu);
    EXPECT_EQ(second[40], 0x0A);
    EXPECT_EQ(second[41], 0xBC);
    EXPECT_EQ(second[42], 1) << "GPIO state";
    EXPECT_EQ(second[43], 0);
}

// One FIFO fill level, whether the write re-arms the conversion, and whether the input data takes
// over a new sample.
struct FifoCase {
    uint32_t words;
    bool     armed;
    bool     used;
};

TEST_F(Data, AdcFifoTable)
{
    // The count before the word is taken decides on re-arming: with two words waiting only one is
    // left afterwards, yet the conversion is still not re-armed.
    const FifoCase cases[] = {{0, true, false}, {1, true, true}, {2, false, true}, {5, false, true}};
    for (const auto& c : cases) {
        restart();
        ADCStart(kAdc, 1);
        std::vector<uint8_t> buf(44);
        ADC_SIM_pushFifo(kAdc, 0, 0x111);
        write(1, 2, buf); /* bytes 40/41 now 0x01 0x11 */
        ASSERT_EQ(ADCGetFIFOWordCount(kAdc, 0), 0u);
        // The write above found one word and re-armed the conversion, so the enable is cleared to
        // show what the next write does.
        SIM_regWrite(kAdc + ADC_REG_STEPENABLE, 0);
        for (uint32_t i = 0; i < c.words; i++)
            ADC_SIM_pushFifo(kAdc, 0, 0x200u + i);
        write(1, 2, buf);
        EXPECT_EQ(ADC_SIM_state(kAdc).stepEnable != 0, c.armed) << c.words;
        EXPECT_EQ(ADCGetFIFOWordCount(kAdc, 0), c.words ? c.words - 1 : 0) << "one word per write";
        // The sample taken by the write before appears only now. This write takes a further word
        // if one waits, but that one is not in buf yet.
        write(1, 2, buf);
        uint16_t adc = uint16_t((buf[40] << 8) | buf[41]);
        // Rising values show that the oldest word is used: 0x200 comes out even when five words
        // wait. An empty FIFO keeps the earlier 0x111.
        EXPECT_EQ(adc, c.used ? 0x200 : 0x111) << c.words;
    }
}

/* A real overrun: the FIFO filled up while no input pass ran. The restart
 * must leave room for new samples, and the input passes must see them. */
TEST_F(Data, AdcRecoversFromAFullFifo)
{
    ADC_SIM_setAutoConvert(kAdc, true);
    ADC_SIM_setChannel(kAdc, 0, 0x111);
    ASSERT_EQ(PN_APP_IOD_adcInit(kAdc), 0u);
    // Fills the FIFO to its 64 words; the push after the loop is the one that overruns it.
    while (ADCGetFIFOWordCount(kAdc, 0) < 64u)
        ADC_SIM_pushFifo(kAdc, 0, 0x111);
    ADC_SIM_pushFifo(kAdc, 0, 0x111);
    EXPECT_GT(ADC_SIM_state(kAdc).interrupts, 0u);

    // A new channel value tells fresh samples from the 0x111 words still in the FIFO.
    ADC_SIM_setChannel(kAdc, 0, 0xABC);
    std::vector<uint8_t> buf(44);
    for (int pass = 0; pass < 20; pass++)
        write(1, 2, buf);
    // The first 20 passes may still deal with the overrun; from here on the interrupt count must
    // stand still.
    uint32_t interrupts = ADC_SIM_state(kAdc).interrupts;
    for (int pass = 0; pass < 20; pass++)
        write(1, 2, buf);
    ADC_SIM_State s = ADC_SIM_state(kAdc);
    EXPECT_EQ(s.interrupts, interrupts) << "no interrupt storm";
    EXPECT_LE(s.fifo[0].size(), 2u);
    EXPECT_TRUE(s.powered());
    // Forty passes at one word each could not work through 64 old words, so seeing 0xABC means the
    // restart emptied the FIFO.
    EXPECT_EQ(uint16_t((buf[40] << 8) | buf[41]), 0xABCu) << "fresh samples flow again";
}

/* Step 11 fills the cell's last two bytes; a later step would land in the
 * next place's cell, which must stay as it was. */
TEST_F(Data, AdcStepBeyondTheCellIsNotStored)
{
    // A step's value goes to byte 40 + 2 * step of a 64-byte cell: step 11 gives 62, the last
    // pair, while step 12 gives 64 and step 15 gives 70, both in the next cell.
    for (uint32_t step : {12u, 15u}) {
        SCOPED_TRACE(step);
        restart();
        std::vector<uint8_t> buf(64);
        ADC_SIM_pushFifo(kAdc, 0, (11u << 16) | 0x345u);
        write(1, 2, buf);
        ADC_SIM_pushFifo(kAdc, 0, (step << 16) | 0x678u);
        write(1, 2, buf);
        // Two writes are needed: the first takes the out-of-range word, and only the second hands
        // out the image as it is after that.
        write(1, 2, buf);
        EXPECT_EQ(buf[62], 0x03);
        EXPECT_EQ(buf[63], 0x45);
        EXPECT_EQ(buf[40], 0);
        EXPECT_EQ(buf[41], 0);
        std::vector<uint8_t> next(64, 0xEE);
        write(1, 3, next);
        EXPECT_EQ(next, std::vector<uint8_t>(64, 0)) << "the next cell";
    }
}

TEST_F(Data, DataWriteKeepsTheStoredIops)
{
    std::vector<uint8_t> buf(44);
    PN_APP_IOD_setIops(1, 2, 0x00);
    EXPECT_EQ(write(1, 2, buf), 0x00) << "a submodule marked bad stays bad";
    EXPECT_EQ(write(1, 2, buf), 0x00);
    PN_API_IOD_DevAddr_t a{1, 2};
    // The good status passed in is the controller's consumer status; it does not repair the stored
    // provider status.
    EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &a, 0, nullptr, 0x80), 0x00);
    EXPECT_EQ(PN_APP_IOD_cbDataWriteIOxSOnly(nullptr, &a, 0x80), 0x00);
    PN_APP_IOD_setIops(1, 2, 0x80);
    EXPECT_EQ(write(1, 2, buf), 0x80);
    PN_APP_IOD_setIops(0, 0x8001, 0x00);
    PN_API_IOD_DevAddr_t port{0, 0x8001};
    EXPECT_EQ(PN_APP_IOD_cbDataWrite(nullptr, &port, 0, nullptr, 0x80), 0x00);
}

TEST_F(Data, StatusChangesArePrintedOncePerPlace)
{
    std::vector<uint8_t> out(42);
    // Every place starts with a status of 0x80, so the first 0x00 is a change and is printed,
    // while repeating it is not.
    read(1, 2, out, 0x00);
    EXPECT_EQ(TEST_consoleCount("New IO controller Output Provider Status (OPS) = 0x0 in slot 1, subslot 2\r\n"), 1u);
    read(1, 2, out, 0x00);
    EXPECT_EQ(TEST_consoleCount("(OPS)"), 1u);
    PN_API_IOD_DevAddr_t port{0, 0x8001};
    PN_APP_IOD_cbDataWriteIOxSOnly(nullptr, &port, 0x00);
    // The line shows the mapped index, so subslot 0x8001 appears as 3.
    EXPECT_TRUE(SIM_consoleContains("New IO controller Input Consumer Status (ICS) = 0x0 in slot 0, subslot 3\r\n"));
    std::vector<uint8_t> in(44);
    // OPS and ICS are remembered separately: the 0x00 already seen as OPS does not hide the first
    // ICS change of the same place.
    write(1, 2, in, 0x00);
    write(1, 2, in, 0x00);
    EXPECT_EQ(TEST_consoleCount("(ICS) = 0x0 in slot 1, subslot 2"), 1u);
    PN_API_IOD_DevAddr_t a{1, 2};
    EXPECT_EQ(PN_APP_IOD_cbDataReadIOxSOnly(nullptr, &a, 0x80), 0x80) << "the device's IOCS";
    // Going back to good is a change too and gets its own line.
    EXPECT_EQ(TEST_consoleCount("(OPS) = 0x80 in slot 1, subslot 2"), 1u);
}

TEST_F(Data, OutputGoesToLinuxAndByte41DrivesTheLed)
{
    std::vector<uint8_t> out(42, 0);
    for (int i = 0; i < 40; i++)
        out[i] = uint8_t(i + 1);
    out[41] = 1;
    EXPECT_EQ(read(1, 2, out), 0x80);
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    LINUX_PdoAnswer a = exchange({});
    EXPECT_EQ(a.words[0], 0x01020304u);
    // Word 9 starts at byte 36, whose value is 36 + 1 = 0x25.
    EXPECT_EQ(a.words[9], 0x25262728u);

    /* A 2-byte output submodule leaves byte 41 as it was. */
    read(3, 2, std::vector<uint8_t>{9, 9});
    // Every output place drives the same LED, so the place read last decides, using byte 41 of its
    // own stored cell.
    EXPECT_FALSE(LED_SIM_isOn(1, 0)) << "byte 41 of slot 3 is still 0";
    read(1, 2, std::vector<uint8_t>{5, 5});
    EXPECT_TRUE(LED_SIM_isOn(1, 0)) << "byte 41 of slot 1 kept its 1";

    out[41] = 0;
    read(1, 2, out);
    EXPECT_FALSE(LED_SIM_isOn(1, 0));
}

TEST_F(Data, SubstituteValuesAreTheLastOutputs)
{
    read(1, 2, std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    std::vector<uint8_t> b(4);
    PN_API_IOD_DevAddr_t a{1, 2};
    // Both start with values the callback does not return, so the checks below see real writes.
    uint16_t mode = 0, active = 9;
    EXPECT_EQ(PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &a, 4, b.data(), &mode, &active), 0x80);
    EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(active, 0);
    std::vector<uint8_t> big(100, 0xEE);
    PN_APP_IOD_cbOutSubmodSubstValRead(nullptr, &a, 100, big.data(), &mode, &active);
    // A longer request is not refused: only 64 bytes are copied and the rest of the caller's
    // buffer keeps its content.
    EXPECT_EQ(big[64], 0xEE) << "cut to the 64-byte cell";
}

TEST_F(Data, ArInDataIsLogged)
{
    PN_APP_IOD_cbArInData(nullptr, 2, 7);
    EXPECT_TRUE(SIM_consoleContains("AR in-data event indication received: AR = 2, session key = 7\r\n"));
}

TEST_F(Data, EventExistsFromDataInitOn)
{
    EXPECT_NE(dataExchangeEvent, nullptr) << "created before the stack or the task";
    SIM_reset();
    OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    // Makes the next event creation fail, as if the system had run out of them.
    OSAL_SIM_failEventAlloc(1);
    PN_APP_IOD_initAppData();
    EXPECT_EQ(dataExchangeEvent, nullptr);
    // Without the event the task is not started at all, as it would have nothing to wait on.
    EXPECT_EQ(PN_APP_IOD_initCyclicDataExchange(nullptr), 1u);
    EXPECT_TRUE(SIM_consoleContains("cyclic data event missing"));
}

TEST_F(Data, CyclicTaskIsStartedOnceAndFailureIsReported)
{
    OSAL_SIM_failTaskCreate(1);
    EXPECT_EQ(PN_APP_IOD_initCyclicDataExchange(nullptr), 1u);
    EXPECT_TRUE(SIM_consoleContains("cyclic data task \"app_cyclic\" could not be created"));
    // The handle stays null after a failure, which leaves the next call free to try again.
    EXPECT_EQ(PN_APP_cyclicDataHandle, nullptr);

    EXPECT_EQ(PN_APP_IOD_initCyclicDataExchange(nullptr), 0u);
    // A call after a successful start also returns 0 but must not create a second task, as the
    // count below checks.
    EXPECT_EQ(PN_APP_IOD_initCyclicDataExchange(nullptr), 0u);
    int tasks = 0;
    for (const auto& t : OSAL_SIM_tasks())
        if (t.name == "app_cyclic") {
            tasks++;
            EXPECT_EQ(t.priority, 29u);
            EXPECT_EQ(t.stackSize, 2048u);
            EXPECT_TRUE(t.hasStack);
        }
    EXPECT_EQ(tasks, 1);
}

} // namespace
