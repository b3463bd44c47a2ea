/* DP83867 PHY library as the PRU support drives it, on the MDIO model. */
#include <string.h>

#include "CUST_PHY_base.h"
#include "CUST_PHY_dp83867.h"
#include "cust_phy_sim.h"
#include "phy_test_util.h"
#include "sim_test.h"

namespace {

// Calls the library's operations directly through the descriptor that detection fills, without the
// ETHPHY layer above it. Nearly all of them act on the PHY at address 1, through a context the
// simulation hands out. Expectations are checked against the model's registers, its transaction
// log, the simulated clock and the captured console. Read failures, stuck bits and missing cables
// are injected to show that waits end and that a failed read is not taken for data. Tests that
// reset the simulation midway fetch the context again, and hook the console again where they check
// its text.
constexpr uint32_t kBase = 0x30032400u;
// Failure result of the operations that return or store an unsigned 32-bit value. Detection
// differs: it returns a signed 16-bit code, -6 for a foreign identifier.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// slots() copies the whole descriptor into a vector of this many pointers, so a larger structure
// would write past the vector's end.
static_assert(sizeof(CUST_PHY_SPhyDescriptor) == CUST_PHY_DESCRIPTOR_SLOTS * sizeof(void*),
              "28 function pointers");

// Turns the descriptor into plain integers, so that two tables can be compared with == and an
// unfilled entry shows up as 0.
std::vector<uintptr_t> slots(const CUST_PHY_SPhyDescriptor& d)
{
    std::vector<uintptr_t> v(CUST_PHY_DESCRIPTOR_SLOTS);
    memcpy(v.data(), &d, sizeof d);
    return v;
}

class PhyLib : public SimTest {
protected:
    CUST_PHY_SPhyDescriptor d{};
    void* ctx = nullptr;

    // Detection prints a line and the tests compare the console text exactly, so the console is
    // cleared after it. The log is cleared too, so that read and write counts start at the test's
    // own first access.
    void SetUp() override
    {
        SimTest::SetUp();
        PHY_TEST_capturePrints();
        ctx = CUST_PHY_SIM_context(kBase, 1);
        ASSERT_EQ(0, CUST_PHY_detect(nullptr, 0x2000A231u, &d));
        SIM_consoleClear();
        MDIO_SIM_clearLog();
    }

    /* Status reads until the model reports the link. */
    void bringLinkUp()
    {
        // The model brings the link up after a number of Status reads, not after a time, so
        // reading register 1 is what drives it. The loop allows ten reads, and the log is cleared
        // afterwards to keep them out of a test's counts. The value read is not used.
        uint16_t v = 0;
        for (int i = 0; i < 10 && !MDIO_SIM_linkUp(1); ++i)
            CUST_PHY_readReg(ctx, 1, &v);
        ASSERT_TRUE(MDIO_SIM_linkUp(1));
        MDIO_SIM_clearLog();
    }
};

/* ---------------------------------------------------------------- detection */

TEST_F(PhyLib, DetectionAcceptsEveryRevisionAndRefusesOtherIdentifiers)
{
    // The lowest four bits are the revision and are ignored: ...A230, ...A231 and ...A23F all
    // pass. A change in the next digit (A241, A221) or in the upper half (2001, 0000) gives -6.
    struct Case {
        uint32_t id;
        int16_t  result;
    } cases[] = {
        {0x2000A231u, 0},  {0x2000A230u, 0},  {0x2000A23Fu, 0},  {0x2000A241u, -6},
        {0x2000A221u, -6}, {0x2001A231u, -6}, {0x0000A231u, -6}, {0xFFFFFFFFu, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SIM_consoleClear();
        CUST_PHY_SPhyDescriptor table;
        // The fill pattern makes both outcomes visible: an accepted identifier must replace every
        // slot, a refused one must leave all of them as they were.
        memset(&table, 0xA5, sizeof table);
        EXPECT_EQ(c.result, CUST_PHY_detect(nullptr, c.id, &table));
        // Both entry points are called on the same table, which is why an accepted identifier
        // leaves two identical lines on the console.
        EXPECT_EQ(c.result, CUST_PHY_DP83867_detect(nullptr, c.id, &table));
        if (c.result == 0) {
            EXPECT_EQ(SIM_consoleText(), "DP83867 detected\r\nDP83867 detected\r\n");
            for (uintptr_t s : slots(table))
                EXPECT_NE(s, 0u);
            EXPECT_EQ(slots(table), slots(d));
        } else {
            EXPECT_EQ(SIM_consoleText(), "");
            for (uintptr_t s : slots(table))
                EXPECT_EQ(s, static_cast<uintptr_t>(0xA5A5A5A5A5A5A5A5ull));
        }
    }
    // Detection works from the identifier it is handed and does not access the bus itself.
    EXPECT_TRUE(MDIO_SIM_log().empty());
}

// Detection fills these five slots with real functions, so a caller can call them without a null
// check, although they cause no bus traffic and no output.
TEST_F(PhyLib, EmptyOperationsTouchNothing)
{
    d.configMLED(nullptr, ctx);
    d.enableRxErrIdle(nullptr, ctx);
    d.configSwStrapDone(nullptr, ctx);
    d.rgmiiLowLatencyEnable(nullptr, ctx);
    d.closeFxn(nullptr, ctx);
    EXPECT_TRUE(MDIO_SIM_log().empty());
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(PhyLib, PruDetectionRunRecognisesBothPhysThroughTheRegisteredLibrary)
{
    int marker = 0;
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, &marker);
    const uint32_t addrs[] = {1, 2};
    EXPECT_EQ(2, CUST_PHY_SIM_runDetection(kBase, addrs, 2));
    for (uint32_t a : addrs) {
        const CUST_PHY_SIM_Phy* p = CUST_PHY_SIM_phy(kBase, a);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->recognised);
        EXPECT_EQ(p->phyId, 0x2000A231u);
        EXPECT_EQ(slots(p->desc), slots(d));
        // The descriptors are identical for both PHYs; the address that tells them apart lives in
        // the context.
        EXPECT_EQ(CUST_PHY_getPhyAddr(p->pStackCtxt), a);
    }
    // Both PHYs were recognised in the first pass, so no pause between passes took place.
    EXPECT_EQ(SIM_nowUs(), 0u);
    EXPECT_EQ(SIM_consoleText(), "DP83867 detected\r\nDP83867 detected\r\n");
}

TEST_F(PhyLib, PruDetectionRunGivesUpAfterTenPassesOnAForeignPhy)
{
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    MDIO_SIM_setReg(2, 3, 0x1234);
    const uint32_t addrs[] = {1, 2};
    EXPECT_EQ(1, CUST_PHY_SIM_runDetection(kBase, addrs, 2));
    EXPECT_FALSE(CUST_PHY_SIM_phy(kBase, 2)->recognised);
    // The unrecognised PHY is read once in each of the ten passes, while the recognised one is
    // read in the first pass and then left alone.
    EXPECT_EQ(PHY_TEST_reads(2, 3), 10);
    EXPECT_EQ(PHY_TEST_reads(1, 3), 1);
    EXPECT_EQ(SIM_nowUs(), 9u * 10000u); /* nine pauses between ten passes */
}

TEST_F(PhyLib, PruDetectionRunWithoutRegisteredLibraryFindsNothing)
{
    const uint32_t addrs[] = {1, 2};
    EXPECT_EQ(0, CUST_PHY_SIM_runDetection(kBase, addrs, 2));
    // Without a registered library the run does not even read the identifiers.
    EXPECT_TRUE(MDIO_SIM_log().empty());
}

/* ---------------------------------------------------------------- speed and duplex */

TEST_F(PhyLib, SpeedAndDuplexTable)
{
    // The result depends on the top three bits alone: 0x6C02 gives 2 just as 0x6000 does, and
    // 0x1FFF gives 4 just as 0x0000 does.
    struct Case {
        uint16_t physts;
        uint32_t config;
    } cases[] = {
        {0x0000, 4}, {0x2000, 1}, {0x4000, 5}, {0x6000, 2}, {0xC000, 6},
        {0xE000, 3}, {0x8000, 7}, {0xA000, 7}, {0x6C02, 2}, {0x1FFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.physts);
        MDIO_SIM_setReg(1, 0x11, c.physts);
        // 0xDEAD is not a configuration value, so a call that stored nothing would be noticed. It
        // is set again before the command, because both ways of asking must store the result
        // themselves.
        uint32_t v = 0xDEAD;
        d.getSpeedDuplex(nullptr, ctx, &v, sizeof v);
        EXPECT_EQ(v, c.config);
        v = 0xDEAD;
        EXPECT_EQ(0u, d.commandFxn(nullptr, ctx, CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &v, sizeof v));
        EXPECT_EQ(v, c.config);
    }
}

TEST_F(PhyLib, FailedStatusReadIsNeverAValidSpeed)
{
    MDIO_SIM_setReg(1, 0x11, 0x6000);
    // The register holds a valid 100 Mbit/s full duplex value, but reading it fails. The buffer
    // must then receive the invalid code, so that a caller who looks only at the buffer does not
    // act on an old or made-up speed.
    MDIO_SIM_failReads(1, 0x11, MDIO_SIM_NEVER);
    uint32_t v = 0xDEAD;
    d.getSpeedDuplex(nullptr, ctx, &v, sizeof v);
    EXPECT_EQ(v, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID));
    v = 0xDEAD;
    EXPECT_EQ(kFail, d.commandFxn(nullptr, ctx, CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &v, sizeof v));
    EXPECT_EQ(v, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID));
}

TEST_F(PhyLib, CommandServesOnlySpeedAndDuplexIntoABufferThatHoldsIt)
{
    MDIO_SIM_setReg(1, 0x11, 0x6000);
    uint32_t v = 0xDEAD;
    for (uint32_t cmd : {0u, 3u, 11u, 13u, 20u, 21u}) {
        EXPECT_EQ(kFail, d.commandFxn(nullptr, ctx, cmd, &v, sizeof v)) << cmd;
    }
    // The unsupported commands are refused before any bus access.
    EXPECT_TRUE(MDIO_SIM_log().empty());
    EXPECT_EQ(kFail, d.commandFxn(nullptr, ctx, 12, nullptr, 4));
    // A size of 2 cannot hold the 32-bit result. Bytes 0 and 2 are checked later, one inside the
    // stated size and one beyond it, to show that not even a partial value is stored.
    uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(kFail, d.commandFxn(nullptr, ctx, 12, small, 2));
    d.getSpeedDuplex(nullptr, ctx, small, 2);
    d.getSpeedDuplex(nullptr, ctx, nullptr, 4);
    EXPECT_EQ(small[0], 0xEE);
    EXPECT_EQ(small[2], 0xEE);
    // None of the refused commands touched the buffer it was given.
    EXPECT_EQ(v, 0xDEADu);
}

/* ---------------------------------------------------------------- MDI-X */

TEST_F(PhyLib, MdixSetAndGet)
{
    // The mode goes into bits 6:5 and the other bits stay: 0 gives 00, 1 gives 01, 2 gives 10. Any
    // other mode is treated as 2, so 0xFFFFFFFF on 0xFFFF clears bit 5 and leaves 0xFFDF.
    struct Set {
        uint32_t mode;
        uint16_t before, after;
    } sets[] = {
        {0, 0x5048, 0x5008}, {1, 0x5048, 0x5028}, {2, 0x5028, 0x5048},
        {7, 0x5008, 0x5048}, {0xFFFFFFFF, 0xFFFF, 0xFFDF}, {1, 0xFFFF, 0xFFBF},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.mode);
        MDIO_SIM_setReg(1, 0x10, c.before);
        d.setMdixMode(nullptr, ctx, c.mode);
        EXPECT_EQ(MDIO_SIM_reg(1, 0x10), c.after);
    }
    // Reading back looks at the same two bits. The pattern 11 (0x5068) is reported as 2, and
    // 0xFF9F shows that the bits around the field do not matter.
    struct Get {
        uint16_t reg;
        uint32_t mode;
    } gets[] = {{0x5008, 0}, {0x5028, 1}, {0x5048, 2}, {0x5068, 2}, {0xFF9F, 0}};
    for (const auto& c : gets) {
        MDIO_SIM_setReg(1, 0x10, c.reg);
        EXPECT_EQ(d.getMdixMode(nullptr, ctx), c.mode) << c.reg;
    }
    MDIO_SIM_failReads(1, 0x10, 1);
    EXPECT_EQ(d.getMdixMode(nullptr, ctx), kFail);
}

/* ---------------------------------------------------------------- link configuration */

TEST_F(PhyLib, LinkConfigurationPerSpeedAndDuplex)
{
    // Forced 10 Mbit/s full duplex from 0x3040, traced: power-down writes 0x3840, the
    // configuration clears bits 13, 12 and 6 and sets bit 8 to give 0x0900, and power-up leaves
    // 0x0100. The last two rows are speeds that cannot be forced: the result is a failure, but the
    // PHY is powered up again with its old Control value.
    struct Case {
        bool     autoNeg;
        uint16_t speed;
        bool     full;
        uint16_t controlBefore;
        uint16_t controlAfter; /* as stored after power-up */
        uint32_t result;
        bool     controlConfigured;
    } cases[] = {
        {true, 10, false, 0x0140, 0x1140, 0, true},     /* speed and duplex ignored */
        {true, 1000, true, 0x2100, 0x3100, 0, true},
        {false, 100, true, 0x1140, 0x2100, 0, true},
        {false, 100, false, 0x1140, 0x2000, 0, true},
        {false, 10, true, 0x3040, 0x0100, 0, true},
        {false, 10, false, 0x3140, 0x0000, 0, true},
        {false, 1000, true, 0x1140, 0x1140, kFail, false},
        {false, 0, false, 0x2100, 0x2100, kFail, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoNeg << " " << c.speed << " " << c.full);
        SIM_reset();
        PHY_TEST_capturePrints();
        ctx = CUST_PHY_SIM_context(kBase, 1);
        MDIO_SIM_setReg(1, 0, c.controlBefore);
        // Starts with no speed advertised. Auto-negotiation adds 0x01E0, both duplex modes at 10
        // and 100 Mbit/s; a forced configuration must leave the register alone.
        MDIO_SIM_setReg(1, 4, 0x0001);
        MDIO_SIM_clearLog();
        // Neither 0 nor the failure value, so a result that was never stored fails the comparison.
        uint32_t result = 0x1234;
        d.setLinkConfig(nullptr, ctx, c.autoNeg, c.speed, c.full, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(MDIO_SIM_reg(1, 0), c.controlAfter);
        EXPECT_FALSE(MDIO_SIM_poweredDown(1));
        EXPECT_EQ(MDIO_SIM_reg(1, 9), 0x0000); /* no 1000BASE-T advertisement */
        EXPECT_EQ(MDIO_SIM_reg(1, 4), c.autoNeg ? 0x01E1 : 0x0001);

        /* Control: power down first, the configuration while down, power up last */
        std::vector<uint16_t> control;
        for (const auto& w : PHY_TEST_writes(1))
            if (!w.ext && w.reg == 0)
                control.push_back(w.value);
        const uint16_t down = static_cast<uint16_t>(c.controlBefore | 0x0800);
        std::vector<uint16_t> expected{down};
        // A refused speed skips the middle write, leaving just power-down and power-up: 0x2900 and
        // then 0x2100 for the last row. With auto-negotiation the middle write also carries the
        // restart bit 9, which clears itself and so is missing from the final value.
        if (c.controlConfigured)
            expected.push_back(c.autoNeg ? static_cast<uint16_t>(down | 0x1200)
                                         : static_cast<uint16_t>(c.controlAfter | 0x0800));
        expected.push_back(c.controlAfter);
        EXPECT_EQ(control, expected);
    }
    // Every pass resets the simulation and with it the clock, so these 10 us belong to the last
    // case alone.
    EXPECT_EQ(SIM_nowUs(), 10u); /* the settle wait ran on the sim clock */
}

// The result pointer is optional: the configuration is still carried out in full, ending with the
// PHY powered up and negotiating.
TEST_F(PhyLib, LinkConfigurationWithoutResultPointerStoresNothing)
{
    d.setLinkConfig(nullptr, ctx, true, 100, true, nullptr);
    EXPECT_FALSE(MDIO_SIM_poweredDown(1));
    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1000, 0x1000);
}

TEST_F(PhyLib, LinkConfigurationOnADeadPhyFailsInsteadOfHanging)
{
    MDIO_SIM_setDead(1, true);
    uint32_t result = 0;
    d.setLinkConfig(nullptr, ctx, false, 100, true, &result);
    EXPECT_EQ(result, kFail);
    // The first Control read fails, so there is no value to modify and nothing is written.
    EXPECT_TRUE(PHY_TEST_writes(1).empty());

    /* answers the first Control read, then stops answering: the power-down poll is bounded */
    MDIO_SIM_setDead(1, false);
    // The last argument is the number of reads that still succeed before the failures begin. Here
    // that one read lets the power-down write go out, and the poll after it meets the failures.
    MDIO_SIM_failReads(1, 0, MDIO_SIM_NEVER, 1);
    MDIO_SIM_clearLog();
    d.setLinkConfig(nullptr, ctx, true, 100, true, &result);
    EXPECT_EQ(result, kFail);
    // An upper limit, not an exact count: the one good read, up to three more reads outside the
    // polls, and two polls of at most the maximum each.
    EXPECT_LE(PHY_TEST_reads(1, 0), 1 + 3 + 2 * static_cast<int>(CUST_PHY_DP83867_POLL_READS_MAX));
    EXPECT_EQ(SIM_nowUs(), 20u); /* only the two settle waits */
}

/* Each power wait of the link configuration that runs out says so, once. */
TEST_F(PhyLib, LinkConfigurationPowerWaitsThatRunOutPrintALine)
{
    struct Case {
        const char* name;
        int         controlReadsBeforeFailing; /* -1: none fail */
        size_t      lines;
    } cases[] = {
        {"both waits end", -1, 0},
        {"power-up wait runs out", 4, 1},     /* down, its poll, configuration, up: then only failures */
        {"power-down wait runs out", 1, 2},   /* and the power-up read fails as well */
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        PHY_TEST_capturePrints();
        ctx = CUST_PHY_SIM_context(kBase, 1);
        if (c.controlReadsBeforeFailing >= 0)
            MDIO_SIM_failReads(1, 0, MDIO_SIM_NEVER, c.controlReadsBeforeFailing);
        uint32_t result = 0x1234;
        d.setLinkConfig(nullptr, ctx, true, 100, true, &result);
        // A wait that runs out must also reach the caller as a failure, not just the console.
        EXPECT_EQ(result, c.lines == 0 ? 0u : kFail);
        EXPECT_EQ(TEST_consoleCount("Phy 1 : Power mode change failed\r\n"), c.lines) << SIM_consoleText();
        // The total length is compared as well, so any additional output fails the test.
        EXPECT_EQ(SIM_consoleText().size(), c.lines * strlen("Phy 1 : Power mode change failed\r\n"));
    }
}

TEST_F(PhyLib, PowerModeWaitsForTheBitAndReportsIt)
{
    d.setPowerMode(nullptr, ctx, true);
    EXPECT_TRUE(MDIO_SIM_poweredDown(1));
    EXPECT_TRUE(d.getPowerMode(nullptr, ctx));
    d.setPowerMode(nullptr, ctx, false);
    EXPECT_FALSE(MDIO_SIM_poweredDown(1));
    EXPECT_FALSE(d.getPowerMode(nullptr, ctx));
    EXPECT_EQ(SIM_consoleText(), "");

    // The one good read serves the change of the power bit; the poll that should confirm it then
    // fails, which is what prints the line.
    MDIO_SIM_failReads(1, 0, MDIO_SIM_NEVER, 1);
    d.setPowerMode(nullptr, ctx, true);
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Power mode change failed\r\n");
}

TEST_F(PhyLib, AutoNegotiationGetAndSet)
{
    EXPECT_TRUE(d.getAutoNegotiation(nullptr, ctx));
    MDIO_SIM_setReg(1, 0, 0x2100);
    EXPECT_FALSE(d.getAutoNegotiation(nullptr, ctx));
    MDIO_SIM_setReg(1, 4, 0x0001);
    d.setAutoNegotiation(nullptr, ctx);
    // Adds 0x0140, the full duplex modes at 10 and 100 Mbit/s. The link configuration differs: it
    // also adds the half duplex modes and ends at 0x01E1.
    EXPECT_EQ(MDIO_SIM_reg(1, 4), 0x0141);
}

/* ---------------------------------------------------------------- register operations */

TEST_F(PhyLib, MiiModeUsesTheExactExtendedAccessSequence)
{
    MDIO_SIM_setExtReg(1, 0x32, 0x00D0);
    MDIO_SIM_setExtReg(1, 0x86, 0xABC5);
    d.setMiiMode(nullptr, ctx);
    // An extended access takes four steps: 001f in register 13 selects the address function,
    // register 14 takes the register number, 401f switches to data, and register 14 then carries
    // the value. The address is set up again between read and write. In 0x32, 00d0 loses bit 7 and
    // gains bit 0 to become 0051; in 0x86 only the lowest digit changes, 5 to 7.
    const std::vector<std::string> expected{
        "w13=001f", "w14=0032", "w13=401f", "r14=00d0", "w13=001f", "w14=0032", "w13=401f", "w14=0051",
        "w13=001f", "w14=0086", "w13=401f", "r14=abc5", "w13=001f", "w14=0086", "w13=401f", "w14=abc7",
    };
    EXPECT_EQ(PHY_TEST_trace(1), expected);
    for (const auto& a : MDIO_SIM_log())
        EXPECT_EQ(a.base, kBase);
    EXPECT_EQ(MDIO_SIM_extReg(1, 0x32), 0x0051);
    EXPECT_EQ(MDIO_SIM_extReg(1, 0x86), 0xABC7);
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Disable RGMII mode\r\nPhy 1 : Set RX Delay\r\n");
}

TEST_F(PhyLib, SimpleOperationsChangeOnlyTheirBits)
{
    using Op = void (*)(void*, void*);
    // Start values are chosen so that both the changed and the kept bits show: 0xFFFF becomes
    // 0xFCFF when bits 9:8 are cleared. The two operations on extended register 0x43 set bits 0
    // and 1, and the second starts from the first one's result to show that it keeps bit 0.
    // configLed is the exception: it replaces the whole register.
    struct Case {
        const char* name;
        Op          op;
        bool        ext;
        uint32_t    reg;
        uint16_t    before, after;
    } cases[] = {
        {"configLed", d.configLed, false, 0x18, 0x1234, 0x8B50},
        {"configLedBlink", d.configLedBlink, false, 0x1A, 0xFFFF, 0xFFF8},
        {"enableExtFD", d.enableExtFD, false, 0x1E, 0x0002, 0x0802},
        {"disable1GbAdver", d.disable1GbAdver, false, 0x09, 0xFFFF, 0xFCFF},
        {"setAutoNegotiation", d.setAutoNegotiation, false, 0x04, 0x0021, 0x0161},
        {"enableFastLinkDownDet", d.enableFastLinkDownDet, true, 0x2D, 0x0100, 0x0109},
        {"enableFastRXDVDet", d.enableFastRXDVDet, true, 0x43, 0x0010, 0x0011},
        {"enableODDNibbleDet", d.enableODDNibbleDet, true, 0x43, 0x0011, 0x0013},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ext)
            MDIO_SIM_setExtReg(1, c.reg, c.before);
        else
            MDIO_SIM_setReg(1, c.reg, c.before);
        c.op(nullptr, ctx);
        EXPECT_EQ(c.ext ? MDIO_SIM_extReg(1, c.reg) : MDIO_SIM_reg(1, c.reg), c.after);
    }
    // Of these operations, only the one that stops the gigabit advertisement prints a line.
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Disable GBit ANEG\r\n");
}

TEST_F(PhyLib, ThresholdsReplaceTheirFieldWithTheMaskedValue)
{
    // The receive threshold occupies bits 6:5 and the transmit threshold bits 4:3 of the same
    // register, so setting one must not disturb the other. Values are cut to two bits: 7 becomes 3
    // and sets 0x0018, 4 becomes 0 and clears the field, 0xFFFF to 0xFFE7.
    struct Case {
        bool     tx;
        uint32_t threshold;
        uint16_t before, after;
    } cases[] = {
        {false, 1, 0x00D0, 0x00B0}, /* bits 6:5 10 -> 01 */
        {false, 6, 0x0020, 0x0040}, /* 6 masked to 2 */
        {false, 0, 0xFFFF, 0xFF9F},
        {true, 1, 0x0010, 0x0008},  /* bits 4:3 10 -> 01 */
        {true, 7, 0x0000, 0x0018},
        {true, 4, 0xFFFF, 0xFFE7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << " " << c.threshold);
        SIM_consoleClear();
        MDIO_SIM_setExtReg(1, 0x32, c.before);
        (c.tx ? d.rgmiiTxHalfFullThreshold : d.rgmiiRxHalfFullThreshold)(nullptr, ctx, c.threshold);
        EXPECT_EQ(MDIO_SIM_extReg(1, 0x32), c.after);
        char line[96];
        // The line shows the threshold as the caller passed it, before masking: for 6 it prints 6
        // although 2 is stored.
        snprintf(line, sizeof line, "Phy 1 : RGMII set %s Half/Full Threshold: %u\r\n", c.tx ? "TX" : "RX",
                 c.threshold);
        EXPECT_EQ(SIM_consoleText(), line);
    }
}

TEST_F(PhyLib, AFailedFirstReadWritesNothing)
{
    using Op = void (*)(void*, void*);
    // These operations read a register, change some bits and write it back. If the read fails,
    // writing would put made-up values into the bits meant to be kept, so the write must not
    // happen.
    struct Case {
        const char* name;
        Op          op;
        bool        ext;
        uint32_t    reg;
    } cases[] = {
        {"configLedBlink", d.configLedBlink, false, 0x1A},
        {"enableExtFD", d.enableExtFD, false, 0x1E},
        {"disable1GbAdver", d.disable1GbAdver, false, 0x09},
        {"setAutoNegotiation", d.setAutoNegotiation, false, 0x04},
        {"enableFastLinkDownDet", d.enableFastLinkDownDet, true, 0x2D},
        {"enableFastRXDVDet", d.enableFastRXDVDet, true, 0x43},
        {"enableODDNibbleDet", d.enableODDNibbleDet, true, 0x43},
        {"setMiiMode", d.setMiiMode, true, 0x32},
        {"softwareReset", d.softwareReset, false, 0x1F},
        {"enableAutoMDIX", d.enableAutoMDIX, false, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        ctx = CUST_PHY_SIM_context(kBase, 1);
        if (c.ext)
            MDIO_SIM_failExtReads(1, c.reg, MDIO_SIM_NEVER);
        else
            MDIO_SIM_failReads(1, c.reg, MDIO_SIM_NEVER);
        c.op(nullptr, ctx);
        // Only the register whose read failed is checked, since an operation may still write
        // others.
        for (const auto& w : PHY_TEST_writes(1))
            EXPECT_FALSE(w.ext == c.ext && w.reg == c.reg) << std::hex << w.reg;
    }

    SIM_reset();
    ctx = CUST_PHY_SIM_context(kBase, 1);
    // These three take an additional argument and do not fit the table above. Here no register
    // write at all may appear; the address steps of the extended reads go through registers 13 and
    // 14, which the helper leaves out.
    MDIO_SIM_failExtReads(1, 0x32, MDIO_SIM_NEVER);
    d.rgmiiRxHalfFullThreshold(nullptr, ctx, 1);
    d.rgmiiTxHalfFullThreshold(nullptr, ctx, 1);
    MDIO_SIM_failReads(1, 0x10, MDIO_SIM_NEVER);
    d.setMdixMode(nullptr, ctx, 1);
    EXPECT_TRUE(PHY_TEST_writes(1).empty());
}

TEST_F(PhyLib, OpenStartsTheMdioClock)
{
    EXPECT_EQ(0u, d.openFxn(nullptr, ctx, nullptr));
    EXPECT_EQ(MDIO_SIM_clockStarts(), std::vector<uint32_t>{kBase});
    CUST_PHY_SIM_failOpen(1);
    // A failed open of the MDIO side is passed on to the caller.
    EXPECT_EQ(kFail, d.openFxn(nullptr, ctx, nullptr));
}

/* ---------------------------------------------------------------- reset, restart and bounded waits */

TEST_F(PhyLib, SoftwareResetWaitsUntilTheBitClears)
{
    // A value other than the default, so that finding 0x6150 afterwards proves that the reset took
    // place.
    MDIO_SIM_setReg(1, 0x18, 0x1234);
    d.softwareReset(nullptr, ctx);
    EXPECT_EQ(MDIO_SIM_resetCount(1), 1);
    EXPECT_EQ(MDIO_SIM_reg(1, 0x18), 0x6150); /* defaults back */
    // The first read supplies the value to which bit 15 is added. The poll then sees the bit set
    // twice and stops at the first read that shows it clear.
    const std::vector<std::string> expected{"r31=0000", "w31=8000", "r31=8000", "r31=8000", "r31=0000"};
    EXPECT_EQ(PHY_TEST_trace(1), expected);
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(PhyLib, BoundedWaitsEndOnAStuckOrDeadPhy)
{
    MDIO_SIM_PhyConfig cfg;
    cfg.resetBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(1, cfg);
    d.softwareReset(nullptr, ctx);
    // One read to build the written value, then exactly the maximum number of polls.
    EXPECT_EQ(PHY_TEST_reads(1, 0x1F), 1 + static_cast<int>(CUST_PHY_DP83867_POLL_READS_MAX));
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Software reset failed\r\n");

    /* a PHY that stops answering during the poll is not taken as done */
    SIM_reset();
    PHY_TEST_capturePrints();
    ctx = CUST_PHY_SIM_context(kBase, 1);
    // The first read succeeds so that the reset is started; each poll then fails. A failed read
    // must not count as a cleared bit, or a silent PHY would pass as reset.
    MDIO_SIM_failReads(1, 0x1F, MDIO_SIM_NEVER, 1);
    d.softwareReset(nullptr, ctx);
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Software reset failed\r\n");
    // The poll is limited by a number of reads and has no pause, so simulated time stands still.
    EXPECT_EQ(SIM_nowUs(), 0u);
}

TEST_F(PhyLib, SoftwareRestartWithLinkDownDoesNotWaitForTheLink)
{
    // Whether the restart waits for the link depends on the link state when it is called. With the
    // cable out there is no link to wait for, which leaves just the fixed 10 ms.
    MDIO_SIM_setCable(1, false);
    MDIO_SIM_setReg(1, 0, 0x2100); /* forced 100 Mbit/s: auto-negotiation off before the restart */
    d.softwareRestart(nullptr, ctx);
    EXPECT_EQ(SIM_nowUs(), 10000u);
    EXPECT_EQ(SIM_consoleText(), "");
    EXPECT_EQ(MDIO_SIM_restartCount(1), 1);
    const auto writes = PHY_TEST_writes(1);
    ASSERT_FALSE(writes.empty());
    // The restart begins by writing 0x18 with the value that configLed uses and ends by writing 0
    // to 0x19. The tests below check that the closing write happens however the restart turns out.
    EXPECT_EQ(writes.front(), (PHY_TEST_Write{false, 0x18, 0x8B50}));
    EXPECT_EQ(writes.back(), (PHY_TEST_Write{false, 0x19, 0x0000}));
    std::vector<PHY_TEST_Write> control;
    for (const auto& w : writes)
        if (!w.ext && w.reg == 0)
            control.push_back(w);
    EXPECT_EQ(control, (std::vector<PHY_TEST_Write>{{false, 0, 0x3100}})) << "bit 12 set, the rest kept";
    EXPECT_EQ(MDIO_SIM_reg(1, 0), 0x3100);
}

TEST_F(PhyLib, SoftwareRestartWithLinkUpWaitsForItsReturn)
{
    // The link has to be up beforehand, as otherwise the restart would skip the wait tested here.
    bringLinkUp();
    d.softwareRestart(nullptr, ctx);
    EXPECT_EQ(SIM_consoleText(), "0x1:Link up\r\n");
    EXPECT_TRUE(MDIO_SIM_linkUp(1));
    EXPECT_EQ(SIM_nowUs(), 10000u + 2u * 100000u); /* link back at the third Status read */
    EXPECT_EQ(PHY_TEST_writes(1).back(), (PHY_TEST_Write{false, 0x19, 0x0000}));
}

TEST_F(PhyLib, SoftwareRestartGivesUpWhenTheLinkNeverReturns)
{
    bringLinkUp();
    MDIO_SIM_PhyConfig cfg;
    cfg.linkUpReads = MDIO_SIM_NEVER; /* cable pulled during the restart */
    // Configured after the link came up: the restart sees a link at its start and therefore waits,
    // but the link does not come back.
    MDIO_SIM_configure(1, cfg);
    d.softwareRestart(nullptr, ctx);
    EXPECT_EQ(SIM_consoleText(), "0x1:Link up\r\nPhy 1 : No link after restart\r\n");
    EXPECT_EQ(SIM_nowUs(), 10000u + 5000000u); /* 50 pauses of 100 ms */
    EXPECT_EQ(PHY_TEST_writes(1).back(), (PHY_TEST_Write{false, 0x19, 0x0000}));
}

TEST_F(PhyLib, SoftwareRestartBitThatNeverClearsIsBounded)
{
    MDIO_SIM_PhyConfig cfg;
    cfg.restartBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(1, cfg);
    d.softwareRestart(nullptr, ctx);
    EXPECT_EQ(SIM_consoleText(), "Phy 1 : Software restart failed\r\n");
    // Even when the restart bit stays set, the closing write is still made.
    EXPECT_EQ(PHY_TEST_writes(1).back(), (PHY_TEST_Write{false, 0x19, 0x0000}));
}

TEST_F(PhyLib, AutoMdixReportsTheNegotiationOutcome)
{
    d.enableAutoMDIX(nullptr, ctx);
    EXPECT_EQ(SIM_consoleText(),
              "Phy 1 : Enable AutoMDIX\r\nPhy 1 : Restart ANEG\r\nPhy 1: BMSR post ANEG: 796d ANEG:Complete Link:Yes\r\n");
    std::vector<uint16_t> control;
    for (const auto& w : PHY_TEST_writes(1))
        if (w.reg == 0)
            control.push_back(w.value);
    // The first write turns auto-negotiation on, which leaves the default 0x1140 as it was; the
    // second adds bit 9 to restart it. In the reported Status 796d, bit 5 stands for complete and
    // bit 2 for link.
    EXPECT_EQ(control, (std::vector<uint16_t>{0x1140, 0x1340}));
}

/* With the link up at the start the negotiation wait pauses 10 ms per Status
 * read; Control starts with auto-negotiation off, so its first write shows. */
TEST_F(PhyLib, AutoMdixWithTheLinkUpPausesTenMillisecondsPerRead)
{
    // With bit 12 clear at the start, the two writes become 0x3100 and then 0x3300, which shows
    // enabling and restarting as separate steps.
    MDIO_SIM_setReg(1, 0, 0x2100);
    bringLinkUp();
    MDIO_SIM_PhyConfig cfg;
    cfg.anCompleteReads = 6; /* complete at the 6th Status read after the restart */
    MDIO_SIM_configure(1, cfg);
    d.enableAutoMDIX(nullptr, ctx);
    /* one Status read (step 7), then reads 2 to 5 incomplete with a pause each, the 6th complete */
    EXPECT_EQ(SIM_nowUs(), 4u * 10000u);
    EXPECT_TRUE(SIM_consoleContains("ANEG:Complete"));
    std::vector<uint16_t> control;
    for (const auto& w : PHY_TEST_writes(1))
        if (w.reg == 0)
            control.push_back(w.value);
    EXPECT_EQ(control, (std::vector<uint16_t>{0x3100, 0x3300}));
}

TEST_F(PhyLib, AutoMdixWithoutPartnerWaitsOneSecondAndReportsNoLink)
{
    MDIO_SIM_setCable(1, false);
    d.enableAutoMDIX(nullptr, ctx);
    // Without a link at the start the pause is 1 ms per read instead of 10 ms, so 1000 reads make
    // up the second.
    EXPECT_EQ(SIM_nowUs(), 1000u * 1000u);
    // Two single Status reads come before the wait, which then uses its full 1000.
    EXPECT_EQ(PHY_TEST_reads(1, 1), 1 + 1 + 1000);
    // In 7949 both bit 5 and bit 2 are clear, hence not complete and no link.
    EXPECT_TRUE(SIM_consoleContains("Phy 1: BMSR post ANEG: 7949 ANEG:NComplete Link:No\r\n"));
}

TEST_F(PhyLib, AutoMdixWithStuckRestartBitStopsAfterTheBound)
{
    MDIO_SIM_PhyConfig cfg;
    cfg.anRestartBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(1, cfg);
    d.enableAutoMDIX(nullptr, ctx);
    // The failure line takes the place of the Status report: the operation returns before it waits
    // for the negotiation, so no simulated time passes either.
    EXPECT_EQ(SIM_consoleText(),
              "Phy 1 : Enable AutoMDIX\r\nPhy 1 : Restart ANEG\r\nPhy 1 : ANEG restart failed\r\n");
    EXPECT_EQ(SIM_nowUs(), 0u);
}

} // namespace
