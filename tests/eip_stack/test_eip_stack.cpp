/* The EtherNet/IP stack stand-in: node limits, the scanner model's checks on
 * Set_Attribute_Single, Reset and connection services, assembly I/O. */
#include <cstring>
#include <string>

#include "eip_scanner_sim.h"
#include "sim_test.h"

namespace {

// Drives the simulated EtherNet/IP stack as a scanner would and checks its answers, the state it
// keeps and the task its callbacks run on. A request goes through EIP_SIM_transact to the stack's
// packet task, which applies its checks and calls the registered hook; the hook leaves its
// arguments in a global record that the test reads once the response is back. That record must be
// cleared before each request whose calls are counted. Requests are served only between
// EI_API_ADP_init and EI_API_ADP_delete, so the main fixture starts the adapter during set-up, and
// a second fixture leaves that to its test.
struct Hook {
    int      calls = 0;
    uint16_t classId = 0, instanceId = 0, attrId = 0;
    int      code = 0;
    // Starts at -1 because 0 is a value the stack really passes; a hook that never ran cannot look
    // like one called with 0.
    int16_t  flag = -1;
    std::string task;
};
Hook g_hook;

// Runs on the task that calls it, so the task name must be taken here and not later in the test.
void hook(EI_API_CIP_NODE_T*, uint16_t c, uint16_t i, uint16_t a, EI_API_CIP_ESc_t code, int16_t flag)
{
    g_hook.calls++;
    g_hook.classId = c;
    g_hook.instanceId = i;
    g_hook.attrId = a;
    g_hook.code = code;
    g_hook.flag = flag;
    g_hook.task = SIM_currentTaskName();
}

// Has static storage because the status returned by cmgr points at it and is read after cmgr has
// returned.
uint16_t g_extended[2] = {0x0100, 0x0203};
uint32_t g_cmgrCode = 0;
std::string g_cmgrTask;
// Answers Forward_Close with general status 1 and other codes with 0, so a test can tell that the
// response carries the callback's own status. Both answers bring the two extended words.
EI_API_ADP_SEipStatus cmgr(uint32_t code, EI_API_ADP_UCmgrInfo)
{
    g_cmgrCode = code;
    g_cmgrTask = SIM_currentTaskName();
    return EI_API_ADP_SEipStatus{code == EI_API_ADP_CMGR_SC_FORWARD_CLOSE ? uint8_t{1} : uint8_t{0}, 2, g_extended};
}

class EipStack : public SimTest {
protected:
    EI_API_ADP_T* adp = nullptr;
    EI_API_CIP_NODE_T* node = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        g_hook = Hook{};
        adp = EI_API_ADP_new(1);
        ASSERT_NE(adp, nullptr);
        ASSERT_EQ(EI_API_ADP_setTimeSyncSupported(adp), 0u);
        EI_API_CIP_NODE_InitParams p{256};
        node = EI_API_CIP_NODE_new(&p);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), 0u);
    }

    /* A scanner's request, served by the stack's packet task. */
    EIP_SIM_Response serve(const EIP_SIM_Request& q)
    {
        // A request that is not served is recorded as a failure but does not stop the test; the
        // caller then goes on with whatever r holds.
        EIP_SIM_Response r;
        EXPECT_TRUE(EIP_SIM_transact(q, r));
        return r;
    }
    EIP_SIM_Response set(uint16_t c, uint16_t i, uint16_t a, std::vector<uint8_t> d)
    {
        EIP_SIM_Request q;
        q.kind = EIP_SIM_SET_SINGLE;
        q.classId = c;
        q.instanceId = i;
        q.attrId = a;
        q.data = std::move(d);
        return serve(q);
    }
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    void hookSet(uint16_t c, uint16_t i)
    {
        EI_API_CIP_SService s{EI_API_CIP_eSC_SETATTRSINGLE, 0, nullptr, hook};
        ASSERT_EQ(EI_API_CIP_setInstanceServiceFunc(node, c, i, &s), 0u);
    }
};

TEST_F(EipStack, NodeRefusesFewerThan70InstancesAndEnforcesItsLimit)
{
    // The node made by SetUp goes first, so that the limits below are tried on new nodes.
    EXPECT_EQ(EI_API_CIP_NODE_delete(node), 0u);
    EI_API_CIP_NODE_InitParams few{69}, enough{70};
    EXPECT_EQ(EI_API_CIP_NODE_new(&few), nullptr);
    EXPECT_EQ(EI_API_CIP_NODE_new(nullptr), nullptr);
    node = EI_API_CIP_NODE_new(&enough);
    ASSERT_NE(node, nullptr);

    ASSERT_EQ(EI_API_CIP_createClass(node, 0x70), 0u);
    // Instances that already exist count towards the limit, so the loop fills only what is left:
    // with 10 present it would create 1 to 60. Id 100 is beyond any the loop can use, so its
    // refusal comes from the limit and not from a duplicate.
    uint32_t builtins = EIP_SIM_instanceCount();
    for (uint16_t i = 1; i <= 70 - builtins; i++)
        ASSERT_EQ(EI_API_CIP_createInstance(node, 0x70, i), 0u) << i;
    EXPECT_EQ(EI_API_CIP_createInstance(node, 0x70, 100), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_createAssembly(node, 0x64, EI_API_CIP_eAR_GET), EI_API_CIP_eERR_GENERAL);
}

TEST_F(EipStack, TypedAccessFailsOnMissingAttributeOrWrongType)
{
    ASSERT_EQ(EI_API_CIP_createClass(node, 0x70), 0u);
    ASSERT_EQ(EI_API_CIP_createInstance(node, 0x70, 1), 0u);
    EI_API_CIP_SAttr a{};
    a.id = 0x330;
    a.edt = EI_API_CIP_eEDT_UINT;
    a.accessRule = EI_API_CIP_eAR_GET_AND_SET;
    ASSERT_EQ(EI_API_CIP_addInstanceAttr(node, 0x70, 1, &a), 0u);

    // Starts at 7 so that reading 0 proves the getter wrote the value.
    uint16_t u16 = 7;
    uint32_t u32 = 0;
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x70, 1, 0x330, &u16), 0u);
    EXPECT_EQ(u16, 0u); /* storage starts zeroed */
    EXPECT_EQ(EI_API_CIP_setAttr_uint(node, 0x70, 1, 0x330, 0xBEEF), 0u);
    // The attribute is a UINT, so UDINT access fails both ways. The next three reads each change
    // one part of the path: attribute, instance or class. The final read still gives 0xBEEF, so
    // the refused write of 1 changed nothing.
    EXPECT_EQ(EI_API_CIP_getAttr_udint(node, 0x70, 1, 0x330, &u32), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_setAttr_udint(node, 0x70, 1, 0x330, 1), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x70, 1, 0x331, &u16), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x70, 2, 0x330, &u16), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x71, 1, 0x330, &u16), EI_API_CIP_eERR_GENERAL);
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x70, 1, 0x330, &u16), 0u);
    EXPECT_EQ(u16, 0xBEEF);
}

/* Set_Attribute_Single on the stack's own objects goes through the setters'
 * checks; the hook runs only after a successful Set. */
TEST_F(EipStack, SetAttributeSingleAppliesTheSettersChecksThenCallsTheHook)
{
    struct Case {
        uint16_t c, i, a;
        std::vector<uint8_t> data;
        uint8_t status;
    };
    const std::string host64(64, 'h');
    // The order matters, because the state checked after the loop is what the accepted cases leave
    // behind. A limit is tried from both sides: 3601 is refused, then 3600 is accepted and stays.
    // Settings with refused cases only, such as the TTL and the hold multiplier, must keep their
    // earlier values of 1 and 4.
    const std::vector<Case> cases = {
        {0xF5, 1, 6, EIP_SIM_cipString(host64), EIP_SIM_GS_SUCCESS},
        {0xF5, 1, 6, EIP_SIM_cipString(host64 + "x"), EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0xF5, 1, 8, {0}, EIP_SIM_GS_INVALID_ATTR_VALUE},          /* TTL 0 */
        {0xF5, 1, 8, {0, 0}, EIP_SIM_GS_TOO_MUCH_DATA},
        {0xF5, 1, 13, EIP_SIM_le(3601, 2), EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0xF5, 1, 13, EIP_SIM_le(3600, 2), EIP_SIM_GS_SUCCESS},
        {0xF5, 1, 3, EIP_SIM_le(0x12, 4), EIP_SIM_GS_SUCCESS},     /* DHCP + DNS */
        {0xF5, 1, 3, EIP_SIM_le(0x03, 4), EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0xF5, 1, 4, {0, 0}, EIP_SIM_GS_ATTR_NOT_SETTABLE},
        {0xF5, 1, 9, {1, 0, 4, 0, 0, 1, 192, 239}, EIP_SIM_GS_SUCCESS},
        {0xF5, 1, 9, {3, 0, 0, 0, 0, 0, 0, 0}, EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x48, 1, 1, {1}, EIP_SIM_GS_INVALID_ATTR_VALUE},          /* 802.1Q tagging */
        {0x48, 1, 2, {64}, EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x48, 1, 2, {63}, EIP_SIM_GS_SUCCESS},
        {0x43, 1, 23, EIP_SIM_shortString("no separator"), EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x43, 1, 23, EIP_SIM_shortString("a;b"), EIP_SIM_GS_SUCCESS},
        {0xF6, 2, 6, {0x02, 0x00, 100, 0}, EIP_SIM_GS_SUCCESS},    /* forced 100 full */
        {0xF6, 2, 6, {0x00, 0x00, 50, 0}, EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x109, 1, 4, {0, 0}, EIP_SIM_GS_ATTR_NOT_SETTABLE},
        {0x109, 1, 2, EIP_SIM_le(0, 2), EIP_SIM_GS_INVALID_ATTR_VALUE},    /* transmit interval */
        {0x109, 1, 2, EIP_SIM_le(3601, 2), EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x109, 1, 2, EIP_SIM_le(3600, 2), EIP_SIM_GS_SUCCESS},
        {0x109, 1, 3, {101}, EIP_SIM_GS_INVALID_ATTR_VALUE},                /* hold multiplier */
        {0x109, 1, 3, {0}, EIP_SIM_GS_INVALID_ATTR_VALUE},
        {0x01, 1, 1, {1, 0}, EIP_SIM_GS_SERVICE_NOT_SUPPORTED},   /* Identity has no Set */
        {0xF7, 1, 1, {1}, EIP_SIM_GS_PATH_DEST_UNKNOWN},
    };
    for (uint16_t c : {0xF5, 0x48, 0x43, 0x109})
        hookSet(c, 1);
    // Hooks belong to one instance, and the 0xF6 cases address instance 2.
    hookSet(0xF6, 2);
    for (const auto& k : cases) {
        // Without this, a refused Set would still show the call of the accepted one before it.
        g_hook = Hook{};
        EIP_SIM_Response r = set(k.c, k.i, k.a, k.data);
        SCOPED_TRACE(::testing::Message() << std::hex << "class " << k.c << " attr " << k.a);
        EXPECT_EQ(r.generalStatus, k.status);
        if (k.status == EIP_SIM_GS_SUCCESS) {
            EXPECT_EQ(g_hook.calls, 1);
            EXPECT_EQ(g_hook.classId, k.c);
            EXPECT_EQ(g_hook.instanceId, k.i);
            EXPECT_EQ(g_hook.attrId, k.a);
            EXPECT_EQ(g_hook.code, EI_API_CIP_eSC_SETATTRSINGLE);
            EXPECT_EQ(g_hook.flag, 0);
            EXPECT_EQ(g_hook.task, "packet");
        } else {
            EXPECT_EQ(g_hook.calls, 0);
        }
    }
    EIP_SIM_AdapterState s = EIP_SIM_adapter();
    EXPECT_EQ(s.hostName, host64);
    EXPECT_EQ(s.ttl, 1u);
    EXPECT_EQ(s.encapInactTimeout, 3600u);
    EXPECT_EQ(s.configurationControl, 0x12u);
    EXPECT_EQ(s.mcast.numMcast, 4u);
    EXPECT_EQ(s.qos.DSCP_PTP_Event, 63u);
    EXPECT_EQ(s.userDescription, "a;b");
    EXPECT_EQ(s.intf[1].all, 0x0Du);   /* active, full duplex, 100 Mbit/s */
    // The array index is the instance minus one; the Sets went to instance 2, so the first port
    // keeps its value.
    EXPECT_EQ(s.intf[0].all, 0x03u);
    EXPECT_EQ(s.lldp.msgTxInterval, 3600u);
    EXPECT_EQ(s.lldp.msgTxHold, 4u);

    /* The API refuses what no Set could bring: reserved interface bits, an
     * enable bit beyond the array. */
    EI_API_ADP_UIntfConf reserved;
    // 0x13 is the valid 0x03 with bit 4 added.
    reserved.all = 0x13;
    EXPECT_EQ(EI_API_ADP_setIntfConfig(adp, 0, reserved), EI_API_ADP_eERR_INVALID_VALUE);
    EI_API_ADP_SLldp_Parameter l = s.lldp;
    // The other fields keep accepted values, so only the array can cause the refusal: 0x07 sets
    // bits 0 to 2, but a length of 2 covers bits 0 and 1.
    l.enableArrayLength = 2;
    l.enableArray.allBits = 0x07;
    EXPECT_EQ(EI_API_ADP_setLldpParameter(adp, l), EI_API_ADP_eERR_INVALID_VALUE);
    EXPECT_EQ(EIP_SIM_adapter().intf[0].all, 0x03u);
    EXPECT_EQ(EIP_SIM_adapter().lldp.enableArrayLength, 3u);
}

TEST_F(EipStack, ResetRefusesTypesAbove2AndHandsTheTypeToTheHook)
{
    EI_API_CIP_SService s{EI_API_CIP_eSC_RESET, 0, nullptr, hook};
    ASSERT_EQ(EI_API_CIP_setInstanceServiceFunc(node, 1, 1, &s), 0u);
    EIP_SIM_Request q;
    q.kind = EIP_SIM_RESET;
    // 3 is the first type refused, 2 the highest accepted, and -1 sends a request without a type
    // byte.
    for (int type : {3, 2, -1}) {
        g_hook = Hook{};
        q.resetType = type;
        EIP_SIM_Response r = serve(q);
        if (type == 3) {
            EXPECT_EQ(r.generalStatus, EIP_SIM_GS_INVALID_PARAMETER);
            EXPECT_EQ(g_hook.calls, 0);
        } else {
            EXPECT_EQ(r.generalStatus, EIP_SIM_GS_SUCCESS);
            EXPECT_EQ(g_hook.calls, 1);
            EXPECT_EQ(g_hook.code, EI_API_CIP_eSC_RESET);
            EXPECT_EQ(g_hook.flag, type < 0 ? 0 : type); /* no data: type 0 */
        }
    }
}

TEST_F(EipStack, ConnectionsGoThroughTheCallbackAndAssembliesCarryTheMembers)
{
    ASSERT_EQ(EI_API_ADP_setCmgrCb(adp, cmgr), 0u);
    EIP_SIM_Request q;
    q.kind = EIP_SIM_LARGE_FORWARD_OPEN;
    EIP_SIM_Response r = serve(q);
    EXPECT_EQ(g_cmgrCode, 0x5Bu);
    EXPECT_EQ(g_cmgrTask, "packet");
    EXPECT_EQ(r.generalStatus, 0u);
    EXPECT_EQ(r.extendedStatus, (std::vector<uint16_t>{0x0100, 0x0203}));
    q.kind = EIP_SIM_FORWARD_CLOSE;
    EXPECT_EQ(serve(q).generalStatus, 1u);

    ASSERT_EQ(EI_API_CIP_createClass(node, 0x70), 0u);
    ASSERT_EQ(EI_API_CIP_createInstance(node, 0x70, 1), 0u);
    EI_API_CIP_SAttr a{};
    a.accessRule = EI_API_CIP_eAR_GET_AND_SET;
    a.id = 1;
    a.edt = EI_API_CIP_eEDT_UDINT;
    ASSERT_EQ(EI_API_CIP_addInstanceAttr(node, 0x70, 1, &a), 0u);
    a.id = 2;
    a.edt = EI_API_CIP_eEDT_UINT;
    ASSERT_EQ(EI_API_CIP_addInstanceAttr(node, 0x70, 1, &a), 0u);
    ASSERT_EQ(EI_API_CIP_createAssembly(node, 0x65, EI_API_CIP_eAR_GET_AND_SET), 0u);
    ASSERT_EQ(EI_API_CIP_createAssembly(node, 0xFE, EI_API_CIP_eAR_GET), 0u);
    // The order of adding fixes the layout: the UDINT takes bytes 0 to 3 and the UINT bytes 4 and
    // 5, six in all. The refused third member must not lengthen it.
    ASSERT_EQ(EI_API_CIP_addAssemblyMember(node, 0x65, 0x70, 1, 1), 0u);
    ASSERT_EQ(EI_API_CIP_addAssemblyMember(node, 0x65, 0x70, 1, 2), 0u);
    EXPECT_NE(EI_API_CIP_addAssemblyMember(node, 0x65, 0x70, 1, 3), 0u);

    q = EIP_SIM_Request{};
    q.kind = EIP_SIM_IO_WRITE;
    q.instanceId = 0x65;
    q.data = {1, 2, 3, 4, 5};
    EXPECT_EQ(serve(q).generalStatus, EIP_SIM_GS_NOT_ENOUGH_DATA);
    q.data = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(serve(q).generalStatus, EIP_SIM_GS_SUCCESS);
    uint32_t w = 0;
    uint16_t h = 0;
    EXPECT_EQ(EI_API_CIP_getAttr_udint(node, 0x70, 1, 1, &w), 0u);
    EXPECT_EQ(EI_API_CIP_getAttr_uint(node, 0x70, 1, 2, &h), 0u);
    // Members are little-endian: 1, 2, 3, 4 becomes 0x04030201 and 5, 6 becomes 0x0605.
    EXPECT_EQ(w, 0x04030201u);
    EXPECT_EQ(h, 0x0605u);
    q.instanceId = 0xFE;
    // This assembly has no members, so empty data fits its size and the refusal comes from its
    // get-only access.
    q.data.clear();
    EXPECT_EQ(serve(q).generalStatus, EIP_SIM_GS_ATTR_NOT_SETTABLE);
    q.kind = EIP_SIM_IO_READ;
    q.instanceId = 0x65;
    EXPECT_EQ(serve(q).data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

/* The stack serves and reports from its own task, only while it runs: not
 * before EI_API_ADP_init, not after EI_API_ADP_delete. */
std::string g_errorTask;
uint32_t    g_errorCode = 0;
void onError(uint32_t code, uint8_t, uint8_t, va_list)
{
    g_errorCode = code;
    g_errorTask = SIM_currentTaskName();
}

// Built on SimTest directly, because the other fixture's SetUp already starts the adapter and this
// test needs it stopped.
class EipStackTask : public SimTest {};

TEST_F(EipStackTask, ServesAndReportsFromItsOwnTaskWhileItRuns)
{
    EI_API_ADP_T* adp = EI_API_ADP_new(1);
    EI_API_CIP_NODE_InitParams p{256};
    ASSERT_NE(EI_API_CIP_NODE_new(&p), nullptr);
    ASSERT_EQ(EI_API_ADP_setErrorHandlerFunc(onError), 0u);
    EIP_SIM_Request get;
    get.kind = EIP_SIM_GET_SINGLE;
    get.classId = 0xF5;
    get.instanceId = 1;
    get.attrId = 8;
    EIP_SIM_Response r;
    EXPECT_FALSE(EIP_SIM_transact(get, r)); /* not started: nobody serves */
    // The unserved request must not stay queued, or it would be answered after the start.
    EXPECT_EQ(EIP_SIM_pendingRequests(), 0u);

    // Raised before the stack runs, so the error has to wait for the task that init starts. The
    // handler is already registered by then.
    EIP_SIM_raiseStackError(0x0BAD0003u, false);
    ASSERT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), 0u);
    EXPECT_EQ(EI_API_ADP_init(adp, EI_API_ADP_SInit{}), EI_API_ADP_eERR_WRONG_STATE);
    ASSERT_TRUE(EIP_SIM_transact(get, r));
    EXPECT_EQ(r.data, (std::vector<uint8_t>{1}));
    EXPECT_EQ(g_errorCode, 0x0BAD0003u); /* reported before the request behind it */
    EXPECT_EQ(g_errorTask, "packet");

    ASSERT_EQ(EI_API_ADP_delete(adp), 0u);
    EXPECT_FALSE(EIP_SIM_transact(get, r));
}

} // namespace
