/* Configuration record with the generic device's storage: stored layout, the
 * start-up read through Linux, apply, captures, write and defaults. */
#include "eip_profile_fixture.h"
#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "generic_device_cfg.h"
#include "eip_scanner_sim.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>

namespace {

// Checks the configuration record on its way between the adapter, the copy in RAM and the file
// Linux keeps. A test opens Linux, reads or defaults the record and applies it to the adapter.
// Later changes go to the adapter first, then the callback captures them into RAM and raises the
// changed flag, and a write sends the record to Linux. These storage parameters are shared state:
// the module looks at them again after init, so a test can switch the storage type in mid-run, and
// initProfile sets them back.
DEVICE_PROFILE_CFG_SInit_t g_params;

// 12 bytes of header and 340 bytes of adapter data. The byte offsets used throughout the tests
// count from the start of the header.
constexpr size_t kLen = 352;
constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Puts the first octet in the top byte: ip(192, 168, 3, 10) is 0xC0A8030A, which lies in the
    // little-endian record as 0A 03 A8 C0.
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

/* The factory record, byte by byte: 12-byte header (magic, version, checksum),
 * then the adapter's defaults (IP suite, TTL, ACD, ...). */
std::vector<uint8_t> goldenFactory()
{
    // Starts from zeros, so the puts below name just the bytes that matter, and each field not
    // mentioned is expected to be zero, unused text bytes included.
    std::vector<uint8_t> v(kLen, 0);
    auto put = [&](size_t off, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            v[off++] = b;
    };
    put(0, {0x52, 0x4D});                               /* magic, bytes 2 and 3 padding */
    put(4, {5, 0, 0, 0});                               /* version; checksum 0 at 8 */
    put(12, {0x0A, 0x03, 0xA8, 0xC0});                  /* 192.168.3.10 */
    put(16, {0x00, 0xFF, 0xFF, 0xFF});                  /* 255.255.255.0 */
    put(20, {0x01, 0x02, 0xA8, 0xC0});                  /* 192.168.2.1 */
    v[145] = 1;                                         /* TTL */
    v[146] = 1;                                         /* ACD active */
    put(182, {120, 0});                                 /* encapsulation timeout */
    put(184, {0x03, 0x03});                             /* interface configuration */
    v[186] = 1;                                         /* PTP */
    v[187] = 1;                                         /* port enable */
    put(188, {1, 0});                                   /* announce interval */
    const char* d = "Zavir Azodazuvive;EthernetIP Adapter;";
    // Copied without a terminator. The field runs from 193 to 320, and the zeros already there
    // fill the rest of its 128 bytes.
    std::memcpy(&v[193], d, std::strlen(d));
    put(321, {0, 59, 47, 55, 47, 43, 31, 27});          /* QoS */
    // Four little-endian 16-bit values: array length 3 at 342, enable bits 0x07 at 344, transmit
    // interval 30 at 346 and hold multiplier 4 at 348. The refusal cases further down damage 346
    // and 348.
    put(342, {3, 0, 0x07, 0, 30, 0, 4, 0});             /* LLDP */
    return v;
}

void putU32(std::vector<uint8_t>& v, size_t off, uint32_t x)
{
    // Lowest byte first, as the record stores it: ip(10, 0, 0, 5) is 0x0A000005 and becomes 05 00
    // 00 0A.
    for (int i = 0; i < 4; i++)
        v[off + i] = uint8_t(x >> (8 * i));
}

// Brings up the profile with a new adapter but leaves Linux closed, so that a test can place a
// record file or a fault before the first read. Tests that need a running device call boot, the
// others call openLinux and go through read and apply themselves.
class CfgTest : public ProfileLinuxTest {
protected:
    EI_API_ADP_T* adapter = nullptr;

    void SetUp() override
    {
        ProfileLinuxTest::SetUp();
        initProfile();
    }
    // Runs again after a restart, because the adapter has to be a new one. The parameters are
    // rewritten here since a test may have changed the storage type.
    void initProfile()
    {
        g_params = {DEVICE_PROFILE_NVM_eTYPE_RPMSG, 0u, 0u};
        ASSERT_EQ(DEVICE_PROFILE_INTF_init(), 0u);
        adapter = EI_API_ADP_new(1);
        ASSERT_NE(adapter, nullptr);
        ASSERT_TRUE(DEVICE_PROFILE_CFG_init(adapter, &g_params));
    }
    GENERIC_DEVICE_CFG_Data_t* rec()
    {
        // This is the live record, not a copy: what a test writes through the pointer is what the
        // next write or default call works on.
        return static_cast<GENERIC_DEVICE_CFG_Data_t*>(DEVICE_PROFILE_CFG_getRuntimeData());
    }
    std::vector<uint8_t> ram() { return bytesOf(rec(), kLen); }
    std::vector<uint8_t> stored()
    {
        std::vector<uint8_t> v;
        // Reads record 0 from Linux's file and not from RAM, so a comparison shows what a write
        // really left behind.
        LINUX_readRecordFile(0, v);
        return v;
    }
    /* Start-up as the application does it: read (defaults when invalid), apply. */
    void boot()
    {
        openLinux();
        // The result is not checked, because false is the normal answer when nothing is stored.
        // The defaults taken in that case count as a change, which is why many tests call
        // isChanged once after boot to clear the flag.
        DEVICE_PROFILE_CFG_read();
        ASSERT_EQ(DEVICE_PROFILE_CFG_apply(adapter), 0u);
    }
    /* Power cycle: RAM lost, the adapter new, the same stored record. */
    void powerCycle()
    {
        restartLinux();
        initProfile();
        // Wipes the RAM copy, so that whatever a test finds after the read has come from the
        // stored record or the defaults and not from before the restart.
        std::memset(rec(), 0, kLen);
        DEVICE_PROFILE_CFG_read();
        ASSERT_EQ(DEVICE_PROFILE_CFG_apply(adapter), 0u);
    }
    void capture(uint16_t cls, uint16_t inst, uint16_t attr)
    {
        // Stands in for the stack reporting a Set_Attribute_Single. The request carries no value:
        // the callback compares the adapter's present setting with the record, so a test has to
        // change the adapter before it calls this.
        DEVICE_PROFILE_CFG_callback(nullptr, cls, inst, attr, EI_API_CIP_eSC_SETATTRSINGLE, 0);
    }
};

TEST_F(CfgTest, FactoryRecordHoldsTheDefaultsByteByByte)
{
    EXPECT_EQ(DEVICE_PROFILE_CFG_getLength(), kLen);
    EXPECT_EQ(bytesOf(GENERIC_DEVICE_CFG_getFactoryResetData(), kLen), goldenFactory());
    auto golden = goldenFactory();
    // The reset module keeps the same defaults without the header, so its 340 bytes are compared
    // with the golden record from offset 12 on. The two default sets must be changed together.
    EXPECT_EQ(bytesOf(&DEVICE_PROFILE_RESET_adapterFactoryDefaultValues, 340),
              std::vector<uint8_t>(golden.begin() + 12, golden.end()));
}

TEST_F(CfgTest, FirstStartWithoutStoredRecordWritesTheDefaultsTheStackAccepts)
{
    openLinux();
    // With no record file the read returns false and fills RAM with the defaults. The next checks
    // tell this case from a damaged record, which gives the same data but another message.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_read());
    /* Nothing stored is a first start, not damage. */
    EXPECT_TRUE(SIM_consoleContains("No saved configuration yet, write default values.\r\n"));
    EXPECT_FALSE(SIM_consoleContains("corrupted"));
    EXPECT_EQ(ram(), goldenFactory());
    EXPECT_EQ(DEVICE_PROFILE_CFG_apply(adapter), 0u);
    EXPECT_FALSE(SIM_consoleContains("refused"));

    auto a = EIP_SIM_adapter();
    EXPECT_EQ(a.ipAddr, ip(192, 168, 3, 10));
    EXPECT_EQ(a.ipNwMask, ip(255, 255, 255, 0));
    EXPECT_EQ(a.ipGateway, ip(192, 168, 2, 1));
    EXPECT_EQ(a.configurationControl, 0u);
    EXPECT_EQ(a.ipConfigPushed, 0);
    EXPECT_EQ(a.userDescription, "Zavir Azodazuvive;EthernetIP Adapter;");
    EXPECT_EQ(a.lldp.msgTxInterval, 30u);

    /* Taken once by the run loop, then written whole. */
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    // Asking takes the flag, so a second question without a new change gets false. The run loop
    // relies on this to write once for each change it sees.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
    EXPECT_EQ(stored(), goldenFactory());
    auto reqs = LINUX_nvmRequests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().id, 0u);
    // The record may travel in more than one request. The last one has to end exactly at byte 352,
    // or the tail of the record was not sent.
    EXPECT_EQ(reqs.back().offset + reqs.back().size, kLen);
}

TEST_F(CfgTest, ValidStoredRecordIsTakenAsItIsAndApplied)
{
    auto v = goldenFactory();
    // Offset 12 is the first field after the header, the IP address. The host name starts at 81,
    // right after the control byte at 80, and its 64 bytes end just before the TTL at 145.
    putU32(v, 12, ip(10, 0, 0, 5));
    std::memcpy(&v[81], "plc-7", 5);
    v[145] = 9;
    v[80] = 0x12; /* DHCP, with the DNS enable bit of the control word */
    openLinux();
    ASSERT_TRUE(LINUX_writeRecordFile(0, v));

    EXPECT_TRUE(DEVICE_PROFILE_CFG_read());
    EXPECT_EQ(ram(), v);
    // A valid record must not raise the flag, otherwise each start would write back what it has
    // just read.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_FALSE(SIM_consoleContains("corrupted"));
    EXPECT_EQ(DEVICE_PROFILE_CFG_apply(adapter), 0u);
    auto a = EIP_SIM_adapter();
    EXPECT_EQ(a.ipAddr, ip(10, 0, 0, 5));
    EXPECT_EQ(a.hostName, "plc-7");
    EXPECT_EQ(a.ttl, 9u);
    // The stored 0x12 is 0x10 plus method 2, and only the 2 may reach the adapter. RAM still holds
    // 0x12, as the comparison with v above shows.
    EXPECT_EQ(a.configurationControl, 2u); /* the method bits only */
}

TEST_F(CfgTest, HeaderChecksDecideValidity)
{
    struct Case {
        const char* name;
        size_t      offset;
        uint8_t     value;
        bool        valid;
    };
    // Each row changes one byte of an otherwise valid record. The magic must match in both bytes,
    // the version must be exactly 5, with 4 and 6 both refused, and the checksum must be 0 in all
    // four bytes: 7 at offset 11 reads as 0x07000000.
    const Case cases[] = {
        {"bad magic", 0, 0x53, false},
        {"bad magic high byte", 1, 0x4E, false},
        {"version 6", 4, 6, false},
        {"version 4", 4, 4, false},
        {"checksum 1", 8, 1, false},
        {"checksum 7 in a high byte", 11, 7, false},
        {"padding after the magic is not looked at", 2, 0xAA, true},
    };
    openLinux();
    /* A record whose bytes are not all zero is damaged, even with one byte set. */
    {
        std::vector<uint8_t> one(kLen, 0);
        // The last byte of the record is the hardest to notice: a test for an empty record that
        // stopped early would take this one for a first start.
        one[kLen - 1] = 1;
        ASSERT_TRUE(LINUX_writeRecordFile(0, one));
        EXPECT_FALSE(DEVICE_PROFILE_CFG_read());
        EXPECT_TRUE(SIM_consoleContains("The configuration data is corrupted, write default values.\r\n"));
        EXPECT_FALSE(SIM_consoleContains("No saved configuration"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = goldenFactory();
        putU32(v, 12, ip(10, 9, 8, 7));
        v[c.offset] = c.value;
        ASSERT_TRUE(LINUX_writeRecordFile(0, v));
        // Messages and the changed flag outlast a pass. Both are cleared so that a refused row
        // cannot make the following row look refused.
        SIM_consoleClear();
        (void)DEVICE_PROFILE_CFG_isChanged();

        EXPECT_EQ(DEVICE_PROFILE_CFG_read(), c.valid);
        EXPECT_EQ(SIM_consoleContains("The configuration data is corrupted, write default values.\r\n"), !c.valid);
        EXPECT_EQ(DEVICE_PROFILE_CFG_isChanged(), !c.valid);
        EXPECT_EQ(ram(), c.valid ? v : goldenFactory());
    }
}

/* ---------------------------------------------------------------- capture */

/* The adapter's IP settings with one of them changed. */
void setIpKeeping(EI_API_ADP_T* p, const std::function<void(EIP_SIM_AdapterState&)>& change)
{
    // The adapter takes the IP settings in one call, so the present ones are read back, one is
    // altered and the whole set is pushed again. A capture that follows can then differ from the
    // record in that one field.
    EIP_SIM_AdapterState a = EIP_SIM_adapter();
    change(a);
    ASSERT_EQ(EI_API_ADP_setIpConfig(p, uint8_t(a.configurationControl), a.ipAddr, a.ipNwMask, a.ipGateway,
                                     a.nameServer1, a.nameServer2, a.domainName.c_str(), false), 0u);
}

// One captured attribute. The first function alters the adapter, the second checks the record
// after the capture of cls, inst and attr. The rows run in order on one adapter and one record, so
// a later row starts from what the earlier ones left.
struct CaptureCase {
    const char* name;
    uint16_t    cls, inst, attr;
    std::function<void(EI_API_ADP_T*)>                    change;
    std::function<void(const DEVICE_PROFILE_CFG_AdapterData_t&)> check;
};

std::vector<CaptureCase> captureCases()
{
    // Static, because the functions in the table use these arrays after captureCases has returned.
    static uint8_t acdAddr[6] = {1, 2, 3, 4, 5, 6};
    static uint8_t acdHdr[28];
    for (int i = 0; i < 28; i++)
        acdHdr[i] = uint8_t(0x40 + i);
    return {
        {"TCP/IP 5: IP settings, DHCP with DNS enable kept as method 2", 0xF5, 1, 5,
         [](EI_API_ADP_T* p) {
             // The control word 0x12 carries the DNS enable bit 0x10 besides method 2, and the
             // record must end up with 2 alone.
             ASSERT_EQ(EI_API_ADP_setIpConfig(p, 0x12, ip(10, 1, 2, 3), ip(255, 255, 0, 0), ip(10, 1, 0, 1),
                                              ip(10, 1, 0, 2), ip(10, 1, 0, 3), "plant.local", false), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.ipAddr, ip(10, 1, 2, 3));
             EXPECT_EQ(r.ipNwMask, ip(255, 255, 0, 0));
             EXPECT_EQ(r.ipGateway, ip(10, 1, 0, 1));
             EXPECT_EQ(r.nameServer1, ip(10, 1, 0, 2));
             EXPECT_EQ(r.nameServer2, ip(10, 1, 0, 3));
             EXPECT_EQ(r.configurationMethod, 2u);
             EXPECT_EQ(std::string(r.aDomainName, 11), "plant.local");
             EXPECT_EQ(r.aDomainName[11], '\0');
         }},
        /* One field at a time: each comparison must see its own field. */
        {"TCP/IP 5: only the first name server", 0xF5, 1, 5,
         [](EI_API_ADP_T* p) { setIpKeeping(p, [](EIP_SIM_AdapterState& a) { a.nameServer1 = ip(10, 9, 0, 2); }); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.nameServer1, ip(10, 9, 0, 2)); }},
        {"TCP/IP 5: only the second name server", 0xF5, 1, 5,
         [](EI_API_ADP_T* p) { setIpKeeping(p, [](EIP_SIM_AdapterState& a) { a.nameServer2 = ip(10, 9, 0, 3); }); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.nameServer2, ip(10, 9, 0, 3)); }},
        {"TCP/IP 5: only the domain name, last character", 0xF5, 1, 5,
         [](EI_API_ADP_T* p) { setIpKeeping(p, [](EIP_SIM_AdapterState& a) { a.domainName = "plant.locam"; }); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_STREQ(r.aDomainName, "plant.locam"); }},
        {"TCP/IP 3: configuration method", 0xF5, 1, 3,
         [](EI_API_ADP_T* p) {
             // Goes back to the addresses and the domain name of the first row and moves the
             // method from 2 to 1. Attribute 3 is reported here instead of 5, and only the method
             // is checked.
             ASSERT_EQ(EI_API_ADP_setIpConfig(p, 1, ip(10, 1, 2, 3), ip(255, 255, 0, 0), ip(10, 1, 0, 1),
                                              ip(10, 1, 0, 2), ip(10, 1, 0, 3), "plant.local", false), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.configurationMethod, 1u); }},
        {"TCP/IP 6: host name", 0xF5, 1, 6, [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setHostName(p, "dev-1"), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_STREQ(r.aHostName, "dev-1"); }},
        {"TCP/IP 8: TTL", 0xF5, 1, 8, [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setIpTTL(p, 5), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.ttlValue, 5u); }},
        {"TCP/IP 9: multicast", 0xF5, 1, 9,
         [](EI_API_ADP_T* p) {
             EI_API_ADP_SMcastConfig m{1, 0, 4, ip(239, 1, 2, 0)};
             ASSERT_EQ(EI_API_ADP_setMcastConfiguration(p, &m), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.mcastConfig.allocControl, 1u);
             EXPECT_EQ(r.mcastConfig.numMcast, 4u);
             EXPECT_EQ(r.mcastConfig.mcastStartAddr, ip(239, 1, 2, 0));
         }},
        {"TCP/IP 10: ACD", 0xF5, 1, 10, [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setACD(p, false), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_FALSE(r.acdActive); }},
        {"TCP/IP 11: last conflict", 0xF5, 1, 11,
         [](EI_API_ADP_T* p) {
             EI_API_ADP_SParam a{6, acdAddr}, h{28, acdHdr};
             // State, address and header are three separate sets in the adapter but one attribute
             // to the record, so all three are made before the single capture.
             ASSERT_EQ(EI_API_ADP_setEnipAcdState(p, 2), 0u);
             ASSERT_EQ(EI_API_ADP_setEnipAcdAddr(p, &a), 0u);
             ASSERT_EQ(EI_API_ADP_setEnipAcdHdr(p, &h), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.acdState, 2u);
             EXPECT_EQ(0, std::memcmp(r.aAcdAddr, acdAddr, 6));
             EXPECT_EQ(0, std::memcmp(r.aAcdHdr, acdHdr, 28));
         }},
        {"TCP/IP 13: encapsulation timeout", 0xF5, 1, 13,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setEncapInactTimeout(p, 600), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.encapInactTimeout, 600u); }},
        {"Ethernet Link 1", 0xF6, 1, 6,
         [](EI_API_ADP_T* p) {
             EI_API_ADP_UIntfConf c;
             c.all = 0x0D;
             ASSERT_EQ(EI_API_ADP_setIntfConfig(p, 0, c), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.intfConfig[0].all, 0x0Du);
             // Instance 1 belongs to index 0. The second port must still have its factory value
             // 0x03, which shows that the capture wrote one byte and not both.
             EXPECT_EQ(r.intfConfig[1].all, 0x03u);
         }},
        {"Ethernet Link 2 updates the second byte", 0xF6, 2, 6,
         [](EI_API_ADP_T* p) {
             EI_API_ADP_UIntfConf c;
             c.all = 0x01;
             // The adapter counts ports from 0 and the object instances from 1, so instance 2 goes
             // with index 1.
             ASSERT_EQ(EI_API_ADP_setIntfConfig(p, 1, c), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.intfConfig[1].all, 0x01u); }},
        {"Time Sync 1: PTP enable", 0x43, 1, 1, [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setPtpEnable(p, false), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_FALSE(r.ptpEnable); }},
        {"Time Sync 13: port enable", 0x43, 1, 13,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setPortEnable(p, false), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_FALSE(r.portEnable); }},
        {"Time Sync 14: announce interval", 0x43, 1, 14,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setPortLogAnnounceInterval(p, 3), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.portLogAnnounceInterval, 3u); }},
        {"Time Sync 15: sync interval", 0x43, 1, 15,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setPortLogSyncInterval(p, -2), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.portLogSyncInterval, -2); }},
        {"Time Sync 18: domain number", 0x43, 1, 18,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setDomainNumber(p, 7), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.domainNumber, 7u); }},
        {"Time Sync 23: a shorter description leaves zeros behind", 0x43, 1, 23,
         [](EI_API_ADP_T* p) { ASSERT_EQ(EI_API_ADP_setTimeSyncUserDescription(p, "Line 4;Cell 2;"), 0u); },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(std::string(r.aUserDescription, 14), "Line 4;Cell 2;");
             // The new text has 14 characters, the factory text more. The remaining 114 of the 128
             // bytes must be zero, or the end of the old description would be stored behind the
             // new one.
             EXPECT_EQ(std::vector<uint8_t>(r.aUserDescription + 14, r.aUserDescription + 128),
                       std::vector<uint8_t>(114, 0));
         }},
        {"QoS, any attribute", 0x48, 1, 4,
         [](EI_API_ADP_T* p) {
             // The values stand in the order of the record from offset 321, with the tag enable
             // first, so 58 is the PTP event value and 26 the explicit message value.
             EI_API_ADP_SQos q{0, 58, 46, 54, 46, 42, 30, 26};
             ASSERT_EQ(EI_API_ADP_setQoS(p, &q), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.qosParameter.DSCP_PTP_Event, 58u);
             EXPECT_EQ(r.qosParameter.DSCP_Explicit, 26u);
         }},
        {"LLDP 2", 0x109, 1, 2,
         [](EI_API_ADP_T* p) {
             EI_API_ADP_SLldp_Parameter l{};
             l.enableArrayLength = 3;
             l.enableArray.allBits = 0x05;
             l.msgTxInterval = 60;
             l.msgTxHold = 3;
             ASSERT_EQ(EI_API_ADP_setLldpParameter(p, l), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) {
             EXPECT_EQ(r.lldpParameter.enableArray.allBits, 0x05u);
             EXPECT_EQ(r.lldpParameter.msgTxInterval, 60u);
             EXPECT_EQ(r.lldpParameter.msgTxHold, 3u);
         }},
        {"LLDP 2: only the transmit interval", 0x109, 1, 2,
         [](EI_API_ADP_T* p) {
             // Starts from the adapter's present LLDP values, which the row before has set and
             // captured. The interval, going from 60 to 61, is then the one difference the
             // comparison can find.
             EI_API_ADP_SLldp_Parameter l = EIP_SIM_adapter().lldp;
             l.msgTxInterval = 61;
             ASSERT_EQ(EI_API_ADP_setLldpParameter(p, l), 0u);
         },
         [](const DEVICE_PROFILE_CFG_AdapterData_t& r) { EXPECT_EQ(r.lldpParameter.msgTxInterval, 61u); }},
    };
}

TEST_F(CfgTest, CaptureTakesAChangedValueAndIgnoresTheSameValue)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    for (const auto& c : captureCases()) {
        SCOPED_TRACE(c.name);
        // The change must come before the capture, because the callback takes the value from the
        // adapter.
        c.change(adapter);
        capture(c.cls, c.inst, c.attr);
        EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
        c.check(rec()->adapter);

        auto before = ram();
        // The same request again, with the adapter now equal to the record: no flag and no altered
        // byte. Without this rule a scanner repeating a set would cause a write each time.
        capture(c.cls, c.inst, c.attr);
        EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
        EXPECT_EQ(ram(), before);
    }
}

/* The last conflict with a length the stack should never report: the record
 * keeps what it had, and takes the conflict once the lengths are right. */
TEST_F(CfgTest, ConflictBytesOfAnotherLengthAreNotCaptured)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6}, hdr[28];
    std::memset(hdr, 0x44, sizeof hdr);
    EI_API_ADP_SParam a{6, addr}, h{28, hdr};
    ASSERT_EQ(EI_API_ADP_setEnipAcdState(adapter, 2), 0u);
    ASSERT_EQ(EI_API_ADP_setEnipAcdAddr(adapter, &a), 0u);
    ASSERT_EQ(EI_API_ADP_setEnipAcdHdr(adapter, &h), 0u);
    auto before = ram();

    // One byte short in the address, then one byte short in the header. Either wrong length must
    // stop the capture, even though the other one is right.
    const struct {
        uint32_t addrLen, hdrLen;
    } lengths[] = {{5, 28}, {6, 27}};
    for (const auto& l : lengths) {
        SCOPED_TRACE(testing::Message() << l.addrLen << "/" << l.hdrLen);
        // Alters just the lengths the adapter reports. The conflict bytes set above stay in place.
        EIP_SIM_setAcdLengths(l.addrLen, l.hdrLen);
        capture(0xF5, 1, 11);
        EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
        EXPECT_EQ(ram(), before);
    }
    // No new set is made here. The pending conflict is captured as soon as both lengths fit, so it
    // was the length alone that held it back.
    EIP_SIM_setAcdLengths(6, 28);
    capture(0xF5, 1, 11);
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_EQ(rec()->adapter.acdState, 2u);
    EXPECT_EQ(0, std::memcmp(rec()->adapter.aAcdHdr, hdr, 28));
}

TEST_F(CfgTest, UncapturedRequestsLeaveTheRecordAlone)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    // Moves the adapter away from the record in each captured setting first. A request that was
    // wrongly taken for a capture would then find something to copy and show up in the flag or the
    // bytes.
    for (const auto& c : captureCases())
        c.change(adapter);
    auto before = ram();

    struct Req {
        uint16_t cls, inst, attr;
    };
    // Attributes that are not captured in classes that otherwise are, the Ethernet Link instances
    // 0 and 3 on either side of the two ports, and classes the record has no fields for.
    const Req uncaptured[] = {{0xF5, 1, 4}, {0xF5, 1, 7}, {0xF5, 1, 12}, {0x109, 1, 4}, {0x43, 1, 2},
                              {0x43, 1, 24}, {0xF6, 3, 6}, {0xF6, 0, 6}, {0x01, 1, 7}, {0x70, 1, 0x320}};
    for (const auto& r : uncaptured) {
        SCOPED_TRACE(testing::Message() << std::hex << r.cls << "/" << r.inst << "/" << r.attr);
        capture(r.cls, r.inst, r.attr);
        EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    }
    /* Another service than Set_Attribute_Single is not a capture. */
    DEVICE_PROFILE_CFG_callback(nullptr, 0xF5, 1, 8, EI_API_CIP_eSC_GETATTRSINGLE, 0);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_EQ(ram(), before);
    EXPECT_FALSE(rec()->adapter.quickConnectEnabled);
}

TEST_F(CfgTest, IpSettingsFixedByHardwareAreNotCaptured)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    EIP_SIM_setHwSetting(true);
    // The adapter accepts this address, so it now differs from the record. The two captures below
    // must ignore it all the same, for the address as well as for the method.
    ASSERT_EQ(EI_API_ADP_setIpConfig(adapter, 0, ip(10, 1, 2, 3), ip(255, 0, 0, 0), 0, 0, 0, "", false), 0u);
    capture(0xF5, 1, 5);
    capture(0xF5, 1, 3);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_EQ(rec()->adapter.ipAddr, ip(192, 168, 3, 10));

    // The hardware setting covers the IP settings alone: the host name in the same class is still
    // captured.
    ASSERT_EQ(EI_API_ADP_setHostName(adapter, "still-saved"), 0u);
    capture(0xF5, 1, 6);
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
}

TEST_F(CfgTest, ChangeNotYetWrittenSurvivesLaterSetsThatChangeNothing)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    // Raises the flag through one real change. The captures after it find nothing to take, and
    // they must leave the flag as it is and not overwrite it with their own result, or the TTL of
    // 12 would not be written.
    ASSERT_EQ(EI_API_ADP_setIpTTL(adapter, 12), 0u);
    capture(0xF5, 1, 8);
    /* Before the run loop takes the flag: the same value again, an uncaptured
     * attribute, a class of no object of the record. */
    capture(0xF5, 1, 8);
    capture(0xF5, 1, 4);
    capture(0x99, 1, 1);
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
    EXPECT_EQ(stored()[145], 12u);
}

TEST_F(CfgTest, CapturesAreSpacedBy100ms)
{
    boot();
    // Puts a full second between this point and any earlier capture, so the first one below has no
    // reason to wait.
    SIM_advanceUs(1000000);
    ASSERT_EQ(EI_API_ADP_setIpTTL(adapter, 3), 0u);
    uint64_t t0 = SIM_nowUs();
    capture(0xF5, 1, 8);
    EXPECT_EQ(SIM_nowUs(), t0); /* the previous one is long past */
    SIM_advanceUs(10000);
    uint64_t t1 = SIM_nowUs();
    capture(0xF5, 1, 8);
    // The second capture comes 10 ms after the first and has to wait. The clock must move by at
    // least 100 ms from t1, so the wait is the full spacing and not just the 90 ms left of it.
    EXPECT_GE(SIM_nowUs() - t1, 100000u);
}

TEST_F(CfgTest, FullLengthTextsSurviveWriteRestartReadAndApply)
{
    boot();
    const std::string host(64, 'h');
    // The last character differs from the rest, so a text cut by one shows up in the comparison.
    const std::string domain = std::string(47, 'd') + "x";
    // 100 characters, the separator and 27 more fill the 128 bytes. The semicolon is required,
    // since the adapter refuses a description without one.
    const std::string description = std::string(100, 'u') + ";" + std::string(27, 'v');
    ASSERT_EQ(domain.size(), 48u);
    ASSERT_EQ(description.size(), 128u);
    ASSERT_EQ(EI_API_ADP_setHostName(adapter, host.c_str()), 0u);
    ASSERT_EQ(EI_API_ADP_setIpConfig(adapter, 0, ip(10, 0, 0, 9), ip(255, 0, 0, 0), ip(10, 0, 0, 1), 0, 0,
                                     domain.c_str(), false), 0u);
    ASSERT_EQ(EI_API_ADP_setTimeSyncUserDescription(adapter, description.c_str()), 0u);
    capture(0xF5, 1, 6);
    capture(0xF5, 1, 5);
    capture(0x43, 1, 23);
    /* The fields are full: no terminator, nothing beyond them touched. */
    EXPECT_EQ(std::string(rec()->adapter.aHostName, 64), host);
    // Each full text ends right before another field: the host name before the TTL, the domain
    // name before the method and the description before the QoS values. A terminator written past
    // the end would damage these, so their defaults of 1, 0 and 59 are checked.
    EXPECT_EQ(rec()->adapter.ttlValue, 1u);
    EXPECT_EQ(std::string(rec()->adapter.aDomainName, 48), domain);
    EXPECT_EQ(rec()->adapter.configurationMethod, 0u);
    EXPECT_EQ(std::string(rec()->adapter.aUserDescription, 128), description);
    EXPECT_EQ(rec()->adapter.qosParameter.DSCP_PTP_Event, 59u);

    ASSERT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    ASSERT_TRUE(DEVICE_PROFILE_CFG_write());
    auto written = stored();

    // RAM is cleared and the adapter replaced, so the texts compared below can come only from the
    // stored record. Reading and applying them must also stop at the field length, as no
    // terminator marks the end.
    powerCycle();
    EXPECT_FALSE(SIM_consoleContains("corrupted"));
    EXPECT_EQ(ram(), written);
    auto a = EIP_SIM_adapter();
    EXPECT_EQ(a.hostName, host);
    EXPECT_EQ(a.domainName, domain);
    EXPECT_EQ(a.userDescription, description);
    EXPECT_EQ(a.ipAddr, ip(10, 0, 0, 9));
}

/* ---------------------------------------------------------------- apply */

TEST_F(CfgTest, StoredValueTheAdapterRefusesBringsBackTheDefaults)
{
    // The group is the name of the setter that reports the refusal, and damage puts one
    // unacceptable value into a factory record with a valid header.
    struct Case {
        const char*                                   name;
        const char*                                   group;
        std::function<void(std::vector<uint8_t>&)>    damage;
    };
    // Multi-byte values are damaged low byte first: A0 0F at 182 reads as 0x0FA0, which is 4000.
    // DSCP values have six bits, so 64 is the first one out of range. The control bits at 185
    // belong to the second port.
    const Case cases[] = {
        {"loopback address", "DEVICE_PROFILE_CFG_setTcpip", [](auto& v) { putU32(v, 12, ip(127, 0, 0, 1)); }},
        {"TTL 0", "DEVICE_PROFILE_CFG_setTcpip", [](auto& v) { v[145] = 0; }},
        {"encapsulation timeout 4000", "DEVICE_PROFILE_CFG_setTcpip", [](auto& v) { v[182] = 0xA0; v[183] = 0x0F; }},
        {"QoS tag enable", "DEVICE_PROFILE_CFG_setQos", [](auto& v) { v[321] = 1; }},
        {"DSCP 64", "DEVICE_PROFILE_CFG_setQos", [](auto& v) { v[325] = 64; }},
        {"description without ';'", "DEVICE_PROFILE_CFG_setTsync",
         [](auto& v) {
             // The whole field is cleared first, otherwise the rest of the factory text would
             // remain behind the new one and still supply a semicolon.
             std::memset(&v[193], 0, 128);
             std::memcpy(&v[193], "plain", 5);
         }},
        {"reserved interface control bits on port 2", "DEVICE_PROFILE_CFG_setEthLink", [](auto& v) { v[185] = 0x13; }},
        {"LLDP transmit interval 0", "DEVICE_PROFILE_CFG_setLldpMng", [](auto& v) { v[346] = 0; }},
        {"LLDP hold multiplier 101", "DEVICE_PROFILE_CFG_setLldpMng", [](auto& v) { v[348] = 101; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs an adapter that has not seen the one before. Without the restart,
        // defaults left by an earlier pass could hide that this pass did not restore them.
        restartLinux();
        initProfile();
        auto v = goldenFactory();
        putU32(v, 12, ip(10, 20, 30, 40)); /* pushed before the failing group, then replaced */
        c.damage(v);
        ASSERT_TRUE(LINUX_writeRecordFile(0, v));
        SIM_consoleClear();

        // The read succeeds because it judges the header alone. The bad value comes to light when
        // apply hands it to the adapter.
        EXPECT_TRUE(DEVICE_PROFILE_CFG_read());
        // Returns 0 although a value was refused, since the second attempt with the defaults went
        // through. The refusal is logged with fatal=0 and must not halt the device.
        EXPECT_EQ(DEVICE_PROFILE_CFG_apply(adapter), 0u);
        EXPECT_TRUE(SIM_consoleContains(std::string("EC is fatal=0, SRC:") + c.group));
        EXPECT_TRUE(SIM_consoleContains("The configuration data is refused by the adapter, write default values.\r\n"));
        EXPECT_TRUE(SIM_haltEvents().empty());
        EXPECT_EQ(ram(), goldenFactory());
        // The defaults count as a change here, so the next write replaces the refused record.
        // Otherwise each start would meet the same refusal again.
        EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());

        auto a = EIP_SIM_adapter();
        EXPECT_EQ(a.ipAddr, ip(192, 168, 3, 10));
        EXPECT_EQ(a.ttl, 1u);
        EXPECT_EQ(a.qos.DSCP_PTP_Event, 59u);
        EXPECT_EQ(a.userDescription, "Zavir Azodazuvive;EthernetIP Adapter;");
        EXPECT_EQ(a.lldp.msgTxHold, 4u);
        EXPECT_EQ(a.lldp.msgTxInterval, 30u);
        EXPECT_EQ(a.intf[1].all, 0x03u);

        ASSERT_TRUE(DEVICE_PROFILE_CFG_write());
        EXPECT_EQ(stored(), goldenFactory());
    }
}

TEST_F(CfgTest, RefusedDefaultsAreFatal)
{
    openLinux();
    auto* factory = static_cast<GENERIC_DEVICE_CFG_Data_t*>(GENERIC_DEVICE_CFG_getFactoryResetData());
    // The pointer leads to the defaults that the fallback itself uses. With a TTL of 0 there as
    // well as in the stored record, the second attempt must fail like the first.
    factory->adapter.ttlValue = 0;
    auto v = goldenFactory();
    v[145] = 0;
    ASSERT_TRUE(LINUX_writeRecordFile(0, v));
    EXPECT_TRUE(DEVICE_PROFILE_CFG_read());
    // Two refusals lead to the halt: the stored record is logged with fatal=0 and replaced, then
    // the defaults are logged with fatal=1, as nothing is left to fall back on.
    EXPECT_HALTS(DEVICE_PROFILE_CFG_apply(adapter));
    EXPECT_TRUE(SIM_consoleContains("EC is fatal=0, SRC:DEVICE_PROFILE_CFG_setTcpip"));
    EXPECT_TRUE(SIM_consoleContains("EC is fatal=1, SRC:DEVICE_PROFILE_CFG_setTcpip"));
}

/* ---------------------------------------------------------------- write and defaults */

TEST_F(CfgTest, WriteStampsTheHeaderAndKeepsThePadding)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    // Clears the header in RAM, so the magic, version and checksum found in the file must have
    // been put in by the write.
    std::memset(&rec()->header, 0, sizeof rec()->header);
    uint8_t* raw = reinterpret_cast<uint8_t*>(rec());
    // Bytes 2 and 3 are padding. They have to arrive in the file as they are, which shows that the
    // header is filled field by field and not replaced as a block.
    raw[2] = 0xAA;
    raw[3] = 0xBB;
    ASSERT_TRUE(DEVICE_PROFILE_CFG_write());
    auto s = stored();
    ASSERT_EQ(s.size(), kLen);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 12),
              (std::vector<uint8_t>{0x52, 0x4D, 0xAA, 0xBB, 5, 0, 0, 0, 0, 0, 0, 0}));
    auto golden = goldenFactory();
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 12, s.end()), std::vector<uint8_t>(golden.begin() + 12, golden.end()));
}

TEST_F(CfgTest, WriteFailures)
{
    boot();
    // Boot may already have sent requests, so later counts are compared with this value and not
    // with zero.
    int writes = LINUX_requestCount(LINUX_REQ_NVM_WRITE);
    // The write looks at the storage type first. An undefined one must be refused before the
    // header is stamped and before anything is sent to Linux.
    g_params.type = DEVICE_PROFILE_NVM_eTYPE_UNDEFINED;
    std::memset(&rec()->header, 0, sizeof rec()->header);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_write());
    EXPECT_EQ(rec()->header.magicNumber, 0u); /* not stamped */
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), writes);

    g_params.type = DEVICE_PROFILE_NVM_eTYPE_RPMSG;
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_write());
    // The fault is used up by the write before, so simply trying again succeeds. A failed write
    // leaves the record in a state that can be written.
    EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
}

/* Whether a change is still to be written, read by anyone without taking the
 * flag: from the change until a write that took it in has succeeded. The flag
 * taken, a failed write or a change during a write leave it unwritten; a new
 * start forgets it. */
TEST_F(CfgTest, AChangeIsUnwrittenUntilAWriteThatTookItInSucceeds)
{
    boot(); /* nothing stored: the defaults are a change */
    EXPECT_TRUE(DEVICE_PROFILE_CFG_hasUnwrittenChange());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_hasUnwrittenChange()) << "the flag taken";
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_write());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_hasUnwrittenChange()) << "the write failed";
    EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
    EXPECT_FALSE(DEVICE_PROFILE_CFG_hasUnwrittenChange());
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged()) << "the query took the flag";

    // The hook may be called for more than one request of the same write. The exchange lets only
    // the first call through, so exactly one change falls into the write.
    std::atomic<bool> once{false};
    LINUX_setNvmRequestHook([&](const LINUX_NvmRequest&) {
        if (!once.exchange(true))
            DEVICE_PROFILE_CFG_setDefault(); /* after the write's snapshot */
    });
    // The write itself succeeds, but its snapshot was taken before the hook set the defaults. That
    // success must not clear the later change, or the change would be lost until another one came.
    EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
    // The hook refers to a local variable of this test, so it is removed as soon as the write is
    // done.
    LINUX_setNvmRequestHook(nullptr);
    EXPECT_TRUE(once.load());
    EXPECT_TRUE(DEVICE_PROFILE_CFG_hasUnwrittenChange()) << "a change during the write";

    ASSERT_TRUE(DEVICE_PROFILE_CFG_init(adapter, &g_params));
    EXPECT_FALSE(DEVICE_PROFILE_CFG_hasUnwrittenChange()) << "a new start";
}

/* Changed flag and record snapshot against the stack's own task: a scanner
 * keeps changing the Time Sync description (128 bytes across both pieces of
 * the transfer to Linux) and the TTL while the run loop writes. Every record
 * Linux stores holds one whole description, and the last write carries the
 * last change. */
TEST_F(CfgTest, ScannerChangesDuringWritesEndWholeInTheStoredRecord)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    EI_API_CIP_NODE_InitParams np{256};
    EI_API_CIP_NODE_T*         node = EI_API_CIP_NODE_new(&np);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(EI_API_ADP_setTimeSyncSupported(adapter), 0u);
    for (uint16_t cls : {0xF5, 0x43}) {
        // Registers the real callback for both classes, so the scanner's sets reach the record
        // through the stack and not through the capture helper. It has to be in place before the
        // adapter is started below.
        EI_API_CIP_SService hook{EI_API_CIP_eSC_SETATTRSINGLE, 0, nullptr, DEVICE_PROFILE_CFG_callback};
        ASSERT_EQ(EI_API_CIP_setInstanceServiceFunc(node, cls, 1, &hook), 0u);
    }
    ASSERT_EQ(EI_API_ADP_init(adapter, EI_API_ADP_SInit{}), 0u);

    // More changes than letters, so the alphabet wraps around: the last change has k = 29, and 29
    // % 26 = 3 gives 'd'. Neighbouring changes still have different letters.
    constexpr int kChanges = 30;
    auto letter = [](int k) { return char('a' + k % 26); };
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (int k = 0; k < kChanges; k++) {
            // 127 equal letters and the semicolon fill the field. A record put together from two
            // changes would contain two different letters.
            std::string text = std::string(127, letter(k)) + ";";
            EXPECT_EQ(EIP_SIM_set(0x43, 1, 23, EIP_SIM_shortString(text)).generalStatus, EIP_SIM_GS_SUCCESS);
            EXPECT_EQ(EIP_SIM_set(0xF5, 1, 8, {uint8_t(2 + k)}).generalStatus, EIP_SIM_GS_SUCCESS);
        }
        done = true;
    });
    int  writes = 0;
    // Judges a record without knowing which change it caught: the first letter decides what the
    // whole text has to be. The size is checked first, as the text is read at a fixed offset.
    auto writeAndCheck = [&] {
        EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
        writes++;
        auto v = stored();
        ASSERT_EQ(v.size(), kLen);
        std::string text(reinterpret_cast<const char*>(&v[193]), 128);
        EXPECT_EQ(text, std::string(127, text[0]) + ";") << "write " << writes;
    };
    /* The run loop: the stack's periodic work, then a write when changed. */
    while (!done) {
        EI_API_ADP_run();
        // The flag is taken before the write starts. A change that arrives during the write raises
        // it again and is picked up by a later round, so none is lost.
        if (DEVICE_PROFILE_CFG_isChanged())
            writeAndCheck();
    }
    scanner.join();
    // The last change can come after the loop's final look at the flag, so once the scanner has
    // ended one more write may be due.
    if (DEVICE_PROFILE_CFG_isChanged())
        writeAndCheck();
    EXPECT_GE(writes, 1);
    auto v = stored();
    ASSERT_EQ(v.size(), kLen);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[193]), 128), std::string(127, letter(kChanges - 1)) + ";");
    // The TTL starts at 2 and goes up by one with each change, so after 30 changes the file must
    // hold 31.
    EXPECT_EQ(v[145], uint8_t(2 + kChanges - 1));
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
}

TEST_F(CfgTest, DefaultsWithoutCommKeepTheCommunicationSettings)
{
    boot();
    (void)DEVICE_PROFILE_CFG_isChanged();
    // The fields are set directly in the live record, since this test is about the default
    // functions and not about capturing.
    auto& r = rec()->adapter;
    r.ipAddr = ip(10, 1, 1, 1);
    r.ipNwMask = ip(255, 0, 0, 0);
    r.ipGateway = ip(10, 0, 0, 1);
    r.nameServer1 = 7;
    r.nameServer2 = 8;
    std::strcpy(r.aDomainName, "dom");
    r.configurationMethod = 2;
    std::strcpy(r.aHostName, "host");
    r.intfConfig[0].all = 0x0F;
    r.intfConfig[1].all = 0x01;
    r.mcastConfig = EI_API_ADP_SMcastConfig{1, 0, 2, ip(239, 0, 0, 4)};
    r.quickConnectEnabled = true;
    // The dividing line of this test: what was set above must survive, what is set below must go
    // back to its default. The fields below still have factory values at this moment, so this one
    // snapshot describes the expected result for both groups.
    auto comm = ram();

    r.ttlValue = 9;
    r.acdActive = false;
    r.acdState = 3;
    r.aAcdAddr[0] = 1;
    r.aAcdHdr[27] = 1;
    r.encapInactTimeout = 5;
    r.qosParameter.DSCP_Low = 1;
    r.ptpEnable = false;
    r.portEnable = false;
    r.portLogAnnounceInterval = 4;
    r.portLogSyncInterval = -1;
    r.domainNumber = 3;
    std::strcpy(r.aUserDescription, "x;");
    r.lldpParameter.msgTxHold = 9;

    DEVICE_PROFILE_CFG_setDefaultWithoutComm();
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    // One comparison covers both directions: a lost communication setting and a leftover of the
    // other group would each show as a differing byte.
    EXPECT_EQ(ram(), comm);

    // The full default also drops the settings kept just before, so the record equals the factory
    // data again, header included.
    DEVICE_PROFILE_CFG_setDefault();
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_EQ(ram(), goldenFactory());
}

TEST_F(CfgTest, ManufacturerIdentityComesFromTheFactoryMacAddress)
{
    // The two registers hold the address with its low four bytes first: together with the A4B2 of
    // the second one it reads A4 B2 5E 12 34 56. The manufacturer part is the first three bytes,
    // followed by a zero.
    SIM_regWrite(0x43000200u, 0x5E123456u);
    SIM_regWrite(0x43000204u, 0x0000A4B2u);
    uint8_t* oui = DEVICE_PROFILE_CFG_getOUI();
    EXPECT_EQ(std::vector<uint8_t>(oui, oui + 4), (std::vector<uint8_t>{0xA4, 0xB2, 0x5E, 0x00}));
    EXPECT_EQ(DEVICE_PROFILE_NVM_init(adapter, nullptr), 0u);
    EXPECT_FALSE(DEVICE_PROFILE_NVM_isWritePending());
}

TEST_F(CfgTest, InitWithoutStorageParametersDoesNothing)
{
    // Storage parameters are required. A null pointer is answered with false, without a halt.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_init(adapter, nullptr));
}

/* A read that fails is tried again; one that keeps failing starts from the
 * defaults without marking them changed, so the record Linux keeps is not
 * overwritten before something changes. */
TEST_F(CfgTest, ReadFailuresAreTriedAgainThenGiveUnmarkedDefaults)
{
    openLinux();
    // The fault lasts for exactly as many requests as the read makes tries. A further try would
    // succeed, so the request count below also shows that the read stops at its limit.
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, DEVICE_PROFILE_CFG_READ_TRIES);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_read());
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), static_cast<int>(DEVICE_PROFILE_CFG_READ_TRIES));
    EXPECT_TRUE(SIM_consoleContains("Non-Volatile configuration data read failed, err: -2\r\n"));
    EXPECT_TRUE(SIM_consoleContains("Starting with the default configuration; it is written only after a change.\r\n"));
    EXPECT_TRUE(SIM_haltEvents().empty());
    // Here lies the difference to a missing or damaged record: RAM holds the same defaults, but
    // the flag stays down, because the record on the Linux side may still be good.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_EQ(0, std::memcmp(rec(), GENERIC_DEVICE_CFG_getFactoryResetData(), sizeof(GENERIC_DEVICE_CFG_Data_t)));
}

TEST_F(CfgTest, UndefinedStorageFailsTheReadWithErr4)
{
    openLinux();
    // Changed after init and still respected by the read, which means the module uses the caller's
    // structure. It has to stay alive as long as the module is in use.
    g_params.type = DEVICE_PROFILE_NVM_eTYPE_UNDEFINED;
    EXPECT_FALSE(DEVICE_PROFILE_CFG_read());
    EXPECT_TRUE(SIM_consoleContains("Non-Volatile configuration data read failed, err: 4\r\n"));
    // Handled like a read that keeps failing: the defaults are not marked as a change. A write
    // asked for all the same is refused, since there is no storage to send it to.
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_FALSE(DEVICE_PROFILE_CFG_write());
}

} // namespace
