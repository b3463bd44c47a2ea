/* The EtherNet/IP stack stand-in and the PHYs: the PRU load takes each port
 * from the adapter's interface configuration, a new configuration reaches the
 * PHY from the task that applies it, the Ethernet Link object's admin state and
 * the stack's LED-state handling use the PHY's power mode, and the stack's lock
 * is free while the PHY library runs. */
#include <chrono>
#include <future>

#include "CUST_PHY_base.h"
#include "board_ethphy.h"
#include "cust_phy_sim.h"
#include "eip_pru_firmware.h"
#include "eip_scanner_sim.h"
#include "mdio_sim.h"
#include "sim_test.h"
#include "test_helpers.h"

namespace {

constexpr uint8_t kActiveAuto = 0x03;  /* active, auto-negotiation */
constexpr uint8_t kForced10Full = 0x04; /* inactive, forced 10 Mbit/s full duplex */
constexpr uint8_t kActiveForced10Full = 0x05;

class EipStackPhys : public SimTest {
protected:
    EI_API_ADP_T* adp = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
        adp = EI_API_ADP_new(1);
        ASSERT_NE(adp, nullptr);
        EI_API_CIP_NODE_InitParams p{256};
        ASSERT_NE(EI_API_CIP_NODE_new(&p), nullptr);
    }

    static EI_API_ADP_UIntfConf conf(uint8_t all)
    {
        EI_API_ADP_UIntfConf c;
        c.all = all;
        return c;
    }

    /* The PRU load from the application's task, as the stack start-up makes it. */
    uint32_t load()
    {
        static int cfg;
        EIP_SLoadParameter p{};
        p.pPruIcssCfg = &cfg;
        p.pPru0Firmware = DRV_PRUICSS_PRU_Firmware_0;
        p.pPru0FirmwareLength = EIP_PRU_FIRMWARE_0_BYTES;
        p.pPru1Firmware = DRV_PRUICSS_PRU_Firmware_1;
        p.pPru1FirmwareLength = EIP_PRU_FIRMWARE_1_BYTES;
        p.pEthPhyCfg[0] = &gEthPhyConfig[0];
        p.pEthPhyCfg[1] = &gEthPhyConfig[1];
        std::atomic<uint32_t> result{0xDEAD};
        SIM_startThread("app", [&] { result = EI_API_ADP_pruicssInit(&p); });
        if (!TEST_waitFor([&] { return result != 0xDEAD; }, 30000)) {
            ADD_FAILURE() << "the PRU load does not end";
            SIM_reset(); /* ends the loading task before its locals go */
        }
        return result;
    }

    static EIP_SIM_Response request(EIP_SIM_Kind kind, uint16_t c, uint16_t i, uint16_t a,
                                    std::vector<uint8_t> d = {})
    {
        EIP_SIM_Request q;
        q.kind = kind;
        q.classId = c;
        q.instanceId = i;
        q.attrId = a;
        q.data = std::move(d);
        EIP_SIM_Response r;
        EXPECT_TRUE(EIP_SIM_transact(q, r));
        return r;
    }

    /* "task:op" of the library calls on one PHY. */
    static std::vector<std::string> calls(uint32_t phyAddr, const std::string& task = "*")
    {
        std::vector<std::string> out;
        for (const auto& c : CUST_PHY_SIM_calls())
            if (c.phyAddr == phyAddr && (task == "*" || c.task == task))
                out.push_back(c.task + ":" + c.op);
        return out;
    }
};

TEST_F(EipStackPhys, PruLoadTakesEachPortFromTheInterfaceConfiguration)
{
    ASSERT_EQ(EI_API_ADP_setIntfConfig(adp, 1, conf(kForced10Full)), 0u);
    EXPECT_TRUE(CUST_PHY_SIM_calls().empty()) << "nothing reaches a PHY before the load";
    ASSERT_EQ(load(), 0u);
    EXPECT_TRUE(EIP_SIM_adapter().pruLoaded);

    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1800, 0x1000) << "port 1: auto-negotiation, powered";
    EXPECT_EQ(MDIO_SIM_reg(2, 0) & 0x3940, 0x0900) << "port 2: forced 10 Mbit/s full duplex, powered down";
    uint16_t firstMdix = 0xFFFF;
    for (const auto& a : MDIO_SIM_log())
        if (a.phyAddr == 2 && a.reg == 0x10 && a.write && firstMdix == 0xFFFF)
            firstMdix = a.value;
    EXPECT_EQ(firstMdix & 0x0060, 0x0000) << "fixed MDI without auto-negotiation";
    EXPECT_EQ(calls(2, "app"),
              (std::vector<std::string>{"app:detect", "app:softwareReset", "app:setMiiMode", "app:setLinkConfig",
                                        "app:getAutoNegotiation", "app:getMdixMode", "app:setMdixMode",
                                        "app:setPowerMode", "app:getPowerMode"}));
    EXPECT_TRUE(CUST_PHY_SIM_mdixTaskRunning());
    EXPECT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(0).speedAsked; }));
    EXPECT_FALSE(CUST_PHY_SIM_port(1).linkUp);
}

TEST_F(EipStackPhys, NoMdixTaskWhenQuickConnectIsOn)
{
    ASSERT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), 0u);
    ASSERT_EQ(request(EIP_SIM_SET_SINGLE, 0xF5, 1, 12, {1}).generalStatus, EIP_SIM_GS_SUCCESS);
    ASSERT_EQ(load(), 0u);
    EXPECT_FALSE(CUST_PHY_SIM_mdixTaskRunning());
}

/* A scanner's Set on the Ethernet Link object reaches the PHY from the stack's
 * packet task; the admin state reads back from the PHY; the LED-state handling
 * follows it from its own task. The application's own apply reaches it too. */
TEST_F(EipStackPhys, NewInterfaceConfigurationReachesThePhyFromTheTaskThatAppliesIt)
{
    ASSERT_EQ(load(), 0u);
    ASSERT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), 0u);
    CUST_PHY_SIM_clearCalls();

    /* interface control of port 2: forced 100 Mbit/s full duplex */
    ASSERT_EQ(request(EIP_SIM_SET_SINGLE, 0xF6, 2, 6, EIP_SIM_le(0x00640002u, 4)).generalStatus,
              EIP_SIM_GS_SUCCESS);
    EXPECT_EQ(MDIO_SIM_reg(2, 0) & 0x3940, 0x2100);
    EXPECT_EQ(calls(2, "packet"), std::vector<std::string>{"packet:setLinkConfig"});
    EXPECT_EQ(EIP_SIM_adapter().intfApplied[1], 1);
    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1000, 0x1000) << "port 1 untouched";

    /* admin state of port 2: disabled, read back from the PHY */
    ASSERT_EQ(request(EIP_SIM_SET_SINGLE, 0xF6, 2, 9, {2}).generalStatus, EIP_SIM_GS_SUCCESS);
    EXPECT_TRUE(MDIO_SIM_poweredDown(2));
    EXPECT_EQ(request(EIP_SIM_GET_SINGLE, 0xF6, 2, 9).data, std::vector<uint8_t>{2});
    EXPECT_EQ(calls(2, "packet"), (std::vector<std::string>{"packet:setLinkConfig", "packet:setPowerMode",
                                                             "packet:getPowerMode"}));
    EXPECT_EQ(EIP_SIM_adapter().intfApplied[1], 1) << "same link settings: no new link configuration";
    const int passes = EIP_SIM_adapter().ledPasses;
    ASSERT_TRUE(TEST_waitFor([passes] { return EIP_SIM_adapter().ledPasses >= passes + 2; }));
    EXPECT_FALSE(EIP_SIM_adapter().portLed[1]);
    EXPECT_TRUE(EIP_SIM_adapter().portLed[0]);
    EXPECT_FALSE(calls(2, "led").empty());
    for (const auto& c : calls(2, "led"))
        EXPECT_EQ(c, "led:getPowerMode") << "the PHY already has the port's state";

    /* the application applies its record: port 2 active again, forced 10 full */
    ASSERT_EQ(EI_API_ADP_setIntfConfig(adp, 1, conf(kActiveForced10Full)), 0u);
    EXPECT_FALSE(MDIO_SIM_poweredDown(2));
    EXPECT_EQ(MDIO_SIM_reg(2, 0) & 0x3940, 0x0100);
    EXPECT_EQ(calls(2, "").size(), 1u) << "setLinkConfig only: it ends powered up";
    EXPECT_EQ(request(EIP_SIM_GET_SINGLE, 0xF6, 2, 9).data, std::vector<uint8_t>{1});
    EXPECT_TRUE(TEST_waitFor([] { return EIP_SIM_adapter().portLed[1]; }));

    /* back to auto-negotiation, inactive: link configuration, then power down */
    ASSERT_EQ(EI_API_ADP_setIntfConfig(adp, 1, conf(kActiveAuto & ~0x01)), 0u);
    EXPECT_EQ(MDIO_SIM_reg(2, 0) & 0x1800, 0x1800);
    EXPECT_EQ(calls(2, ""), (std::vector<std::string>{":setLinkConfig", ":setLinkConfig", ":setPowerMode"}));
}

/* The LED-state handling puts a PHY whose power state left the port's admin
 * state back to it. */
TEST_F(EipStackPhys, LedStateHandlingKeepsThePhyInThePortsPowerState)
{
    ASSERT_EQ(load(), 0u);
    ASSERT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return EIP_SIM_adapter().ledPasses >= 1; }));
    MDIO_SIM_setReg(1, 0, static_cast<uint16_t>(MDIO_SIM_reg(1, 0) | 0x0800));
    ASSERT_TRUE(TEST_waitFor([] { return !MDIO_SIM_poweredDown(1); }));
    bool set = false;
    for (const auto& c : calls(1, "led"))
        set = set || c == "led:setPowerMode";
    EXPECT_TRUE(set);
    EXPECT_TRUE(TEST_waitFor([] { return EIP_SIM_adapter().portLed[0]; }));
}

/* While the PRU load runs the PHY library (which sleeps), another task gets
 * through the stack's API: the stack holds no lock across it. */
TEST_F(EipStackPhys, PruLoadHoldsNoStackLockAcrossThePhyLibrary)
{
    int checked = 0, through = 0;
    CUST_PHY_SIM_setCallHook([&](const CUST_PHY_SIM_Call& c) {
        if (c.task != "app" || (c.op != "softwareReset" && c.op != "setLinkConfig") || through != checked)
            return;
        checked++;
        EI_API_ADP_T* a = adp;
        auto other = std::async(std::launch::async, [a] {
            EI_API_ADP_UIntfConf v;
            return EI_API_ADP_getIntfConfig(a, 0, &v);
        });
        if (other.wait_for(std::chrono::seconds(20)) == std::future_status::ready && other.get() == 0)
            through++;
    });
    ASSERT_EQ(load(), 0u);
    CUST_PHY_SIM_setCallHook(nullptr);
    EXPECT_EQ(checked, 4);
    EXPECT_EQ(through, checked);
}

} // namespace
