/* The MDIO driver calls and the DP83867 register model behind them. */
#include "ethphy.h"
#include "mdio.h"
#include "phy_test_util.h"
#include "sim_test.h"

namespace {

// Checks the simulated PHYs through the MDIO driver calls, so that driver tests can rely on the
// model. Registers are read and written over the bus, while separate simulator calls set up
// cables, failures and delays and look at the outcome. Resets, negotiation and link-up advance
// with the number of status reads rather than with time, so the count and order of reads in a test
// matter. The last test turns to the generic ETHPHY layer and its handling of absent functions.
constexpr uint32_t kBase = 0x30032400u;

class MdioModel : public SimTest {
protected:
    // Expects the read to succeed, so reads that should fail call the driver directly. If nothing
    // is stored, 0xDEAD comes back and shows up in the comparison.
    uint16_t rd(uint32_t phy, uint32_t reg)
    {
        uint16_t v = 0xDEAD;
        EXPECT_EQ(0, MDIO_phyRegRead(kBase, nullptr, phy, reg, &v)) << reg;
        return v;
    }
    void wr(uint32_t phy, uint32_t reg, uint16_t v) { EXPECT_EQ(0, MDIO_phyRegWrite(kBase, nullptr, phy, reg, v)); }
};

TEST_F(MdioModel, TwoPhysWithTheDp83867Identifier)
{
    for (uint32_t phy : {1u, 2u}) {
        EXPECT_EQ(rd(phy, 2), 0x2000);
        EXPECT_EQ(rd(phy, 3), 0xA231);
        wr(phy, 2, 0x1111); /* read-only */
        EXPECT_EQ(rd(phy, 2), 0x2000);
    }
    uint16_t v = 0xBEEF;
    EXPECT_EQ(-1, MDIO_phyRegRead(kBase, nullptr, 3, 2, &v)); /* nobody at address 3 */
    // Register numbers have five bits, so 32 is the first one out of range.
    EXPECT_EQ(-1, MDIO_phyRegRead(kBase, nullptr, 1, 32, &v));
    EXPECT_EQ(v, 0xBEEF);
}

TEST_F(MdioModel, ExtendedRegistersThroughRegisters13And14)
{
    EXPECT_EQ(0, MDIO_phyExtRegWrite(kBase, nullptr, 1, 0x86, 0x1234));
    uint16_t v = 0;
    EXPECT_EQ(0, MDIO_phyExtRegRead(kBase, nullptr, 1, 0x86, &v));
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(MDIO_SIM_extReg(1, 0x86), 0x1234);
    EXPECT_EQ(MDIO_SIM_extReg(2, 0x86), 0x0077); /* the other PHY keeps its own */
    const std::vector<std::string> expected{
        "w13=001f", "w14=0086", "w13=401f", "w14=1234", "w13=001f", "w14=0086", "w13=401f", "r14=1234",
    };
    EXPECT_EQ(PHY_TEST_trace(1), expected);

    /* post-increment data mode walks the addresses */
    MDIO_SIM_setExtReg(1, 0x33, 0x0033);
    wr(1, 13, 0x001F);
    wr(1, 14, 0x0032);
    wr(1, 13, 0x801F);
    EXPECT_EQ(rd(1, 14), 0x00D0);
    EXPECT_EQ(rd(1, 14), 0x0033);
}

TEST_F(MdioModel, ResetBitsClearThemselvesAndRestoreDefaults)
{
    wr(1, 0x18, 0x1234);
    MDIO_SIM_setExtReg(1, 0x32, 0x0001);
    wr(1, 0x1F, 0x8000);
    // The reset bit reads as set twice and clear on the third read, so code that polls it sees a
    // busy phase.
    EXPECT_EQ(rd(1, 0x1F), 0x8000);
    EXPECT_EQ(rd(1, 0x1F), 0x8000);
    EXPECT_EQ(rd(1, 0x1F), 0x0000);
    EXPECT_EQ(rd(1, 0x18), 0x6150);
    EXPECT_EQ(MDIO_SIM_extReg(1, 0x32), 0x00D0);
    EXPECT_EQ(MDIO_SIM_resetCount(1), 1);

    wr(1, 0x18, 0x1234);
    wr(1, 0x1F, 0x4000); /* restart keeps the registers */
    EXPECT_EQ(rd(1, 0x1F), 0x4000);
    EXPECT_EQ(rd(1, 0x1F), 0x4000);
    EXPECT_EQ(rd(1, 0x1F), 0x0000);
    EXPECT_EQ(rd(1, 0x18), 0x1234);
    EXPECT_EQ(MDIO_SIM_restartCount(1), 1);

    // This is the reset bit 0x8000 added to the default 0x1140, which is what remains once the bit
    // clears.
    wr(1, 0, 0x9140); /* Control reset */
    EXPECT_EQ(rd(1, 0) & 0x8000, 0x8000);
    EXPECT_EQ(rd(1, 0) & 0x8000, 0x8000);
    EXPECT_EQ(rd(1, 0), 0x1140);

    // With a busy count of MDIO_SIM_NEVER the reset does not finish, which lets a test reach a
    // driver's timeout path.
    MDIO_SIM_PhyConfig stuck;
    stuck.resetBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(2, stuck);
    wr(2, 0x1F, 0x8000);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(rd(2, 0x1F) & 0x8000, 0x8000);
}

TEST_F(MdioModel, LinkComesUpAfterTheConfiguredStatusReads)
{
    MDIO_SIM_PhyConfig cfg;
    cfg.anCompleteReads = 2;
    cfg.linkUpReads = 4;
    MDIO_SIM_configure(1, cfg);
    // The second read adds 0x0020, negotiation complete, and the fourth adds 0x0004, link up,
    // matching the counts 2 and 4 set above.
    const uint16_t statuses[] = {0x7949, 0x7969, 0x7969, 0x796D};
    for (uint16_t s : statuses)
        EXPECT_EQ(rd(1, 1), s);
    EXPECT_EQ(rd(1, 0x11), 0xEC02); /* 1000 full: 1000BASE-T still advertised */
    EXPECT_EQ(rd(1, 6) & 1, 1);

    /* without 1000BASE-T advertisement, a restart ends at 100 full */
    wr(1, 9, 0x0000);
    wr(1, 0, 0x1340);
    EXPECT_EQ(rd(1, 0), 0x1340); /* restart bit still set */
    EXPECT_EQ(rd(1, 0), 0x1140);
    // The restart begins the count again, so four more reads are needed before the link is up.
    for (int i = 0; i < 4; ++i)
        rd(1, 1);
    EXPECT_TRUE(MDIO_SIM_linkUp(1));
    EXPECT_EQ(rd(1, 0x11), 0x6C02);

    /* forced 10 half */
    wr(1, 0, 0x0000);
    // Writing the control register drops the link at once, even before any status read.
    EXPECT_FALSE(MDIO_SIM_linkUp(1));
    for (int i = 0; i < 4; ++i)
        rd(1, 1);
    EXPECT_EQ(rd(1, 0x11), 0x0C02);
}

TEST_F(MdioModel, PulledCablePowerDownAndTheBlocksLinkFlag)
{
    EXPECT_EQ(-1, MDIO_phyLinkStatus(kBase, 1));
    // Link queries also advance the model although they leave no log entry; the fifth one in all
    // reports the link.
    for (int i = 0; i < 3; ++i)
        MDIO_phyLinkStatus(kBase, 1);
    EXPECT_EQ(0, MDIO_phyLinkStatus(kBase, 1));
    EXPECT_TRUE(MDIO_SIM_log().empty());

    MDIO_SIM_setCable(1, false);
    // The mask 0x0024 covers negotiation complete and link up; without a cable neither appears,
    // however often the register is read.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(rd(1, 1) & 0x0024, 0);
    EXPECT_EQ(-1, MDIO_phyLinkStatus(kBase, 1));

    MDIO_SIM_setCable(1, true);
    for (int i = 0; i < 3; ++i)
        rd(1, 1);
    EXPECT_TRUE(MDIO_SIM_linkUp(1));
    // Bit 0x0800 added to 0x1140 powers the PHY down, and reads no longer bring the link up until
    // it is cleared.
    wr(1, 0, 0x1940);
    EXPECT_TRUE(MDIO_SIM_poweredDown(1));
    EXPECT_FALSE(MDIO_SIM_linkUp(1));
    for (int i = 0; i < 10; ++i)
        rd(1, 1);
    EXPECT_FALSE(MDIO_SIM_linkUp(1));
    wr(1, 0, 0x1140);
    for (int i = 0; i < 3; ++i)
        rd(1, 1);
    EXPECT_TRUE(MDIO_SIM_linkUp(1));
    EXPECT_EQ(-1, MDIO_phyLinkStatus(kBase, 5));
}

TEST_F(MdioModel, ReadFailureInjection)
{
    // The arguments mean two failures after one good read: the first read works, the second and
    // third fail, the fourth works.
    MDIO_SIM_failReads(1, 0x10, 2, 1);
    uint16_t v = 0xBEEF;
    EXPECT_EQ(0, MDIO_phyRegRead(kBase, nullptr, 1, 0x10, &v));
    v = 0xBEEF;
    EXPECT_EQ(-1, MDIO_phyRegRead(kBase, nullptr, 1, 0x10, &v));
    EXPECT_EQ(-1, MDIO_phyRegRead(kBase, nullptr, 1, 0x10, &v));
    EXPECT_EQ(v, 0xBEEF);
    EXPECT_EQ(0, MDIO_phyRegRead(kBase, nullptr, 1, 0x10, &v));

    MDIO_SIM_failExtReads(1, 0x43, 1);
    EXPECT_EQ(-1, MDIO_phyExtRegRead(kBase, nullptr, 1, 0x43, &v));
    EXPECT_EQ(0, MDIO_phyExtRegRead(kBase, nullptr, 1, 0x32, &v));
    EXPECT_EQ(0, MDIO_phyExtRegRead(kBase, nullptr, 1, 0x43, &v));

    MDIO_SIM_setDead(2, true);
    EXPECT_EQ(-1, MDIO_phyRegRead(kBase, nullptr, 2, 2, &v));
    // The write call still returns 0 for a dead PHY, as wr() expects; only the unchanged register
    // and the log entry's ok flag reveal the loss.
    wr(2, 0x18, 0x0000);
    EXPECT_EQ(MDIO_SIM_reg(2, 0x18), 0x6150);
    EXPECT_FALSE(MDIO_SIM_log().back().ok);
}

TEST_F(MdioModel, SimResetRestoresThePhys)
{
    wr(1, 0x18, 0x1234);
    MDIO_SIM_setDead(2, true);
    MDIO_phyLinkStatus(kBase, 1);
    SIM_reset();
    EXPECT_EQ(MDIO_SIM_reg(1, 0x18), 0x6150);
    EXPECT_EQ(rd(2, 2), 0x2000);
    // The single entry is the read just above, so the reset has emptied the log of the earlier
    // write.
    EXPECT_EQ(MDIO_SIM_log().size(), 1u);
    EXPECT_EQ(MDIO_SIM_linkStatusQueries(), 0);
}

TEST_F(MdioModel, EthPhyLayerWithoutOperations)
{
    ETHPHY_Attrs attrs{kBase, 1};
    // An empty function table, no table and no configuration are three separate cases, and each
    // must give -1 instead of a call through a null pointer.
    ETHPHY_Fxns none{nullptr, nullptr, nullptr};
    ETHPHY_Config cfg{&attrs, &none, nullptr};
    ETHPHY_Config noFxns{&attrs, nullptr, nullptr};
    uint32_t data = 0;
    EXPECT_EQ(-1, ETHPHY_command(&cfg, 12, &data, 4));
    EXPECT_EQ(-1, ETHPHY_command(&noFxns, 12, &data, 4));
    EXPECT_EQ(-1, ETHPHY_command(nullptr, 12, &data, 4));
    ETHPHY_close(&cfg);
    ETHPHY_close(nullptr);
    /* no board tables linked into this binary: no instances */
    ETHPHY_Params params{0};
    EXPECT_EQ(ETHPHY_open(0, &params), nullptr);
}

} // namespace
