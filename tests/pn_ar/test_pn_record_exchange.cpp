/* A user-record write of one AR that meets a module exchange decided for
 * another AR in the other peripheral-bridge task. The stack's lookup and
 * pull are wrapped at link time, so the decision runs exactly between the
 * write's lookup and its store, and the write looks up just before the pull. */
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

std::atomic<bool> g_armPull{false};
std::atomic<bool> g_armLookup{false};
std::atomic<bool> g_lookedUp{false};
std::thread       g_writer;
PNC_RecordResult  g_write;
PN_API_IOD_RealSubmod_t g_seen;

bool newModulePlugged()
{
    for (const auto& r : PN_SIM_realConfig())
        if (r.slot == kSlot && r.subslot == 1 && r.modId == kNewModule)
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
    if (slot != kSlot || subslot != 1u || r != 0u || !g_armLookup.exchange(false))
        return r;
    g_seen = **realSubmod;
    *realSubmod = &g_seen;
    g_lookedUp = true;
    EXPECT_TRUE(TEST_waitFor(newModulePlugged, kWaitMs));
    return r;
}

/* The decision's pull of the old head: the write of AR 1 looks up first. */
extern "C" uint32_t __wrap_PN_API_IOD_pullSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                 const PN_API_IOD_DevAddr_t* addr)
{
    if (addr != nullptr && addr->slot == kSlot && addr->subslot == 1u && g_armPull.exchange(false)) {
        g_armLookup = true;
        g_writer = std::thread([] { g_write = PNC_writeRecord(1, 0, kSlot, 1, 0x1000, std::vector<uint8_t>(16, 0xA1)); });
        EXPECT_TRUE(TEST_waitFor([] { return g_lookedUp.load(); }, kWaitMs));
    }
    return __real_PN_API_IOD_pullSubmod(pnHandle, api, addr);
}

namespace {

TEST_F(ArTest, UserRecordWriteThatMeetsAModuleExchangeIsRefused)
{
    startDevice();
    PNC_ArParams p1;
    p1.expected = PNC_defaultExpected();
    p1.expected.push_back({0, kSlot, 1, kOldModule, 0x03010301u, 0, 0});
    ASSERT_TRUE(PNC_connect(p1).ok);
    ASSERT_NE(findReal(kSlot, 1), nullptr);
    uint32_t oldIndex = findReal(kSlot, 1)->index;

    PNC_ArParams p2;
    p2.arNum = 2;
    p2.sessionKey = 2;
    p2.expected.clear();
    ASSERT_TRUE(PNC_connect(p2).ok);

    /* AR 2 adds another module's head in that slot: the whole module is exchanged. */
    g_armPull = true;
    PNC_ConnectResult added;
    ASSERT_TRUE(PNC_addSubmodules(2, {{0, kSlot, 1, kNewModule, 0x03010101u, 0, 0}}, &added));
    ASSERT_TRUE(g_writer.joinable()) << "the exchange pulled the old head";
    g_writer.join();
    ASSERT_EQ(added.decided.size(), 1u);
    EXPECT_EQ(added.decided[0].isWrongSubmod, 0u);
    ASSERT_NE(findReal(kSlot, 1), nullptr);
    ASSERT_EQ(findReal(kSlot, 1)->index, oldIndex) << "the new head takes the old one's entry";

    /* AR 1's write is refused as for a submodule that is not there... */
    EXPECT_EQ(g_write.status, PNC_REC_REFUSED);
    EXPECT_EQ(g_write.errState.errCode, 0xDF);
    EXPECT_EQ(g_write.errState.errDecode, 0x80);
    EXPECT_EQ(g_write.errState.errCode1, 0xC3);
    /* ...and the new module holds no record of its own. */
    PNC_RecordResult r = PNC_readRecord(2, 0, kSlot, 1, 0x1000, 64);
    EXPECT_EQ(r.status, PNC_REC_REFUSED);
    EXPECT_EQ(r.errState.errCode1, 0xC3);
}

} // namespace
