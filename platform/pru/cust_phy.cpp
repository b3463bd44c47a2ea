/* PRU support's PHY handling on the MDIO model: library registration, per-PHY
 * contexts, register access (extended registers through the MDIO driver's
 * indirect access) and the detection run of the PRU load. */
#include "cust_phy.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string.h>
#include <thread>
#include <vector>

#include "cust_phy_sim.h"
#include "mdio.h"
#include "sim.h"

namespace {

// Room for eight different pairs of MDIO base and PHY address; a ninth halts the simulation in
// findOrAdd.
constexpr uint32_t kMaxPhys = 8;
// Pause between two detection passes, 10 ms.
constexpr uint64_t kPassPauseUs = 10000;
constexpr size_t kCallsKept = 10000;

/* What the library sees as pStackCtxt_p: one slot per PHY. */
struct Ctxt {
    uint32_t slot;
};

// Slot i of each array belongs to the same PHY. Slots are filled in order and given back only by
// reset, so pointers to phy and ctxt elements stay valid in between, even without the lock.
struct State {
    std::mutex m;
    std::condition_variable cv;
    CUST_PHY_CBextPhyLibDetect_t detect = nullptr;
    void* appCtxt = nullptr;
    int registrations = 0;
    int failOpen = 0;
    uint32_t used = 0;
    CUST_PHY_SIM_Phy phy[kMaxPhys] = {};
    // The address of an element is what identifies a PHY: lookups compare the pointer itself and
    // do not look inside.
    Ctxt ctxt[kMaxPhys] = {};
    bool busy[kMaxPhys] = {}; /* an operation of the library runs on the PHY */
    std::thread::id owner[kMaxPhys];
    std::deque<std::thread::id> waiting[kMaxPhys]; /* for the PHY, in turn */
    // How often the owner has entered CUST_PHY_SIM_run for this PHY without leaving; the PHY is
    // free again at 0.
    int depth[kMaxPhys] = {};
    std::deque<CUST_PHY_SIM_Call> calls;
    std::function<void(const CUST_PHY_SIM_Call&)> hook;
    /* ETHPHY tables this PRU support wrote its entries into, with what they held before. */
    std::vector<std::pair<ETHPHY_Fxns*, ETHPHY_Fxns>> routed;

    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        // Puts the saved entries back into the ETHPHY tables, which therefore must still exist at
        // reset.
        for (auto& r : routed)
            *r.first = r.second;
        routed.clear();
        detect = nullptr;
        appCtxt = nullptr;
        registrations = 0;
        failOpen = 0;
        used = 0;
        memset(phy, 0, sizeof phy);
        memset(busy, 0, sizeof busy);
        for (uint32_t i = 0; i < kMaxPhys; ++i) {
            owner[i] = std::thread::id();
            depth[i] = 0;
            waiting[i].clear();
        }
        calls.clear();
        hook = nullptr;
        for (uint32_t i = 0; i < kMaxPhys; ++i)
            ctxt[i] = Ctxt{i};
    }
};

State& st()
{
    static State* s = [] {
        auto* p = new State;
        // Numbers the contexts before anyone can get one; the reset is registered only afterwards.
        p->reset();
        SIM_registerReset("cust_phy", [] { st().reset(); });
        return p;
    }();
    return *s;
}

/* Caller holds the lock. */
CUST_PHY_SIM_Phy* findLocked(State& s, uint32_t base, uint32_t addr)
{
    for (uint32_t i = 0; i < s.used; ++i)
        if (s.phy[i].mdioBase == base && s.phy[i].phyAddr == addr)
            return &s.phy[i];
    return nullptr;
}

// Search and insertion happen under one lock, so two tasks that ask for the same new PHY get the
// same slot.
CUST_PHY_SIM_Phy* findOrAdd(uint32_t base, uint32_t addr)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (CUST_PHY_SIM_Phy* p = findLocked(s, base, addr))
        return p;
    if (s.used >= kMaxPhys)
        SIM_halt(91, "PRU support: too many PHY contexts");
    CUST_PHY_SIM_Phy* p = &s.phy[s.used];
    p->mdioBase = base;
    p->phyAddr = addr;
    p->pStackCtxt = &s.ctxt[s.used];
    s.used++;
    return p;
}

/* The PHY behind a context handed out by this module; null for anything else. */
CUST_PHY_SIM_Phy* fromCtxt(void* pStackCtxt)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    for (uint32_t i = 0; i < s.used; ++i)
        if (pStackCtxt == &s.ctxt[i])
            return &s.phy[i];
    return nullptr;
}

CUST_PHY_SIM_Phy* fromConfig(ETHPHY_Config* config)
{
    if (!config || !config->attrs)
        return nullptr;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    CUST_PHY_SIM_Phy* p = findLocked(s, config->attrs->mdioBaseAddress, config->attrs->phyAddress);
    // An entry that was added but not yet recognised counts as unknown, since its operations are
    // filled in only by the library's detection.
    return p && p->recognised ? p : nullptr;
}

// The three routed functions stand in for the ETHPHY driver's entries: they find the PHY by the
// configuration's MDIO base and address, then run the library's operation through
// CUST_PHY_SIM_run, so it is serialised and recorded. A PHY without that operation gives -1.
int32_t routedOpen(ETHPHY_Config* config, ETHPHY_Params* params)
{
    CUST_PHY_SIM_Phy* p = fromConfig(config);
    if (!p || !p->desc.openFxn)
        return -1;
    int32_t r = -1;
    // The lambda may capture locals by reference because CUST_PHY_SIM_run calls it before
    // returning.
    CUST_PHY_SIM_run(p->pStackCtxt, "openFxn", [&] {
        r = static_cast<int32_t>(p->desc.openFxn(CUST_PHY_SIM_registeredContext(), p->pStackCtxt, params));
    });
    return r;
}

// There is no result to report, so an unknown PHY or a missing close operation is passed over
// silently.
void routedClose(ETHPHY_Config* config)
{
    CUST_PHY_SIM_Phy* p = fromConfig(config);
    if (p && p->desc.closeFxn)
        CUST_PHY_SIM_run(p->pStackCtxt, "closeFxn",
                         [&] { p->desc.closeFxn(CUST_PHY_SIM_registeredContext(), p->pStackCtxt); });
}

int32_t routedCommand(ETHPHY_Config* config, uint32_t command, void* data, uint32_t dataSize)
{
    CUST_PHY_SIM_Phy* p = fromConfig(config);
    if (!p || !p->desc.commandFxn)
        return -1;
    int32_t r = -1;
    CUST_PHY_SIM_run(p->pStackCtxt, "commandFxn", [&] {
        r = static_cast<int32_t>(
            p->desc.commandFxn(CUST_PHY_SIM_registeredContext(), p->pStackCtxt, command, data, dataSize));
    });
    return r;
}

} // namespace

extern "C" void CUST_PHY_CBregisterLibDetect(CUST_PHY_CBextPhyLibDetect_t cbFunc_p, void* pCtxt_p)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // A later registration replaces the earlier one. PHYs already recognised keep the operations
    // they have, as detection skips them.
    s.detect = cbFunc_p;
    s.appCtxt = pCtxt_p;
    s.registrations++;
}

extern "C" int32_t CUST_PHY_readReg(void* pStackCtxt_p, uint32_t regNum_p, uint16_t* pData_p)
{
    CUST_PHY_SIM_Phy* p = fromCtxt(pStackCtxt_p);
    if (!p || !pData_p)
        return -1;
    // Five address bits reach registers 0 to 31 directly; from 32 on the access goes the indirect
    // way, which takes several MDIO accesses. Keeping those together is the job of
    // CUST_PHY_SIM_run, as this function does not reserve the PHY.
    if (regNum_p <= 31)
        return MDIO_phyRegRead(p->mdioBase, nullptr, p->phyAddr, regNum_p, pData_p);
    return MDIO_phyExtRegRead(p->mdioBase, nullptr, p->phyAddr, regNum_p, pData_p);
}

extern "C" int32_t CUST_PHY_writeReg(void* pStackCtxt_p, uint32_t regNum_p, uint16_t value_p)
{
    CUST_PHY_SIM_Phy* p = fromCtxt(pStackCtxt_p);
    if (!p)
        return -1;
    if (regNum_p <= 31)
        return MDIO_phyRegWrite(p->mdioBase, nullptr, p->phyAddr, regNum_p, value_p);
    return MDIO_phyExtRegWrite(p->mdioBase, nullptr, p->phyAddr, regNum_p, value_p);
}

extern "C" uint32_t CUST_PHY_getPhyAddr(void* pStackCtxt_p)
{
    CUST_PHY_SIM_Phy* p = fromCtxt(pStackCtxt_p);
    // All ones marks an unknown context, as no value is left over for an error code.
    return p ? p->phyAddr : 0xFFFFFFFFu;
}

extern "C" int32_t CUST_PHY_open(void* pStackCtxt_p)
{
    CUST_PHY_SIM_Phy* p = fromCtxt(pStackCtxt_p);
    if (!p)
        return -1;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        // Checked after the context, so a call with an unknown context does not use up an injected
        // failure. The lock is dropped again before the MDIO driver is called.
        if (s.failOpen > 0) {
            s.failOpen--;
            return -1;
        }
    }
    return MDIO_initClock(p->mdioBase) == 0 ? 0 : -1;
}

CUST_PHY_CBextPhyLibDetect_t CUST_PHY_SIM_registeredDetect()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.detect;
}

void* CUST_PHY_SIM_registeredContext()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.appCtxt;
}

int CUST_PHY_SIM_registerCount()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.registrations;
}

// Probes the listed PHYs in up to maxPasses passes and stops early once all are recognised.
// Returns the number recognised in the last pass, and 0 without a registered library or an address
// list.
int CUST_PHY_SIM_runDetection(uint32_t mdioBase, const uint32_t* phyAddrs, uint32_t count, uint32_t maxPasses)
{
    CUST_PHY_CBextPhyLibDetect_t detect = CUST_PHY_SIM_registeredDetect();
    void* appCtxt = CUST_PHY_SIM_registeredContext();
    if (!detect || !phyAddrs)
        return 0;
    int recognised = 0;
    for (uint32_t pass = 0; pass < maxPasses; ++pass) {
        // Counted afresh in each pass, because PHYs recognised earlier are counted again. With two
        // PHYs found one per pass, the second pass gives 2; carrying the 1 over would give 3 and
        // never match count.
        recognised = 0;
        for (uint32_t i = 0; i < count; ++i) {
            CUST_PHY_SIM_Phy* p = findOrAdd(mdioBase, phyAddrs[i]);
            if (!p->recognised) {
                uint16_t id1 = 0, id2 = 0;
                // Registers 2 and 3 hold the PHY identifier. A PHY that does not answer is tried
                // again in the next pass.
                if (CUST_PHY_readReg(p->pStackCtxt, 2, &id1) != 0 || CUST_PHY_readReg(p->pStackCtxt, 3, &id2) != 0)
                    continue;
                // Register 2 is the upper half: 0x1234 and 0x5678 give 0x12345678.
                p->phyId = (static_cast<uint32_t>(id1) << 16) | id2;
                // The library returns 0 when it knows the identifier. The call reserves the PHY,
                // so register accesses made during detection do not mix with another task's
                // operation.
                CUST_PHY_SIM_run(p->pStackCtxt, "detect",
                                 [&] { p->recognised = detect(appCtxt, p->phyId, &p->desc) == 0; });
            }
            if (p->recognised)
                recognised++;
        }
        if (static_cast<uint32_t>(recognised) == count)
            break;
        // No pause after the last pass: three fruitless passes sleep twice, 20 ms in all.
        if (pass + 1 < maxPasses)
            SIM_sleepUs(kPassPauseUs);
    }
    return recognised;
}

// Only looks up and never adds; null for a PHY that has no slot yet. The result points to the live
// entry, not to a copy.
const CUST_PHY_SIM_Phy* CUST_PHY_SIM_phy(uint32_t mdioBase, uint32_t phyAddr)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return findLocked(s, mdioBase, phyAddr);
}

// Adds the PHY if needed, so a context can be had before detection; it then takes one of the eight
// slots.
void* CUST_PHY_SIM_context(uint32_t mdioBase, uint32_t phyAddr)
{
    return findOrAdd(mdioBase, phyAddr)->pStackCtxt;
}

void CUST_PHY_SIM_routeEthPhy(ETHPHY_Fxns* fxns)
{
    if (!fxns)
        return;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        bool known = false;
        for (const auto& r : s.routed)
            known = known || r.first == fxns;
        // The old entries are saved on the first call only. A second save would hold the routed
        // functions, and reset would write those back last and leave the table routed.
        if (!known)
            s.routed.emplace_back(fxns, *fxns);
    }
    fxns->openFxn = routedOpen;
    fxns->closeFxn = routedClose;
    fxns->commandFxn = routedCommand;
}

void CUST_PHY_SIM_failOpen(int n)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failOpen = n;
}

// Runs fn with the PHY reserved for the calling thread. Contenders are served in order of arrival,
// and the state lock is not held during hook or fn, so both may use the other functions here.
void CUST_PHY_SIM_run(void* pStackCtxt, const char* op, const std::function<void()>& fn)
{
    auto& s = st();
    uint32_t slot = kMaxPhys;
    CUST_PHY_SIM_Call call;
    std::function<void(const CUST_PHY_SIM_Call&)> hook;
    {
        std::unique_lock<std::mutex> lk(s.m);
        for (uint32_t i = 0; i < s.used; ++i)
            if (pStackCtxt == &s.ctxt[i])
                slot = i;
        if (slot == kMaxPhys)
            SIM_halt(92, "PRU support: operation on an unknown PHY");
        /* One operation per PHY at a time: registers 13 and 14 and the
         * read-modify-writes are shared. The others wait in turn, as on a
         * mutex; the holder may nest. */
        const std::thread::id me = std::this_thread::get_id();
        // The holder goes straight through, so a library operation may start another on the same
        // PHY; queueing behind itself would hang.
        if (!s.busy[slot] || s.owner[slot] != me) {
            auto& queue = s.waiting[slot];
            queue.push_back(me);
            try {
                // Being free is not enough, the thread must also be first in line. If A holds the
                // PHY and B, then C wait, both wake on release, but C sees B in front and waits
                // on.
                SIM_waitUntil(lk, s.cv, UINT64_MAX, [&] { return !s.busy[slot] && queue.front() == me; });
            } catch (...) {
                // A wait can end by exception. The entry must go, or it would reach the front and
                // block everyone behind it; the wake-up lets the next in line look again.
                queue.erase(std::find(queue.begin(), queue.end(), me));
                s.cv.notify_all();
                throw;
            }
            queue.pop_front();
        }
        s.busy[slot] = true;
        s.owner[slot] = me;
        s.depth[slot]++;
        // With a null op the PHY is reserved all the same, but the call is neither recorded nor
        // shown to the hook.
        if (op) {
            call = CUST_PHY_SIM_Call{SIM_currentTaskName(), op, s.phy[slot].phyAddr, SIM_nowUs()};
            s.calls.push_back(call);
            if (s.calls.size() > kCallsKept)
                s.calls.pop_front();
            // Copied so that it can run without the lock, even if another task replaces it
            // meanwhile.
            hook = s.hook;
        }
    }
    // Gives the PHY back in the destructor, so also when hook or fn throws.
    struct Release {
        State& s;
        uint32_t slot;
        ~Release()
        {
            {
                std::lock_guard<std::mutex> lk(s.m);
                // Only the outermost level frees the PHY: a nested call goes from 2 to 1 and
                // leaves the owner in place.
                if (--s.depth[slot] == 0) {
                    s.busy[slot] = false;
                    s.owner[slot] = std::thread::id();
                }
            }
            // Wakes all, since one condition variable serves every PHY and a single wake-up could
            // reach a thread that may not go yet.
            s.cv.notify_all();
        }
    } release{s, slot};
    // The hook runs with the PHY already reserved and before the operation, so a hook that blocks
    // holds up other threads on this PHY.
    if (hook)
        hook(call);
    fn();
}

std::vector<CUST_PHY_SIM_Call> CUST_PHY_SIM_calls()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // A copy, oldest first; beyond 10000 calls the oldest are gone.
    return std::vector<CUST_PHY_SIM_Call>(s.calls.begin(), s.calls.end());
}

void CUST_PHY_SIM_clearCalls()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.calls.clear();
}

void CUST_PHY_SIM_setCallHook(std::function<void(const CUST_PHY_SIM_Call&)> hook)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Applies to operations that reserve their PHY from now on; one already past that point still
    // runs the hook it copied. An empty function switches the hook off.
    s.hook = std::move(hook);
}
