/* Host stand-in of the DPL interrupts: registered callbacks run in interrupt context
 * when a test or a device model raises their line, one at a time as on one core. */
#include "HwiP.h"
#include "dpl_sim_util.h"
#include "sim.h"

#include <cstring>
#include <map>
#include <thread>

namespace {

// Maps interrupt numbers to callbacks and runs a callback in the thread that raises its line.
// Construct enters the callback in the table and stamps the object; destruct acts only on a
// stamped object. Raising copies the entry under the table mutex, then holds a separate interrupt
// lock, recursive per thread, while the callback runs. Callbacks from different threads thus
// exclude each other, while a callback may itself raise another line.
constexpr uintptr_t kMagic = 0x48574950u;

struct Line {
    HwiP_FxnCallback callback = nullptr;
    void* args = nullptr;
    uint8_t priority = 0;
};

struct State {
    std::mutex m;
    std::map<uint32_t, Line> lines;
    std::vector<uint32_t> cleared;
    int failConstruct = 0;
    /* Interrupt lock. */
    std::mutex lockM;
    std::condition_variable lockCv;
    std::thread::id lockOwner;
    uint32_t lockDepth = 0;
};
State& st()
{
    static State* s = new State;
    return *s;
}

// Returns the depth before this call, which is the key for unlockIrqTo: 0 for the outermost hold,
// 1 for a raise made inside a callback.
uint32_t lockIrq()
{
    auto& g = st();
    auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(g.lockM);
    SIM_waitUntil(lk, g.lockCv, UINT64_MAX, [&] { return g.lockDepth == 0 || g.lockOwner == self; });
    g.lockOwner = self;
    return g.lockDepth++;
}

/* Drops the calling thread's hold to depth. */
void unlockIrqTo(uint32_t depth)
{
    auto& g = st();
    {
        std::lock_guard<std::mutex> lk(g.lockM);
        // Ignores threads that do not own the lock and keys that would not lower the depth. At
        // depth 2, key 1 leaves one hold and key 0 frees the lock.
        if (g.lockDepth == 0 || g.lockOwner != std::this_thread::get_id() || depth >= g.lockDepth)
            return;
        g.lockDepth = depth;
        if (depth == 0)
            g.lockOwner = std::thread::id();
    }
    g.lockCv.notify_all();
}

void resetHwi()
{
    auto& g = st();
    {
        std::lock_guard<std::mutex> lk(g.m);
        g.lines.clear();
        g.cleared.clear();
        g.failConstruct = 0;
    }
    std::lock_guard<std::mutex> lk(g.lockM);
    g.lockDepth = 0;
    g.lockOwner = std::thread::id();
}

struct Registrar {
    Registrar() { SIM_registerReset("HwiP", resetHwi); }
} registrar;

} // namespace

void HwiP_Params_init(HwiP_Params* params)
{
    DPL_SIM_zeroParams(params);
}

int32_t HwiP_construct(HwiP_Object* obj, HwiP_Params* params)
{
    if (!obj || !params || !params->callback)
        return SystemP_FAILURE;
    std::memset(obj, 0, sizeof *obj);
    auto& g = st();
    std::lock_guard<std::mutex> lk(g.m);
    // The object is already zeroed here, so destructing it after this failure does nothing.
    if (DPL_SIM_takeFailure(g.failConstruct))
        return SystemP_FAILURE;
    Line l;
    l.callback = params->callback;
    l.args = params->args;
    l.priority = params->priority;
    // A number has one entry: constructing it again replaces the earlier callback.
    g.lines[params->intNum] = l;
    obj->rsv[0] = params->intNum;
    obj->rsv[1] = kMagic;
    return SystemP_SUCCESS;
}

void HwiP_destruct(HwiP_Object* obj)
{
    if (!obj || obj->rsv[1] != kMagic)
        return;
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().lines.erase(static_cast<uint32_t>(obj->rsv[0]));
    }
    std::memset(obj, 0, sizeof *obj);
}

void HwiP_clearInt(uint32_t intNum)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().cleared.push_back(intNum);
}

uint32_t HwiP_inISR(void)
{
    return SIM_inIsr() ? 1u : 0u;
}

bool HwiP_SIM_raise(uint32_t intNum)
{
    HwiP_FxnCallback cb;
    void* args;
    {
        // Copied out so that the callback runs without this mutex; HwiP_clearInt or HwiP_construct
        // called from it would otherwise deadlock.
        std::lock_guard<std::mutex> lk(st().m);
        auto it = st().lines.find(intNum);
        if (it == st().lines.end())
            return false;
        cb = it->second.callback;
        args = it->second.args;
    }
    uint32_t key = lockIrq();
    // Declared before the interrupt scope and so destroyed after it: interrupt context ends before
    // another thread can enter, also when the callback throws.
    struct Unlock {
        uint32_t key;
        ~Unlock() { unlockIrqTo(key); }
    } unlock{key};
    SIM_IsrScope isr;
    cb(args);
    return true;
}

bool HwiP_SIM_isRegistered(uint32_t intNum)
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().lines.count(intNum) != 0;
}

std::vector<uint32_t> HwiP_SIM_cleared()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().cleared;
}

void HwiP_SIM_failConstruct(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failConstruct = n;
}
