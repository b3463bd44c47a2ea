/* Host stand-in of the DPL semaphores: the object's opaque words hold a handle to a
 * host semaphore kept in a registry, so a reset frees them all. */
#include "SemaphoreP.h"
#include "dpl_sim_util.h"
#include "sim.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <thread>

namespace {

/* Marks an object built here (rsv[1]); rsv[0] holds the handle. */
constexpr uintptr_t kMagic = 0x53454D50u;
constexpr int kPendInIsrHaltCode = 3; /* as a failed assertion */

enum class Kind { Binary, Mutex };

struct Sem {
    std::mutex m;
    std::condition_variable cv;
    Kind kind = Kind::Binary;
    uint32_t count = 0;
    std::thread::id owner;
    uint32_t depth = 0;
    std::deque<std::thread::id> waiters; /* mutex: tasks waiting to take it, in order */
};

struct State {
    std::mutex m;
    std::map<uintptr_t, std::shared_ptr<Sem>> sems;
    uintptr_t nextHandle = 1;
    int failConstruct = 0;
    int skipConstruct = 0;
    int failPend = 0;
    std::atomic<bool> handOver{false};
    std::atomic<int>  mutexWaiters{0};
};
State& st()
{
    static State* s = new State;
    return *s;
}

std::shared_ptr<Sem> lookup(const SemaphoreP_Object* obj)
{
    if (!obj || obj->rsv[1] != kMagic)
        return nullptr;
    std::lock_guard<std::mutex> lk(st().m);
    auto it = st().sems.find(obj->rsv[0]);
    return it == st().sems.end() ? nullptr : it->second;
}

int32_t build(SemaphoreP_Object* obj, Kind kind, uint32_t initValue)
{
    if (!obj)
        return SystemP_FAILURE;
    std::memset(obj, 0, sizeof *obj);
    auto s = std::make_shared<Sem>();
    s->kind = kind;
    s->count = initValue;
    auto& g = st();
    std::lock_guard<std::mutex> lk(g.m);
    if (g.skipConstruct > 0)
        g.skipConstruct--;
    else if (DPL_SIM_takeFailure(g.failConstruct))
        return SystemP_FAILURE;
    /* Handles are never reused, so a stale object cannot reach a newer semaphore. */
    uintptr_t h = g.nextHandle++;
    g.sems[h] = std::move(s);
    obj->rsv[0] = h;
    obj->rsv[1] = kMagic;
    return SystemP_SUCCESS;
}

void resetSem()
{
    auto& g = st();
    std::lock_guard<std::mutex> lk(g.m);
    g.sems.clear();
    g.failConstruct = 0;
    g.skipConstruct = 0;
    g.failPend = 0;
    g.handOver = false;
}

struct Registrar {
    Registrar() { SIM_registerReset("SemaphoreP", resetSem); }
} registrar;

} // namespace

int32_t SemaphoreP_constructBinary(SemaphoreP_Object* obj, uint32_t initValue)
{
    return build(obj, Kind::Binary, initValue ? 1u : 0u);
}

int32_t SemaphoreP_constructMutex(SemaphoreP_Object* obj)
{
    return build(obj, Kind::Mutex, 0u);
}

void SemaphoreP_destruct(SemaphoreP_Object* obj)
{
    if (!obj || obj->rsv[1] != kMagic)
        return;
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().sems.erase(obj->rsv[0]);
    }
    std::memset(obj, 0, sizeof *obj);
}

int32_t SemaphoreP_pend(SemaphoreP_Object* obj, uint32_t timeout)
{
    /* Undefined on the board: the interrupted task's context would block. */
    if (SIM_inIsr() && timeout != SystemP_NO_WAIT)
        SIM_halt(kPendInIsrHaltCode, "SemaphoreP_pend: blocking wait in interrupt context");
    /* First, so that a task retrying a failing pend in a loop can be killed. */
    SIM_checkKilled();
    auto s = lookup(obj);
    if (!s)
        return SystemP_FAILURE;
    {
        std::lock_guard<std::mutex> lk(st().m);
        if (st().failPend > 0) {
            st().failPend--;
            return SystemP_FAILURE;
        }
    }
    uint64_t deadline = timeout == SystemP_WAIT_FOREVER ? UINT64_MAX
                                                        : SIM_nowUs() + static_cast<uint64_t>(timeout) * 1000u;
    std::unique_lock<std::mutex> lk(s->m);
    if (s->kind == Kind::Mutex) {
        auto self = std::this_thread::get_id();
        if (s->depth != 0 && s->owner == self) {
            s->depth++;
            return SystemP_SUCCESS;
        }
        const bool inOrder = st().handOver.load();
        s->waiters.push_back(self);
        st().mutexWaiters++;
        bool ok = SIM_waitUntil(lk, s->cv, deadline,
                                [&] { return s->depth == 0 && (!inOrder || s->waiters.front() == self); });
        st().mutexWaiters--;
        s->waiters.erase(std::find(s->waiters.begin(), s->waiters.end(), self));
        if (!ok) {
            s->cv.notify_all(); /* the next in order may take it now */
            return SystemP_TIMEOUT;
        }
        s->owner = self;
        s->depth = 1;
        return SystemP_SUCCESS;
    }
    if (!SIM_waitUntil(lk, s->cv, deadline, [&] { return s->count > 0; }))
        return SystemP_TIMEOUT;
    s->count--;
    return SystemP_SUCCESS;
}

void SemaphoreP_post(SemaphoreP_Object* obj)
{
    auto s = lookup(obj);
    if (!s)
        return;
    {
        std::lock_guard<std::mutex> lk(s->m);
        if (s->kind == Kind::Mutex) {
            /* Only the owner releases a mutex. */
            if (s->depth == 0 || s->owner != std::this_thread::get_id())
                return;
            if (--s->depth == 0)
                s->owner = std::thread::id();
        } else {
            s->count = 1;
        }
    }
    s->cv.notify_all();
}

void SemaphoreP_SIM_failConstruct(int n, int skip)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failConstruct = n;
    st().skipConstruct = n > 0 ? skip : 0;
}

void SemaphoreP_SIM_handOverMutexes(bool on)
{
    st().handOver = on;
}

int SemaphoreP_SIM_mutexWaiters()
{
    return st().mutexWaiters.load();
}

void SemaphoreP_SIM_failPend(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failPend = n;
}
