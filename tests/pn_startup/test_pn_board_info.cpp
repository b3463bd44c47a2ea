/* Board information and PRU load: the fixed record, the MAC address from
 * Linux, the load parameters, and the failures. */
#include "startup_fixture.h"

#include <algorithm>
#include <cstring>

#include "CUST_PHY_base.h"
#include "appHwBoardInfo.h"
#include "appPRUConfig.h"
#include "board_ethphy.h"
#include "cust_phy_sim.h"
#include "ipc_linux.h"
#include "mdio_sim.h"
#include "board_startup.h"
#include "pn_pru_load_sim.h"

namespace {

class BoardInfo : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        /* The record is all zero at program start. */
        std::memset(&APP_HW_BOARD_INFO_data_g, 0, sizeof APP_HW_BOARD_INFO_data_g);
        APP_HW_BOARD_INFO_macFailed_g = false;
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    }
    void openLink()
    {
        LINUX_start(linuxConfig());
        ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
    }
    /* The board's PHY instances opened, as the board drivers leave them. */
    void openPhys()
    {
        ASSERT_EQ(Board_driversOpen(), 0);
    }
    const uint8_t* raw() const { return reinterpret_cast<const uint8_t*>(&APP_HW_BOARD_INFO_data_g); }
};

TEST_F(BoardInfo, RecordHoldsTheFixedIdentityAndTheMacFromLinux)
{
    openLink();
    ASSERT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);

    const uint8_t* b = raw();
    const uint8_t ident[49] = {0x10, 46, 0,  'V', 'e', 'l', 'm', 'o', 'r', 'a', 0,   0,   0,   0,   0,   0,   0,
                               0,    0,  'C', 0,  '0', '1', '0', '1', '3', '5', 'C', 0,   0,   0,   '0', '1', '0',
                               '1',  '3', '6', '2', '2', 0,   0,   0,   0,   0,   0,   '0', '3', '0', '4'};
    EXPECT_EQ(std::vector<uint8_t>(b + 7, b + 56), std::vector<uint8_t>(ident, ident + 49));
    /* Main header and DDR block stay zero. */
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(std::vector<uint8_t>(b + 56, b + 61), std::vector<uint8_t>(5, 0));
    /* MAC block at 61: type 0x13, length 6, control word 0x0010, the address, then zeros. */
    const uint8_t macHead[5] = {0x13, 6, 0, 0x10, 0};
    EXPECT_EQ(std::vector<uint8_t>(b + 61, b + 66), std::vector<uint8_t>(macHead, macHead + 5));
    EXPECT_EQ(std::vector<uint8_t>(b + 66, b + 72), std::vector<uint8_t>(kMac.begin(), kMac.end()));
    EXPECT_EQ(std::vector<uint8_t>(b + 72, b + 259), std::vector<uint8_t>(187, 0));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 1);
}

TEST_F(BoardInfo, MacInfoIsOnePlaceAndEveryReadingAsksLinuxAgain)
{
    openLink();
    APP_HW_BOARD_INFO_SMAC_Addr_t* before = APP_HW_BOARD_INFO_getMacInfo();
    EXPECT_EQ(before->length, 0u);
    ASSERT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);
    EXPECT_EQ(APP_HW_BOARD_INFO_getMacInfo(), before);
    EXPECT_EQ(before->length, 6u);

    /* Linux's address changes: the next reading takes it. */
    const std::array<uint8_t, 6> other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    LINUX_setMac(other);
    ASSERT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);
    EXPECT_EQ(std::memcmp(before->macAddr, other.data(), 6), 0);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 2);
}

/* Without an address from Linux the reading fails with a clear line instead of
 * letting the device run with 00:00:00:00:00:00. */
TEST_F(BoardInfo, NoMacFromLinuxAtTheFirstReadingIsAFailure)
{
    const LINUX_Fault faults[] = {LINUX_FAULT_SHORT, LINUX_FAULT_LONG, LINUX_FAULT_WRONG_TYPE};
    openLink();
    for (LINUX_Fault f : faults) {
        SCOPED_TRACE(f);
        SIM_consoleClear();
        LINUX_setFault(LINUX_REQ_MAC, f, 1);
        EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
        EXPECT_TRUE(SIM_consoleContains("[APP] ERROR: No MAC address from Linux"));
        EXPECT_EQ(std::vector<uint8_t>(APP_HW_BOARD_INFO_getMacInfo()->macAddr,
                                       APP_HW_BOARD_INFO_getMacInfo()->macAddr + 6),
                  std::vector<uint8_t>(6, 0));
    }
}

TEST_F(BoardInfo, NoLinkAndAZeroAddressAreFailuresToo)
{
    /* Control link not open: nothing is sent. */
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);

    LINUX_Config cfg = linuxConfig();
    cfg.mac = {0, 0, 0, 0, 0, 0};
    LINUX_start(cfg);
    ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
    EXPECT_EQ(TEST_consoleCount("No MAC address from Linux"), 2u);
}

TEST_F(BoardInfo, AFailedRequestAfterAGoodOneKeepsTheAddress)
{
    openLink();
    ASSERT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);
    LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_WRONG_TYPE, 1);
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);
    EXPECT_EQ(std::memcmp(APP_HW_BOARD_INFO_getMacInfo()->macAddr, kMac.data(), 6), 0);
    EXPECT_FALSE(SIM_consoleContains("ERROR"));
}

TEST_F(BoardInfo, PruLoadGetsTheMacThePhysAndThePhyLibrary)
{
    openLink();
    openPhys();
    ASSERT_EQ(APP_pruInit(), 0u);

    PRU_PN_TPruLoadParameter p;
    ASSERT_TRUE(PN_PRU_SIM_lastLoad(&p));
    EXPECT_EQ(std::memcmp(p.aMacAddr, kMac.data(), 6), 0);
    EXPECT_EQ(p.pruIcssCfgId, 0u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(p.ethPhys.instance[i].pCfg, &gEthPhyConfig[i]);
        EXPECT_EQ(p.ethPhys.instance[i].handle, gEthPhyHandle[i]);
        EXPECT_NE(p.ethPhys.instance[i].handle, nullptr);
    }
    EXPECT_EQ(p.ethPhys.taskPrioPhyMdixTask, OSAL_TASK_Prio_0);
    EXPECT_FALSE(p.drivers.mdioManualMode);
    EXPECT_EQ(p.drivers.mdioBaseAddress, 0u);
    EXPECT_EQ(p.drivers.pMdioFirmware, nullptr);
    EXPECT_EQ(p.drivers.mdioFirmwareLength, 0u);
    EXPECT_EQ(p.drivers.mdioFirmwareConfig, 0u);

    /* The PHY library was registered with no context and recognised both PHYs. */
    EXPECT_EQ(CUST_PHY_SIM_registeredDetect(), &CUST_PHY_detect);
    EXPECT_EQ(CUST_PHY_SIM_registeredContext(), nullptr);
    EXPECT_EQ(PN_PRU_SIM_physOpened(), 2);
    EXPECT_TRUE(CUST_PHY_SIM_phy(BOARD_ETHPHY_MDIO_BASE_TAVRINEL, 1)->recognised);
    EXPECT_TRUE(CUST_PHY_SIM_phy(BOARD_ETHPHY_MDIO_BASE_TAVRINEL, 2)->recognised);

    /* The PRU support set both PHYs up through the library (reset, MII mode and
     * restart) and routed the board's PHY table to it: the speed of each port
     * came back through the library's command 12. */
    for (uint32_t a : {1u, 2u}) {
        EXPECT_EQ(MDIO_SIM_resetCount(a), 1);
        EXPECT_EQ(MDIO_SIM_restartCount(a), 1);
        EXPECT_EQ(MDIO_SIM_extReg(a, 0x32) & 0x0081, 0x0001);
    }
    EXPECT_EQ(TEST_consoleCount(" : Disable RGMII mode\r\n"), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_TRUE(TEST_waitFor([i] { return CUST_PHY_SIM_port(i).speedAsked; }));
        CUST_PHY_SIM_PortRecord r = CUST_PHY_SIM_port(i);
        EXPECT_EQ(r.speedResult, 0);
        EXPECT_EQ(r.speedDuplex, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));
    }
}

/* The PROFINET driver's PHY calls: at load both ports get auto-negotiation with
 * automatic crossover; later, from its port task, a forced port gets its fixed
 * crossover, a port switched back to auto-negotiation gets automatic crossover
 * and a restart, a port switched off is powered down; the MAC driver asks the
 * speed again when the link comes back. */
TEST_F(BoardInfo, PortConfigurationAndPowerGoThroughThePhyLibraryFromThePortTask)
{
    openLink();
    openPhys();
    ASSERT_EQ(APP_pruInit(), 0u);
    auto calls = [](const std::string& task) {
        std::vector<std::string> out;
        for (const auto& c : CUST_PHY_SIM_calls())
            if (c.task == task && c.op != "commandFxn")
                out.push_back(c.op + "@" + std::to_string(c.phyAddr));
        return out;
    };
    const std::vector<std::string> atLoad = calls("");
    for (const char* want : {"setLinkConfig@1", "setMdixMode@1", "setLinkConfig@2", "setMdixMode@2"})
        EXPECT_NE(std::find(atLoad.begin(), atLoad.end(), want), atLoad.end()) << want;
    for (uint32_t a : {1u, 2u}) {
        uint16_t mdix = 0xFFFF;
        for (const auto& w : MDIO_SIM_log())
            if (w.phyAddr == a && w.reg == 0x10 && w.write)
                mdix = w.value;
        EXPECT_EQ(mdix & 0x0060, 0x0040) << "automatic crossover on PHY " << a;
    }
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(0).speedAsks == 1; }));
    const int restarts = MDIO_SIM_restartCount(1);
    CUST_PHY_SIM_clearCalls();

    ASSERT_TRUE(PN_PRU_SIM_configurePort(0, false, 100, true, 1));
    ASSERT_TRUE(TEST_waitFor([] { return PN_PRU_SIM_portRequestsDone() == 1; }));
    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x3940, 0x2100);
    EXPECT_EQ(MDIO_SIM_reg(1, 0x10) & 0x0060, 0x0020);
    EXPECT_EQ(calls("pn_port"), (std::vector<std::string>{"setLinkConfig@1", "setMdixMode@1"}));
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(0).speedAsks == 2; }));
    EXPECT_EQ(CUST_PHY_SIM_port(0).speedDuplex, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));

    ASSERT_TRUE(PN_PRU_SIM_configurePort(0, true, 100, true, 0));
    ASSERT_TRUE(PN_PRU_SIM_configurePort(0, true, 100, true, 0)); /* already auto-negotiating: no restart */
    ASSERT_TRUE(PN_PRU_SIM_setPortPower(1, false));
    ASSERT_TRUE(TEST_waitFor([] { return PN_PRU_SIM_portRequestsDone() == 4; }));
    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1000, 0x1000);
    EXPECT_EQ(MDIO_SIM_reg(1, 0x10) & 0x0060, 0x0040);
    EXPECT_EQ(MDIO_SIM_restartCount(1), restarts + 1);
    EXPECT_TRUE(MDIO_SIM_poweredDown(2));
    EXPECT_FALSE(MDIO_SIM_poweredDown(1));
    ASSERT_TRUE(PN_PRU_SIM_setPortPower(1, true));
    ASSERT_TRUE(TEST_waitFor([] { return PN_PRU_SIM_portRequestsDone() == 5; }));
    EXPECT_FALSE(MDIO_SIM_poweredDown(2));
    EXPECT_EQ(calls("pn_port"),
              (std::vector<std::string>{"setLinkConfig@1", "setMdixMode@1", "setLinkConfig@1", "setMdixMode@1",
                                        "softwareRestart@1", "setLinkConfig@1", "setMdixMode@1",
                                        "setPowerMode@2", "setPowerMode@2"}));
    for (const auto& c : CUST_PHY_SIM_calls()) {
        if (c.op == "commandFxn") {
            EXPECT_EQ(c.task, "emac_link");
        }
    }
    EXPECT_FALSE(PN_PRU_SIM_configurePort(2, true, 100, true, 0));
}

TEST_F(BoardInfo, PruLoadFailures)
{
    openLink();
    openPhys();

    /* The PRU load's own error comes back with its line. */
    PN_PRU_SIM_failLoad(0xABCD0001u);
    EXPECT_EQ(APP_pruInit(), 0xABCD0001u);
    EXPECT_TRUE(SIM_consoleContains("\r\n[APP] ERROR: Failed to init the PRU. Error code: 0xabcd0001\n"));
    EXPECT_EQ(PN_PRU_SIM_loadCount(), 1);

    /* No MAC address: no PRU load at all. */
    std::memset(&APP_HW_BOARD_INFO_data_g, 0, sizeof APP_HW_BOARD_INFO_data_g);
    LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_SHORT, 1);
    EXPECT_EQ(APP_pruInit(), 0x120000u);
    EXPECT_TRUE(SIM_consoleContains("\r\n[APP] ERROR: Failed to get board info from EEPROM.\n"));
    EXPECT_EQ(PN_PRU_SIM_loadCount(), 1);
}

/* Once a reading found no station address, a later one fails too, even when
 * Linux would now answer: the stack and the PRU never start with different
 * addresses. A group address is no station address. */
TEST_F(BoardInfo, NoStationAddressOnceMeansNoneForThisStart)
{
    openLink();
    LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_WRONG_TYPE, 1);
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
    EXPECT_EQ(std::vector<uint8_t>(APP_HW_BOARD_INFO_getMacInfo()->macAddr,
                                   APP_HW_BOARD_INFO_getMacInfo()->macAddr + 6),
              std::vector<uint8_t>(6, 0));

    /* A group address after a good one: refused, and not kept in the record. */
    APP_HW_BOARD_INFO_macFailed_g = false;
    ASSERT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eNO_ERROR);
    LINUX_setMac({0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
    EXPECT_EQ(std::vector<uint8_t>(APP_HW_BOARD_INFO_getMacInfo()->macAddr,
                                   APP_HW_BOARD_INFO_getMacInfo()->macAddr + 6),
              std::vector<uint8_t>(6, 0));
    LINUX_setMac(kMac);
    EXPECT_EQ(APP_HW_BOARD_INFO_read(), APP_HW_eERR_NO_MAC_ADDRESS);
}

} // namespace
