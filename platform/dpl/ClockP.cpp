/* Host stand-in of the DPL clocks: software clocks whose callbacks run in one timer
 * task on the sim clock. The timer task waits for the next due time as any timed
 * wait does, so every armed clock is a deadline of the sim clock: a callback runs
 * at its due time, not when something else happens to move the clock past it. */
#include "ClockP.h"
#include "dpl_sim_util.h"
#include "sim.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr uintptr_t kMagic = 0x434C4B50u;
constexpr uint64_t kUsPerTick = 1000u;

struct Clk {
    ClockP_Object* obj = nullptr;
    ClockP_FxnCallback callback = nullptr;
    void* args = nullptr;
    uint32_t timeout = 0;
    uint32_t period = 0;
    bool active = false;
    uint64_t dueUs = 0;
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    std::map<uintptr_t, Clk> clocks;
    uintptr_t nextHandle = 1;
    int failConstruct = 0;
    bool timerRunning = false;
    uint64_t changes = 0; /* bumped whenever a due time changes */
    /* Serialises callback passes of the timer task and ClockP_SIM_runDue. */
    std::mutex runMutex;
};
State& st()
{
    static State* s = new State;
    return *s;
}

uint64_t firstDelayUs(const Clk& c)
{
    uint32_t ticks = c.timeout ? c.timeout : (c.period ? c.period : 1u);
    return static_cast<uint64_t>(ticks) * kUsPerTick;
}

uint64_t nextDueLocked()
{
    uint64_t next = UINT64_MAX;
    for (auto& kv : st().clocks)
        if (kv.second.active && kv.second.dueUs < next)
            next = kv.second.dueUs;
    return next;
}

bool anyDueLocked(uint64_t now)
{
    for (auto& kv : st().clocks)
        if (kv.second.active && kv.second.dueUs <= now)
            return true;
    return false;
}

int runDue()
{
    auto& g = st();
    std::lock_guard<std::mutex> run(g.runMutex);
    int n = 0;
    while (true) {
        ClockP_FxnCallback cb = nullptr;
        ClockP_Object* obj = nullptr;
        void* args = nullptr;
        {
            std::lock_guard<std::mutex> lk(g.m);
            uint64_t now = SIM_nowUs();
            Clk* next = nullptr;
            for (auto& kv : g.clocks) {
                Clk& c = kv.second;
                if (c.active && c.dueUs <= now && (!next || c.dueUs < next->dueUs))
                    next = &c;
            }
            if (!next)
                return n;
            cb = next->callback;
            obj = next->obj;
            args = next->args;
            if (next->period)
                next->dueUs += static_cast<uint64_t>(next->period) * kUsPerTick;
            else
                next->active = false;
            g.changes++;
        }
        /* Outside the lock: a callback may start or stop clocks. */
        if (cb)
            cb(obj, args);
        n++;
    }
}

void timerTask()
{
    auto& g = st();
    while (true) {
        SIM_checkKilled();
        {
            std::unique_lock<std::mutex> lk(g.m);
            uint64_t seen = g.changes;
            SIM_waitUntil(lk, g.cv, nextDueLocked(),
                          [&] { return g.changes != seen || anyDueLocked(SIM_nowUs()); });
        }
        runDue();
    }
}

/* Caller holds st().m. */
void ensureTimerTaskLocked()
{
    auto& g = st();
    if (g.timerRunning)
        return;
    g.timerRunning = true;
    SIM_startThread("timer_task", timerTask);
}

void resetClock()
{
    auto& g = st();
    std::lock_guard<std::mutex> lk(g.m);
    g.clocks.clear();
    g.failConstruct = 0;
    g.timerRunning = false; /* its thread was ended by the reset */
}

struct Registrar {
    Registrar() { SIM_registerReset("ClockP", resetClock); }
} registrar;

} // namespace

void ClockP_Params_init(ClockP_Params* params)
{
    DPL_SIM_zeroParams(params);
}

int32_t ClockP_construct(ClockP_Object* obj, ClockP_Params* params)
{
    if (!obj || !params)
        return SystemP_FAILURE;
    std::memset(obj, 0, sizeof *obj);
    auto& g = st();
    {
        std::lock_guard<std::mutex> lk(g.m);
        if (DPL_SIM_takeFailure(g.failConstruct))
            return SystemP_FAILURE;
        Clk c;
        c.obj = obj;
        c.callback = params->callback;
        c.args = params->args;
        c.timeout = params->timeout;
        c.period = params->period;
        if (params->start) {
            c.active = true;
            c.dueUs = SIM_nowUs() + firstDelayUs(c);
            ensureTimerTaskLocked();
        }
        uintptr_t h = g.nextHandle++;
        g.clocks[h] = c;
        g.changes++;
        obj->rsv[0] = h;
        obj->rsv[1] = kMagic;
    }
    g.cv.notify_all();
    return SystemP_SUCCESS;
}

void ClockP_destruct(ClockP_Object* obj)
{
    if (!obj || obj->rsv[1] != kMagic)
        return;
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().clocks.erase(obj->rsv[0]);
        st().changes++;
    }
    st().cv.notify_all();
    std::memset(obj, 0, sizeof *obj);
}

uint32_t ClockP_usecToTicks(uint64_t usecs)
{
    /* Rounded up: a non-zero time never becomes zero ticks. */
    uint64_t ticks = (usecs + kUsPerTick - 1u) / kUsPerTick;
    return ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks);
}

uint64_t ClockP_ticksToUsec(uint32_t ticks)
{
    return static_cast<uint64_t>(ticks) * kUsPerTick;
}

void ClockP_usleep(uint32_t usec)
{
    SIM_sleepUs(usec);
}

void ClockP_SIM_failConstruct(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failConstruct = n;
}

int ClockP_SIM_runDue()
{
    return runDue();
}

int ClockP_SIM_activeCount()
{
    std::lock_guard<std::mutex> lk(st().m);
    int n = 0;
    for (auto& kv : st().clocks)
        n += kv.second.active ? 1 : 0;
    return n;
}
