/* Identity reset: defaults per reset type and the restart timing, on the
 * virtual clock, with a run loop as the application task runs it. */
#include "eip_profile_fixture.h"
#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "generic_device_cfg.h"
#include "eip_scanner_sim.h"

#include <cstring>
#include <thread>

namespace {

DEVICE_PROFILE_CFG_SInit_t g_params;

class ResetTest : public ProfileLinuxTest {
protected:
    EI_API_ADP_T* adapter = nullptr;

    void SetUp() override
    {
        ProfileLinuxTest::SetUp();
        g_params = {DEVICE_PROFILE_NVM_eTYPE_RPMSG, 0u, 0u};
        ASSERT_EQ(DEVICE_PROFILE_INTF_init(), 0u);
        adapter = EI_API_ADP_new(1);
        ASSERT_TRUE(DEVICE_PROFILE_CFG_init(adapter, &g_params));
        /* A running device whose scanner changed settings of every kind. */
        DEVICE_PROFILE_CFG_setDefault();
        auto& r = rec()->adapter;
        r.ipAddr = 0x0A000001u;
        std::strcpy(r.aHostName, "cell-3");
        r.intfConfig[1].all = 0x01;
        r.mcastConfig.allocControl = 1;
        r.ttlValue = 7;
        r.qosParameter.DSCP_High = 11;
        std::strcpy(r.aUserDescription, "changed;");
        (void)DEVICE_PROFILE_CFG_isChanged();
    }
    void TearDown() override
    {
        /* Leave no restart scheduled for the next test. */
        SIM_advanceUs(3000000);
        (void)DEVICE_PROFILE_RESET_getServiceFlag();
        ProfileLinuxTest::TearDown();
    }
    GENERIC_DEVICE_CFG_Data_t* rec()
    {
        return static_cast<GENERIC_DEVICE_CFG_Data_t*>(DEVICE_PROFILE_CFG_getRuntimeData());
    }
    const GENERIC_DEVICE_CFG_Data_t* factory()
    {
        return static_cast<const GENERIC_DEVICE_CFG_Data_t*>(GENERIC_DEVICE_CFG_getFactoryResetData());
    }
    void reset(int16_t type)
    {
        DEVICE_PROFILE_RESET_service(nullptr, 1, 1, 0, EI_API_CIP_eSC_RESET, type);
    }
    /* Run-loop passes 1 ms apart until the restart is handed out; returns the
     * type and the ms tick of that pass; writes the record when changed. */
    struct Restart {
        int16_t  type;
        uint32_t tick;
        int      writes;
    };
    Restart runUntilRestart(uint32_t maxMs = 10000)
    {
        Restart out{DEVICE_PROFILE_RESET_NONE, 0, 0};
        for (uint32_t i = 0; i < maxMs; i++) {
            int16_t type = DEVICE_PROFILE_RESET_getServiceFlag();
            if (type != DEVICE_PROFILE_RESET_NONE) {
                out.type = type;
                out.tick = OSAL_getMsTick();
                return out;
            }
            if (DEVICE_PROFILE_CFG_isChanged()) {
                EXPECT_TRUE(DEVICE_PROFILE_CFG_write());
                out.writes++;
            }
            SIM_advanceUs(1000);
        }
        return out;
    }
};

TEST_F(ResetTest, Type0RestartsWithoutDefaultsMoreThan2sLater)
{
    auto before = bytesOf(rec(), 352);
    uint32_t asked = OSAL_getMsTick();
    reset(0);
    EXPECT_EQ(bytesOf(rec(), 352), before);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());

    auto r = runUntilRestart();
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.writes, 0);
    EXPECT_EQ(r.tick - asked, 2001u);
    /* Handed out once. */
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
    SIM_advanceUs(5000000);
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
}

TEST_F(ResetTest, Type1RestoresEverythingAndIsWrittenBeforeTheRestart)
{
    openLinux();
    uint32_t asked = OSAL_getMsTick();
    reset(1);
    EXPECT_EQ(bytesOf(rec(), 352), bytesOf(factory(), 352));

    auto r = runUntilRestart();
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.writes, 1);
    EXPECT_GT(r.tick - asked, 2000u);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(LINUX_readRecordFile(0, stored));
    EXPECT_EQ(stored, bytesOf(factory(), 352));
}

TEST_F(ResetTest, Type2KeepsTheCommunicationSettings)
{
    openLinux();
    reset(2);
    const auto& r = rec()->adapter;
    EXPECT_EQ(r.ipAddr, 0x0A000001u);
    EXPECT_STREQ(r.aHostName, "cell-3");
    EXPECT_EQ(r.intfConfig[1].all, 0x01u);
    EXPECT_EQ(r.mcastConfig.allocControl, 1u);
    EXPECT_EQ(r.ttlValue, 1u);
    EXPECT_EQ(r.qosParameter.DSCP_High, 43u);
    EXPECT_STREQ(r.aUserDescription, "Zavir Azodazuvive;EthernetIP Adapter;");

    auto restart = runUntilRestart();
    EXPECT_EQ(restart.type, 2);
    EXPECT_EQ(restart.writes, 1);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(LINUX_readRecordFile(0, stored));
    EXPECT_EQ(stored, bytesOf(rec(), 352));
}

TEST_F(ResetTest, ALaterRequestStartsTheWaitAnewAndItsTypeWins)
{
    reset(1);
    SIM_advanceUs(1500000);
    uint32_t second = OSAL_getMsTick();
    reset(0);
    SIM_advanceUs(600000); /* 2100 ms after the first */
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
    (void)DEVICE_PROFILE_CFG_isChanged(); /* no Linux here: nothing to write */
    auto r = runUntilRestart();
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.tick - second, 2001u);
}

TEST_F(ResetTest, WaitIsMeasuredAcrossAWrapOfTheTick)
{
    SIM_advanceUs((uint64_t(1) << 32) * 1000u - 1000000u); /* 1 s before the wrap */
    uint32_t asked = OSAL_getMsTick();
    reset(0);
    SIM_advanceUs(1500000);
    ASSERT_LT(OSAL_getMsTick(), asked); /* wrapped */
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
    SIM_advanceUs(500000);
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE); /* 2000 ms: not yet */
    SIM_advanceUs(1000);
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), 0);
}

TEST_F(ResetTest, OtherTypesRestoreNothingAndStillRestart)
{
    auto before = bytesOf(rec(), 352);
    for (int16_t type : {int16_t(3), int16_t(-1), int16_t(0)})
        EXPECT_FALSE(DEVICE_PROFILE_RESET_execute(type));
    EXPECT_EQ(bytesOf(rec(), 352), before);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
    EXPECT_FALSE(DEVICE_PROFILE_RESET_execute(1));
    EXPECT_TRUE(DEVICE_PROFILE_CFG_isChanged());

    DEVICE_PROFILE_CFG_setDefault();
    std::strcpy(rec()->adapter.aHostName, "kept");
    (void)DEVICE_PROFILE_CFG_isChanged();
    reset(7);
    EXPECT_STREQ(rec()->adapter.aHostName, "kept");
    EXPECT_EQ(runUntilRestart().type, 7);
}

TEST_F(ResetTest, NothingScheduledAnswersNone)
{
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
        SIM_advanceUs(3000000);
    }
}

/* The hand-out race: a scanner's Reset served by the stack's task while the
 * run loop hands out an earlier one (here right inside the hand-out, between
 * its look at the request and the take) is not lost: it waits its own time,
 * its type wins and its defaults are written before the restart. */
TEST_F(ResetTest, ARequestLandingDuringTheHandOutIsNotLost)
{
    openLinux();
    EI_API_CIP_NODE_InitParams np{256};
    EI_API_CIP_NODE_T*         node = EI_API_CIP_NODE_new(&np);
    ASSERT_NE(node, nullptr);
    EI_API_CIP_SService hook{EI_API_CIP_eSC_RESET, 0, nullptr, DEVICE_PROFILE_RESET_service};
    ASSERT_EQ(EI_API_CIP_setInstanceServiceFunc(node, 1, 1, &hook), 0u);
    ASSERT_EQ(EI_API_ADP_init(adapter, EI_API_ADP_SInit{}), 0u);

    ASSERT_EQ(EIP_SIM_reset(0).generalStatus, EIP_SIM_GS_SUCCESS);
    SIM_advanceUs(2001000); /* the first one is due at the next poll */
    const std::thread::id loopTask = std::this_thread::get_id();
    bool     landed = false;
    uint64_t secondUs = 0;
    OSAL_SIM_onMsTick([&] {
        if (std::this_thread::get_id() != loopTask || landed)
            return;
        landed = true;
        secondUs = SIM_nowUs();
        EXPECT_EQ(EIP_SIM_reset(1).generalStatus, EIP_SIM_GS_SUCCESS);
    });
    EXPECT_EQ(DEVICE_PROFILE_RESET_getServiceFlag(), DEVICE_PROFILE_RESET_NONE);
    OSAL_SIM_onMsTick(nullptr);
    ASSERT_TRUE(landed);
    EXPECT_EQ(bytesOf(rec(), 352), bytesOf(factory(), 352));

    auto r = runUntilRestart();
    EXPECT_EQ(r.type, 1);
    EXPECT_GT(r.tick - uint32_t(secondUs / 1000u), 2000u);
    EXPECT_EQ(r.writes, 1);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(LINUX_readRecordFile(0, stored));
    EXPECT_EQ(stored, bytesOf(factory(), 352));
}

} // namespace
