/* Generic device: object dictionary as a scanner sees it, the run step that
 * moves data between the attributes, Linux, the LED, the ADC and the key, and
 * the connection callback. */
#include "eip_profile_fixture.h"
#include "generic_device.h"
#include "eip_scanner_sim.h"
#include "drv_common.h"
#include "drv_led.h"
#include "ei_app_ipc.h"
#include "ei_app_adc.h"
#include "ei_app_gpio.h"
#include "adc.h"
#include "gpio.h"
#include "led.h"
#include "SemaphoreP.h"
#include "board_startup.h"

#include <array>

namespace {

// Drives the generic device from both ends: serve and io act as the scanner, exchange acts as
// Linux, and GENERIC_DEVICE_run moves the data between them. Scanner outputs travel from assembly
// 0x65 or explicit writes through the attributes to the next exchange after a run step; Linux's
// words wait from an exchange until the following run step puts them into assembly 0x64. A test
// therefore has to order write, run and exchange deliberately. SetUp prepares drivers, node and
// adapter but leaves the device's objects to start(), so the failure tests can plant conflicting
// objects first.
class GenericDeviceTest : public ProfileTest {
protected:
    EI_API_CIP_NODE_T* node = nullptr;

    void SetUp() override
    {
        ProfileTest::SetUp();
        ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
        ASSERT_EQ(Board_driversOpen(), SystemP_SUCCESS); /* the LED handles */
        DRV_LED_SInit led{1};
        ASSERT_EQ(DRV_LED_init(&led), 0u);
        EI_API_CIP_NODE_InitParams p{256};
        node = EI_API_CIP_NODE_new(&p);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(EI_API_ADP_init(EI_API_ADP_new(1), EI_API_ADP_SInit{}), 0u);
    }
    void start() { ASSERT_TRUE(GENERIC_DEVICE_init(nullptr, node)); }
    /* One request of a scanner, served by the stack's packet task. */
    EIP_SIM_Response serve(const EIP_SIM_Request& req)
    {
        // Stays default-built if the transaction fails; the EXPECT records that without ending the
        // test, so callers still check the status or size.
        EIP_SIM_Response out;
        EXPECT_TRUE(EIP_SIM_transact(req, out));
        return out;
    }
    EIP_SIM_Response io(EIP_SIM_Kind kind, uint16_t assembly, std::vector<uint8_t> data = {})
    {
        EIP_SIM_Request r;
        r.kind = kind;
        r.instanceId = assembly;
        r.data = std::move(data);
        return serve(r);
    }
    /* Consumed data as a scanner sends it: ten words, then the LED value. */
    static std::vector<uint8_t> consumed(const std::array<uint32_t, 10>& words, uint16_t led)
    {
        // Builds 10 * 4 + 2 = 42 bytes, the size of assembly 0x65. Values go low byte first:
        // 0xA0000001 becomes 01 00 00 A0.
        std::vector<uint8_t> d;
        for (uint32_t w : words) {
            auto b = EIP_SIM_le(w, 4);
            d.insert(d.end(), b.begin(), b.end());
        }
        auto b = EIP_SIM_le(led, 2);
        d.insert(d.end(), b.begin(), b.end());
        return d;
    }
    /* Linux's side of one exchange. */
    static std::array<uint32_t, 10> exchange(const std::array<uint32_t, 10>& in)
    {
        std::array<uint32_t, 10> out{};
        // One call works in both directions: it hands over Linux's words and returns the outputs
        // of the last run step that got through. The cast is needed because the input parameter is
        // not const.
        EI_APP_IPC_setGetForIpc(const_cast<uint32_t*>(in.data()), out.data());
        return out;
    }
};

TEST_F(GenericDeviceTest, ObjectDictionaryAsTheScannerSeesIt)
{
    start();
    std::vector<uint16_t> attrs;
    for (uint16_t i = 0; i < 10; i++)
        attrs.push_back(uint16_t(0x310 + i));
    // The list follows the order in which the attributes are reported, not their numbers: 0x330
    // and 0x331 come before 0x320. The slices taken below depend on this order.
    attrs.push_back(0x330);
    attrs.push_back(0x331);
    for (uint16_t i = 0; i < 10; i++)
        attrs.push_back(uint16_t(0x320 + i));
    attrs.push_back(0x341);
    EXPECT_EQ(EIP_SIM_attributes(0x70, 1), attrs);
    // Instance 0 addresses the class itself, so class and instance must offer the same two
    // services, 0x0E (get single) and 0x10 (set single).
    for (uint16_t inst : {0, 1}) {
        auto services = EIP_SIM_services(0x70, inst);
        ASSERT_EQ(services.size(), 2u);
        EXPECT_EQ(services[0].code, 0x0Eu);
        EXPECT_EQ(services[1].code, 0x10u);
        EXPECT_FALSE(services[0].hooked || services[1].hooked);
    }

    struct Expected {
        uint16_t              id;
        EI_API_CIP_EAr        rule;
        std::vector<uint16_t> members;
        size_t                size;
    };
    // The first 12 IDs form the produced assembly, ten 4-byte words and two 2-byte values, 44
    // bytes. The remaining 11 form the consumed one, ten words and the LED value, 42 bytes.
    std::vector<uint16_t> produced(attrs.begin(), attrs.begin() + 12);
    std::vector<uint16_t> consumedIds(attrs.begin() + 12, attrs.end());
    const Expected expected[] = {
        {0x64, EI_API_CIP_eAR_GET_AND_SET, produced, 44},
        {0x65, EI_API_CIP_eAR_GET_AND_SET, consumedIds, 42},
        {0xFE, EI_API_CIP_eAR_GET, {}, 0},
        {0xFF, EI_API_CIP_eAR_GET, {}, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        EIP_SIM_AssemblyInfo info;
        ASSERT_TRUE(EIP_SIM_assembly(e.id, info));
        EXPECT_EQ(info.accessRule, e.rule);
        EXPECT_EQ(info.size, e.size);
        std::vector<uint16_t> ids;
        for (const auto& m : info.members) {
            EXPECT_EQ(m.classId, 0x70u);
            EXPECT_EQ(m.instanceId, 1u);
            ids.push_back(m.attrId);
        }
        EXPECT_EQ(ids, e.members);
    }
    // A successful creation prints nothing, so any text here means that some step reported a
    // failure.
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(GenericDeviceTest, RunStepMovesTheWordsBothWaysAndSwitchesTheLed)
{
    start();
    std::array<uint32_t, 10> fromScanner{}, fromLinux{};
    for (uint32_t i = 0; i < 10; i++) {
        // The two directions use clearly different values, so words echoed back to their sender
        // would be noticed.
        fromScanner[i] = 0xA0000000u + i;
        fromLinux[i] = i + 1;
    }
    EXPECT_EQ(io(EIP_SIM_IO_WRITE, 0x65, consumed(fromScanner, 0x0001)).generalStatus, EIP_SIM_GS_SUCCESS);
    GENERIC_DEVICE_run(node);
    EXPECT_TRUE(LED_SIM_isOn(1, 0));

    /* Linux gets the scanner's words at the next exchange; its own words reach
     * the produced assembly with the next pass. */
    EXPECT_EQ(exchange(fromLinux), fromScanner);
    // A second pass is needed because Linux's words arrived only with the exchange above, after
    // the first pass had finished.
    GENERIC_DEVICE_run(node);
    auto produced = io(EIP_SIM_IO_READ, 0x64);
    ASSERT_EQ(produced.data.size(), 44u);
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(EIP_SIM_leValue(produced.data, 4 * i, 4), fromLinux[i]) << i;

    // Starts with 0 because the LED is still lit from above. 0xFFFF then has to light it just as 1
    // did, and the last 0 shows that it goes out again.
    for (uint16_t led : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0)}) {
        io(EIP_SIM_IO_WRITE, 0x65, consumed(fromScanner, led));
        GENERIC_DEVICE_run(node);
        EXPECT_EQ(LED_SIM_isOn(1, 0), led != 0) << led;
    }
}

/* Every attribute of class 0x70 is get-and-set: a scanner may write any of
 * them explicitly; the run step takes outputs and LED from there and
 * overwrites the inputs with Linux's words on its next pass. */
TEST_F(GenericDeviceTest, ScannerSetsAttributesExplicitly)
{
    start();
    // Returns the status instead of checking it, so the same helper serves accepted and refused
    // writes.
    auto set = [&](uint16_t attr, std::vector<uint8_t> data) {
        EIP_SIM_Request q;
        q.kind = EIP_SIM_SET_SINGLE;
        q.classId = 0x70;
        q.instanceId = 1;
        q.attrId = attr;
        q.data = std::move(data);
        return serve(q).generalStatus;
    };
    for (uint16_t i = 0; i < 10; i++)
        ASSERT_EQ(set(uint16_t(0x320 + i), EIP_SIM_le(0xE0000000u + i, 4)), EIP_SIM_GS_SUCCESS) << i;
    ASSERT_EQ(set(0x341, EIP_SIM_le(1, 2)), EIP_SIM_GS_SUCCESS);
    // Puts a recognisable value into input attributes. Those below 0x330 are four bytes wide,
    // 0x330 and 0x331 two, and the data length has to match.
    for (uint16_t attr : {uint16_t(0x310), uint16_t(0x319), uint16_t(0x330), uint16_t(0x331)})
        ASSERT_EQ(set(attr, EIP_SIM_le(0x7777, attr < 0x330 ? 4 : 2)), EIP_SIM_GS_SUCCESS) << attr;
    // Two bytes for a four-byte attribute are refused. The old value must survive: the exchange
    // below still expects 0xE0000000 as the first word.
    EXPECT_EQ(set(0x320, EIP_SIM_le(1, 2)), EIP_SIM_GS_NOT_ENOUGH_DATA);

    std::array<uint32_t, 10> fromLinux{}, expected{};
    for (uint32_t i = 0; i < 10; i++) {
        fromLinux[i] = 0x33000000u + i;
        expected[i] = 0xE0000000u + i;
    }
    // Done before the run step so that a single pass has new words with which to overwrite the
    // 0x7777 values.
    exchange(fromLinux);
    GENERIC_DEVICE_run(node);
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    EXPECT_EQ(exchange(fromLinux), expected);
    auto produced = io(EIP_SIM_IO_READ, 0x64);
    ASSERT_EQ(produced.data.size(), 44u);
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(EIP_SIM_leValue(produced.data, 4 * i, 4), fromLinux[i]) << i;
    // The ten words fill bytes 0 to 39, so the ADC value starts at byte 40 and the key at 42.
    EXPECT_NE(EIP_SIM_leValue(produced.data, 40, 2), 0x7777u); /* the ADC's and the key's own values */
    EXPECT_EQ(EIP_SIM_leValue(produced.data, 42, 2), EI_APP_Gpio_industrialGet());
}

/* A pass whose process-data lock fails moves nothing: the scanner must not
 * be shown its own outputs as Linux's inputs. */
TEST_F(GenericDeviceTest, FailedProcessDataLockKeepsTheInputWords)
{
    start();
    std::array<uint32_t, 10> fromScanner{}, fromLinux{}, laterFromLinux{};
    for (uint32_t i = 0; i < 10; i++) {
        fromScanner[i] = 0x5C000000u + i;
        fromLinux[i] = 0x11000000u + i;
        laterFromLinux[i] = 0x22000000u + i;
    }
    // Sets a known state first: after this pass the inputs hold the 0x11 words, which the failed
    // pass must leave alone.
    exchange(fromLinux);
    GENERIC_DEVICE_run(node);
    ASSERT_EQ(io(EIP_SIM_IO_WRITE, 0x65, consumed(fromScanner, 0)).generalStatus, EIP_SIM_GS_SUCCESS);

    // The failure covers just one pass and is switched off before the assembly is read, so the
    // read itself works with normal semaphores.
    SemaphoreP_SIM_failPend(1000);
    GENERIC_DEVICE_run(node);
    SemaphoreP_SIM_failPend(0);
    auto produced = io(EIP_SIM_IO_READ, 0x64);
    ASSERT_EQ(produced.data.size(), 44u);
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(EIP_SIM_leValue(produced.data, 4 * i, 4), fromLinux[i]) << i;
    // A failed lock costs one pass of data and must not halt the device.
    EXPECT_TRUE(SIM_haltEvents().empty());

    /* With the lock back, both directions move again. */
    EXPECT_EQ(exchange(laterFromLinux), (std::array<uint32_t, 10>{}));
    // The all-zero result above shows that the failed pass gave Linux nothing. The scanner's words
    // are still in the attributes, so this pass delivers them without a new write, and it also
    // picks up the words just handed over.
    GENERIC_DEVICE_run(node);
    EXPECT_EQ(exchange(laterFromLinux), fromScanner);
    produced = io(EIP_SIM_IO_READ, 0x64);
    ASSERT_EQ(produced.data.size(), 44u);
    for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(EIP_SIM_leValue(produced.data, 4 * i, 4), laterFromLinux[i]) << i;
}

TEST_F(GenericDeviceTest, RunStepReportsTheAdcSampleAndTheUserKey)
{
    start();
    // The channel gets its value before the conversion is started, so the sample taken is 0x5A5.
    ADC_SIM_setChannel(EI_APP_ADC_BASE_ADDR, 0, 0x5A5);
    EI_APP_ADC_init(EI_APP_ADC_BASE_ADDR);
    EI_APP_ADC_config(EI_APP_ADC_BASE_ADDR);
    EI_APP_ADC_start(EI_APP_ADC_BASE_ADDR);
    // The key is active low: pin level 0 is reported as 1.
    GPIO_SIM_setPin(EI_APP_GPIO_KEY_BASE_ADDR, EI_APP_GPIO_KEY_PIN, 0); /* pressed */
    ASSERT_EQ(EI_APP_Gpio_init(), 0u);
    /* The debounce runs in the timer task: let virtual time pass until it settled. */
    for (int ms = 0; ms < 2000 && EI_APP_Gpio_industrialGet() != 1; ms++)
        SIM_sleepUs(1000);
    // The wait above gives up after 2000 ms, so this check tells a settled key from a timeout
    // before the device is involved.
    ASSERT_EQ(EI_APP_Gpio_industrialGet(), 1u);

    // Several passes run before the result is read, so the test does not demand that the first one
    // already shows the sample.
    for (int pass = 0; pass < 3; pass++)
        GENERIC_DEVICE_run(node);
    auto produced = io(EIP_SIM_IO_READ, 0x64);
    ASSERT_EQ(produced.data.size(), 44u);
    EXPECT_EQ(EIP_SIM_leValue(produced.data, 40, 2), 0x5A5u);
    EXPECT_EQ(EIP_SIM_leValue(produced.data, 42, 2), 1u);

    // Reads the key a second way: the explicit request must agree with the assembly, as the two
    // bytes 1, 0 with the low byte first.
    EIP_SIM_Request get;
    get.kind = EIP_SIM_GET_SINGLE;
    get.classId = 0x70;
    get.instanceId = 1;
    get.attrId = 0x331;
    auto key = serve(get);
    EXPECT_EQ(key.generalStatus, EIP_SIM_GS_SUCCESS);
    EXPECT_EQ(key.data, (std::vector<uint8_t>{1, 0}));
}

TEST_F(GenericDeviceTest, ConnectionCallbackAcceptsEveryRequest)
{
    struct Case {
        uint32_t    code;
        const char* line;
    };
    // The three known codes stay silent. Others are printed in hex without a prefix, 0x52 as "52",
    // but are accepted with status 0 all the same.
    const Case cases[] = {
        {0x54, ""}, {0x5B, ""}, {0x4E, ""}, {0x52, "unknown service code 52\r\n"}, {0x99, "unknown service code 99\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SIM_consoleClear();
        EI_API_ADP_UCmgrInfo info{};
        EI_API_ADP_SEipStatus s = GENERIC_DEVICE_cmgrCb(c.code, info);
        EXPECT_EQ(s.gen_status, 0u);
        EXPECT_EQ(s.extended_status_size, 0u);
        // The array pointer must be valid even though the size is 0.
        EXPECT_NE(s.extended_status_arr, nullptr);
        EXPECT_EQ(SIM_consoleText(), c.line);
    }
}

TEST_F(GenericDeviceTest, FailedCreationIsReportedAndTheRunStepStaysIdle)
{
    /* Attribute 0x310 already there with another type. */
    ASSERT_EQ(EI_API_CIP_createClass(node, 0x70), 0u);
    ASSERT_EQ(EI_API_CIP_createInstance(node, 0x70, 1), 0u);
    EI_API_CIP_SAttr a{};
    a.id = 0x310;
    // A 16-bit type where the device wants a 32-bit word, so its own attempt to add 0x310 clashes
    // with this one.
    a.edt = EI_API_CIP_eEDT_UINT;
    a.accessRule = EI_API_CIP_eAR_GET_AND_SET;
    ASSERT_EQ(EI_API_CIP_addInstanceAttr(node, 0x70, 1, &a), 0u);

    EXPECT_FALSE(GENERIC_DEVICE_init(nullptr, node));
    // Both messages must appear: the class already exists, and so does the attribute. Creation
    // therefore goes on after the first failure and reports the later one too.
    EXPECT_TRUE(SIM_consoleContains("Failed to create Class ID 0x70"));
    EXPECT_TRUE(SIM_consoleContains("Failed to add Class ID 0x70, Instance ID 0x1, Attribute ID 0x310"));
    GENERIC_DEVICE_run(node); /* no halt */
    EXPECT_TRUE(SIM_haltEvents().empty());
}

TEST_F(GenericDeviceTest, FailedAssemblyIsReported)
{
    // Takes ID 0x64 in advance, so the device's own attempt to create that assembly is refused
    // while its attributes are not affected.
    ASSERT_EQ(EI_API_CIP_createAssembly(node, 0x64, EI_API_CIP_eAR_GET), 0u);
    EXPECT_FALSE(GENERIC_DEVICE_init(nullptr, node));
    EXPECT_TRUE(SIM_consoleContains("Failed to create Assembly Instance 0x64"));

    /* The attributes exist: the run step still moves the data. */
    std::array<uint32_t, 10> fromLinux{};
    for (uint32_t i = 0; i < 10; i++)
        fromLinux[i] = 0x100u + i;
    exchange(fromLinux);
    // Sets the LED attribute directly on the node, because this test does not rely on the
    // assemblies after the failed creation.
    ASSERT_EQ(EI_API_CIP_setAttr_uint(node, 0x70, 1, 0x341, 1), 0u);
    GENERIC_DEVICE_run(node);
    EXPECT_TRUE(LED_SIM_isOn(1, 0));
    uint32_t word = 0;
    // Attribute 0x319 is the tenth input word, index 9, so it must hold 0x100 + 9 = 0x109. It is
    // read from the node, not from the assembly.
    ASSERT_EQ(EI_API_CIP_getAttr_udint(node, 0x70, 1, 0x319, &word), 0u);
    EXPECT_EQ(word, 0x109u);
}

} // namespace
