/* The PRU support's calls into the PHY library after its load, by task: the
 * MAC driver's link handling (command 12 on every link-up), the MDI-X task, the
 * stacks' port changes, and one operation per PHY at a time. */
#include <algorithm>
#include <atomic>

#include "CUST_PHY_base.h"
#include "board_ethphy.h"
#include "cust_phy_sim.h"
#include "phy_test_util.h"
#include "sim_test.h"

namespace {

class PruPhyTasks : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        PHY_TEST_capturePrints();
        CUST_PHY_CBregisterLibDetect(CUST_PHY_detect, nullptr);
    }

    static CUST_PHY_SIM_PruLoad coswennaLoad()
    {
        CUST_PHY_SIM_PruLoad load{};
        load.phy[0] = &gEthPhyConfig[0];
        load.phy[1] = &gEthPhyConfig[1];
        load.port[0] = load.port[1] = {true, 100, true};
        load.checkPower = true;
        load.mdixRule = CUST_PHY_SIM_MDIX_BY_TASK;
        load.mdixTask = true;
        return load;
    }

    /* Loads from a task of the given name, as the stacks do, and waits for it. */
    static CUST_PHY_SIM_LoadResult loadFrom(const char* task, const CUST_PHY_SIM_PruLoad& load)
    {
        std::atomic<int> result{1};
        SIM_startThread(task, [&] { result = CUST_PHY_SIM_pruLoadPhys(load); });
        EXPECT_TRUE(TEST_waitFor([&] { return result != 1; }, 30000));
        return static_cast<CUST_PHY_SIM_LoadResult>(result.load());
    }

    /* "task:op@addr" of the calls, in order, optionally only those of one task. */
    static std::vector<std::string> calls(const std::string& task = "*")
    {
        std::vector<std::string> out;
        for (const auto& c : CUST_PHY_SIM_calls())
            if (task == "*" || c.task == task)
                out.push_back(c.task + ":" + c.op + "@" + std::to_string(c.phyAddr));
        return out;
    }
};

/* Who calls what: the set-up from the loading task, command 12 from the MAC
 * driver's link task, nothing else from anywhere else. */
TEST_F(PruPhyTasks, EachEntryFromTheTaskThatCallsItOnTheBoard)
{
    MDIO_SIM_setCable(2, false);
    CUST_PHY_SIM_PruLoad load = coswennaLoad();
    load.port[1] = {false, 100, true};
    load.mdixTask = false; /* its calls have a test of their own */
    ASSERT_EQ(loadFrom("loader", load), CUST_PHY_SIM_LOAD_OK);
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(0).speedAsked; }));

    const std::vector<std::string> loader = {
        "loader:detect@1", "loader:detect@2", "loader:softwareReset@1", "loader:softwareReset@2",
        "loader:setMiiMode@1", "loader:setMiiMode@2",
        "loader:setLinkConfig@1", "loader:getAutoNegotiation@1", "loader:setPowerMode@1", "loader:getPowerMode@1",
        /* forced port: automatic crossover after reset, so fixed MDI */
        "loader:setLinkConfig@2", "loader:getAutoNegotiation@2", "loader:getMdixMode@2", "loader:setMdixMode@2",
        "loader:setPowerMode@2", "loader:getPowerMode@2"};
    EXPECT_EQ(calls("loader"), loader);
    EXPECT_EQ(MDIO_SIM_reg(2, 0x10) & 0x0060, 0x0000);
    EXPECT_EQ(calls("emac_link"), std::vector<std::string>{"emac_link:commandFxn@1"});
    const auto all = calls();
    EXPECT_EQ(all.size(), loader.size() + 1) << "no other task called the library";
    EXPECT_EQ(CUST_PHY_SIM_port(0).speedDuplex, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));
}

/* A link that comes up long after the load is still asked its speed, and so
 * is every later link-up; a link that stays down is not. */
TEST_F(PruPhyTasks, CommandTwelveWheneverALinkComesUp)
{
    MDIO_SIM_setCable(1, false);
    MDIO_SIM_setCable(2, false);
    ASSERT_EQ(loadFrom("loader", coswennaLoad()), CUST_PHY_SIM_LOAD_OK);
    SIM_sleepUs(3000000);
    EXPECT_FALSE(CUST_PHY_SIM_port(0).speedAsked);
    EXPECT_FALSE(CUST_PHY_SIM_port(1).speedAsked);

    MDIO_SIM_setCable(2, true);
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).speedAsked; }));
    EXPECT_EQ(CUST_PHY_SIM_port(1).speedResult, 0);
    EXPECT_EQ(CUST_PHY_SIM_port(1).speedDuplex, static_cast<uint32_t>(CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD));

    MDIO_SIM_setCable(2, false);
    ASSERT_TRUE(TEST_waitFor([] { return !CUST_PHY_SIM_port(1).linkUp; }));
    MDIO_SIM_setCable(2, true);
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).speedAsks == 2; }));
    EXPECT_FALSE(CUST_PHY_SIM_port(0).speedAsked);
    for (const auto& c : CUST_PHY_SIM_calls()) {
        if (c.op == "commandFxn") {
            EXPECT_EQ(c.task, "emac_link");
        }
    }
}

/* The MDI-X task looks at one port every 2500 ms, the two in turn; a port
 * without link and without auto-negotiation gets the other fixed crossover,
 * one with auto-negotiation or with link is left alone. */
TEST_F(PruPhyTasks, MdixTaskFlipsAForcedPortWithoutLinkEveryOtherPeriod)
{
    MDIO_SIM_setCable(1, false);
    MDIO_SIM_setCable(2, false);
    CUST_PHY_SIM_PruLoad load = coswennaLoad();
    load.port[1] = {false, 10, false};
    ASSERT_EQ(loadFrom("loader", load), CUST_PHY_SIM_LOAD_OK);
    ASSERT_TRUE(CUST_PHY_SIM_mdixTaskRunning());
    uint64_t t0 = 0;
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).mdixFlips >= 3; }, 30000));

    std::vector<std::string> ops;
    std::vector<uint64_t> at; /* ms after the task's first look */
    for (const auto& c : CUST_PHY_SIM_calls()) {
        if (c.task != "phy_mdix")
            continue;
        if (ops.empty())
            t0 = c.timeUs;
        ops.push_back(c.op + "@" + std::to_string(c.phyAddr));
        at.push_back((c.timeUs - t0 + 500) / 1000);
    }
    const std::vector<std::string> want = {
        "getAutoNegotiation@1",                                           /* 2500 ms after the load */
        "getAutoNegotiation@2", "getMdixMode@2", "setMdixMode@2",         /* 5000: 0 -> 1 */
        "getAutoNegotiation@1",
        "getAutoNegotiation@2", "getMdixMode@2", "setMdixMode@2",         /* 1 -> 0 */
        "getAutoNegotiation@1",
        "getAutoNegotiation@2", "getMdixMode@2", "setMdixMode@2"};
    ASSERT_GE(ops.size(), want.size());
    ops.resize(want.size());
    at.resize(want.size());
    EXPECT_EQ(ops, want);
    const std::vector<uint64_t> when = {0, 2500, 2500, 2500, 5000, 7500, 7500, 7500, 10000, 12500, 12500, 12500};
    EXPECT_EQ(at, when);
    std::vector<std::string> mdixWrites; /* register 0x10 of the forced port */
    for (const auto& w : PHY_TEST_trace(2))
        if (w.rfind("w16=", 0) == 0)
            mdixWrites.push_back(w);
    mdixWrites.resize(4);
    EXPECT_EQ(mdixWrites, (std::vector<std::string>{"w16=5008", "w16=5028", "w16=5008", "w16=5028"}))
        << "fixed MDI at load, then MDI-X, MDI, MDI-X";
    EXPECT_EQ(CUST_PHY_SIM_port(0).mdixFlips, 0);

    /* a link on the forced port stops the flipping */
    MDIO_SIM_setCable(2, true);
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(1).linkUp; }));
    const int flips = CUST_PHY_SIM_port(1).mdixFlips;
    SIM_sleepUs(10000000);
    EXPECT_EQ(CUST_PHY_SIM_port(1).mdixFlips, flips);
}

/* The MDI-X task's look and flip on a port are one step: a port change from
 * another task waits until the flip is done. */
TEST_F(PruPhyTasks, MdixLookAndFlipAreNotSplitByAPortChange)
{
    MDIO_SIM_setCable(2, false);
    CUST_PHY_SIM_PruLoad load = coswennaLoad();
    load.port[1] = {false, 100, true};
    std::atomic<bool> started{false}, running{false}, changed{false};
    CUST_PHY_SIM_setCallHook([&](const CUST_PHY_SIM_Call& c) {
        if (c.task != "phy_mdix" || c.phyAddr != 2 || c.op != "getAutoNegotiation" || started.exchange(true))
            return;
        SIM_startThread("stack", [&] {
            running = true;
            CUST_PHY_SIM_portSetLinkConfig(1, {true, 100, true}, nullptr);
            changed = true;
        });
        while (!running)
            SIM_sleepUs(1000);
        SIM_sleepUs(20000); /* the stack task tries meanwhile */
    });
    ASSERT_EQ(loadFrom("loader", load), CUST_PHY_SIM_LOAD_OK);
    ASSERT_TRUE(TEST_waitFor([&] { return changed.load(); }, 30000));
    CUST_PHY_SIM_setCallHook(nullptr);
    std::vector<std::string> seq;
    for (const auto& c : calls())
        if (c.find("@2") != std::string::npos && (c.rfind("phy_mdix", 0) == 0 || c.rfind("stack", 0) == 0))
            seq.push_back(c);
    seq.resize(4);
    EXPECT_EQ(seq, (std::vector<std::string>{"phy_mdix:getAutoNegotiation@2", "phy_mdix:getMdixMode@2",
                                             "phy_mdix:setMdixMode@2", "stack:setLinkConfig@2"}));
}

TEST_F(PruPhyTasks, NoMdixTaskWithQuickConnect)
{
    MDIO_SIM_setCable(2, false);
    CUST_PHY_SIM_PruLoad load = coswennaLoad();
    load.port[1] = {false, 100, true};
    load.mdixTask = false;
    ASSERT_EQ(loadFrom("loader", load), CUST_PHY_SIM_LOAD_OK);
    EXPECT_FALSE(CUST_PHY_SIM_mdixTaskRunning());
    SIM_sleepUs(6000000);
    EXPECT_TRUE(calls("phy_mdix").empty());
}

/* tavrinel's rule: the port configuration gives auto-negotiating ports
 * automatic crossover, forced ports the fixed mode asked for. */
TEST_F(PruPhyTasks, PortConfigurationRuleSetsMdixWithoutAskingThePhy)
{
    CUST_PHY_SIM_PruLoad load = coswennaLoad();
    load.mdixRule = CUST_PHY_SIM_MDIX_BY_PORT_CONFIG;
    load.mdixTask = false;
    load.port[1] = {false, 100, true};
    load.forcedMdix[1] = 1;
    MDIO_SIM_setReg(1, 0x10, 0x5008); /* fixed MDI before the load's reset */
    ASSERT_EQ(loadFrom("loader", load), CUST_PHY_SIM_LOAD_OK);
    EXPECT_EQ(MDIO_SIM_reg(1, 0x10) & 0x0060, 0x0040);
    EXPECT_EQ(MDIO_SIM_reg(2, 0x10) & 0x0060, 0x0020);
    for (const auto& c : calls())
        EXPECT_TRUE(c.find("getMdixMode") == std::string::npos && c.find("getAutoNegotiation") == std::string::npos)
            << c;
}

/* One operation per PHY at a time: an operation on a PHY that another task is
 * using waits until that one is done; the other PHY is not held up. */
TEST_F(PruPhyTasks, OneOperationPerPhyAtATime)
{
    ASSERT_EQ(loadFrom("loader", coswennaLoad()), CUST_PHY_SIM_LOAD_OK);
    ASSERT_TRUE(TEST_waitFor([] { return CUST_PHY_SIM_port(0).speedAsked && CUST_PHY_SIM_port(1).speedAsked; }));
    CUST_PHY_SIM_clearCalls();
    /* the slow task's setLinkConfig holds on until the test lets it go */
    std::atomic<bool> holding{false}, release{false};
    CUST_PHY_SIM_setCallHook([&](const CUST_PHY_SIM_Call& c) {
        if (c.task != "slow")
            return;
        holding = true;
        while (!release)
            SIM_sleepUs(1000);
    });
    std::atomic<int> done{0};
    SIM_startThread("slow", [&] {
        CUST_PHY_SIM_portSetLinkConfig(0, {false, 100, true}, nullptr);
        done++;
    });
    ASSERT_TRUE(TEST_waitFor([&] { return holding.load(); }));
    auto called = [](const char* task) {
        for (const auto& c : CUST_PHY_SIM_calls())
            if (c.task == task)
                return true;
        return false;
    };
    for (const char* task : {"same", "other"})
        SIM_startThread(task, [&done, task] {
            bool down;
            CUST_PHY_SIM_portGetPowerMode(std::string(task) == "same" ? 0 : 1, &down);
            done++;
        });
    EXPECT_TRUE(TEST_waitFor([&] { return called("other"); })) << "the other PHY is free";
    EXPECT_TRUE(TEST_waitBlocked("same", [&] { return called("same"); })) << "waits for the slow operation";
    EXPECT_FALSE(called("same"));
    release = true;
    ASSERT_TRUE(TEST_waitFor([&] { return done == 3; }));
    CUST_PHY_SIM_setCallHook(nullptr);
    EXPECT_EQ(calls("same"), std::vector<std::string>{"same:getPowerMode@1"});
    EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x3140, 0x2100);
}

} // namespace
