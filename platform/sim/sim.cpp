#include "sim.h"
#include "write_no_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <climits>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/* Blocking waits re-check kill requests and virtual time at least this often. */
constexpr auto kPollSlice = std::chrono::milliseconds(2);
/* A test's poll in virtual time gives up this long after its real time-out. */
constexpr auto kPollGiveUp = std::chrono::seconds(120);

/* A thread blocked on the clock. mtx and cv are the lock the waiter holds while
 * it checks pred and the condition it sleeps on; mtx is null for a waiter whose
 * pred nobody else may evaluate (a test polling). */
struct Waiter {
    std::mutex*                  mtx;
    std::condition_variable*     cv;
    const std::function<bool()>* pred;
    uint64_t                     deadline;
    long                         tid = 0; /* kernel id of the waiting thread */
    const std::string*           task = nullptr; /* its task name; null: no task */
    uint64_t                     generation = 0;
    std::atomic<bool>            checked{false}; /* it found once that it must wait */
};

long selfTid()
{
    thread_local long tid = static_cast<long>(syscall(SYS_gettid));
    return tid;
}

/* Kernel id of the thread that holds m, 0 when unknown. */
long lockOwner(std::mutex* m)
{
#if defined(__GLIBC__)
    return __atomic_load_n(&m->native_handle()->__data.__owner, __ATOMIC_RELAXED);
#else
    (void)m;
    return 0;
#endif
}

/* Virtual time moves only when every task thread is blocked on the clock and
 * no blocked waiter can go on (its condition, checked under its own lock, is
 * false): then it jumps to the earliest deadline. So how fast the host runs
 * never decides which of two events comes first. */
struct ClockState {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> mode{SIM_CLOCK_VIRTUAL};
    std::atomic<uint64_t> virtualUs{0};
    std::atomic<bool> autoAdvance{true};
    Clock::time_point realStart = Clock::now();
    std::vector<Waiter*> waiters;
    int running = 0; /* task threads not blocked on the clock */
};
ClockState& clk()
{
    static ClockState s;
    return s;
}

/* A task's halt that no test has read or cleared yet; a reset does not drop
 * it, so a test that resets in the middle still answers for it. */
struct UnseenHalt {
    SIM_HaltEvent event;
    uint64_t      epoch;
};
struct HaltState {
    std::mutex m;
    std::vector<SIM_HaltEvent> events;
    std::vector<UnseenHalt> unseen;
    uint64_t epoch = 0; /* resets so far: events of older epochs are gone from `events` */
    std::atomic<int> mode{SIM_HALT_THROW};
};
HaltState& halt()
{
    static HaltState s;
    return s;
}

struct StopState {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    int code = 0;
};
StopState& stopState()
{
    static StopState s;
    return s;
}

struct TaskThread {
    uint64_t    generation;
    std::thread thread;
};
struct ThreadState {
    std::mutex m;
    std::atomic<uint64_t> generation{1}; /* changed only under m */
    std::list<TaskThread> threads;
};
ThreadState& threads()
{
    static ThreadState s;
    return s;
}
thread_local uint64_t tlGeneration = 0; /* 0: not a task thread */
thread_local std::string tlTaskName;
thread_local int tlIsrDepth = 0;

/* SIM_LATE_MS=n: a task runs up to n ms of real time late when it starts,
 * before a sleep and after each wait, as on a loaded host; a test that fails
 * then checks before it has waited for what it checks. All tasks together are
 * late at most 200 * n ms plus four fifths of the time since the first task
 * started: tasks that pass thousands of virtual milliseconds in 1 ms steps
 * make a program at most about five times as slow, not a hundred. */
void runLate()
{
    static const int maxMs = [] {
        const char* e = std::getenv("SIM_LATE_MS");
        return e ? std::atoi(e) : 0;
    }();
    if (maxMs <= 0 || tlGeneration == 0)
        return;
    static const Clock::time_point first = Clock::now();
    static std::atomic<int64_t> lateUs{0};
    thread_local std::mt19937 rng(std::random_device{}());
    auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
    int64_t want = rng() % (static_cast<unsigned>(maxMs) * 1000u);
    int64_t allowed = 200 * 1000 * static_cast<int64_t>(maxMs) + us(Clock::now() - first) * 4 / 5 - lateUs.load();
    if (std::min(want, allowed) <= 0)
        return;
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(want, allowed)));
    lateUs += us(Clock::now() - start);
}

struct RegState {
    std::mutex m;
    std::map<uintptr_t, uint32_t> mem;
    std::vector<SIM_RegAccess> log;
    struct Range {
        uintptr_t base, size;
        SIM_RegModel model;
    };
    std::vector<Range> models;
};
RegState& regs()
{
    static RegState s;
    return s;
}

struct ConsoleState {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    bool echo = false;
};
ConsoleState& con()
{
    static ConsoleState s;
    return s;
}

struct ResetState {
    std::mutex m;
    std::vector<std::pair<std::string, std::function<void()>>> hooks;
};
ResetState& resets()
{
    static ResetState s;
    return s;
}

} // namespace

/* ---------------------------------------------------------------- clock */

extern "C" void SIM_setClockMode(SIM_ClockMode_t mode)
{
    auto& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    c.mode = mode;
    c.virtualUs = 0;
    c.realStart = Clock::now();
}

extern "C" SIM_ClockMode_t SIM_getClockMode(void)
{
    return static_cast<SIM_ClockMode_t>(clk().mode.load());
}

extern "C" uint64_t SIM_nowUs(void)
{
    auto& c = clk();
    if (c.mode == SIM_CLOCK_VIRTUAL)
        return c.virtualUs.load();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.realStart).count());
}

extern "C" void SIM_advanceUs(uint64_t us)
{
    auto& c = clk();
    if (c.mode != SIM_CLOCK_VIRTUAL)
        return;
    {
        std::lock_guard<std::mutex> lk(c.m);
        c.virtualUs = c.virtualUs.load() + us;
    }
    c.cv.notify_all();
}

void SIM_setAutoAdvance(bool on)
{
    clk().autoAdvance = on;
}

bool SIM_getAutoAdvance()
{
    return clk().autoAdvance.load();
}

namespace {

/* Caller holds c.m and `held` (the calling waiter's own lock, or null). Moves
 * virtual time to the earliest deadline when nothing can run, and wakes the
 * waiters that are due. Every other waiter's lock is only tried, never waited
 * for: a lock in use means someone is busy, so time stays; unless its holder is
 * itself blocked on the clock under another lock (a task that sleeps with a
 * lock held): then the waiters under that lock cannot go on before time moves. */
enum StepResult { STEP_BUSY, STEP_MOVED, STEP_IDLE };

bool heldAcrossWaitLocked(std::mutex* m)
{
    long owner = lockOwner(m);
    if (owner == 0)
        return false;
    for (Waiter* v : clk().waiters)
        if (v->tid == owner && v->mtx != m)
            return true;
    return false;
}

StepResult stepLocked(std::mutex* held)
{
    auto& c = clk();
    if (c.mode != SIM_CLOCK_VIRTUAL || !c.autoAdvance || c.running > 0)
        return STEP_BUSY;
    std::vector<std::mutex*> locked, stuck;
    auto unlockAll = [&] {
        for (auto* m : locked)
            m->unlock();
    };
    auto in = [](const std::vector<std::mutex*>& v, std::mutex* m) {
        return std::find(v.begin(), v.end(), m) != v.end();
    };
    for (Waiter* w : c.waiters) {
        if (w->mtx == nullptr || w->mtx == held || w->mtx == &c.m || in(locked, w->mtx) || in(stuck, w->mtx))
            continue;
        if (!w->mtx->try_lock()) {
            if (heldAcrossWaitLocked(w->mtx)) {
                stuck.push_back(w->mtx);
                continue;
            }
            unlockAll();
            return STEP_BUSY;
        }
        locked.push_back(w->mtx);
    }
    uint64_t next = UINT64_MAX;
    for (Waiter* w : c.waiters) {
        if (w->mtx != nullptr && !in(stuck, w->mtx) && (*w->pred)()) {
            /* Woken but not yet running: let it go first. */
            w->cv->notify_all();
            unlockAll();
            return STEP_BUSY;
        }
        next = std::min(next, w->deadline);
    }
    if (next == UINT64_MAX) {
        /* Nothing can run and nothing is due: only a test can move things. */
        unlockAll();
        return STEP_IDLE;
    }
    if (next > c.virtualUs.load())
        c.virtualUs = next;
    uint64_t now = c.virtualUs.load();
    for (Waiter* w : c.waiters)
        if (w->deadline <= now)
            w->cv->notify_all();
    unlockAll();
    return STEP_MOVED;
}

/* Registers the calling thread as blocked on the clock for its lifetime. */
class WaitScope {
public:
    explicit WaitScope(Waiter* w) : w_(w)
    {
        auto& c = clk();
        w_->tid = selfTid();
        if (tlGeneration != 0) {
            w_->task = &tlTaskName;
            w_->generation = tlGeneration;
        }
        std::lock_guard<std::mutex> lk(c.m);
        c.waiters.push_back(w_);
        if (tlGeneration != 0)
            c.running--;
    }
    ~WaitScope()
    {
        auto& c = clk();
        std::lock_guard<std::mutex> lk(c.m);
        c.waiters.erase(std::find(c.waiters.begin(), c.waiters.end(), w_));
        if (tlGeneration != 0)
            c.running++;
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    Waiter* w_;
};

/* The calling waiter holds `held`: try to move time on. */
void tryStep(std::mutex* held)
{
    auto& c = clk();
    if (c.mode != SIM_CLOCK_VIRTUAL || !c.autoAdvance)
        return;
    if (held == &c.m) {
        stepLocked(held);
        return;
    }
    std::lock_guard<std::mutex> lk(c.m);
    stepLocked(held);
}

} // namespace

extern "C" void SIM_sleepUs(uint64_t us)
{
    runLate();
    SIM_checkKilled();
    auto& c = clk();
    if (c.mode == SIM_CLOCK_REAL) {
        /* Sleep in slices so a kill request is seen. */
        auto end = Clock::now() + std::chrono::microseconds(us);
        while (true) {
            auto now = Clock::now();
            if (now >= end)
                break;
            std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kPollSlice));
            SIM_checkKilled();
        }
        return;
    }
    uint64_t deadline = c.virtualUs.load() + us;
    std::function<bool()> due = [&] { return c.virtualUs.load() >= deadline; };
    Waiter w{&c.m, &c.cv, &due, deadline};
    WaitScope scope(&w);
    std::unique_lock<std::mutex> lk(c.m);
    while (c.virtualUs.load() < deadline) {
        stepLocked(&c.m);
        if (c.virtualUs.load() >= deadline)
            break;
        w.checked = true;
        c.cv.wait_for(lk, kPollSlice);
        lk.unlock();
        SIM_checkKilled();
        lk.lock();
    }
}

bool SIM_waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint64_t deadlineUs,
                   const std::function<bool()>& pred)
{
    /* Late with the lock held, as the wait returns it. */
    auto late = [](bool result) {
        runLate();
        return result;
    };
    if (pred())
        return late(true);
    auto& c = clk();
    Waiter w{lk.mutex(), &cv, &pred, deadlineUs};
    WaitScope scope(&w);
    while (true) {
        if (pred())
            return late(true);
        if (deadlineUs != UINT64_MAX && SIM_nowUs() >= deadlineUs)
            return late(pred());
        if (tlGeneration != 0 && tlGeneration != threads().generation.load()) {
            lk.unlock();
            SIM_checkKilled(); /* throws */
            lk.lock();
        }
        auto slice = std::chrono::duration_cast<Clock::duration>(kPollSlice);
        if (c.mode == SIM_CLOCK_REAL) {
            if (deadlineUs != UINT64_MAX) {
                uint64_t now = SIM_nowUs();
                if (deadlineUs > now)
                    slice = std::min(slice, std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::microseconds(deadlineUs - now)));
            }
        } else {
            tryStep(lk.mutex());
            if (pred() || (deadlineUs != UINT64_MAX && SIM_nowUs() >= deadlineUs))
                continue;
        }
        w.checked = true;
        cv.wait_for(lk, slice);
    }
}

bool SIM_taskWaiting(const std::string& name)
{
    auto& c = clk();
    uint64_t gen = threads().generation.load();
    std::lock_guard<std::mutex> lk(c.m);
    uint64_t now = SIM_nowUs();
    for (Waiter* w : c.waiters)
        if (w->task != nullptr && w->generation == gen && *w->task == name && w->checked.load() && now < w->deadline)
            return true;
    return false;
}

bool SIM_pollUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs)
{
    auto& c = clk();
    auto realEnd = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (c.mode == SIM_CLOCK_REAL) {
        while (!pred()) {
            if (Clock::now() >= realEnd)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        }
        return true;
    }
    /* A test's poll never moves time itself: it ends when its time has passed
     * on both clocks, or the real time has and nothing could move the virtual. */
    std::condition_variable cv;
    std::function<bool()> never = [] { return false; };
    uint64_t virtualEnd = c.virtualUs.load() + static_cast<uint64_t>(timeoutMs) * 1000u;
    Waiter w{nullptr, &cv, &never, UINT64_MAX};
    WaitScope scope(&w);
    /* A task that never blocks would hold time for good: give up long after. */
    auto lastEnd = realEnd + kPollGiveUp;
    while (!pred()) {
        StepResult step;
        {
            std::lock_guard<std::mutex> lk(c.m);
            step = stepLocked(nullptr);
        }
        auto now = Clock::now();
        if (now >= realEnd &&
            (c.virtualUs.load() >= virtualEnd || step == STEP_IDLE || !c.autoAdvance || now >= lastEnd))
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

/* ---------------------------------------------------------------- halt */

void SIM_setHaltMode(SIM_HaltMode_t mode)
{
    halt().mode = mode;
}

namespace {
std::atomic<int (*)(int, const std::string&)> g_haltExitHook{nullptr};
}

void SIM_setHaltExitHook(int (*hook)(int code, const std::string& line))
{
    g_haltExitHook = hook;
}

void SIM_halt(int code, const std::string& reason)
{
    {
        auto& h = halt();
        std::lock_guard<std::mutex> lk(h.m);
        h.events.push_back({code, reason});
        if (tlGeneration != 0)
            h.unseen.push_back({{code, reason}, h.epoch});
    }
    if (halt().mode == SIM_HALT_EXIT) {
        const std::string line = "[sim] halt (" + std::to_string(code) + "): " + reason + "\n";
        auto hook = g_haltExitHook.load();
        if (hook == nullptr)
            SIM_print(2, line);
        std::_Exit(hook ? hook(code, line) : code);
    }
    throw SIM_Halted{code};
}

namespace {
/* Caller holds h.m: the task halts still in `events` count as seen. */
void markHaltsSeenLocked(HaltState& h)
{
    h.unseen.erase(std::remove_if(h.unseen.begin(), h.unseen.end(),
                                  [&](const UnseenHalt& u) { return u.epoch == h.epoch; }),
                   h.unseen.end());
}
} // namespace

std::vector<SIM_HaltEvent> SIM_haltEvents()
{
    auto& h = halt();
    std::lock_guard<std::mutex> lk(h.m);
    markHaltsSeenLocked(h);
    return h.events;
}

void SIM_clearHaltEvents()
{
    auto& h = halt();
    std::lock_guard<std::mutex> lk(h.m);
    markHaltsSeenLocked(h);
    h.events.clear();
}

std::vector<SIM_HaltEvent> SIM_takeUnseenTaskHalts()
{
    auto& h = halt();
    std::lock_guard<std::mutex> lk(h.m);
    std::vector<SIM_HaltEvent> out;
    for (auto& u : h.unseen)
        out.push_back(u.event);
    h.unseen.clear();
    return out;
}

void SIM_requestStop(int exitCode)
{
    auto& s = stopState();
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.stop) {
            s.stop = true;
            s.code = exitCode;
        }
    }
    s.cv.notify_all();
}

bool SIM_stopRequested()
{
    std::lock_guard<std::mutex> lk(stopState().m);
    return stopState().stop;
}

int SIM_stopCode()
{
    std::lock_guard<std::mutex> lk(stopState().m);
    return stopState().code;
}

void SIM_waitForStop()
{
    auto& s = stopState();
    std::unique_lock<std::mutex> lk(s.m);
    SIM_waitUntil(lk, s.cv, UINT64_MAX, [&] { return s.stop; });
}

/* ---------------------------------------------------------------- threads */

namespace {
struct ThreadFailures {
    std::mutex               m;
    std::vector<std::string> failures;
};
ThreadFailures& threadFailures()
{
    static ThreadFailures s;
    return s;
}
std::atomic<void (*)()> g_threadFailHook{nullptr};

/* The host refuses the named thread (the test face). */
bool refusedByFace(const std::string& name)
{
    const char* refused = std::getenv(SIM_FAIL_THREAD_ENV);
    return refused != nullptr && name == refused;
}

void threadFailed(const std::string& name, const std::string& why)
{
    {
        auto& f = threadFailures();
        std::lock_guard<std::mutex> lk(f.m);
        f.failures.push_back("\"" + name + "\": " + why);
    }
    if (auto hook = g_threadFailHook.load())
        hook();
}

/* A thread running body, or an empty one with why when the host refuses it.
 * The face refuses as the host does, so both take the same path. The reason
 * is the error's own message: what() may add text of the thrower's. */
std::thread tryThread(const std::string& name, std::function<void()> body, std::string& why)
{
    try {
        if (refusedByFace(name))
            throw std::system_error(EAGAIN, std::generic_category());
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        why = e.code().message();
    } catch (const std::exception& e) {
        why = e.what();
    }
    return std::thread();
}
} // namespace

bool SIM_startThread(const std::string& name, std::function<void()> body)
{
    std::string why;
    {
        auto& t = threads();
        std::lock_guard<std::mutex> lk(t.m);
        /* Read under the list's lock: a reset swaps generation and list together. */
        uint64_t gen = t.generation.load();
        /* A task a reset is ending starts nothing: its start ends it, as its next
         * wait would, so no thread of its kind outlives the reset. */
        if (tlGeneration != 0 && tlGeneration != gen)
            throw SIM_Killed{};
        {
            /* Counted as running from now: time waits until it gets going. */
            std::lock_guard<std::mutex> ck(clk().m);
            clk().running++;
        }
        std::thread th = tryThread(
            name,
            [name, gen, body = std::move(body)]() {
                tlGeneration = gen;
                tlTaskName = name;
                runLate();
                try {
                    body();
                } catch (const SIM_Killed&) {
                } catch (const SIM_Halted&) {
                    /* a task that halts is parked: it simply ends here */
                }
                std::lock_guard<std::mutex> ck(clk().m);
                clk().running--;
                stepLocked(nullptr);
            },
            why);
        if (th.joinable()) {
            t.threads.push_back({gen, std::move(th)});
            return true;
        }
        std::lock_guard<std::mutex> ck(clk().m);
        clk().running--;
        stepLocked(nullptr);
    }
    /* Said outside the locks: the hook may end the run. */
    threadFailed(name, why);
    return false;
}

std::thread SIM_startHostThread(const std::string& name, std::function<void()> body)
{
    std::string why;
    std::thread th = tryThread(name, std::move(body), why);
    if (!th.joinable())
        threadFailed(name, why);
    return th;
}

std::vector<std::string> SIM_threadFailures()
{
    auto& f = threadFailures();
    std::lock_guard<std::mutex> lk(f.m);
    return f.failures;
}

void SIM_setThreadFailHook(void (*hook)())
{
    g_threadFailHook = hook;
}

size_t SIM_taskThreads()
{
    std::lock_guard<std::mutex> lk(threads().m);
    return threads().threads.size();
}

void SIM_endTasks()
{
    auto& t = threads();
    {
        std::lock_guard<std::mutex> lk(t.m);
        t.generation++;
    }
    clk().cv.notify_all();
    /* Until no thread of an ended generation is left: one that was starting
     * while the generation moved is in the list too. */
    while (true) {
        std::list<TaskThread> ended;
        {
            std::lock_guard<std::mutex> lk(t.m);
            uint64_t gen = t.generation.load();
            for (auto it = t.threads.begin(); it != t.threads.end();) {
                auto next = std::next(it);
                if (it->generation != gen)
                    ended.splice(ended.end(), t.threads, it);
                it = next;
            }
        }
        if (ended.empty())
            return;
        for (auto& th : ended)
            if (th.thread.joinable())
                th.thread.join();
    }
}

void SIM_checkKilled()
{
    if (tlGeneration != 0 && tlGeneration != threads().generation.load())
        throw SIM_Killed{};
}

bool SIM_isTaskThread()
{
    return tlGeneration != 0;
}

std::string SIM_currentTaskName()
{
    return tlTaskName;
}

/* ---------------------------------------------------------------- isr */

SIM_IsrScope::SIM_IsrScope()
{
    ++tlIsrDepth;
}
SIM_IsrScope::~SIM_IsrScope()
{
    --tlIsrDepth;
}
bool SIM_inIsr()
{
    return tlIsrDepth > 0;
}

/* ---------------------------------------------------------------- registers */

void SIM_regWrite(uintptr_t addr, uint32_t value)
{
    auto& r = regs();
    SIM_RegModel model;
    bool modelled = false;
    {
        std::lock_guard<std::mutex> lk(r.m);
        r.log.push_back({true, addr, value});
        for (auto& range : r.models)
            if (addr >= range.base && addr < range.base + range.size && range.model.write) {
                model = range.model;
                modelled = true;
                break;
            }
        if (!modelled)
            r.mem[addr] = value;
    }
    if (modelled && !model.write(addr, value)) {
        std::lock_guard<std::mutex> lk(r.m);
        r.mem[addr] = value;
    }
}

uint32_t SIM_regRead(uintptr_t addr)
{
    auto& r = regs();
    SIM_RegModel model;
    bool modelled = false;
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lk(r.m);
        for (auto& range : r.models)
            if (addr >= range.base && addr < range.base + range.size && range.model.read) {
                model = range.model;
                modelled = true;
                break;
            }
    }
    if (!(modelled && model.read(addr, &value))) {
        std::lock_guard<std::mutex> lk(r.m);
        auto it = r.mem.find(addr);
        value = it == r.mem.end() ? 0 : it->second;
    }
    std::lock_guard<std::mutex> lk(r.m);
    r.log.push_back({false, addr, value});
    return value;
}

void SIM_regAddModel(uintptr_t base, uintptr_t size, SIM_RegModel model)
{
    auto& r = regs();
    std::lock_guard<std::mutex> lk(r.m);
    r.models.push_back({base, size, std::move(model)});
}

std::vector<SIM_RegAccess> SIM_regLog()
{
    std::lock_guard<std::mutex> lk(regs().m);
    return regs().log;
}

void SIM_regClear()
{
    auto& r = regs();
    std::lock_guard<std::mutex> lk(r.m);
    r.mem.clear();
    r.log.clear();
    r.models.clear();
}

/* ---------------------------------------------------------------- console */

void SIM_consoleWrite(const char* text, size_t len)
{
    auto& c = con();
    bool echo;
    {
        std::lock_guard<std::mutex> lk(c.m);
        c.text.append(text, len);
        echo = c.echo;
    }
    if (echo)
        SIM_print(1, std::string(text, len));
    c.cv.notify_all();
}

namespace {
/* Real-time deadline (steady clock, ns) of the output once the run ends; 0 while it goes on. */
std::atomic<int64_t> g_outputDeadline{0};

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<bool> g_runEnding{false};
} // namespace

void SIM_setRunEnding()
{
    g_runEnding = true;
}

bool SIM_runEnding()
{
    return g_runEnding.load();
}

namespace {
/* Made readable (for good) when the output's deadline is set: a write waiting
 * for room wakes at once and waits no longer than the deadline. -1 when the
 * host gave no pipe: a wait then sees the deadline at its next poll slice. */
int outputWake(bool signal)
{
    static int fds[2] = {-1, -1};
    static const bool made = pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
    if (made && signal) {
        const char c = 1;
        (void)!::write(fds[1], &c, 1);
    }
    return made ? fds[0] : -1;
}

/* One writer at a time: the room a poll saw is still there for its write. */
std::mutex g_outputMutex;
} // namespace

void SIM_outputEnding(int budgetMs)
{
    outputWake(false); /* made before the deadline can be seen */
    int64_t deadline = steadyNs() + static_cast<int64_t>(budgetMs) * 1000000;
    int64_t none = 0;
    if (g_outputDeadline.compare_exchange_strong(none, deadline))
        outputWake(true);
}

void SIM_print(int fd, const std::string& text)
{
    const int wake = outputWake(false);
    std::lock_guard<std::mutex> lk(g_outputMutex);
    size_t done = 0;
    while (done < text.size()) {
        const int64_t deadline = g_outputDeadline.load();
        int timeoutMs = wake < 0 ? 10 : -1; /* no wake-up pipe: look for the deadline each slice */
        if (deadline != 0) {
            const int64_t left = deadline - steadyNs();
            if (left <= 0)
                return; /* the deadline passed: the rest of the line is dropped */
            timeoutMs = static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, wake < 0 ? 10 : INT_MAX));
        }
        /* Once the deadline is set the wake-up pipe stays readable: past it,
         * the wait is the deadline's alone. */
        const ssize_t w =
            SIM_writeWhenRoom(fd, text.data() + done, text.size() - done, deadline == 0 ? wake : -1, timeoutMs);
        if (w < 0)
            return; /* a closed or failing output drops the line */
        done += static_cast<size_t>(w);
    }
}

std::string SIM_consoleText()
{
    std::lock_guard<std::mutex> lk(con().m);
    return con().text;
}

std::vector<std::string> SIM_consoleLines()
{
    std::string text = SIM_consoleText();
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : text) {
        if (ch == '\r')
            continue;
        if (ch == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

bool SIM_consoleContains(const std::string& needle)
{
    std::lock_guard<std::mutex> lk(con().m);
    return con().text.find(needle) != std::string::npos;
}

void SIM_consoleClear()
{
    std::lock_guard<std::mutex> lk(con().m);
    con().text.clear();
}

void SIM_consoleSetEcho(bool on)
{
    std::lock_guard<std::mutex> lk(con().m);
    con().echo = on;
}

bool SIM_consoleWaitFor(const std::string& needle, int timeoutMs)
{
    return SIM_pollUntil([&] { return SIM_consoleContains(needle); }, timeoutMs, 1);
}

/* ---------------------------------------------------------------- reset */

void SIM_registerReset(const char* name, std::function<void()> hook)
{
    auto& r = resets();
    std::lock_guard<std::mutex> lk(r.m);
    for (auto& h : r.hooks)
        if (h.first == name) {
            h.second = std::move(hook);
            return;
        }
    r.hooks.emplace_back(name, std::move(hook));
}

void SIM_reset()
{
    g_runEnding = false;
    {
        auto& f = threadFailures();
        std::lock_guard<std::mutex> lk(f.m);
        f.failures.clear();
    }
    /* End every task thread first: they may hold references into stand-ins. */
    SIM_endTasks();

    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lk(resets().m);
        for (auto& h : resets().hooks)
            hooks.push_back(h.second);
    }
    for (auto& h : hooks)
        h();

    SIM_regClear();
    SIM_consoleClear();
    {
        auto& h = halt();
        std::lock_guard<std::mutex> lk(h.m);
        h.events.clear();
        h.epoch++;
    }
    {
        auto& s = stopState();
        std::lock_guard<std::mutex> lk(s.m);
        s.stop = false;
        s.code = 0;
    }
    SIM_setClockMode(SIM_getClockMode());
    SIM_setAutoAdvance(true);
}
