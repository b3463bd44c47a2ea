/* A record write of one AR (user record or isochronous-mode record) that
 * meets a module exchange decided for another AR in the other
 * peripheral-bridge task. The stack's lookup and pull are wrapped at link
 * time, so the decision runs exactly between the write's lookup and its
 * store, and the write looks up just before the pull. */
#include "pn_ar_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

#include "pn_controller.h"

extern "C" uint32_t __real_PN_API_IOD_getRealSubmod(const PN_API_IOD_Handle_t* pnHandle,
                                                    PN_API_IOD_RealSubmod_t** realSubmod, uint32_t api,
                                                    uint32_t slot, uint32_t subslot);
extern "C" uint32_t __real_PN_API_IOD_pullSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                 const PN_API_IOD_DevAddr_t* addr);

namespace {

constexpr uint32_t kSlot = 2;
constexpr uint32_t kOldModule = 0x03010300u;
constexpr uint32_t kNewModule = 0x03010100u;
constexpr int      kWaitMs = 60000; /* far above need, even under load */

struct Case {
    const char*          name;
    uint32_t             subslot;
    uint32_t             index;
    std::vector<uint8_t> data;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

/* A valid isochronous-mode block for slot 2, subslot 2 (1 ms, both times 125 us). */
std::vector<uint8_t> isoBlock()
{
    return {0x02, 0x04, 0x00, 0x1C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x20,
            0x00, 0x01, 0xE8, 0x48, 0x00, 0x01, 0xE8, 0x48, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09};
}

std::atomic<bool>       g_armPull{false};
std::atomic<bool>       g_armLookup{false};
std::atomic<bool>       g_lookedUp{false};
const Case*             g_case = nullptr;
std::thread             g_writer;
PNC_RecordResult        g_write;
PN_API_IOD_RealSubmod_t g_seen;

bool newModulePlugged()
{
    for (const auto& r : PN_SIM_realConfig())
        if (r.slot == kSlot && r.subslot == g_case->subslot && r.modId == kNewModule)
            return true;
    return false;
}

} // namespace

/* The write's lookup: what it found stays as found, and the decision runs on
 * until it has plugged the new module before the write goes on. */
extern "C" uint32_t __wrap_PN_API_IOD_getRealSubmod(const PN_API_IOD_Handle_t* pnHandle,
                                                    PN_API_IOD_RealSubmod_t** realSubmod, uint32_t api,
                                                    uint32_t slot, uint32_t subslot)
{
    uint32_t r = __real_PN_API_IOD_getRealSubmod(pnHandle, realSubmod, api, slot, subslot);
    if (slot != kSlot || g_case == nullptr || subslot != g_case->subslot || r != 0u || !g_armLookup.exchange(false))
        return r;
    g_seen = **realSubmod;
    *realSubmod = &g_seen;
    g_lookedUp = true;
    EXPECT_TRUE(TEST_waitFor(newModulePlugged, kWaitMs));
    return r;
}

/* The decision's pull of the old head, the first of the old module's: the
 * write of AR 1 looks up first. */
extern "C" uint32_t __wrap_PN_API_IOD_pullSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                 const PN_API_IOD_DevAddr_t* addr)
{
    if (addr != nullptr && addr->slot == kSlot && addr->subslot == 1u && g_armPull.exchange(false)) {
        g_armLookup = true;
        g_writer = std::thread(
            [] { g_write = PNC_writeRecord(1, 0, kSlot, g_case->subslot, g_case->index, g_case->data); });
        EXPECT_TRUE(TEST_waitFor([] { return g_lookedUp.load(); }, kWaitMs));
    }
    return __real_PN_API_IOD_pullSubmod(pnHandle, api, addr);
}

namespace {

class RecordExchange : public ArTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ArTest::SetUp();
        g_case = &GetParam();
        g_armPull = false;
        g_armLookup = false;
        g_lookedUp = false;
        g_write = PNC_RecordResult();
    }
    void TearDown() override
    {
        if (g_writer.joinable())
            g_writer.join();
        g_case = nullptr;
        ArTest::TearDown();
    }
};

TEST_P(RecordExchange, WriteThatMeetsAModuleExchangeIsRefused)
{
    startDevice();
    PNC_ArParams p1;
    p1.expected = PNC_defaultExpected();
    p1.expected.push_back({0, kSlot, 1, kOldModule, 0x03010301u, 0, 0});
    p1.expected.push_back({0, kSlot, 2, kOldModule, 0x31010001u, 1, 0});
    ASSERT_TRUE(PNC_connect(p1).ok);
    const PN_SIM_RealSubmod* old = findReal(kSlot, g_case->subslot);
    ASSERT_NE(old, nullptr);
    uint32_t oldIndex = old->index;

    PNC_ArParams p2;
    p2.arNum = 2;
    p2.sessionKey = 2;
    p2.expected.clear();
    ASSERT_TRUE(PNC_connect(p2).ok);

    /* AR 2 adds another module's head and submodule in that slot: the whole
     * module is exchanged. */
    g_armPull = true;
    PNC_ConnectResult added;
    ASSERT_TRUE(PNC_addSubmodules(
        2, {{0, kSlot, 1, kNewModule, 0x03010101u, 0, 0}, {0, kSlot, 2, kNewModule, 0x31010001u, 1, 0}}, &added));
    ASSERT_TRUE(g_writer.joinable()) << "the exchange pulled the old head";
    g_writer.join();
    ASSERT_EQ(added.decided.size(), 2u);
    EXPECT_EQ(added.decided[0].isWrongSubmod, 0u);
    EXPECT_EQ(added.decided[1].isWrongSubmod, 0u);
    const PN_SIM_RealSubmod* now = findReal(kSlot, g_case->subslot);
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->index, oldIndex) << "the new submodule takes the old one's entry";

    /* AR 1's write is refused as for a submodule that is not there... */
    EXPECT_EQ(g_write.status, PNC_REC_REFUSED);
    EXPECT_EQ(g_write.errState.errCode, 0xDF);
    EXPECT_EQ(g_write.errState.errDecode, 0x80);
    EXPECT_EQ(g_write.errState.errCode1, 0xC3);
    /* ...and the new submodule holds no record of its own. */
    PNC_RecordResult r = PNC_readRecord(2, 0, kSlot, g_case->subslot, g_case->index, 64);
    if (g_case->index == 0x1000u) {
        EXPECT_EQ(r.status, PNC_REC_REFUSED);
        EXPECT_EQ(r.errState.errCode1, 0xC3);
    } else {
        EXPECT_EQ(r.status, PNC_REC_DONE);
        EXPECT_EQ(r.length, 0u) << "no block stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordExchange,
                         ::testing::Values(Case{"user", 1, 0x1000, std::vector<uint8_t>(16, 0xA1)},
                                           Case{"isochronous", 2, 0x8030, isoBlock()}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
