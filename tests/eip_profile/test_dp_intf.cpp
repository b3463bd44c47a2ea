/* Device-profile dispatch with a profile of the test's making: missing hooks,
 * forwarding, and the configuration layer facing a profile without a usable
 * record. This binary's DEVICE_PROFILE_register replaces the generic device's. */
#include "eip_profile_fixture.h"
#include "device_profile_intf.h"
#include "device_profile_cfg.h"
#include "eip_scanner_sim.h"

#include <cstring>
#include <algorithm>
#include <functional>

namespace {

// Tests the dispatch layer by filling g_profile with recording hooks and letting
// DEVICE_PROFILE_INTF_init fetch it through the DEVICE_PROFILE_register below. Registration copies
// the table, so a hook changed afterwards takes effect only after another registerProfile, while
// g_length and g_nullRecord are read by the hooks at call time and work at once. The hooks leave
// their arguments in g_calls, where the tests compare them with what was passed in.
// BrokenRecordTest puts the configuration layer on top, starts it with a usable record and only
// then spoils the record.
DEVICE_PROFILE_INTF_Interface_t g_profile; /* what the registration hands over */

// Holds the arguments of the latest hook calls and a running count. Most hooks set only the
// members they receive, so the others can still hold values from an earlier call.
struct Calls {
    EI_API_ADP_T*      adapter = nullptr;
    EI_API_CIP_NODE_T* node = nullptr;
    uint16_t           cls = 0, inst = 0, attr = 0;
    int                sc = 0;
    int16_t            flag = 0;
    void*              header = nullptr;
    int                count = 0;
} g_calls;

// Larger than the 352 bytes the fixture reports as length, so a comparison of the whole array also
// shows a write just past the record.
uint8_t g_record[400];
uint32_t g_length = 0;
bool g_nullRecord = false;

} // namespace

uint32_t DEVICE_PROFILE_register(DEVICE_PROFILE_INTF_Interface_t* pIntf)
{
    if (pIntf == nullptr)
        return DEVICE_PROFILE_REGISTER_ERR_NULL;
    *pIntf = g_profile;
    return 0;
}

namespace {

// Made-up addresses: the recording hooks only store them for comparison, and dereferencing one
// would crash.
EI_API_CIP_NODE_T* fakeNode() { return reinterpret_cast<EI_API_CIP_NODE_T*>(0x1234); }
EI_API_ADP_T*      fakeAdapter() { return reinterpret_cast<EI_API_ADP_T*>(0x5678); }

void fillRecordingHooks()
{
    // The hooks capture nothing and reach the test's state through the globals.
    g_profile.task.init = [](EI_API_ADP_T* a, EI_API_CIP_NODE_T* n) {
        g_calls.adapter = a;
        g_calls.node = n;
        g_calls.count++;
        return true;
    };
    g_profile.task.run = [](EI_API_CIP_NODE_T* n) {
        g_calls.node = n;
        g_calls.count++;
    };
    g_profile.cfg.init = [](EI_API_ADP_T* a) {
        g_calls.adapter = a;
        g_calls.count++;
        return true;
    };
    g_profile.cfg.apply = [](EI_API_ADP_T* a) {
        g_calls.adapter = a;
        g_calls.count++;
    };
    g_profile.cfg.callback = [](EI_API_CIP_NODE_T* n, uint16_t c, uint16_t i, uint16_t at, EI_API_CIP_ESc_t sc,
                                int16_t f) {
        // Replaces the whole struct, so adapter and header go back to null. The old count is read
        // before the assignment, which keeps the running total.
        g_calls = Calls{nullptr, n, c, i, at, int(sc), f, nullptr, g_calls.count + 1};
        return true;
    };
    g_profile.cfg.setHeader = [](DEVICE_PROFILE_CFG_Header_t* h) {
        g_calls.header = h;
        g_calls.count++;
    };
    g_profile.cfg.setDefaultWithoutComm = [] { g_calls.count++; };
    g_profile.cfg.isValid = [] { return true; };
    g_profile.cfg.getRuntimeData = []() -> void* { return g_nullRecord ? nullptr : g_record; };
    // One byte past the runtime record, so a dispatcher that mixed up the two getters would return
    // a visibly different pointer.
    g_profile.cfg.getFactoryResetData = []() -> void* { return g_record + 1; };
    g_profile.cfg.getLength = [] { return g_length; };
}

class IntfTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        // Leaves each hook null, so a test that registers without filling the table gets a profile
        // that provides nothing.
        std::memset(&g_profile, 0, sizeof g_profile);
        g_calls = Calls{};
        g_length = 352;
        g_nullRecord = false;
        std::memset(g_record, 0, sizeof g_record);
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void registerProfile() { ASSERT_EQ(DEVICE_PROFILE_INTF_init(), 0u); }
};

TEST_F(IntfTest, MissingHooksPrintTheirLineAndGiveNeutralResults)
{
    registerProfile(); /* an empty table */
    struct Case {
        std::function<void()> call;
        const char*           text;
    };
    const Case cases[] = {
        {[] { EXPECT_FALSE(DEVICE_PROFILE_INTF_taskInit(fakeAdapter(), fakeNode())); },
         "Device profile task interface doesn't provide \"init\" function.\n"},
        {[] { DEVICE_PROFILE_INTF_taskRun(fakeNode()); },
         "Device profile task interface doesn't provide \"run\" function.\n"},
        {[] { EXPECT_FALSE(DEVICE_PROFILE_INTF_cfgInit(fakeAdapter())); },
         "Device profile non volatile interface doesn't provide \"init\" function.\n"},
        {[] { DEVICE_PROFILE_INTF_cfgApply(fakeAdapter()); },
         "Device profile configuration interface doesn't provide \"apply\" function.\n"},
        {[] { EXPECT_FALSE(DEVICE_PROFILE_INTF_cfgCallback(fakeNode(), 1, 2, 3, EI_API_CIP_eSC_SETATTRSINGLE, 0)); },
         "Device profile configuration interface doesn't provide \"callback\" function.\n"},
        {[] { DEVICE_PROFILE_INTF_cfgSetHeader(nullptr); },
         "Device profile configuration interface doesn't provide \"setHeader\" function.\n"},
        {[] { DEVICE_PROFILE_INTF_cfgSetDefaultWithoutComm(); },
         "Device profile configuration interface doesn't provide \"setDefaultWithoutComm\" function.\n"},
        {[] { EXPECT_FALSE(DEVICE_PROFILE_INTF_cfgIsValid()); },
         "Device profile configuration interface doesn't provide \"isValid\" function.\n"},
        {[] { EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetRuntimeData(), nullptr); },
         "Device profile configuration interface doesn't provide \"getRuntimeData\" function.\n"},
        {[] { EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetFactoryResetData(), nullptr); },
         "Device profile configuration interface doesn't provide \"getFactoryResetData\" function.\n"},
        {[] { EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetLength(), 0u); },
         "Device profile configuration interface doesn't provide \"getLength\" function.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared per case because the text is compared as a whole: a leftover line or a second
        // message would fail the match.
        SIM_consoleClear();
        c.call();
        EXPECT_EQ(SIM_consoleText(), c.text);
    }
}

TEST_F(IntfTest, MissingRunHookIsReportedOnEveryPass)
{
    fillRecordingHooks();
    // Must come before registerProfile, since the dispatcher works on the copy taken there.
    g_profile.task.run = nullptr;
    registerProfile();
    for (int pass = 0; pass < 3; pass++)
        DEVICE_PROFILE_INTF_taskRun(fakeNode());
    auto lines = SIM_consoleLines();
    // Three passes must give three whole lines, so a message printed only the first time would
    // fail with a count of 1.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Device profile task interface doesn't provide \"run\" function."),
              3);
    EXPECT_EQ(g_calls.count, 0);
}

TEST_F(IntfTest, DispatchForwardsArgumentsAndResults)
{
    fillRecordingHooks();
    registerProfile();

    EXPECT_TRUE(DEVICE_PROFILE_INTF_taskInit(fakeAdapter(), fakeNode()));
    EXPECT_EQ(g_calls.adapter, fakeAdapter());
    EXPECT_EQ(g_calls.node, fakeNode());

    // Class, instance and attribute all differ, so swapped arguments show up, and the negative
    // flag shows that the sign survives.
    EXPECT_TRUE(DEVICE_PROFILE_INTF_cfgCallback(fakeNode(), 0xF5, 1, 6, EI_API_CIP_eSC_SETATTRSINGLE, -3));
    EXPECT_EQ(g_calls.cls, 0xF5u);
    EXPECT_EQ(g_calls.inst, 1u);
    EXPECT_EQ(g_calls.attr, 6u);
    // The set-single service is code 0x10, which is 16 as an int.
    EXPECT_EQ(g_calls.sc, 16);
    EXPECT_EQ(g_calls.flag, -3);

    DEVICE_PROFILE_CFG_Header_t h{};
    DEVICE_PROFILE_INTF_cfgSetHeader(&h);
    EXPECT_EQ(g_calls.header, &h);
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetRuntimeData(), g_record);
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetFactoryResetData(), g_record + 1);
    // Changed after registration: 777 comes back only if the hook is asked at each call instead of
    // the length being remembered. It also exceeds the array, so no limit is applied here.
    g_length = 777;
    EXPECT_EQ(DEVICE_PROFILE_INTF_cfgGetLength(), 777u);
    EXPECT_TRUE(DEVICE_PROFILE_INTF_cfgIsValid());

    // Taken as a base because earlier calls already counted. The run, apply, set-default and init
    // hooks below add one each, hence 4.
    int before = g_calls.count;
    DEVICE_PROFILE_INTF_taskRun(fakeNode());
    DEVICE_PROFILE_INTF_cfgApply(fakeAdapter());
    DEVICE_PROFILE_INTF_cfgSetDefaultWithoutComm();
    EXPECT_TRUE(DEVICE_PROFILE_INTF_cfgInit(fakeAdapter()));
    EXPECT_EQ(g_calls.count, before + 4);
    EXPECT_EQ(SIM_consoleText(), "");
}

/* ---- the configuration layer against a profile without a usable record ---- */

class BrokenRecordTest : public IntfTest {
protected:
    DEVICE_PROFILE_CFG_SInit_t params{DEVICE_PROFILE_NVM_eTYPE_RPMSG, 0u, 0u};
    EI_API_ADP_T*              adapter = nullptr;

    void SetUp() override
    {
        IntfTest::SetUp();
        fillRecordingHooks();
        registerProfile();
        adapter = EI_API_ADP_new(1);
        // Runs while the record is still non-null and 352 bytes long, so initialisation succeeds.
        // The isChanged call after it uses up any change noted so far, and later checks start from
        // "unchanged".
        ASSERT_TRUE(DEVICE_PROFILE_CFG_init(adapter, &params));
        (void)DEVICE_PROFILE_CFG_isChanged();
    }
    /* Nothing may read or write through the record, nothing may reach Linux
     * (the non-volatile access is not even open here). */
    void expectRecordUnused()
    {
        // Snapshot of all 400 bytes, compared after the calls that could store something.
        std::vector<uint8_t> before(g_record, g_record + sizeof g_record);
        EXPECT_FALSE(DEVICE_PROFILE_CFG_read());
        EXPECT_FALSE(DEVICE_PROFILE_CFG_write());
        DEVICE_PROFILE_CFG_setDefault();
        DEVICE_PROFILE_CFG_setDefaultWithoutComm();
        EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
        // Gives the adapter a TTL to be stored, then reports a set of the matching attribute 8 of
        // class 0xF5. A callback that saved it in the record would break the comparison below.
        EI_API_ADP_setIpTTL(adapter, 9);
        DEVICE_PROFILE_CFG_callback(nullptr, 0xF5, 1, 8, EI_API_CIP_eSC_SETATTRSINGLE, 0);
        EXPECT_EQ(std::vector<uint8_t>(g_record, g_record + sizeof g_record), before);
        // Apply is expected to halt instead of returning, and the console must name it as the
        // source.
        EXPECT_HALTS(DEVICE_PROFILE_CFG_apply(adapter));
        EXPECT_TRUE(SIM_consoleContains("SRC:DEVICE_PROFILE_CFG_apply"));
    }
};

TEST_F(BrokenRecordTest, NullRecordIsNeverUsed)
{
    // Set after SetUp registered the profile; the hook looks at the flag on each call, so no new
    // registration is needed.
    g_nullRecord = true;
    expectRecordUnused();
}

TEST_F(BrokenRecordTest, ZeroLengthIsNeverUsed)
{
    g_length = 0;
    expectRecordUnused();
}

TEST_F(BrokenRecordTest, LengthShorterThanTheAdapterPartIsNeverUsed)
{
    // Neither null nor zero, so only a comparison with the size of the adapter part can reject
    // this length.
    g_length = 100;
    expectRecordUnused();
}

TEST_F(BrokenRecordTest, MissingFactoryRecordRestoresNothing)
{
    g_profile.cfg.getFactoryResetData = nullptr;
    registerProfile();
    // A marker in a record that is otherwise zero: restoring or clearing the record would replace
    // 0x77. The unchanged state afterwards shows that no write would be triggered either.
    g_record[20] = 0x77;
    DEVICE_PROFILE_CFG_setDefault();
    EXPECT_EQ(g_record[20], 0x77u);
    EXPECT_FALSE(DEVICE_PROFILE_CFG_isChanged());
}

} // namespace
