/* Host stand-in of the OS abstraction: tasks are sim threads, signals, events and
 * named mutexes are host objects waited on through the sim clock. */
#include "osal.h"
#include "sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <atomic>

namespace {

// A task body starts no earlier than 10000 us of sim time after its creation, so a task created at
// 50000 us begins at 60000 us.
constexpr uint64_t kTaskStartDelayUs = 10000;

/* Binary flag (signal or event): set at most once, cleared by a successful wait. */
struct Flag {
    // Guards set, taken and taker. The name and heldUntilEnd are written before the flag enters
    // the registry and not changed afterwards, so they are read without it.
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    std::string name;
    /* Test face (OSAL_SIM_HOLD_SIGNAL_ENV): a post is not taken until the run ends. */
    bool            heldUntilEnd = false;
    /* The task that took the flag last and has not waited on it since (under m). */
    bool            taken = false;
    // Has a meaning only while taken is true; waitFlag compares it with the calling thread to
    // learn that the taker has come back.
    std::thread::id taker;
};

// A recursive lock built from a condition variable, so that waiting for it follows the sim clock
// and its timeouts.
struct NamedMutex {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    // Zero means free. The owner adds one per lock and must unlock as often, so three nested locks
    // need three unlocks.
    uint32_t depth = 0;
};

// Held through a unique_ptr because its address is the task handle and must stay the same when the
// vector grows.
struct Task {
    OSAL_TaskRecord rec;
};

/* Never destroyed: task threads may still run while the process exits. */
struct State {
    // Guards everything below except the two atomic counters. It is released before a flag's or a
    // mutex's own lock is taken, so the two levels are never nested; keep it that way to rule out
    // a deadlock.
    std::mutex m;
    // Keyed by the object's own address, which is the handle callers hold. Shared ownership lets a
    // thread still waiting keep its object alive after the entry is erased.
    std::map<void*, std::shared_ptr<Flag>> signals;
    std::map<void*, std::shared_ptr<Flag>> events;
    std::map<void*, std::shared_ptr<NamedMutex>> mutexes;
    // Addresses handed out by OSAL_MEMORY_calloc and not yet freed; membership here decides
    // whether a free releases anything.
    std::set<void*> blocks;
    std::vector<std::unique_ptr<Task>> tasks;
    // Each counter is the number of coming calls of its kind that shall fail.
    int failTask = 0, failCalloc = 0, failSignal = 0, failMutex = 0, failEvent = 0, failInit = 0;
    std::string failMutexName; /* the next creation of a mutex of this name fails */
    void* printCtx = nullptr;
    OSAL_CBPrintOut_t printHook = nullptr;
    OSAL_CBErrorHandler_t errorHandler = nullptr;
    std::function<void()> tickHook;
    /* Waits to fail (signals, events): read by waiters under a flag's lock only. */
    std::atomic<int> failSignalWait{0}, failEventWait{0};
};
State& st()
{
    // Built on first use, so it is there even for callers that run during static initialisation.
    static State* s = new State;
    return *s;
}

// Uses up one planned failure. With counter 2 the next two calls return true and the third returns
// false. The counter is a plain int, so the caller must hold the state lock.
bool takeFailure(int& counter)
{
    if (counter <= 0)
        return false;
    --counter;
    return true;
}

uint64_t deadlineFromMs(uint32_t timeoutMs)
{
    if (timeoutMs == OSAL_WAIT_INFINITE)
        return UINT64_MAX;
    // Widened before the multiplication: 4294968 ms times 1000 would no longer fit in 32 bits.
    return SIM_nowUs() + static_cast<uint64_t>(timeoutMs) * 1000u;
}

// Turns a handle into an owning pointer, copied under the lock so that a concurrent delete cannot
// destroy the object in use. A null, unknown or deleted handle gives nullptr.
template <typename T>
std::shared_ptr<T> find(std::map<void*, std::shared_ptr<T>>& reg, void* handle)
{
    std::lock_guard<std::mutex> lk(st().m);
    auto it = reg.find(handle);
    return it == reg.end() ? nullptr : it->second;
}

// Takes one planned failure without a lock, as waiters on different flags share the counter. If
// two race for a count of 1, one wins; the other's failed exchange reloads n as 0 and it returns
// false.
bool takeWaitFailure(std::atomic<int>& fails)
{
    int n = fails.load();
    while (n > 0)
        if (fails.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

/* A failure a test asked for ends the wait at once, also one already under way,
 * and leaves the flag as it is. */
uint32_t waitFlag(const std::shared_ptr<Flag>& f, uint32_t timeoutMs, std::atomic<int>& fails)
{
    SIM_checkKilled();
    // Fixed once as an absolute time, so wake-ups that do not satisfy the wait do not lengthen it.
    uint64_t deadline = deadlineFromMs(timeoutMs);
    std::unique_lock<std::mutex> lk(f->m);
    if (f->taken && f->taker == std::this_thread::get_id())
        f->taken = false; /* back for more: what it took is done */
    // A held flag stays set but cannot be taken before the run is ending, so the post is delayed
    // and not lost.
    auto takeable = [&] { return f->set && (!f->heldUntilEnd || SIM_runEnding()); };
    // The result is not used, since the cause is worked out again below: a planned failure goes
    // first, then the flag, and a timeout is what remains. A flag set just at the deadline is
    // therefore still taken.
    SIM_waitUntil(lk, f->cv, deadline, [&] { return takeable() || fails.load() > 0; });
    if (takeWaitFailure(fails))
        return OSAL_eERR_FAIL;
    if (!takeable())
        return OSAL_eERR_TIMEOUT;
    // One successful wait consumes the flag, so two posts before a wait release only one wait.
    f->set = false;
    f->taken = true;
    f->taker = std::this_thread::get_id();
    return OSAL_eERR_NOERROR;
}

/* Wakes every waiter on the flags of reg to see a failure asked for. */
void failWaits(std::map<void*, std::shared_ptr<Flag>>& reg, std::atomic<int>& fails, int n)
{
    // The pointers are copied first so that no flag lock is taken while the state lock is held.
    std::vector<std::shared_ptr<Flag>> flags;
    {
        std::lock_guard<std::mutex> lk(st().m);
        for (auto& kv : reg)
            flags.push_back(kv.second);
    }
    fails = n;
    // The counter is stored before this loop. Passing briefly through each flag's lock makes sure
    // a waiter that checked the old count has gone to sleep by the time of the notify; without it
    // that wake-up could be missed.
    for (auto& f : flags) {
        { std::lock_guard<std::mutex> lk(f->m); }
        f->cv.notify_all();
    }
}

void setFlag(const std::shared_ptr<Flag>& f)
{
    {
        std::lock_guard<std::mutex> lk(f->m);
        f->set = true;
    }
    // All waiters wake, but the first to get the lock clears the flag and the others go on
    // waiting.
    f->cv.notify_all();
}

/* Sleeps to an absolute time on the sim clock. */
void waitUntilUs(uint64_t atUs)
{
    uint64_t now = SIM_nowUs();
    // Also keeps the unsigned subtraction at the end from wrapping when the time has already
    // passed.
    if (now >= atUs) {
        SIM_checkKilled();
        return;
    }
    if (SIM_getClockMode() == SIM_CLOCK_VIRTUAL && !SIM_getAutoAdvance()) {
        /* Time moves only when a test advances it: wait for that exact point. */
        std::mutex m;
        // Local to this call and never notified, with a condition that is never true, so no post
        // can cut the wait short.
        std::condition_variable cv;
        std::unique_lock<std::mutex> lk(m);
        SIM_waitUntil(lk, cv, atUs, [] { return false; });
        return;
    }
    SIM_sleepUs(atUs - now);
}

// Returns the layer to its initial state. The block list is copied and emptied under the lock and
// freed after it, so a late OSAL_MEMORY_free finds no entry and does not free twice.
void resetOsal()
{
    auto& s = st();
    std::vector<void*> blocks;
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Drops only the registry's references; a thread inside a wait holds its own.
        s.signals.clear();
        s.events.clear();
        s.mutexes.clear();
        s.tasks.clear();
        blocks.assign(s.blocks.begin(), s.blocks.end());
        s.blocks.clear();
        s.failTask = s.failCalloc = s.failSignal = s.failMutex = s.failEvent = s.failInit = 0;
        s.failMutexName.clear();
        s.failSignalWait = 0;
        s.failEventWait = 0;
        s.printCtx = nullptr;
        s.printHook = nullptr;
        s.errorHandler = nullptr;
        s.tickHook = nullptr;
    }
    for (void* b : blocks)
        std::free(b);
}

// Its constructor runs at static initialisation and registers resetOsal with the sim, so no
// explicit set-up call is needed.
struct Registrar {
    Registrar() { SIM_registerReset("osal", resetOsal); }
} registrar;

} // namespace

/* ---------------------------------------------------------------- start-up */

uint32_t OSAL_init(void)
{
    // Nothing needs setting up here; the call only reports a planned failure if one is pending.
    std::lock_guard<std::mutex> lk(st().m);
    return takeFailure(st().failInit) ? OSAL_eERR_FAIL : OSAL_eERR_NOERROR;
}

void OSAL_startOs(void)
{
    // Blocks the caller only. Tasks do not depend on this call, as their threads are started at
    // creation.
    SIM_waitForStop();
}

/* ---------------------------------------------------------------- tasks */

void* OSAL_SIM_createTask(const char* pName, uint32_t priority, uint32_t stackSize, bool hasStack,
                          uint32_t flags, std::function<void()> body)
{
    auto& s = st();
    auto task = std::make_unique<Task>();
    task->rec = {pName ? pName : "", priority, stackSize, hasStack, flags};
    // Handle and name are taken now because the task is moved into the list below, where a reset
    // may destroy it once the lock is released.
    void* handle = task.get();
    std::string name = task->rec.name;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (takeFailure(s.failTask))
            return nullptr;
        s.tasks.push_back(std::move(task));
    }
    /* The delay counts from creation, not from when the host thread gets going. */
    uint64_t startAt = SIM_nowUs() + kTaskStartDelayUs;
    // Started after the record is listed, so a running body can already be found by
    // OSAL_SIM_hasTask.
    bool started = SIM_startThread(name, [startAt, body = std::move(body)]() {
        waitUntilUs(startAt);
        body();
    });
    if (!started) {
        /* The host had no thread for it: the creation fails, as on the board
         * when the kernel has no memory for the task. */
        std::lock_guard<std::mutex> lk(s.m);
        // Looked up by address and not taken from the end, because other tasks may have been
        // added, or the list reset, while the lock was free.
        auto it = std::find_if(s.tasks.begin(), s.tasks.end(),
                               [handle](const std::unique_ptr<Task>& t) { return t.get() == handle; });
        if (it != s.tasks.end())
            s.tasks.erase(it);
        return nullptr;
    }
    return handle;
}

void* OSAL_SCHED_startTask(OSAL_SCHED_CBTask_t cbTask, void* pArg, OSAL_TASK_Priority_t priority,
                           uint8_t* pStack, uint32_t stackSize, uint32_t flags, const char* pName)
{
    if (!cbTask)
        return nullptr;
    // The stack memory itself is not used; only its size and whether one was given are recorded.
    return OSAL_SIM_createTask(pName, static_cast<uint32_t>(priority), stackSize, pStack != nullptr,
                               flags, [cbTask, pArg]() { cbTask(pArg); });
}

void OSAL_SCHED_sleep(uint32_t ms)
{
    SIM_sleepUs(static_cast<uint64_t>(ms) * 1000u);
}

void OSAL_SCHED_yield(void)
{
    SIM_checkKilled();
    std::this_thread::yield();
}

/* ---------------------------------------------------------------- signals */

void* OSAL_createSignal(const char* pName)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (takeFailure(s.failSignal))
        return nullptr;
    auto f = std::make_shared<Flag>();
    f->name = pName != nullptr ? pName : "";
    // Read at each creation, so a change affects only signals created later. The name must match
    // exactly.
    const char* held = std::getenv(OSAL_SIM_HOLD_SIGNAL_ENV);
    f->heldUntilEnd = held != nullptr && f->name == held;
    // Must be read before the move, which leaves f empty.
    void* h = f.get();
    s.signals[h] = std::move(f);
    return h;
}

void OSAL_postSignal(void* pSignal)
{
    // A post to an unknown or deleted handle does nothing.
    if (auto f = find(st().signals, pSignal)) {
        setFlag(f);
        if (f->heldUntilEnd && !SIM_runEnding())
            SIM_print(2, "[sim] signal " + f->name + " posted, held until the run ends\n");
    }
}

uint32_t OSAL_waitSignal(void* pSignal, uint32_t timeoutMs)
{
    auto f = find(st().signals, pSignal);
    if (!f)
        return OSAL_eERR_INVALIDPARM;
    return waitFlag(f, timeoutMs, st().failSignalWait);
}

void OSAL_deleteSignal(void* pSignal)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().signals.erase(pSignal);
}

/* ---------------------------------------------------------------- events */

void* OSAL_EVTCTRLBLK_alloc(void)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (takeFailure(s.failEvent))
        return nullptr;
    auto f = std::make_shared<Flag>();
    void* h = f.get();
    s.events[h] = std::move(f);
    return h;
}

void OSAL_EVTCTRLBLK_free(void* pEvt)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().events.erase(pEvt);
}

void OSAL_EVT_init(void* pEvt)
{
    if (auto f = find(st().events, pEvt)) {
        std::lock_guard<std::mutex> lk(f->m);
        // Only the set state is cleared. Nobody is notified, since clearing cannot satisfy a
        // waiter.
        f->set = false;
    }
}

void OSAL_EVT_set(void* pEvt)
{
    if (auto f = find(st().events, pEvt))
        setFlag(f);
}

uint32_t OSAL_EVT_wait(void* pEvt, uint32_t timeoutMs, bool* pTimedOut)
{
    auto f = find(st().events, pEvt);
    uint32_t rc = f ? waitFlag(f, timeoutMs, st().failEventWait) : static_cast<uint32_t>(OSAL_eERR_INVALIDPARM);
    // True for a timeout alone; an unknown handle or a planned failure also returns an error but
    // leaves this false.
    if (pTimedOut)
        *pTimedOut = rc == OSAL_eERR_TIMEOUT;
    return rc;
}

/* ---------------------------------------------------------------- named mutexes */

void* OSAL_createNamedMutex(const char* pName)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Checked before the name, so a pending count is used up first and a failure planned by name
    // stays for a later creation.
    if (takeFailure(s.failMutex))
        return nullptr;
    if (pName && !s.failMutexName.empty() && s.failMutexName == pName) {
        s.failMutexName.clear();
        return nullptr;
    }
    auto m = std::make_shared<NamedMutex>();
    void* h = m.get();
    s.mutexes[h] = std::move(m);
    return h;
}

void OSAL_deleteNamedMutex(void* pMutex)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().mutexes.erase(pMutex);
}

uint32_t OSAL_lockNamedMutex(void* pMutex, uint32_t timeoutMs)
{
    auto nm = find(st().mutexes, pMutex);
    if (!nm)
        return OSAL_eERR_INVALIDPARM;
    SIM_checkKilled();
    auto self = std::this_thread::get_id();
    uint64_t deadline = deadlineFromMs(timeoutMs);
    std::unique_lock<std::mutex> lk(nm->m);
    // The owner passes at once and only goes one level deeper. On a timeout, owner and depth stay
    // untouched.
    if (!SIM_waitUntil(lk, nm->cv, deadline, [&] { return nm->depth == 0 || nm->owner == self; }))
        return OSAL_eERR_TIMEOUT;
    nm->owner = self;
    nm->depth++;
    return OSAL_eERR_NOERROR;
}

void OSAL_unLockNamedMutex(void* pMutex)
{
    auto nm = find(st().mutexes, pMutex);
    if (!nm)
        return;
    {
        std::lock_guard<std::mutex> lk(nm->m);
        /* Only the owner releases; a stray unlock leaves the holder's lock intact. */
        if (nm->depth == 0 || nm->owner != std::this_thread::get_id())
            return;
        // Going from depth 2 to 1 keeps the owner; only the last unlock gives the mutex up.
        if (--nm->depth == 0)
            nm->owner = std::thread::id();
    }
    nm->cv.notify_all();
}

/* ---------------------------------------------------------------- memory */

void* OSAL_MEMORY_calloc(uint32_t count, uint32_t size)
{
    // An empty request returns null before the failure counter is looked at, so it does not use up
    // a planned failure.
    if (count == 0 || size == 0)
        return nullptr;
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (takeFailure(s.failCalloc))
            return nullptr;
    }
    /* The core has a 32-bit address space: a product beyond it can never be served. */
    if (static_cast<uint64_t>(count) * size > UINT32_MAX)
        return nullptr;
    void* p = std::calloc(count, size);
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> lk(s.m);
    s.blocks.insert(p);
    return p;
}

void OSAL_MEMORY_free(void* ptr)
{
    if (!ptr)
        return;
    auto& s = st();
    {
        // Looking up and removing are one step under the lock, so of two frees of the same pointer
        // only one reaches std::free.
        std::lock_guard<std::mutex> lk(s.m);
        /* A block freed after a reset was already released there. */
        if (s.blocks.erase(ptr) == 0)
            return;
    }
    std::free(ptr);
}

void* OSAL_MEMORY_memcpy(void* dst, const void* src, size_t len)
{
    // With length 0 the library is not called, so null pointers are allowed then; memset and
    // memcmp below do likewise.
    return len ? std::memcpy(dst, src, len) : dst;
}

void* OSAL_MEMORY_memset(void* dst, int32_t value, size_t len)
{
    return len ? std::memset(dst, value, len) : dst;
}

int32_t OSAL_MEMORY_memcmp(const void* a, const void* b, size_t len)
{
    return len ? std::memcmp(a, b, len) : 0;
}

/* ---------------------------------------------------------------- time */

uint32_t OSAL_getMsTick(void)
{
    // Copied under the lock and called outside it, so the hook may itself use OSAL functions or
    // replace itself without a deadlock.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lk(st().m);
        hook = st().tickHook;
    }
    if (hook)
        hook();
    // Read after the hook, so a clock advance made there already shows. The value wraps after 2^32
    // ms, about 49.7 days.
    return static_cast<uint32_t>(SIM_nowUs() / 1000u);
}

void OSAL_SIM_onMsTick(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().tickHook = std::move(hook);
}

void OSAL_waitTimerUs(uint32_t us)
{
    SIM_sleepUs(us);
}

/* ---------------------------------------------------------------- print and errors */

void OSAL_registerPrintOut(void* pContext, OSAL_CBPrintOut_t cbFunc)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().printCtx = pContext;
    st().printHook = cbFunc;
}

void OSAL_printf(const char* pFormat, ...)
{
    void* ctx;
    OSAL_CBPrintOut_t hook;
    {
        std::lock_guard<std::mutex> lk(st().m);
        ctx = st().printCtx;
        hook = st().printHook;
    }
    // Without a registered hook the output is dropped.
    if (!hook || !pFormat)
        return;
    va_list ap;
    va_start(ap, pFormat);
    hook(ctx, pFormat, ap);
    va_end(ap);
}

void OSAL_registerErrorHandler(OSAL_CBErrorHandler_t cbErrorHandler)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().errorHandler = cbErrorHandler;
}

void OSAL_error(const char* pFunction, uint32_t line, uint32_t errorCode, bool fatal, uint32_t paramCnt, ...)
{
    const char* src = pFunction ? pFunction : "";
    OSAL_printf("%s: 0x%lx EC is fatal=%d, SRC:%s:%lu\r\n", __func__, static_cast<unsigned long>(errorCode),
                fatal ? 1 : 0, src, static_cast<unsigned long>(line));
    OSAL_CBErrorHandler_t handler;
    {
        std::lock_guard<std::mutex> lk(st().m);
        handler = st().errorHandler;
    }
    // Runs for fatal and non-fatal errors alike, and before the halt, so the handler still sees a
    // fatal one.
    if (handler) {
        va_list ap;
        va_start(ap, paramCnt);
        handler(errorCode, fatal, static_cast<uint8_t>(paramCnt), ap);
        va_end(ap);
    }
    if (fatal) {
        OSAL_printf("Fatal Error: %4.4lx", static_cast<unsigned long>(errorCode));
        char reason[160];
        std::snprintf(reason, sizeof reason, "OSAL_error: fatal error 0x%lx at %s:%lu, task parked",
                      static_cast<unsigned long>(errorCode), src, static_cast<unsigned long>(line));
        SIM_halt(1, reason);
    }
}

/* ---------------------------------------------------------------- byte order */

uint16_t OsHtons(uint16_t v) { return __builtin_bswap16(v); }
// The swap is unconditional and its own inverse, so both directions share it: 0x1234 becomes
// 0x3412, and back.
uint16_t OsNtohs(uint16_t v) { return __builtin_bswap16(v); }
uint32_t OsHtonl(uint32_t v) { return __builtin_bswap32(v); }
uint32_t OsNtohl(uint32_t v) { return __builtin_bswap32(v); }

/* ---------------------------------------------------------------- test face */

std::vector<OSAL_TaskRecord> OSAL_SIM_tasks()
{
    std::lock_guard<std::mutex> lk(st().m);
    std::vector<OSAL_TaskRecord> out;
    // In order of creation. A task whose body has returned is still listed, as entries leave only
    // by a reset or a failed start.
    for (auto& t : st().tasks)
        out.push_back(t->rec);
    return out;
}

bool OSAL_SIM_hasTask(const std::string& name)
{
    std::lock_guard<std::mutex> lk(st().m);
    for (auto& t : st().tasks)
        if (t->rec.name == name)
            return true;
    return false;
}

void OSAL_SIM_failTaskCreate(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    // Replaces the count and does not add to it; 0 cancels what was pending. The other creation
    // counters work alike.
    st().failTask = n;
}

void OSAL_SIM_failCalloc(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failCalloc = n;
}

// Tells whether work posted to a signal of this name is still outstanding. Several signals may
// share the name, and one busy signal is enough.
bool OSAL_SIM_signalWorkPending(const char* pName)
{
    std::vector<std::shared_ptr<Flag>> flags;
    {
        std::lock_guard<std::mutex> lk(st().m);
        for (auto& kv : st().signals)
            if (kv.second->name == pName)
                flags.push_back(kv.second);
    }
    for (auto& f : flags) {
        std::lock_guard<std::mutex> lk(f->m);
        // A post sets the flag; the wait clears it but marks it taken until the same thread waits
        // again. The work thus counts as pending while the task handles it, not just until it
        // wakes.
        if (f->set || f->taken)
            return true;
    }
    return false;
}

void OSAL_SIM_failSignalCreate(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failSignal = n;
}

void OSAL_SIM_failNamedMutexCreate(const char* pName)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Null or an empty name cancels a pending failure.
    s.failMutexName = pName ? pName : "";
}

void OSAL_SIM_failMutexCreate(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failMutex = n;
}

void OSAL_SIM_failEventAlloc(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failEvent = n;
}

void OSAL_SIM_failSignalWait(int n)
{
    // Unlike the creation counters this also reaches waits under way. With n = 1 and two tasks
    // waiting, one returns OSAL_eERR_FAIL and the other goes on waiting.
    failWaits(st().signals, st().failSignalWait, n);
}

void OSAL_SIM_failEventWait(int n)
{
    failWaits(st().events, st().failEventWait, n);
}

void OSAL_SIM_failInit(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failInit = n;
}

int OSAL_SIM_liveAllocations()
{
    std::lock_guard<std::mutex> lk(st().m);
    return static_cast<int>(st().blocks.size());
}
