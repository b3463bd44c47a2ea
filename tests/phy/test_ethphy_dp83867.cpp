/* DP83867 ETHPHY driver on the MDIO model: every command's register effect,
 * argument checks and failure paths. */
#include <string.h>

#include "cust_phy.h"
#include "ethphy_dp83867.h"
#include "mdio.h"
#include "phy_test_util.h"
#include "sim_test.h"

namespace {

// Exercises the DP83867 command function against a simulated PHY at MDIO address 2. The fixture's
// configuration joins the base address, the PHY address and the driver's function table, and each
// test sends command numbers through it. A test first loads simulator registers or injects read
// failures, then issues the command, then compares the return value with the registers, the access
// trace or the output buffer. Loading and inspecting registers bypasses the bus, so the trace
// holds driver accesses alone. The simulator keeps state between commands, so tests that run many
// cases reset it or clear its log.
constexpr uint32_t kBase = 0x3001FF00u;

struct Reg {
    bool     ext;
    uint32_t reg;
    uint16_t value;
};

class EthPhyDp83867 : public SimTest {
protected:
    // The address 2 here must agree with the literal 2 in set(), get() and the simulator calls
    // below; changing one alone would make the tests watch a different PHY.
    ETHPHY_Attrs  attrs{kBase, 2};
    ETHPHY_Config cfg{&attrs, &gEthPhyFxns_DP83867, nullptr};

    // The defaults of a null pointer and size 0 fit the commands that take no argument.
    int32_t cmd(uint32_t command, void* data = nullptr, uint32_t size = 0)
    {
        return ETHPHY_DP83867_command(&cfg, command, data, size);
    }
    // Extended and directly addressed registers are separate spaces with overlapping numbers, so
    // the ext flag decides which simulator call is used.
    static void set(const Reg& r)
    {
        if (r.ext)
            MDIO_SIM_setExtReg(2, r.reg, r.value);
        else
            MDIO_SIM_setReg(2, r.reg, r.value);
    }
    static uint16_t get(const Reg& r) { return r.ext ? MDIO_SIM_extReg(2, r.reg) : MDIO_SIM_reg(2, r.reg); }
};

TEST_F(EthPhyDp83867, OpenStartsTheMdioClockOfTheInstance)
{
    ETHPHY_Params params{0};
    ETHPHY_Config noAttrs{nullptr, &gEthPhyFxns_DP83867, nullptr};
    EXPECT_EQ(-1, ETHPHY_DP83867_open(nullptr, &params));
    EXPECT_EQ(-1, ETHPHY_DP83867_open(&cfg, nullptr));
    EXPECT_EQ(-1, ETHPHY_DP83867_open(&noAttrs, &params));
    // None of the three rejected calls may have touched the clock, which shows that the arguments
    // are checked first.
    EXPECT_TRUE(MDIO_SIM_clockStarts().empty());
    EXPECT_EQ(0, ETHPHY_DP83867_open(&cfg, &params));
    // Exactly one start is expected, with the base address taken from the attributes.
    EXPECT_EQ(MDIO_SIM_clockStarts(), std::vector<uint32_t>{kBase});
}

/* (command, argument, registers before) -> (registers after), result 0 */
TEST_F(EthPhyDp83867, ReadModifyWriteCommands)
{
    // An empty data vector stands for a command without argument. The after list may name a
    // register that must keep its value, as the LED 4 case does with 0x18.
    struct Case {
        const char*          name;
        uint32_t             command;
        std::vector<uint8_t> data;
        std::vector<Reg>     before;
        std::vector<Reg>     after;
    };
    auto u32 = [](uint32_t v) {
        std::vector<uint8_t> b(4);
        memcpy(b.data(), &v, 4);
        return b;
    };
    // The argument is copied out as raw bytes of the driver's own structure, so its size always
    // matches what command 6 expects.
    auto led = [](uint32_t num, uint32_t mode) {
        ETHPHY_DP83867_LedSourceConfig c{num, mode};
        std::vector<uint8_t> b(sizeof c);
        memcpy(b.data(), &c, sizeof c);
        return b;
    };
    // The starting values have extra bits set to show that neighbouring fields survive. RX
    // threshold 5 is binary 101: its low two bits, 01, go to bits 6:5 of extended register 0x32
    // (0x00D0 becomes 0x00B0), and its top bit goes to bit 1 of 0x33 (0x0002). The TX threshold
    // splits the same way into bits 4:3 of 0x32 and bit 0 of 0x33. LED 2 with mode 0xA replaces
    // the third nibble of 0x6150, giving 0x6A50, and clears bit 2 of each nibble in 0x19, so
    // 0xFFFF becomes 0xBBBB.
    const std::vector<Case> cases = {
        {"enable MII", 0, {}, {{true, 0x32, 0x00D0}, {true, 0x86, 0xABC0}}, {{true, 0x32, 0x0051}, {true, 0x86, 0xABC7}}},
        {"soft restart", 1, {}, {{false, 0x1F, 0x0000}}, {{false, 0x1F, 0x4000}}},
        {"auto MDI-X", 2, {}, {{false, 0x10, 0x5008}}, {{false, 0x10, 0x5048}}},
        {"no 1000M advertisement", 4, {}, {{false, 9, 0xFFFF}}, {{false, 9, 0xFCFF}}},
        {"fast link-down all", 5, u32(0xFFFF), {{true, 0x2D, 0xFFE0}}, {{true, 0x2D, 0xFFFF}}},
        {"fast link-down replaces", 5, u32(0x03), {{true, 0x2D, 0x001C}}, {{true, 0x2D, 0x0003}}},
        {"LED 2 source", 6, led(2, 0xA), {{false, 0x18, 0x6150}, {false, 0x19, 0xFFFF}},
         {{false, 0x18, 0x6A50}, {false, 0x19, 0xBBBB}}},
        {"LED 0 source", 6, led(0, 0x3), {{false, 0x18, 0xFFFF}}, {{false, 0x18, 0xFFF3}}},
        {"LED source masked", 6, led(1, 0x1F), {{false, 0x18, 0x0000}}, {{false, 0x18, 0x00F0}}},
        {"LED 4 unchanged", 6, led(4, 0x5), {{false, 0x18, 0x6150}, {false, 0x19, 0x4444}},
         {{false, 0x18, 0x6150}, {false, 0x19, 0x0000}}},
        {"blink rate", 7, u32(2), {{false, 0x1A, 0x0003}}, {{false, 0x1A, 0x0002}}},
        {"blink rate masked", 7, u32(0xFFFF), {{false, 0x1A, 0xFFF0}}, {{false, 0x1A, 0xFFF3}}},
        {"extended FD", 8, {}, {{false, 0x1E, 0x0002}}, {{false, 0x1E, 0x0802}}},
        {"odd nibble", 9, {}, {{true, 0x43, 0x0000}}, {{true, 0x43, 0x0002}}},
        {"enhanced IPG", 10, {}, {{true, 0x43, 0x0002}}, {{true, 0x43, 0x0012}}},
        {"autoneg", 13, u32(0), {{false, 0, 0x2180}}, {{false, 0, 0x3180}}},
        {"10 full", 13, u32(1), {{false, 0, 0x3140 | 0x80}}, {{false, 0, 0x0100 | 0x80}}},
        {"100 full", 13, u32(2), {{false, 0, 0x1140}}, {{false, 0, 0x2100}}},
        {"1000 full", 13, u32(3), {{false, 0, 0x3000}}, {{false, 0, 0x0140}}},
        {"10 half", 13, u32(4), {{false, 0, 0x3140}}, {{false, 0, 0x0000}}},
        {"100 half", 13, u32(5), {{false, 0, 0x1140}}, {{false, 0, 0x2000}}},
        {"1000 half", 13, u32(6), {{false, 0, 0x3100}}, {{false, 0, 0x0040}}},
        {"low latency", 14, {}, {{true, 0x33, 0x0000}}, {{true, 0x33, 0x0004}}},
        {"RX threshold 5", 15, {5}, {{true, 0x32, 0x00D0}, {true, 0x33, 0x0000}},
         {{true, 0x32, 0x00B0}, {true, 0x33, 0x0002}}},
        {"RX threshold 0", 15, {0}, {{true, 0x32, 0x00FF}, {true, 0x33, 0x0007}},
         {{true, 0x32, 0x009F}, {true, 0x33, 0x0005}}},
        {"TX threshold 7", 16, {7}, {{true, 0x32, 0x00D0}, {true, 0x33, 0x0000}},
         {{true, 0x32, 0x00D8}, {true, 0x33, 0x0001}}},
        {"TX threshold 2", 16, {2}, {{true, 0x32, 0x00D8}, {true, 0x33, 0x0003}},
         {{true, 0x32, 0x00D0}, {true, 0x33, 0x0002}}},
        {"power down", 19, {}, {{false, 0, 0x1140}}, {{false, 0, 0x1940}}},
        {"power up", 20, {}, {{false, 0, 0x1940}}, {{false, 0, 0x1140}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share registers such as 0x18 and 0, so each one starts from the model's defaults
        // and an empty log.
        SIM_reset();
        for (const auto& r : c.before)
            set(r);
        // The case is const while the command takes a non-const pointer, so it works on a copy.
        std::vector<uint8_t> data = c.data;
        // The null pointer is chosen explicitly because data() of an empty vector need not be
        // null.
        EXPECT_EQ(0, cmd(c.command, data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size())));
        for (const auto& r : c.after)
            EXPECT_EQ(get(r), r.value) << std::hex << "reg 0x" << r.reg;
        // Every access has to use the base and PHY address from the configuration, not a fixed
        // value inside the driver.
        for (const auto& a : MDIO_SIM_log()) {
            EXPECT_EQ(a.base, kBase);
            EXPECT_EQ(a.phyAddr, 2u);
        }
    }
}

TEST_F(EthPhyDp83867, ExtendedAccessSequence)
{
    MDIO_SIM_setExtReg(2, 0x43, 0x0010);
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_ENABLE_ODD_NIBBLE_DETECTION));
    // One extended access takes four steps: 0x001F in register 13 selects the address function,
    // register 14 takes the address, 0x401F in register 13 switches to data, and register 14 then
    // carries the value. The write repeats the whole sequence after the read. The value goes from
    // 0x0010 to 0x0012, so the bit already set is kept.
    const std::vector<std::string> expected{
        "w13=001f", "w14=0043", "w13=401f", "r14=0010", "w13=001f", "w14=0043", "w13=401f", "w14=0012",
    };
    EXPECT_EQ(PHY_TEST_trace(2), expected);
}

TEST_F(EthPhyDp83867, CommandsWithoutWaitReturnRightAfterTheWrite)
{
    // Command 20 follows 19 without a reset, so it finds the power-down bit that 19 has set.
    for (uint32_t c : {1u, 19u, 20u}) {
        MDIO_SIM_clearLog();
        EXPECT_EQ(0, cmd(c));
        const auto trace = PHY_TEST_trace(2);
        // One read and one write make two entries; a poll for completion would add more. The check
        // is fatal because the next line indexes the trace.
        ASSERT_EQ(trace.size(), 2u) << c;
        EXPECT_EQ(trace[1][0], 'w');
    }
    // Simulated time has not moved, so no command slept.
    EXPECT_EQ(SIM_nowUs(), 0u);
}

TEST_F(EthPhyDp83867, IdentifierMustMatchExactly)
{
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
    // Only the lowest bit differs from 0xA231, so a comparison that masked off the low digit would
    // wrongly accept it.
    MDIO_SIM_setReg(2, 3, 0xA230);
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
    MDIO_SIM_setReg(2, 3, 0xA231);
    MDIO_SIM_setReg(2, 2, 0x2001);
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
    MDIO_SIM_setReg(2, 2, 0x2000);
    // Both identifier registers hold the right values again, so only the injected failure can
    // cause the next -1.
    MDIO_SIM_failReads(2, 3, 1);
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
    MDIO_SIM_failReads(2, 2, 1);
    // The count is taken before the command, because the earlier checks have already read register
    // 3.
    const int reg3Reads = PHY_TEST_reads(2, 3);
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
    EXPECT_EQ(PHY_TEST_reads(2, 3), reg3Reads + 1) << "register 3 is read after a failed read of register 2";
    // Each injected failure covered a single read and is used up, so the same command succeeds
    // again.
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER));
}

TEST_F(EthPhyDp83867, LinkStatusIsTheMdioBlocksFlag)
{
    int32_t r = -1;
    // The model raises the link after a number of status queries, not after a time, so the loop
    // asks up to five times and stops at the first success.
    for (int i = 0; i < 5 && r != 0; ++i)
        r = cmd(CUST_PHY_eCOMMAND_GET_LINK_STATUS);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(MDIO_SIM_log().empty()); /* no PHY register access */
    EXPECT_GT(MDIO_SIM_linkStatusQueries(), 0);
    MDIO_SIM_setCable(2, false);
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_GET_LINK_STATUS));
}

TEST_F(EthPhyDp83867, Queries)
{
    // The top three bits of register 0x11 select the result, numbered as for the speed command:
    // 0x6000 gives 2, which is 100 full. The value 0x8000 gives 7, outside the settable range, yet
    // the command still returns 0.
    struct Case {
        uint16_t physts;
        uint32_t config;
    } speeds[] = {{0x0000, 4}, {0x2000, 1}, {0x4000, 5}, {0x6000, 2}, {0xC000, 6}, {0xE000, 3}, {0x8000, 7}};
    for (const auto& c : speeds) {
        MDIO_SIM_setReg(2, 0x11, c.physts);
        // The odd starting value shows that the command really stored a result.
        ETHPHY_SpeedDuplexConfig v{0xDEAD};
        EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &v, sizeof v));
        EXPECT_EQ(v.config, c.config) << c.physts;
    }

    uint8_t b = 0xEE;
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_GET_AUTONEG_COMPLETE_STATUS, &b, 1));
    EXPECT_EQ(b, 0); /* training not done yet */
    uint16_t v;
    // Reads of register 1 move the model's auto-negotiation forward, so these stand in for
    // waiting.
    for (int i = 0; i < 3; ++i)
        MDIO_phyRegRead(kBase, nullptr, 2, 1, &v);
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_GET_AUTONEG_COMPLETE_STATUS, &b, 1));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_GET_LINK_PARTNER_AUTONEG_ABILITY, &b, 1));
    EXPECT_EQ(b, 1);
    // Bit 0 of 0x0064 is clear, which the command reports as 0 although other bits are set.
    MDIO_SIM_setReg(2, 6, 0x0064);
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_GET_LINK_PARTNER_AUTONEG_ABILITY, &b, 1));
    EXPECT_EQ(b, 0);

    /* a failed read stores nothing */
    MDIO_SIM_failReads(2, 0x11, 1);
    ETHPHY_SpeedDuplexConfig sd{0xDEAD};
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &sd, sizeof sd));
    EXPECT_EQ(sd.config, 0xDEADu);
    MDIO_SIM_failReads(2, 1, 1);
    // The variable still holds 0 from the query before, so it is refilled to make an unwanted
    // store visible.
    b = 0xEE;
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_GET_AUTONEG_COMPLETE_STATUS, &b, 1));
    EXPECT_EQ(b, 0xEE);
}

TEST_F(EthPhyDp83867, ArgumentChecksComeBeforeAnyMdioAccess)
{
    uint8_t buf[16] = {};
    struct Case {
        uint32_t command;
        uint32_t size;
    } wrongSize[] = {
        {5, 2}, {5, 8}, {6, 2}, {6, 4}, {7, 2}, {12, 2}, {12, 8}, {13, 2},
        {15, 4}, {15, 0}, {16, 4}, {17, 4}, {18, 4}, {18, 2},
    };
    for (const auto& c : wrongSize) {
        EXPECT_EQ(-1, cmd(c.command, buf, c.size)) << c.command << "/" << c.size;
    }
    for (uint32_t c : {5u, 6u, 7u, 12u, 13u, 15u, 16u, 17u, 18u}) {
        // The size is the right one for each command: 8 for the LED pair, 1 from command 15 on, 4
        // otherwise. Only the null pointer can then be the reason for the -1.
        const uint32_t size = c == 6 ? 8 : (c >= 15 ? 1 : 4);
        EXPECT_EQ(-1, cmd(c, nullptr, size)) << c;
    }
    EXPECT_EQ(-1, cmd(21, buf, 4));
    EXPECT_EQ(-1, cmd(0xFFFFFFFFu));
    EXPECT_EQ(-1, ETHPHY_DP83867_command(nullptr, 3, nullptr, 0));
    // Checked after all the rejected calls together, so a single early access by one of them fails
    // the test.
    EXPECT_TRUE(MDIO_SIM_log().empty());
    EXPECT_EQ(MDIO_SIM_linkStatusQueries(), 0);
    for (uint8_t x : buf)
        EXPECT_EQ(x, 0);

    /* commands without data ignore data and size */
    EXPECT_EQ(0, cmd(CUST_PHY_eCOMMAND_ENABLE_EXTENDED_FD_ABILITY, buf, 3));
}

TEST_F(EthPhyDp83867, SpeedConfigAboveSixReadsControlAndWritesNothing)
{
    ETHPHY_SpeedDuplexConfig v{7};
    EXPECT_EQ(-1, cmd(CUST_PHY_eCOMMAND_SET_SPEED_AND_DUPLEX_CONFIG, &v, sizeof v));
    // The control register is read before the value is judged, so one read of its default 0x1140
    // appears and no write follows.
    EXPECT_EQ(PHY_TEST_trace(2), std::vector<std::string>{"r0=1140"});
}

TEST_F(EthPhyDp83867, AFailedReadStopsTheCommandBeforeAnyWrite)
{
    // ext and reg name the register whose read fails. The untouched values are the model's
    // defaults. For the RX threshold, a failing read of 0x33 must leave 0x32 at 0x00D0, so both
    // reads have to come before the first write.
    struct Case {
        const char* name;
        uint32_t    command;
        bool        ext;
        uint32_t    reg;
        uint32_t    size;
        std::vector<Reg> untouched; /* registers a later step would have written */
    } cases[] = {
        {"enable MII", 0, true, 0x32, 0, {{true, 0x86, 0x0077}}},
        {"enable MII second", 0, true, 0x86, 0, {}},
        {"soft restart", 1, false, 0x1F, 0, {}},
        {"auto MDI-X", 2, false, 0x10, 0, {}},
        {"no 1000M", 4, false, 9, 0, {}},
        {"fast link-down", 5, true, 0x2D, 4, {}},
        {"LED source", 6, false, 0x18, 8, {{false, 0x19, 0x4444}}},
        {"LED source second", 6, false, 0x19, 8, {}},
        {"blink rate", 7, false, 0x1A, 4, {}},
        {"extended FD", 8, false, 0x1E, 0, {}},
        {"odd nibble", 9, true, 0x43, 0, {}},
        {"enhanced IPG", 10, true, 0x43, 0, {}},
        {"speed", 13, false, 0, 4, {}},
        {"low latency", 14, true, 0x33, 0, {}},
        {"RX threshold first", 15, true, 0x32, 1, {{true, 0x33, 0x0000}}},
        {"RX threshold second", 15, true, 0x33, 1, {{true, 0x32, 0x00D0}}},
        {"TX threshold first", 16, true, 0x32, 1, {{true, 0x33, 0x0000}}},
        {"power down", 19, false, 0, 0, {}},
        {"power up", 20, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        if (c.ext)
            MDIO_SIM_failExtReads(2, c.reg, MDIO_SIM_NEVER);
        else
            MDIO_SIM_failReads(2, c.reg, MDIO_SIM_NEVER);
        // One buffer serves every size: read as a byte, as a little-endian word or as a pair of
        // words, it yields 7.
        uint8_t data[8] = {7, 0, 0, 0, 7, 0, 0, 0};
        const bool withData = c.size != 0;
        EXPECT_EQ(-1, cmd(c.command, withData ? data : nullptr, c.size));
        // The ext flag is compared too, since the same number can name a different register in the
        // other space.
        for (const auto& w : PHY_TEST_writes(2))
            EXPECT_FALSE(w.ext == c.ext && w.reg == c.reg) << std::hex << w.reg;
        for (const auto& r : c.untouched)
            EXPECT_EQ(get(r), r.value) << std::hex << r.reg;
    }
}

} // namespace
