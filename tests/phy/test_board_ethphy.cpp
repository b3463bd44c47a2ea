/* A program's PHY instance tables and the ETHPHY layer over them: the DP83867
 * driver bound, emptied operations (as the EtherNet/IP start-up does), and the
 * PRU support's routing to the PHY library. Built once per program. */
#include "CUST_PHY_base.h"
#include "board_ethphy.h"
#include "board_startup.h"
#include "SystemP.h"
#include "cust_phy_sim.h"
#include "ethphy_dp83867.h"
#include "phy_test_util.h"
#include "sim_test.h"

namespace {

// Checks the table of two PHY instances and the open, command and close calls that go through the
// function table both instances point to. That table is writable global state: some tests replace
// its entries to get emptied or failing operations, and others have it routed to the PHY library.
// The fixture saves the table before each test and puts it back afterwards. Results are read from
// the MDIO model (registers, clock starts, transaction log), the captured console and the per-port
// records. Instance 0 is PHY address 1 and instance 1 is PHY address 2 throughout.
constexpr uint32_t kBase = EXPECTED_MDIO_BASE;

class BoardEthPhy : public SimTest {
protected:
    // Copy of the shared table, taken once the base set-up has run. It serves both to undo a
    // test's changes and as the reference for whether the table has been routed elsewhere.
    ETHPHY_Fxns saved{};
    void SetUp() override
    {
        SimTest::SetUp();
        saved = gEthPhyFxns_DP83867;
    }
    void TearDown() override
    {
        // Restored before the base tear-down, so that no later test depends on entries which this
        // one emptied or replaced.
        gEthPhyFxns_DP83867 = saved;
        SimTest::TearDown();
    }
};

TEST_F(BoardEthPhy, TwoInstancesOnOneMdioBlockShareTheDp83867Table)
{
    ASSERT_EQ(gEthPhyConfigNum, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(gEthPhyConfig[i].attrs->mdioBaseAddress, kBase);
        EXPECT_EQ(gEthPhyConfig[i].attrs->phyAddress, i + 1);
        EXPECT_EQ(gEthPhyConfig[i].fxns, &gEthPhyFxns_DP83867);
        EXPECT_EQ(gEthPhyConfig[i].object, nullptr);
    }
}

TEST_F(BoardEthPhy, OpenThroughTheDriverAndCommand)
{
    ETHPHY_Params params;
    ETHPHY_Params_init(&params);
    ETHPHY_Handle h0 = ETHPHY_open(CONFIG_ETHPHY0, &params);
    ETHPHY_Handle h1 = ETHPHY_open(CONFIG_ETHPHY1, &params);
    EXPECT_EQ(h0, &gEthPhyConfig[0]);
    EXPECT_EQ(h1, &gEthPhyConfig[1]);
    // Each successful open starts the clock of its own block; both instances share one block, so
    // the same base appears twice. The check comes before the two refused opens below and says
    // nothing about them.
    EXPECT_EQ(MDIO_SIM_clockStarts(), (std::vector<uint32_t>{kBase, kBase}));
    // Index 2 equals the number of instances, the first value out of range.
    EXPECT_EQ(ETHPHY_open(2, &params), nullptr);
    EXPECT_EQ(ETHPHY_open(CONFIG_ETHPHY0, nullptr), nullptr); /* the driver wants params */

    EXPECT_EQ(0, ETHPHY_command(h1, CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
    ASSERT_FALSE(MDIO_SIM_log().empty());
    // The command was given through the second handle, so the last transaction must carry address
    // 2. A driver that used the first instance's attributes would show 1 here.
    EXPECT_EQ(MDIO_SIM_log().back().phyAddr, 2u);
    EXPECT_EQ(MDIO_SIM_log().back().base, kBase);
    ETHPHY_close(h1); /* no close entry: nothing happens */
    EXPECT_EQ(-1, ETHPHY_command(nullptr, 3, nullptr, 0));
}

TEST_F(BoardEthPhy, EmptiedOperationsLeaveThePhysAlone)
{
    // Emptying the entries through instance 0 also empties them for instance 1, because both point
    // to the same table. A missing open entry still yields a handle, while a missing command entry
    // yields -1.
    gEthPhyConfig[0].fxns->openFxn = nullptr;
    gEthPhyConfig[0].fxns->closeFxn = nullptr;
    gEthPhyConfig[0].fxns->commandFxn = nullptr;
    ETHPHY_Params params;
    ETHPHY_Params_init(&params);
    ETHPHY_Handle h = ETHPHY_open(CONFIG_ETHPHY0, &params);
    EXPECT_EQ(h, &gEthPhyConfig[0]);
    EXPECT_EQ(ETHPHY_open(CONFIG_ETHPHY1, &params), &gEthPhyConfig[1]);
    EXPECT_EQ(-1, ETHPHY_command(h, CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
    ETHPHY_close(h);
    EXPECT_TRUE(MDIO_SIM_log().empty());
    EXPECT_TRUE(MDIO_SIM_clockStarts().empty());
}

int32_t failingOpen(ETHPHY_Config*, ETHPHY_Params*)
{
    return -1;
}

TEST_F(BoardEthPhy, FailingOpenGivesNoHandle)
{
    gEthPhyFxns_DP83867.openFxn = failingOpen;
    ETHPHY_Params params;
    ETHPHY_Params_init(&params);
    EXPECT_EQ(ETHPHY_open(CONFIG_ETHPHY0, &params), nullptr);
}

// Both instances call the same open entry, so the config address is what tells them apart:
// instance 0 gets 0, instance 1 gets -1.
int32_t secondOpenFails(ETHPHY_Config* config, ETHPHY_Params*)
{
    return config == &gEthPhyConfig[1] ? -1 : 0;
}

TEST_F(BoardEthPhy, BoardDriversOpenReportsAFailedPhyAndClosesTheOther)
{
    gEthPhyFxns_DP83867.openFxn = secondOpenFails;
    EXPECT_EQ(Board_driversOpen(), SystemP_FAILURE);
    EXPECT_TRUE(SIM_consoleContains("ETHPHY open failed for instance 1 !!!\r\n"));
    EXPECT_TRUE(SIM_consoleContains("ERROR: "));
    // Instance 0 had opened successfully; its handle must be null as well, since one failed PHY
    // makes the whole open fail.
    EXPECT_EQ(gEthPhyHandle[0], nullptr);
    EXPECT_EQ(gEthPhyHandle[1], nullptr);
}

TEST_F(BoardEthPhy, PruSupportRoutesTheInstancesToThePhyLibrary)
{
    // Must come before the detection run, which finds PHYs through the registered library.
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    const uint32_t addrs[] = {1, 2};
    ASSERT_EQ(2, CUST_PHY_SIM_runDetection(kBase, addrs, 2));
    CUST_PHY_SIM_routeEthPhy(gEthPhyConfig[0].fxns);

    ETHPHY_Params params;
    ETHPHY_Params_init(&params);
    ETHPHY_Handle h = ETHPHY_open(CONFIG_ETHPHY1, &params);
    ASSERT_EQ(h, &gEthPhyConfig[1]);
    // One clock start in total: it belongs to the open, so detection and routing added none.
    EXPECT_EQ(MDIO_SIM_clockStarts(), std::vector<uint32_t>{kBase});

    // 0x6000 is 011 in the top three bits, which the library reports as 100 Mbit/s full duplex. It
    // is set at address 2 because the handle belongs to instance 1.
    MDIO_SIM_setReg(2, 0x11, 0x6000);
    uint32_t speed = 0;
    EXPECT_EQ(0, ETHPHY_command(h, CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &speed, sizeof speed));
    EXPECT_EQ(speed, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));
    /* the library serves no other command */
    EXPECT_EQ(-1, ETHPHY_command(h, CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
    ETHPHY_close(h);
}

/* The PRU load's PHY handling in both programs' forms: everything through the
 * library, then the shared table routed to it and each port's speed asked
 * through it once its link is up. */
TEST_F(BoardEthPhy, PruLoadSetsUpBothPhysThroughTheLibraryAndRoutesTheTable)
{
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "tavrinel's load" : "coswenna's load");
        // Discards the previous pass, including the routed function table, so the set-up that
        // follows is done again for each form.
        SIM_reset();
        PHY_TEST_capturePrints();
        CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
        MDIO_SIM_setReg(1, 0, 0x2100); /* forced before the load: the reset brings auto-negotiation back */
        CUST_PHY_SIM_PruLoad load{};
        load.phy[0] = &gEthPhyConfig[0];
        load.phy[1] = &gEthPhyConfig[1];
        // Port 0 negotiates and port 1 is forced to 10 Mbit/s full duplex, so one load covers both
        // kinds of link configuration.
        load.port[0] = {true, 100, true};
        load.port[1] = {false, 10, true};
        load.restartAfterMii = restart;
        ASSERT_EQ(CUST_PHY_SIM_pruLoadPhys(load), CUST_PHY_SIM_LOAD_OK);

        for (uint32_t a : {1u, 2u}) {
            SCOPED_TRACE(a);
            EXPECT_EQ(MDIO_SIM_resetCount(a), 1);
            EXPECT_EQ(MDIO_SIM_restartCount(a), restart ? 1 : 0);
            EXPECT_EQ(MDIO_SIM_extReg(a, 0x32), 0x0051); /* MII mode */
            EXPECT_EQ(MDIO_SIM_extReg(a, 0x86), 0x0077);
            EXPECT_FALSE(MDIO_SIM_poweredDown(a));
            EXPECT_EQ(MDIO_SIM_reg(a, 9) & 0x0300, 0); /* no 1000BASE-T advertisement */
        }
        EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1000, 0x1000);
        EXPECT_EQ(MDIO_SIM_reg(2, 0), 0x0100); /* forced 10 Mbit/s full duplex */
        EXPECT_EQ(TEST_consoleCount("DP83867 detected\r\n"), 2u);
        EXPECT_EQ(TEST_consoleCount(" : Disable RGMII mode\r\n"), 2u);
        EXPECT_FALSE(SIM_consoleContains("failed"));

        /* routed: the library answers command 12 and refuses the driver's other commands */
        EXPECT_NE(gEthPhyFxns_DP83867.commandFxn, saved.commandFxn);
        EXPECT_EQ(-1, ETHPHY_command(&gEthPhyConfig[0], CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
        const uint32_t speeds[] = {CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD, CUST_PHY_SPEED_DUPLEX_eCONFIG_10FD};
        for (uint32_t i = 0; i < 2; i++) {
            // The wait runs until the port's speed request has been recorded; the record is copied
            // only after that, so its fields are compared once the request is there.
            EXPECT_TRUE(TEST_waitFor([i] { return CUST_PHY_SIM_port(i).speedAsked; }));
            CUST_PHY_SIM_PortRecord r = CUST_PHY_SIM_port(i);
            EXPECT_EQ(r.linkConfigResult, 0u);
            EXPECT_TRUE(r.linkUp);
            EXPECT_TRUE(r.speedAsked);
            EXPECT_EQ(r.speedResult, 0);
            EXPECT_EQ(r.speedDuplex, speeds[i]);
        }
    }
    /* a fresh board has the table as the driver defines it */
    SIM_reset();
    EXPECT_EQ(gEthPhyFxns_DP83867.openFxn, saved.openFxn);
    EXPECT_EQ(gEthPhyFxns_DP83867.commandFxn, saved.commandFxn);
}

TEST_F(BoardEthPhy, PruLoadWithAStuckResetGoesOnAndAForeignPhyStopsIt)
{
    PHY_TEST_capturePrints();
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    MDIO_SIM_PhyConfig stuck;
    // The reset bit of PHY 2 never clears. The load must still return OK, with one console line as
    // the only sign, and port 1 must still get its speed.
    stuck.resetBusyReads = MDIO_SIM_NEVER;
    MDIO_SIM_configure(2, stuck);
    MDIO_SIM_setCable(1, false);
    CUST_PHY_SIM_PruLoad load{};
    load.phy[0] = &gEthPhyConfig[0];
    load.phy[1] = &gEthPhyConfig[1];
    load.port[0] = load.port[1] = {true, 100, true};
    load.restartAfterMii = true;
    EXPECT_EQ(CUST_PHY_SIM_pruLoadPhys(load), CUST_PHY_SIM_LOAD_OK);
    EXPECT_EQ(TEST_consoleCount("Phy 2 : Software reset failed\r\n"), 1u);
    EXPECT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).speedAsked; }));
    // Checking that something does not happen needs time to pass: port 0 has no cable and gets a
    // further simulated second in which its speed could have been asked.
    SIM_sleepUs(1000000);
    EXPECT_FALSE(CUST_PHY_SIM_port(0).speedAsked) << "no link, no speed";

    SIM_reset();
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    // Changes the identifier half held in register 3, so PHY 2 is no longer recognised while PHY 1
    // still is.
    MDIO_SIM_setReg(2, 3, 0x1234);
    EXPECT_EQ(CUST_PHY_SIM_pruLoadPhys(load), CUST_PHY_SIM_LOAD_NOT_RECOGNISED);
    // PHY 1 is a good part, yet it was not reset: the load stops before it configures either PHY.
    EXPECT_EQ(MDIO_SIM_resetCount(1), 0);
    EXPECT_EQ(gEthPhyFxns_DP83867.commandFxn, saved.commandFxn) << "nothing routed";
}

} // namespace
