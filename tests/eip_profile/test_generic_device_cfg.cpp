/* Generic device configuration: registration, factory record, identity and
 * clock description, header and validity. */
#include "eip_profile_fixture.h"
#include "generic_device_cfg.h"
#include "generic_device.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "eip_scanner_sim.h"

#include <cstring>

namespace {

// Exercises a device configuration record through its hooks, directly and by way of the
// dispatchers. Init has to build the factory copy and leave the runtime copy alone, while apply
// hands the identity and clock texts to the simulated adapter. The tests compare raw bytes: a
// 12-byte header and 340 bytes of adapter settings make up the 352 of kLen. They fill a record
// with a known pattern before the call, so unwanted writes show.
constexpr size_t kLen = 352;

class GenericCfgTest : public ProfileTest {
protected:
    GENERIC_DEVICE_CFG_Data_t* ram() { return static_cast<GENERIC_DEVICE_CFG_Data_t*>(GENERIC_DEVICE_CFG_getRuntimeData()); }
    GENERIC_DEVICE_CFG_Data_t* factory()
    {
        return static_cast<GENERIC_DEVICE_CFG_Data_t*>(GENERIC_DEVICE_CFG_getFactoryResetData());
    }
};

TEST_F(GenericCfgTest, RegisteredHooksAnswerThroughTheDispatchers)
{
    EXPECT_EQ(DEVICE_PROFILE_register(nullptr), 0xFFFFFFFEu);

    /* Through the dispatchers, the hooks' own answers. */
    ASSERT_EQ(DEVICE_PROFILE_INTF_init(), 0u);
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetLength(), kLen);
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetRuntimeData(), ram());
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetFactoryResetData(), factory());
    EXPECT_FALSE(DEVICE_PROFILE_INTF_cfgCallback(nullptr, 0xF5, 1, 6, EI_API_CIP_eSC_SETATTRSINGLE, 0));
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(GenericCfgTest, InitWithoutAdapterDoesNothing)
{
    // Zeroed first, so that a single non-zero byte written by the refused init fails the
    // comparison below.
    std::memset(factory(), 0, kLen);
    EXPECT_FALSE(GENERIC_DEVICE_CFG_init(nullptr));
    EXPECT_EQ(bytesOf(factory(), kLen), std::vector<uint8_t>(kLen, 0));
}

TEST_F(GenericCfgTest, InitBuildsTheFactoryRecordAndHooksTheConnectionCallback)
{
    std::memset(ram(), 0x5C, kLen);
    EI_API_ADP_T* adapter = EI_API_ADP_new(1);
    ASSERT_TRUE(GENERIC_DEVICE_CFG_init(adapter));
    EXPECT_EQ(EIP_SIM_adapter().cmgrCb, &GENERIC_DEVICE_cmgrCb);

    // Low byte first: 0x52, 0x4D is the magic number 0x4D52, bytes 2 and 3 are padding, and the
    // rest holds version 5 and checksum 0.
    std::vector<uint8_t> header = {0x52, 0x4D, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytesOf(factory(), 12), header);
    EXPECT_EQ(bytesOf(&factory()->adapter, 340), bytesOf(&DEVICE_PROFILE_RESET_adapterFactoryDefaultValues, 340));
    EXPECT_EQ(bytesOf(ram(), kLen), std::vector<uint8_t>(kLen, 0x5C)); /* untouched */
    EXPECT_EQ(GENERIC_DEVICE_CFG_getLength(), kLen);
    EXPECT_EQ(sizeof(GENERIC_DEVICE_CFG_Data_t), kLen);

    GENERIC_DEVICE_CFG_setDefaultWithoutComm(); /* no profile settings: nothing to restore */
    EXPECT_EQ(bytesOf(ram(), kLen), std::vector<uint8_t>(kLen, 0x5C));
}

TEST_F(GenericCfgTest, ApplyGivesTheIdentityAndTheClockDescription)
{
    // Both words must be in place before apply reads them. The manufacturer ID takes 0x0C and 0x1D
    // from the low half of the second word, then 0x9A from the top byte of the first.
    SIM_regWrite(0x43000200u, 0x9A000000u);
    SIM_regWrite(0x43000204u, 0x00000C1Du);
    EI_API_ADP_T* adapter = EI_API_ADP_new(1);
    GENERIC_DEVICE_CFG_apply(adapter);

    auto a = EIP_SIM_adapter();
    EXPECT_EQ(a.vendorId, 806u);
    EXPECT_EQ(a.deviceType, 43u);
    EXPECT_EQ(a.productCode, 51967u);
    EXPECT_EQ(a.revision.major, 1u);
    EXPECT_EQ(a.revision.minor, 1u);
    EXPECT_EQ(a.revisionWarnings, 0);
    EXPECT_EQ(a.serialNumber, 101u);
    EXPECT_EQ(a.productName, "Velmora-Saphine IndComms Demo");
    EXPECT_EQ(std::vector<uint8_t>(a.manufactureId, a.manufactureId + 3), (std::vector<uint8_t>{0x0C, 0x1D, 0x9A}));
    EXPECT_EQ(a.tsRevisionData, "1.0;1.0;1.00");
    EXPECT_EQ(a.tsProductDescription, "Zavir Azodazuvive Ethernet/IP CIP Sync;buf_serial_number;");
    EXPECT_TRUE(SIM_haltEvents().empty());
}

TEST_F(GenericCfgTest, ApplyWithoutAdapterIsFatal)
{
    EXPECT_HALTS(GENERIC_DEVICE_CFG_apply(nullptr));
    EXPECT_TRUE(SIM_consoleContains("EC is fatal=1, SRC:GENERIC_DEVICE_CFG_apply"));
}

TEST_F(GenericCfgTest, ValidityLooksAtTheHeaderFieldsOnly)
{
    std::memset(ram(), 0, kLen);
    EXPECT_FALSE(GENERIC_DEVICE_CFG_isValid());

    GENERIC_DEVICE_CFG_setHeader(&ram()->header);
    EXPECT_TRUE(GENERIC_DEVICE_CFG_isValid());
    // One field at a time is spoiled and then put back, so each refusal has a single cause.
    ram()->header.checksum = 7;
    EXPECT_FALSE(GENERIC_DEVICE_CFG_isValid());
    ram()->header.checksum = 0;
    ram()->header.version = 4;
    EXPECT_FALSE(GENERIC_DEVICE_CFG_isValid());
    ram()->header.version = 5;
    // The right magic number with its bytes swapped; the accepted value is 0x4D52.
    ram()->header.magicNumber = 0x524D;
    EXPECT_FALSE(GENERIC_DEVICE_CFG_isValid());
}

TEST_F(GenericCfgTest, HeaderStampLeavesThePaddingAlone)
{
    // Nothing can be compared for a null header; the call passes by returning.
    GENERIC_DEVICE_CFG_setHeader(nullptr);
    uint8_t raw[12];
    // 0xEE makes every field byte that the stamp misses visible, while 0x12 and 0x34 mark the two
    // padding bytes that must survive.
    std::memset(raw, 0xEE, sizeof raw);
    raw[2] = 0x12;
    raw[3] = 0x34;
    DEVICE_PROFILE_CFG_Header_t h;
    std::memcpy(&h, raw, sizeof h);
    GENERIC_DEVICE_CFG_setHeader(&h);
    EXPECT_EQ(bytesOf(&h, 12), (std::vector<uint8_t>{0x52, 0x4D, 0x12, 0x34, 5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(GenericCfgTest, CallbackCapturesNothingOfItsOwn)
{
    const uint16_t classes[] = {0x01, 0x43, 0x48, 0x70, 0xF5, 0xF6, 0x109};
    for (uint16_t c : classes)
        for (uint16_t attr : {0, 1, 6, 0x341})
            EXPECT_FALSE(GENERIC_DEVICE_CFG_callback(nullptr, c, 1, attr, EI_API_CIP_eSC_SETATTRSINGLE, 0));
}

} // namespace
