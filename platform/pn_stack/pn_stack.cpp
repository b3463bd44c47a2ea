/* PROFINET IO device stack model: the PN_API_IOD_ calls of the application, the
 * device state they act on and the stack's own tasks. The stack's lock guards
 * that state only and is released before every call into the application. */
#include "pn_stack_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include "osal.h"
#include "sim.h"

/* Defined by the application when it is linked in. */
extern "C" void* dataExchangeEvent __attribute__((weak));

// The identity texts live outside PnStack as plain globals. Each array has one byte more than its
// maximum, so a text of full length still ends in a zero, and each size counts the characters
// without that zero. The setters below write them under the stack's lock.
char     PN_API_IOD_DEV_TYPE[PN_API_IOD_DEV_TYPE_MAX + 1];
uint32_t PN_API_IOD_DEV_TYPE_SIZE;
char     PN_API_IOD_DEV_ANNOTATION_ORDER_ID[PN_API_IOD_ORDER_ID_MAX + 1];
uint32_t PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE;
char     PN_API_IOD_IM0_SERIAL_NUM[PN_API_IOD_SERIAL_NUM_MAX + 1];
uint32_t PN_API_IOD_IM0_SERIAL_NUM_SIZE;
uint16_t PN_API_IOD_HW_REV;
char     PN_API_IOD_VER_PREFIX;
uint8_t  PN_API_IOD_VER_HH;
uint8_t  PN_API_IOD_VER_H;
uint8_t  PN_API_IOD_VER_L;
uint8_t  PN_API_IOD_VER_LL;

namespace {

// Stamped into each handle by PN_API_IOD_new and compared again in PN_STACK_valid.
constexpr uint32_t kMagic = 0x504E4456u;
// A longer remanent name is cut to this many bytes at start-up, not rejected.
constexpr uint32_t kMaxStationName = 240u;

void resetIdentity()
{
    std::memset(PN_API_IOD_DEV_TYPE, 0, sizeof PN_API_IOD_DEV_TYPE);
    std::memset(PN_API_IOD_DEV_ANNOTATION_ORDER_ID, 0, sizeof PN_API_IOD_DEV_ANNOTATION_ORDER_ID);
    std::memset(PN_API_IOD_IM0_SERIAL_NUM, 0, sizeof PN_API_IOD_IM0_SERIAL_NUM);
    PN_API_IOD_DEV_TYPE_SIZE = PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE = PN_API_IOD_IM0_SERIAL_NUM_SIZE = 0;
    PN_API_IOD_HW_REV = 0;
    PN_API_IOD_VER_PREFIX = 0;
    PN_API_IOD_VER_HH = PN_API_IOD_VER_H = PN_API_IOD_VER_L = PN_API_IOD_VER_LL = 0;
}

// The outer lambda runs at static initialisation and only registers; the inner one is the reset
// itself. It has to put back every field a test can change, so a new PnStack field needs a line
// here too.
const bool s_registered = [] {
    SIM_registerReset("pn_stack", [] {
        PnStack& s = PN_STACK();
        std::lock_guard<std::mutex> lk(s.m);
        s.handles.clear();
        // The device pointer only borrows from the handle list, so it is cleared under the same
        // lock as the list.
        s.dev = nullptr;
        s.registered = false;
        s.cb = {};
        s.started = s.stopped = s.cyclicActive = false;
        s.instance = {};
        s.annotation = {};
        s.mac = {};
        s.stationName.clear();
        s.ipSuite = {};
        s.snmpName.clear();
        s.snmpContact.clear();
        s.snmpLocation.clear();
        s.pdev.clear();
        s.hooks = {};
        s.cyclicSwitchHook = nullptr;
        s.failNew = 0;
        s.failStartup = 0;
        s.failRegister = 0;
        s.failRecordResponse = 0;
        std::memset(s.realUsed, 0, sizeof s.realUsed);
        std::memset(s.real, 0, sizeof s.real);
        for (auto& st : s.realState)
            st = PnRealState{};
        std::memset(s.im0, 0, sizeof s.im0);
        s.ars.clear();
        // Request ids start at 1 because an id is handed out as a pointer-sized handle, and 0
        // would read as a null handle.
        s.nextReqId = 1;
        s.sequenceNum = 0;
        s.currentReq = nullptr;
        s.openReqs.clear();
        s.storeCompletes.clear();
        s.storeCompleteHook = nullptr;
        s.iso.clear();
        s.isoHandles.clear();
        {
            // The counters have their own lock. Where both locks are needed, s.m is taken first
            // and s.cm inside it, here as in the data passes; the opposite order could deadlock.
            std::lock_guard<std::mutex> ck(s.cm);
            s.counters = {};
            s.lastWriteAfterRead = 0;
        }
        resetIdentity();
    });
    return true;
}();

// Copies at most max characters and returns 1, or returns 0 for a null text and leaves the old one
// as it was. The destination must hold max + 1 bytes. With max 4, "ABCDEF" is stored as "ABCD"
// with length 4.
uint32_t storeText(const char* src, char* dst, uint32_t max, uint32_t* len)
{
    if (!src)
        return 0;
    uint32_t n = static_cast<uint32_t>(strnlen(src, max));
    // Clearing the whole buffer first removes the tail of a longer earlier text and supplies the
    // terminating zero.
    std::memset(dst, 0, max + 1);
    std::memcpy(dst, src, n);
    *len = n;
    return 1;
}

// Derives the direction from the two lengths: 4 in and 2 out give IN_OUT, 4 and 0 give INPUT, 0
// and 2 give OUTPUT, and two zeros give NONE.
uint32_t direction(uint32_t inLen, uint32_t outLen)
{
    if (inLen && outLen)
        return PN_API_IOD_DIR_IN_OUT;
    if (inLen)
        return PN_API_IOD_DIR_INPUT;
    if (outLen)
        return PN_API_IOD_DIR_OUTPUT;
    return PN_API_IOD_DIR_NONE;
}

// Finds the lowest unused table entry, or -1 when the configured limit or the table itself is used
// up. With a limit of 3 and entries 0 and 2 in use, the result is 1. The caller holds the lock and
// keeps it until plugAt has claimed the entry, or two plugs could get the same one.
int freeIndex(const PnStack& s)
{
    // Before a start-up has stored an instance the maximum is 0, so the fixed limit applies
    // instead.
    uint32_t limit = s.instance.maxNumOfSubslots ? s.instance.maxNumOfSubslots : PN_API_IOD_MAX_SUBMODS;
    uint32_t used = 0;
    for (uint32_t i = 0; i < PN_SIM_REAL_TABLE_SIZE; i++)
        used += s.realUsed[i] ? 1u : 0u;
    if (used >= limit)
        return -1;
    for (uint32_t i = 0; i < PN_SIM_REAL_TABLE_SIZE; i++)
        if (!s.realUsed[i])
            return static_cast<int>(i);
    return -1;
}

// Fills entry i of the parallel tables real, realState, im0 and realUsed, which must always change
// together. Nothing is checked here: the caller holds the lock, has ruled out a duplicate address
// and oversized data, and got i from freeIndex.
void plugAt(PnStack& s, int i, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId,
            uint32_t inLen, uint32_t outLen, uint8_t im0Support, const PN_API_IOD_Im0Data_t* im0, uint8_t iops)
{
    PN_API_IOD_RealSubmod_t& r = s.real[i];
    r = {};
    r.api = api;
    r.slot = slot;
    r.subslot = subslot;
    r.modId = modId;
    r.submodId = submodId;
    // The reported index starts out equal to the table position, but PN_SIM_setRealIndex can
    // change it later, so it must not be used to address the tables.
    r.index = static_cast<uint32_t>(i);
    r.dataDirection = direction(inLen, outLen);
    PnRealState& st = s.realState[i];
    st.inDataLen = inLen;
    st.outDataLen = outLen;
    st.im0Support = im0Support;
    st.iops = iops;
    st.status = PN_API_IOD_RealSubmodStatusStop;
    // Without I&M0 data the entry is zeroed, so nothing of a submodule plugged here earlier shows
    // through.
    s.im0[i] = im0 ? *im0 : PN_API_IOD_Im0Data_t{};
    s.realUsed[i] = true;
}

/* The ARs a plug or pull alarm goes to: those in data exchange (an AR
 * still starting up learns the configuration through its start-up);
 * *noAr when no AR is connected at all. Caller holds the lock. */
std::vector<uint32_t> alarmArs(const PnStack& s, bool* noAr)
{
    std::vector<uint32_t> ars;
    for (const auto& a : s.ars)
        if (a.second.dataExchange)
            ars.push_back(a.first);
    *noAr = s.ars.empty();
    return ars;
}

/* A plug or pull alarm needs an AR: without one the request fails at once, in
 * the plugging task. Otherwise the alarm goes out and its confirmation
 * arrives later, reported by the peripheral-bridge task. Called without the
 * lock. */
void plugAlarm(const PN_API_IOD_Callbacks_t& cb, PN_API_IOD_Handle_t* dev, bool noAr,
               const std::vector<uint32_t>& ars, uint32_t api, const PN_API_IOD_DevAddr_t* addr)
{
    if (noAr) {
        // AR number 0 and status 1 report the failure; the confirmations posted below carry the
        // real AR number and status 0.
        cb.asyncReqDone(dev, 0, PN_API_IOD_AlarmReturnOfSubmod, api, addr, 1u, 0);
        return;
    }
    // The list can be empty although noAr is false, when ARs are connected but none is in data
    // exchange. Then neither a failure nor a confirmation is reported.
    for (uint32_t ar : ars) {
        // The job runs after this function has returned, so it needs its own copy of the address.
        // The application gets a pointer into the job, which is good only for the length of the
        // callback.
        PN_API_IOD_DevAddr_t a = *addr;
        PN_STACK_post(PN_TASK_PNPB, [cb, dev, ar, api, a] {
            cb.asyncReqDone(dev, ar, PN_API_IOD_AlarmReturnOfSubmod, api, &a, 0u, 0);
        });
    }
}

/* ---- the stack's tasks ---- */

struct PnJob {
    // One piece of work, shared by the queue and by a caller waiting in PN_STACK_runIn. Both flags
    // are guarded by the queue's lock.
    std::function<void()> fn;
    bool                  done = false;
    // Set together with done when the application halted inside fn, so the waiting caller wakes up
    // and can tell this from a normal end.
    bool                  halted = false;
};

// One queue per task, served by a single thread. The lock guards the jobs, their flags, running
// and parked. The condition variable signals both a new job and a finished one, so wake-ups must
// use notify_all and each waiter checks its own condition.
struct PnTaskQueue {
    const char*                         name;
    std::mutex                          m;
    std::condition_variable             cv;
    std::deque<std::shared_ptr<PnJob>>  jobs;
    // The task's thread has been started; it is created only with the first job.
    bool                                running = false;
    // The application halted in this task. New jobs are refused until the reset clears it.
    bool                                parked = false;
};

PnTaskQueue* taskQueues()
{
    static PnTaskQueue* q = [] {
        PnTaskQueue* t = new PnTaskQueue[PN_TASK_COUNT]; /* never destroyed: task threads may outlive statics */
        // The name is both the thread's name and the means by which PN_STACK_runIn recognises that
        // it is already in the task, so the names must differ from one another.
        t[PN_TASK_PNPB].name = "Pnio_Pnpb";
        t[PN_TASK_PNPB_POST].name = "Pnio_PnpbPost";
        t[PN_TASK_PNO].name = "pno_task";
        t[PN_TASK_ETH].name = "eth_drv_task";
        t[PN_TASK_DEVLAYER].name = "dev_layer_task";
        return t;
    }();
    return q;
}

// Runs the jobs one at a time in the order they were queued, which lets a caller rely on an
// earlier post being finished before a later one begins.
void taskLoop(PnTaskQueue& q)
{
    for (;;) {
        std::shared_ptr<PnJob> job;
        {
            std::unique_lock<std::mutex> lk(q.m);
            SIM_waitUntil(lk, q.cv, UINT64_MAX, [&] { return !q.jobs.empty(); });
            job = q.jobs.front();
            q.jobs.pop_front();
        }
        try {
            // The queue's lock is free while the job runs, so the job can post more work to its
            // own task.
            job->fn();
        } catch (const SIM_Halted&) {
            /* The application halted in this task: it stays parked. */
            std::lock_guard<std::mutex> lk(q.m);
            // The flags are set and the waiters woken before the exception goes on; otherwise a
            // caller in PN_STACK_runIn would wait forever for a thread that has ended its loop.
            job->halted = true;
            job->done = true;
            q.parked = true;
            q.cv.notify_all();
            throw;
        }
        std::lock_guard<std::mutex> lk(q.m);
        job->done = true;
        q.cv.notify_all();
    }
}

const bool s_tasksRegistered = [] {
    SIM_registerReset("pn_stack_tasks", [] {
        /* Their threads have ended by now. */
        for (int i = 0; i < PN_TASK_COUNT; i++) {
            PnTaskQueue& q = taskQueues()[i];
            std::lock_guard<std::mutex> lk(q.m);
            // Jobs that never ran are dropped, and clearing running makes the next first job start
            // a fresh thread.
            q.jobs.clear();
            q.running = false;
            q.parked = false;
        }
    });
    return true;
}();

} // namespace

namespace {

/* Queues a job, starting the task at its first job; false once it is parked. */
bool enqueue(PnTaskQueue& q, std::unique_lock<std::mutex>& lk, const std::shared_ptr<PnJob>& job)
{
    (void)lk;
    if (q.parked)
        return false;
    if (!q.running) {
        // The caller holds the queue's lock throughout, so the new thread cannot look at the queue
        // before the job below is in it, and a second caller cannot start the thread twice.
        q.running = true;
        PnTaskQueue* qp = &q;
        SIM_startThread(q.name, [qp] { taskLoop(*qp); });
    }
    q.jobs.push_back(job);
    q.cv.notify_all();
    return true;
}

} // namespace

// Runs fn in the given task and waits until it has finished, so fn may capture the caller's locals
// by reference. False means the task was already parked or fn halted in it. Do not call this with
// the stack's lock held if fn takes that lock: the caller would wait for a job that waits for the
// caller.
bool PN_STACK_runIn(PnTaskId task, const std::function<void()>& fn)
{
    (void)s_tasksRegistered;
    PnTaskQueue& q = taskQueues()[task];
    // A task calling into itself runs fn directly. Queued, the job would wait behind the one that
    // is waiting for it.
    if (SIM_isTaskThread() && SIM_currentTaskName() == q.name) {
        fn();
        return true;
    }
    auto job = std::make_shared<PnJob>();
    job->fn = fn;
    std::unique_lock<std::mutex> lk(q.m);
    if (!enqueue(q, lk, job))
        return false;
    // The wait has no time limit and tests this job's own flag, because the condition variable is
    // also signalled for other jobs.
    SIM_waitUntil(lk, q.cv, UINT64_MAX, [&] { return job->done; });
    return !job->halted;
}

// Queues fn and returns at once, so whatever fn captures must outlive the caller's scope. There is
// no result: for a parked task the job is dropped without notice.
void PN_STACK_post(PnTaskId task, std::function<void()> fn)
{
    (void)s_tasksRegistered;
    PnTaskQueue& q = taskQueues()[task];
    auto job = std::make_shared<PnJob>();
    job->fn = std::move(fn);
    std::unique_lock<std::mutex> lk(q.m);
    (void)enqueue(q, lk, job);
}

// Gives the one stack state, created at first use so that it also works during static
// initialisation. It takes no lock itself; callers lock s.m, or s.cm for the counters.
PnStack& PN_STACK()
{
    (void)s_registered;
    static PnStack* s = new PnStack; /* never destroyed: task threads may outlive statics */
    return *s;
}

// Accepts only the handle of the latest PN_API_IOD_new. The pointer is compared before anything is
// read through it, so an older or foreign handle is never dereferenced. The caller holds the
// stack's lock.
bool PN_STACK_valid(const PN_API_IOD_Handle_t* h)
{
    PnStack& s = PN_STACK();
    return h != nullptr && h == s.dev && s.dev->magic == kMagic;
}

void PN_STACK_setEvent()
{
    PnStack& s = PN_STACK();
    // The symbol is weak: without the application its address is null, so the address is tested
    // before the variable is read.
    void* evt = &dataExchangeEvent ? __atomic_load_n(&dataExchangeEvent, __ATOMIC_ACQUIRE) : nullptr;
    if (!evt)
        return;
    OSAL_EVT_set(evt);
    std::lock_guard<std::mutex> ck(s.cm);
    // Only events really set are counted; a call before the application has created its event
    // leaves the counter alone.
    s.counters.eventSets++;
}

// Finds the table position of a plugged submodule by its full address, or -1. It takes no lock, so
// the caller must hold the stack's lock for as long as it uses the position.
int PN_STACK_findReal(uint32_t api, uint32_t slot, uint32_t subslot)
{
    PnStack& s = PN_STACK();
    for (uint32_t i = 0; i < PN_SIM_REAL_TABLE_SIZE; i++)
        if (s.realUsed[i] && s.real[i].api == api && s.real[i].slot == slot && s.real[i].subslot == subslot)
            return static_cast<int>(i);
    return -1;
}

// Declares both s and lk in the calling function. It is a unique_lock so that a function can
// release it before calling the application, as plug, pull and the store confirmation do.
#define STACK_LOCK()  \
    PnStack& s = PN_STACK(); \
    std::unique_lock<std::mutex> lk(s.m)

/* ------------------------------------------------------------------ set-up */

extern "C" uint32_t PN_API_IOD_initStack(void)
{
    STACK_LOCK();
    return PN_API_IOD_OK;
}

extern "C" PN_API_IOD_Handle_t* PN_API_IOD_new(void)
{
    STACK_LOCK();
    if (s.failNew > 0) {
        // The injected failure counts down per call and leaves the present device and its
        // registration untouched.
        s.failNew--;
        return nullptr;
    }
    s.handles.emplace_back(new PN_API_IOD_Handle{kMagic});
    // The new handle becomes the only valid one. Earlier ones stay allocated until the reset, but
    // PN_STACK_valid refuses them.
    s.dev = s.handles.back().get();
    // The callbacks and the run state belong to one device, so a new one has to be registered and
    // started again.
    s.registered = false;
    s.cb = {};
    s.started = s.stopped = s.cyclicActive = false;
    return s.dev;
}

extern "C" uint32_t PN_API_IOD_isHandleValid(const PN_API_IOD_Handle_t* pnHandle)
{
    return pnHandle != nullptr ? 1u : 0u;
}

extern "C" uint32_t PN_API_IOD_setDeviceType(const PN_API_IOD_Handle_t* pnHandle, const char* devType)
{
    STACK_LOCK();
    (void)pnHandle;
    // The identity setters do not look at the handle. They return 1 for stored and 0 for a null
    // text, unlike the calls that return a PN_API_IOD_ code.
    return storeText(devType, PN_API_IOD_DEV_TYPE, PN_API_IOD_DEV_TYPE_MAX, &PN_API_IOD_DEV_TYPE_SIZE);
}

extern "C" uint32_t PN_API_IOD_setDeviceOrderId(const PN_API_IOD_Handle_t* pnHandle, const char* orderId)
{
    STACK_LOCK();
    (void)pnHandle;
    return storeText(orderId, PN_API_IOD_DEV_ANNOTATION_ORDER_ID, PN_API_IOD_ORDER_ID_MAX,
                     &PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE);
}

extern "C" uint32_t PN_API_IOD_setDeviceSerialNumber(const PN_API_IOD_Handle_t* pnHandle, const char* serialNum)
{
    STACK_LOCK();
    (void)pnHandle;
    return storeText(serialNum, PN_API_IOD_IM0_SERIAL_NUM, PN_API_IOD_SERIAL_NUM_MAX, &PN_API_IOD_IM0_SERIAL_NUM_SIZE);
}

extern "C" uint32_t PN_API_IOD_setDeviceHWRevision(const PN_API_IOD_Handle_t* pnHandle, uint16_t hwRevision)
{
    STACK_LOCK();
    (void)pnHandle;
    PN_API_IOD_HW_REV = hwRevision;
    return 1;
}

extern "C" uint32_t PN_API_IOD_setDeviceVersionNumber(const PN_API_IOD_Handle_t* pnHandle, const char* prefix,
                                                      uint8_t hh, uint8_t h, uint8_t l, uint8_t ll)
{
    STACK_LOCK();
    (void)pnHandle;
    if (!prefix)
        return 0;
    // Only the first character of the prefix is kept.
    PN_API_IOD_VER_PREFIX = prefix[0];
    PN_API_IOD_VER_HH = hh;
    PN_API_IOD_VER_H = h;
    PN_API_IOD_VER_L = l;
    PN_API_IOD_VER_LL = ll;
    return 1;
}

extern "C" uint32_t PN_API_IOD_registerCallbacks(const PN_API_IOD_Handle_t* pnHandle,
                                                 const PN_API_IOD_Callbacks_t* callbacks)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !callbacks)
        return PN_API_IOD_INVALID_HANDLE;
    // The callback table is walked as an array of 28 pointers, and one empty slot rejects it as a
    // whole. This is why the stack calls through s.cb elsewhere without null checks. The assertion
    // stops the build when the number of callbacks changes, so the loop bound cannot fall behind.
    const void* const* slots = reinterpret_cast<const void* const*>(callbacks);
    static_assert(sizeof(PN_API_IOD_Callbacks_t) == 28 * sizeof(void*), "28 callback slots");
    for (size_t i = 0; i < 28; i++)
        if (!slots[i])
            return PN_API_IOD_NOT_OK;
    // The injected code works once and only for a call that passed the checks, so an invalid call
    // does not use it up.
    if (s.failRegister) {
        uint32_t code = s.failRegister;
        s.failRegister = 0;
        return code;
    }
    s.cb = *callbacks;
    s.registered = true;
    return PN_API_IOD_OK;
}

// Works in a fixed order: checks, remanent data, board and PRU, then the submodules, with the
// started flag set last. The callbacks, the handle and the hooks are copied first and used without
// the lock, so the application can call the stack from inside them.
extern "C" uint32_t PN_API_IOD_startup(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_IodInstance_t* instance,
                                       const PN_API_IOD_DevAnnotation_t* annotation,
                                       const PN_API_IOD_SubmodListEntry_t* submodList, uint32_t submodListSize,
                                       PN_API_IOD_Im0ListEntry_t* im0List, uint32_t im0ListSize)
{
    PnStack& s = PN_STACK();
    // The stack takes over the I&M0 list. This guard frees it on every way out, refused parameters
    // included, so the caller must not free or use it afterwards.
    struct FreeIm0 {
        PN_API_IOD_Im0ListEntry_t* p;
        ~FreeIm0() { if (p) OSAL_MEMORY_free(p); }
    } freeIm0{im0List};

    /* The start-up runs in the caller's task and calls back into the
     * application (saved data, board hooks that may wait for Linux, plugs)
     * without the stack's lock. */
    PN_API_IOD_Callbacks_t cb;
    PN_API_IOD_Handle_t*   dev;
    PN_SIM_BoardHooks      hooks;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!PN_STACK_valid(pnHandle) || !s.registered || !instance || !annotation ||
            (submodListSize && !submodList) || (im0ListSize && !im0List))
            return PN_API_IOD_INVALID_PARAM;
        if (s.failStartup) {
            uint32_t code = s.failStartup;
            s.failStartup = 0;
            return code;
        }
        cb = s.cb;
        dev = s.dev;
        hooks = s.hooks;
    }
    // Tries whether the heap can hold the configured number of diagnosis entries, so a start-up
    // with too large a number ends here with NO_MEMORY.
    void* diag = OSAL_MEMORY_calloc(instance->maxNumOfDiags, PN_API_IOD_DIAG_ENTRY_SIZE);
    if (!diag)
        return PN_API_IOD_NO_MEMORY;
    OSAL_MEMORY_free(diag); /* the model keeps no diagnosis */
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Stored before the submodules are plugged, because freeIndex takes its limit from here.
        s.instance = *instance;
        s.annotation = *annotation;
    }

    /* Remanent station name and IP suite. */
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    std::string name;
    // The length comes with the data, so no terminating zero is needed. When nothing could be
    // restored the name stays empty and also replaces an earlier one.
    if (cb.restoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, &p, &len) == 0 && p)
        name.assign(reinterpret_cast<const char*>(p), std::min(len, kMaxStationName));
    // A buffer is given back whenever there is one, even if the callback reported a failure.
    if (p)
        cb.freeRemaMem(dev, p);
    // Cleared so that a second restore that fails without setting the pointer does not lead to the
    // name's buffer being freed again.
    p = nullptr;
    len = 0;
    PN_API_IOD_IpSuite_t ip{};
    // A record shorter than the structure counts as missing, and the IP suite held so far stays in
    // place.
    bool haveIp = cb.restoreRemaMem(dev, PN_API_IOD_RemaDataIpSuite, 0, &p, &len) == 0 && p &&
                  len >= sizeof(PN_API_IOD_IpSuite_t);
    if (haveIp)
        std::memcpy(&ip, p, sizeof ip);
    if (p)
        cb.freeRemaMem(dev, p);
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.stationName = name;
        if (haveIp)
            s.ipSuite = ip;
    }

    /* Board support, then the Ethernet driver with its PRU. */
    if (hooks.boardInfoRead) {
        // The hook fills a local buffer because it runs without the lock; the MAC address is taken
        // over only when it returns 0.
        uint8_t mac[6] = {};
        if (hooks.boardInfoRead(mac) == 0) {
            std::lock_guard<std::mutex> lk(s.m);
            std::memcpy(s.mac.data(), mac, 6);
        }
    }
    if (hooks.pruInit) {
        /* The Ethernet driver sets itself up in its own task; the caller
         * waits for it. */
        uint32_t err = PN_API_IOD_NOT_OK;
        // The result comes back through a captured local, which works because the call waits for
        // the job. It returns false if the task halted, and err then says nothing useful.
        bool ran = PN_STACK_runIn(PN_TASK_ETH, [&] {
            OSAL_printf("\r[APP] INFO: Initializing PRU instance ...\n");
            err = hooks.pruInit();
            if (err != 0)
                OSAL_printf("\r\n[APP] ERROR: Failed to init the PRU. Error code: 0x%8.8x\n", (unsigned)err);
        });
        if (!ran)
            return PN_API_IOD_NOT_OK;
        // The hook's own error code goes to the caller unchanged.
        if (err != 0)
            return err;
    }

    /* Initial submodules: exactly one carries the device's I&M0. */
    uint32_t devIm0 = 0;
    // The whole list is checked before the first submodule is plugged. An empty list fails as
    // well, since it has no entry with the device's I&M0.
    for (uint32_t i = 0; i < submodListSize; i++) {
        if (submodList[i].im0Support & PN_API_IOD_IM0_DEVICE)
            devIm0++;
        if (submodList[i].inDataLen > instance->maxNumOfBytesPerSubslot ||
            submodList[i].outDataLen > instance->maxNumOfBytesPerSubslot)
            return PN_API_IOD_NOT_OK;
    }
    if (devIm0 != 1 || submodListSize > instance->maxNumOfSubslots)
        return PN_API_IOD_NOT_OK;
    for (uint32_t i = 0; i < submodListSize; i++) {
        const PN_API_IOD_SubmodListEntry_t e = submodList[i];
        {
            // The lock is taken anew for each entry and released before newModPlug, which runs in
            // the application.
            std::lock_guard<std::mutex> lk(s.m);
            // An address that appears twice in the list ends the start-up at its second entry.
            if (PN_STACK_findReal(e.api, e.slot, e.subslot) >= 0)
                return PN_API_IOD_NOT_OK;
            int idx = freeIndex(s);
            if (idx < 0)
                return PN_API_IOD_NOT_OK;
            const PN_API_IOD_Im0Data_t* im0 = nullptr;
            // The search runs to the end, so the last matching entry wins. The pointer stays good
            // because the list is freed only when the function returns.
            for (uint32_t k = 0; k < im0ListSize; k++)
                if (im0List[k].api == e.api && im0List[k].slot == e.slot && im0List[k].subslot == e.subslot)
                    im0 = &im0List[k].im0Data;
            plugAt(s, idx, e.api, e.slot, e.subslot, e.modId, e.submodId, e.inDataLen, e.outDataLen, e.im0Support,
                   im0, PN_API_IOD_IOXS_GOOD);
        }
        PN_API_IOD_DevAddr_t addr{e.slot, e.subslot};
        cb.newModPlug(dev, &addr, e.inDataLen, e.outDataLen);
    }
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Plug and pull requests are refused until this point, so the application cannot change
        // the configuration from within the callbacks above.
        s.started = true;
    }
    /* The ports are up: the device layer shows their links. */
    PN_STACK_post(PN_TASK_DEVLAYER, [cb, dev] {
        // Posted and not waited for, so the start-up may return before the LEDs are set.
        cb.setLed(dev, PN_API_IOD_LedLinkP1, true);
        cb.setLed(dev, PN_API_IOD_LedLinkP2, true);
    });
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_stopDevice(const PN_API_IOD_Handle_t* pnHandle)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_INVALID_HANDLE;
    // Stopping is final for this device: activating the exchange, plugging and pulling are refused
    // from now on. The ARs stay listed, but without data exchange the passes skip them.
    s.stopped = true;
    s.cyclicActive = false;
    for (auto& ar : s.ars)
        ar.second.dataExchange = false;
    return PN_API_IOD_OK;
}

/* ------------------------------------------------------------------ cyclic data */

namespace {

/* One data callback of a pass, prepared under the lock and made without it. */
struct PassCall {
    // The AR number, the session key and the position in the AR together find the submodule again
    // once the callback has returned, since a pointer could have become stale by then.
    uint32_t             arNum;
    uint16_t             sessionKey;
    size_t               sub;
    PN_API_IOD_DevAddr_t addr;
    // The submodule is no longer plugged as expected, so only a status is exchanged for it.
    bool                 statusOnly;
    bool                 hasData;
    // A private copy: the callback reads or fills it while the AR's own buffer may change under
    // the lock.
    std::vector<uint8_t> data;
    uint8_t              remoteXs;
    uint8_t              result = 0;
};

// Finds the submodule a callback was made for, or null if the AR is gone, was set up again under
// the same number with another session key, or has fewer submodules now. The result is then
// dropped. The pointer holds only while the caller keeps the lock.
PnArSubmod* passTarget(PnStack& s, const PassCall& c)
{
    auto it = s.ars.find(c.arNum);
    if (it == s.ars.end() || it->second.sessionKey != c.sessionKey || c.sub >= it->second.subs.size())
        return nullptr;
    return &it->second.subs[c.sub];
}

} // namespace

// Hands the controller's output data to the application in three steps: collect the calls under
// the lock, make them without it, then store the returned states under it again. Returns the
// number of callbacks made, 0 when the exchange is not active.
extern "C" uint32_t PN_API_IOD_initiateDataRead(const PN_API_IOD_Handle_t* pnHandle)
{
    PnStack& s = PN_STACK();
    std::vector<PassCall> calls;
    PN_API_IOD_Callbacks_t cb;
    PN_API_IOD_Handle_t* dev;
    {
        std::lock_guard<std::mutex> lk(s.m);
        {
            std::lock_guard<std::mutex> ck(s.cm);
            // Counted before the checks, so a pass that exchanges nothing counts too.
            ++s.counters.readPasses;
        }
        if (!PN_STACK_valid(pnHandle) || !s.registered || s.stopped || !s.cyclicActive)
            return 0;
        cb = s.cb;
        dev = s.dev;
        for (auto& arEntry : s.ars) {
            PnAr& ar = arEntry.second;
            if (!ar.dataExchange)
                continue;
            for (size_t k = 0; k < ar.subs.size(); k++) {
                PnArSubmod& sub = ar.subs[k];
                // Only submodules the AR owns and that have output data take part in the read
                // pass.
                if (!sub.owned || sub.exp.out.dataLen == 0)
                    continue;
                int r = PN_STACK_findReal(sub.exp.api, sub.exp.slot, sub.exp.subslot);
                // Gone means pulled or replaced by a submodule with another id. The application
                // then gets a BAD status and no data.
                bool gone = r < 0 || s.real[r].submodId != sub.exp.submodId;
                calls.push_back({ar.arNum, ar.sessionKey, k, {sub.exp.slot, sub.exp.subslot}, gone, true,
                                 gone ? std::vector<uint8_t>() : sub.outData,
                                 gone ? static_cast<uint8_t>(PN_API_IOD_IOXS_BAD) : sub.ops});
            }
        }
    }
    for (auto& c : calls)
        c.result = c.statusOnly ? cb.readIOxSDataOnly(dev, &c.addr, c.remoteXs)
                                : cb.readData(dev, &c.addr, static_cast<uint32_t>(c.data.size()), c.data.data(),
                                              c.remoteXs);
    std::lock_guard<std::mutex> lk(s.m);
    for (const auto& c : calls)
        if (PnArSubmod* sub = passTarget(s, c)) {
            // The application's return value is its consumer status for this output data.
            sub->deviceIocs = c.result;
            if (!c.statusOnly)
                sub->outRead = true;
        }
    return static_cast<uint32_t>(calls.size());
}

// The counterpart for input data, with the same three steps. The callbacks write into each call's
// own buffer, which is copied into the AR afterwards.
extern "C" uint32_t PN_API_IOD_initiateDataWrite(const PN_API_IOD_Handle_t* pnHandle)
{
    PnStack& s = PN_STACK();
    std::vector<PassCall> calls;
    PN_API_IOD_Callbacks_t cb{};
    PN_API_IOD_Handle_t* dev = nullptr;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (PN_STACK_valid(pnHandle) && s.registered && !s.stopped && s.cyclicActive) {
            cb = s.cb;
            dev = s.dev;
            for (auto& arEntry : s.ars) {
                PnAr& ar = arEntry.second;
                if (!ar.dataExchange)
                    continue;
                for (size_t k = 0; k < ar.subs.size(); k++) {
                    PnArSubmod& sub = ar.subs[k];
                    bool input = sub.exp.in.dataLen > 0;
                    // Submodules without any data also take part, because their provider status is
                    // still needed. With 0 in and 4 out a submodule is left to the read pass; with
                    // 0 in and 0 out it gets a writeData call with length 0 and a null pointer.
                    bool noData = sub.exp.in.dataLen == 0 && sub.exp.out.dataLen == 0;
                    if (!sub.owned || (!input && !noData))
                        continue;
                    int r = PN_STACK_findReal(sub.exp.api, sub.exp.slot, sub.exp.subslot);
                    bool gone = r < 0 || s.real[r].submodId != sub.exp.submodId;
                    // Updated in every pass, so the mark disappears again once the right submodule
                    // is back.
                    sub.pulled = gone;
                    calls.push_back({ar.arNum, ar.sessionKey, k, {sub.exp.slot, sub.exp.subslot}, gone,
                                     input && !gone, input && !gone ? sub.inData : std::vector<uint8_t>(),
                                     gone ? static_cast<uint8_t>(PN_API_IOD_IOXS_BAD) : sub.ics});
                }
            }
        }
    }
    for (auto& c : calls) {
        if (c.statusOnly)
            c.result = cb.writeIOxSDataOnly(dev, &c.addr, c.remoteXs);
        else if (c.hasData)
            c.result = cb.writeData(dev, &c.addr, static_cast<uint32_t>(c.data.size()), c.data.data(), c.remoteXs);
        else
            c.result = cb.writeData(dev, &c.addr, 0, nullptr, c.remoteXs);
    }
    {
        std::lock_guard<std::mutex> lk(s.m);
        for (const auto& c : calls)
            if (PnArSubmod* sub = passTarget(s, c)) {
                sub->deviceIops = c.result;
                // The data is taken over only if the AR's buffer still has the size the callback
                // was given. For a submodule that is gone the last data stays.
                if (c.hasData && sub->inData.size() == c.data.size())
                    sub->inData = c.data;
                sub->inWritten = true;
            }
        // Counted only after the results are stored, so whoever sees the new number also finds the
        // data of that pass.
        std::lock_guard<std::mutex> ck(s.cm);
        s.counters.writePasses++;
        // Notes how many read passes had been made by the end of this write pass. After read pass
        // 7 it becomes 7, which shows that a write has followed that read.
        s.lastWriteAfterRead = s.counters.readPasses;
    }
    // Sent with both locks released, so a woken thread does not block on them at once, and also
    // after a pass without any calls.
    s.ccv.notify_all();
    return static_cast<uint32_t>(calls.size());
}

// Copies the hook under the lock and calls it without, so the hook may call the stack itself.
static void cyclicSwitchHook(bool on)
{
    PnStack& s = PN_STACK();
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> lk(s.m);
        hook = s.cyclicSwitchHook;
    }
    if (hook)
        hook(on);
}

extern "C" uint32_t PN_API_IOD_activateCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle)
{
    // The hook runs before the switch takes effect and before the handle is checked, so it also
    // sees calls that are then refused.
    cyclicSwitchHook(true);
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || s.stopped)
        return PN_API_IOD_INVALID_HANDLE;
    s.cyclicActive = true;
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_deactivateCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle)
{
    cyclicSwitchHook(false);
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_INVALID_HANDLE;
    s.cyclicActive = false;
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_setIops(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot,
                                       uint32_t subslot, uint8_t iops)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_INVALID_HANDLE;
    int r = PN_STACK_findReal(api, slot, subslot);
    if (r < 0)
        return PN_API_IOD_NOT_OK;
    s.realState[r].iops = iops;
    return PN_API_IOD_OK;
}

/* ------------------------------------------------------------------ ARs and real configuration */

extern "C" PN_API_IOD_ArType_t PN_API_IOD_arGetType(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_ArTypeReserved;
    // An unknown AR gives the same reserved type as an invalid handle.
    auto it = s.ars.find(arNum);
    return it == s.ars.end() ? PN_API_IOD_ArTypeReserved : it->second.type;
}

extern "C" uint32_t PN_API_IOD_getRealSubmod(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RealSubmod_t** realSubmod,
                                             uint32_t api, uint32_t slot, uint32_t subslot)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !realSubmod)
        return PN_API_IOD_INVALID_HANDLE;
    // The caller receives a pointer into the stack's own table, which
    // PN_API_IOD_setRealSubmodStatus needs. After a pull the entry behind it is cleared and may be
    // used for another submodule.
    int r = PN_STACK_findReal(api, slot, subslot);
    if (r < 0)
        return PN_API_IOD_NOT_OK;
    *realSubmod = &s.real[r];
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_setRealSubmodStatus(const PN_API_IOD_Handle_t* pnHandle,
                                                   PN_API_IOD_RealSubmod_t* realSubmod,
                                                   PN_API_IOD_RealSubmodStatus_t status)
{
    STACK_LOCK();
    // The pointer must lie within the table and its entry must be in use; its distance from the
    // start is the position in the parallel tables. Entries from PN_API_IOD_getRealSubmodList are
    // copies elsewhere and are refused.
    if (!PN_STACK_valid(pnHandle) || !realSubmod || realSubmod < &s.real[0] ||
        realSubmod >= &s.real[PN_SIM_REAL_TABLE_SIZE] || !s.realUsed[realSubmod - &s.real[0]])
        return PN_API_IOD_INVALID_PARAM;
    s.realState[realSubmod - &s.real[0]].status = status;
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_getRealSubmodList(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RealSubmod_t** list,
                                                 uint32_t* count)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !list || !count)
        return PN_API_IOD_INVALID_PARAM;
    // The used entries are packed together: with positions 0 and 2 in use, the list has them at 0
    // and 1 and the count is 2. The list is one shared buffer, so the next call overwrites it.
    uint32_t n = 0;
    for (uint32_t i = 0; i < PN_SIM_REAL_TABLE_SIZE; i++)
        if (s.realUsed[i])
            s.realList[n++] = s.real[i];
    *list = s.realList;
    *count = n;
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_plugSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                          const PN_API_IOD_DevAddr_t* addr, uint32_t modId, uint32_t submodId,
                                          uint32_t inDataLen, uint32_t outDataLen, uint8_t im0Support,
                                          const PN_API_IOD_Im0Data_t* im0Data, uint8_t iops)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !addr || !s.started || s.stopped)
        return PN_API_IOD_INVALID_PARAM;
    // The same size limit as at start-up, taken from the instance stored there.
    uint32_t maxBytes = s.instance.maxNumOfBytesPerSubslot;
    if (inDataLen > maxBytes || outDataLen > maxBytes)
        return PN_API_IOD_INVALID_PARAM;
    if (PN_STACK_findReal(api, addr->slot, addr->subslot) >= 0)
        return PN_API_IOD_NOT_OK;
    int idx = freeIndex(s);
    if (idx < 0)
        return PN_API_IOD_NOT_OK;
    // I&M0 data is kept only for a submodule that declares support for it.
    plugAt(s, idx, api, addr->slot, addr->subslot, modId, submodId, inDataLen, outDataLen, im0Support,
           (im0Support && im0Data) ? im0Data : nullptr, iops);
    // Everything needed after the unlock is copied here, and the ARs are collected under the same
    // lock as the plug, so the alarm matches the configuration at that moment.
    PN_API_IOD_DevAddr_t a = *addr;
    PN_API_IOD_Callbacks_t cb = s.cb;
    PN_API_IOD_Handle_t* dev = s.dev;
    bool noAr = false;
    std::vector<uint32_t> ars = alarmArs(s, &noAr);
    lk.unlock();
    // The application hears of the new submodule before any result of its alarm is reported from
    // this call.
    cb.newModPlug(dev, &a, inDataLen, outDataLen);
    plugAlarm(cb, dev, noAr, ars, api, &a);
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_pullSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                          const PN_API_IOD_DevAddr_t* addr)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !addr || !s.started || s.stopped)
        return PN_API_IOD_INVALID_PARAM;
    int r = PN_STACK_findReal(api, addr->slot, addr->subslot);
    if (r < 0)
        return PN_API_IOD_NOT_OK;
    // The entry is cleared before the application is told, so a data pass running in between
    // already treats the submodule as gone, and its position is free for the next plug.
    s.realUsed[r] = false;
    s.real[r] = {};
    s.realState[r] = PnRealState{};
    s.im0[r] = {};
    PN_API_IOD_DevAddr_t a = *addr;
    PN_API_IOD_Callbacks_t cb = s.cb;
    PN_API_IOD_Handle_t* dev = s.dev;
    bool noAr = false;
    std::vector<uint32_t> ars = alarmArs(s, &noAr);
    lk.unlock();
    cb.newModPull(dev, &a);
    plugAlarm(cb, dev, noAr, ars, api, &a);
    return PN_API_IOD_OK;
}

/* ------------------------------------------------------------------ remanent data */

extern "C" uint32_t PN_API_IOD_dataStoreComplete(const PN_API_IOD_Handle_t* pnHandle, uint32_t byteCount)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_INVALID_HANDLE;
    if (s.storeCompleteHook) {
        /* Before the confirmation counts, so the hook sees the moment of the answer. */
        std::function<void(uint32_t)> hook = s.storeCompleteHook;
        lk.unlock();
        hook(byteCount);
        lk.lock();
    }
    // PNC_writeIm waits for this list to grow beyond the length it noted before the store, so each
    // confirmation must add exactly one entry.
    s.storeCompletes.push_back(byteCount);
    return PN_API_IOD_OK;
}

/* ------------------------------------------------------------------ records */

extern "C" uint32_t PN_API_IOD_recordSetResponseAsync(const PN_API_IOD_Handle_t* pnHandle,
                                                      PN_API_IOD_RecReqHandle_t* reqHandle)
{
    STACK_LOCK();
    // Works only while a request is current and has not been deferred already.
    if (!PN_STACK_valid(pnHandle) || !reqHandle || !s.currentReq || s.currentReq->pending)
        return PN_API_IOD_INVALID_PARAM;
    // From now on the request waits for a read or write response, which completeRequest accepts
    // only while this flag is set.
    s.currentReq->pending = true;
    *reqHandle = reinterpret_cast<PN_API_IOD_RecReqHandle_t>(static_cast<uintptr_t>(s.currentReq->id));
    return PN_API_IOD_OK;
}

// Shared end of both response calls; the caller holds the lock. The handle is the request's id in
// pointer form and is looked up, never dereferenced, so an outdated one is simply not found. A
// read response to a write request, or the reverse, is refused.
static uint32_t completeRequest(PN_API_IOD_RecReqHandle_t reqHandle, bool isRead, const uint8_t* data,
                                uint32_t length, const PN_API_IOD_ErrState_t* errState)
{
    PnStack& s = PN_STACK();
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reqHandle));
    auto it = s.openReqs.find(id);
    if (it == s.openReqs.end() || !it->second->pending || it->second->isRead != isRead || !errState)
        return PN_API_IOD_INVALID_PARAM;
    // The injected failure leaves the request pending, so the application can send the same
    // response again.
    if (s.failRecordResponse > 0) {
        s.failRecordResponse--;
        return PN_API_IOD_NOT_OK;
    }
    PnRecordReq& r = *it->second;
    r.errState = *errState;
    // Success means all four error bytes are zero. With any other value the length becomes 0 and
    // data passed along is dropped.
    bool ok = errState->errCode == 0 && errState->errDecode == 0 && errState->errCode1 == 0 && errState->errCode2 == 0;
    r.length = ok ? length : 0;
    r.data.clear();
    if (ok && isRead && data)
        r.data.assign(data, data + length);
    // No longer pending, so a second response to the same request is refused.
    r.pending = false;
    r.answered = true; /* collected by the controller (PNC_recordAnswer) */
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_recordReadResponse(const PN_API_IOD_Handle_t* pnHandle,
                                                  PN_API_IOD_RecReqHandle_t reqHandle, const uint8_t* data,
                                                  uint32_t length, const PN_API_IOD_ErrState_t* errState)
{
    STACK_LOCK();
    // A length without data is refused here, because completeRequest would copy from the pointer.
    if (!PN_STACK_valid(pnHandle) || (length && !data))
        return PN_API_IOD_INVALID_PARAM;
    return completeRequest(reqHandle, true, data, length, errState);
}

extern "C" uint32_t PN_API_IOD_recordWriteResponse(const PN_API_IOD_Handle_t* pnHandle,
                                                   PN_API_IOD_RecReqHandle_t reqHandle, uint32_t length,
                                                   const PN_API_IOD_ErrState_t* errState)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle))
        return PN_API_IOD_INVALID_PARAM;
    return completeRequest(reqHandle, false, nullptr, length, errState);
}

/* ------------------------------------------------------------------ isochronous mode */

extern "C" uint32_t PN_API_IOD_activateIsoGpioObj(const PN_API_IOD_Handle_t* pnHandle, uint32_t time,
                                                  uint32_t duration, PN_API_IOD_IsoObjHndl_t* isoObj)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !isoObj)
        return PN_API_IOD_INVALID_PARAM;
    s.iso.push_back({time, duration, false});
    // The handle points to a small heap cell that holds the object's position in s.iso, so it
    // stays good while both lists grow.
    s.isoHandles.emplace_back(new uint32_t(static_cast<uint32_t>(s.iso.size() - 1)));
    *isoObj = s.isoHandles.back().get();
    return PN_API_IOD_OK;
}

extern "C" uint32_t PN_API_IOD_freeIsoObj(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_IsoObjHndl_t isoObj)
{
    STACK_LOCK();
    if (!PN_STACK_valid(pnHandle) || !isoObj)
        return PN_API_IOD_INVALID_PARAM;
    // The handle is compared with the known ones and not read, so a foreign pointer does no harm.
    // Freeing only marks the object, which keeps the other positions right; a second free finds
    // nothing and is refused.
    for (auto& h : s.isoHandles)
        if (h.get() == isoObj && !s.iso[*h].freed) {
            s.iso[*h].freed = true;
            return PN_API_IOD_OK;
        }
    return PN_API_IOD_INVALID_PARAM;
}

/* ------------------------------------------------------------------ test face */

void PN_SIM_setBoardHooks(const PN_SIM_BoardHooks& hooks)
{
    STACK_LOCK();
    // The start-up copies the hooks when it begins, so they must be set before it.
    s.hooks = hooks;
}

// Switches an LED from the device layer's task and waits for the callback. False when the device
// is not started, or when the task is parked or halts in the callback.
bool PN_SIM_deviceLayerSetLed(PN_API_IOD_Led_t led, bool on)
{
    bool ok = false;
    bool ran = PN_STACK_runIn(PN_TASK_DEVLAYER, [&] {
        PnStack& s = PN_STACK();
        PN_API_IOD_Callbacks_t cb;
        PN_API_IOD_Handle_t* dev;
        {
            std::lock_guard<std::mutex> lk(s.m);
            if (!s.dev || !s.registered || !s.started)
                return;
            cb = s.cb;
            dev = s.dev;
        }
        cb.setLed(dev, led, on);
        // Reached only after the callback has returned, so the early exit above leaves the result
        // false.
        ok = true;
    });
    return ran && ok;
}

void PN_SIM_setCyclicSwitchHook(std::function<void(bool on)> hook)
{
    STACK_LOCK();
    s.cyclicSwitchHook = std::move(hook);
}

PN_API_IOD_Handle_t* PN_SIM_device()
{
    STACK_LOCK();
    return s.dev;
}

bool PN_SIM_callbacksRegistered()
{
    STACK_LOCK();
    return s.registered;
}

PN_API_IOD_Callbacks_t PN_SIM_callbacks()
{
    STACK_LOCK();
    return s.cb;
}

bool PN_SIM_isStarted()
{
    STACK_LOCK();
    return s.started;
}

bool PN_SIM_isStopped()
{
    STACK_LOCK();
    return s.stopped;
}

bool PN_SIM_cyclicActive()
{
    STACK_LOCK();
    return s.cyclicActive;
}

PN_API_IOD_IodInstance_t PN_SIM_instance()
{
    STACK_LOCK();
    return s.instance;
}

PN_API_IOD_DevAnnotation_t PN_SIM_annotation()
{
    STACK_LOCK();
    return s.annotation;
}

std::array<uint8_t, 6> PN_SIM_macAddress()
{
    STACK_LOCK();
    return s.mac;
}

std::string PN_SIM_stationName()
{
    STACK_LOCK();
    return s.stationName;
}

PN_API_IOD_IpSuite_t PN_SIM_ipSuite()
{
    STACK_LOCK();
    return s.ipSuite;
}

std::vector<PN_SIM_RealSubmod> PN_SIM_realConfig()
{
    STACK_LOCK();
    std::vector<PN_SIM_RealSubmod> v;
    // The entries come in table order, which after a pull and a new plug need not be the order of
    // plugging.
    for (uint32_t i = 0; i < PN_SIM_REAL_TABLE_SIZE; i++)
        if (s.realUsed[i]) {
            const PN_API_IOD_RealSubmod_t& r = s.real[i];
            const PnRealState& st = s.realState[i];
            v.push_back({r.api, r.slot, r.subslot, r.modId, r.submodId, r.index, r.dataDirection, st.inDataLen,
                         st.outDataLen, st.im0Support, st.iops, st.status});
        }
    return v;
}

bool PN_SIM_im0Data(uint32_t api, uint32_t slot, uint32_t subslot, PN_API_IOD_Im0Data_t* out)
{
    STACK_LOCK();
    int r = PN_STACK_findReal(api, slot, subslot);
    // A submodule without I&M0 support counts as having no data, even when it is plugged. The
    // output pointer may be null to ask only whether there is data.
    if (r < 0 || !s.realState[r].im0Support)
        return false;
    if (out)
        *out = s.im0[r];
    return true;
}

bool PN_SIM_setRealIndex(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index)
{
    STACK_LOCK();
    int r = PN_STACK_findReal(api, slot, subslot);
    if (r < 0)
        return false;
    // Changes the number the application is given, which the I&M record calls pass on as the
    // instance, while the table position stays the same.
    s.real[r].index = index;
    return true;
}

void PN_SIM_failNew(int n)
{
    STACK_LOCK();
    // The number of coming PN_API_IOD_new calls that fail.
    s.failNew = n;
}

void PN_SIM_failStartup(uint32_t code)
{
    STACK_LOCK();
    // Returned once by the next start-up with valid parameters; 0 means no injected failure.
    s.failStartup = code;
}

void PN_SIM_failRegisterCallbacks(uint32_t code)
{
    STACK_LOCK();
    s.failRegister = code;
}

void PN_SIM_failRecordResponse(int n)
{
    STACK_LOCK();
    // The number of otherwise valid record responses to refuse, reads and writes counted together.
    s.failRecordResponse = n;
}

PN_SIM_Counters PN_SIM_counters()
{
    PnStack& s = PN_STACK();
    // Only the counter lock is needed, so reading does not wait for work done under the stack's
    // lock.
    std::lock_guard<std::mutex> ck(s.cm);
    return s.counters;
}

void PN_SIM_setDataStoreCompleteHook(std::function<void(uint32_t byteCount)> hook)
{
    STACK_LOCK();
    s.storeCompleteHook = std::move(hook);
}

std::vector<uint32_t> PN_SIM_dataStoreCompletes()
{
    STACK_LOCK();
    // The byte counts of all confirmations since the last reset, in the order they arrived.
    return s.storeCompletes;
}

std::vector<PN_SIM_IsoObj> PN_SIM_isoObjects()
{
    STACK_LOCK();
    // Freed objects are still listed, marked as freed.
    return s.iso;
}
