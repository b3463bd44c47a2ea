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

constexpr uint32_t kBase = EXPECTED_MDIO_BASE;

class BoardEthPhy : public SimTest {
protected:
    ETHPHY_Fxns saved{};
    void SetUp() override
    {
        SimTest::SetUp();
        saved = gEthPhyFxns_DP83867;
    }
    void TearDown() override
    {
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
    EXPECT_EQ(MDIO_SIM_clockStarts(), (std::vector<uint32_t>{kBase, kBase}));
    EXPECT_EQ(ETHPHY_open(2, &params), nullptr);
    EXPECT_EQ(ETHPHY_open(CONFIG_ETHPHY0, nullptr), nullptr); /* the driver wants params */

    EXPECT_EQ(0, ETHPHY_command(h1, CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
    ASSERT_FALSE(MDIO_SIM_log().empty());
    EXPECT_EQ(MDIO_SIM_log().back().phyAddr, 2u);
    EXPECT_EQ(MDIO_SIM_log().back().base, kBase);
    ETHPHY_close(h1); /* no close entry: nothing happens */
    EXPECT_EQ(-1, ETHPHY_command(nullptr, 3, nullptr, 0));
}

TEST_F(BoardEthPhy, EmptiedOperationsLeaveThePhysAlone)
{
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
    EXPECT_EQ(gEthPhyHandle[0], nullptr);
    EXPECT_EQ(gEthPhyHandle[1], nullptr);
}

TEST_F(BoardEthPhy, PruSupportRoutesTheInstancesToThePhyLibrary)
{
    CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    const uint32_t addrs[] = {1, 2};
    ASSERT_EQ(2, CUST_PHY_SIM_runDetection(kBase, addrs, 2));
    CUST_PHY_SIM_routeEthPhy(gEthPhyConfig[0].fxns);

    ETHPHY_Params params;
    ETHPHY_Params_init(&params);
    ETHPHY_Handle h = ETHPHY_open(CONFIG_ETHPHY1, &params);
    ASSERT_EQ(h, &gEthPhyConfig[1]);
    EXPECT_EQ(MDIO_SIM_clockStarts(), std::vector<uint32_t>{kBase});

    MDIO_SIM_setReg(2, 0x11, 0x6000);
    uint32_t speed = 0;
    EXPECT_EQ(0, ETHPHY_command(h, CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &speed, sizeof speed));
    EXPECT_EQ(speed, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));
    /* the library serves no other command */
    EXPECT_EQ(-1, ETHPHY_command(h, CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER, nullptr, 0));
    ETHPHY_close(h);
}

} // namespace
