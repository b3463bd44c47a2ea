/* RPMsg endpoints on the host: per-endpoint queues, blocking receive through
 * the sim clock, unblock that is kept until a receive takes it, and a bounded
 * set of transmit buffers towards Linux that its side frees by reading. */
#include "rpmessage.h"
#include "ipc_sim.h"
#include "sim.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace {

// Moves messages between firmware endpoints and a Linux peer played by the host. Incoming ones go
// from IPC_SIM_deliver to the endpoint's receive callback or, without one, to its queue, where
// RPMessage_recv takes them. Outgoing ones go through RPMessage_send, which claims a transmit
// buffer and then hands the message to the sink or keeps it for IPC_SIM_takeSent. One mutex guards
// the state, one condition variable serves every kind of wait, and sinks and callbacks run with
// that mutex released.
constexpr uintptr_t kMagic = 0x52504d53u; /* marks a constructed object */
constexpr int kTxBuffers = 8;             /* transmit buffers towards Linux */

struct Msg {
    uint16_t             srcCore;
    uint16_t             srcEndPt;
    std::vector<uint8_t> data;
};

struct Endpoint {
    uint16_t                     localEndPt = 0;
    // Tells this endpoint from a later one built on the same number, so an object left over from
    // the earlier one is not mistaken for it.
    uintptr_t                    serial = 0;
    // The caller's own object, handed back to the callbacks; it must stay in place while the
    // endpoint exists.
    RPMessage_Object*            obj = nullptr;
    RPMessage_RecvNotifyCallback notify = nullptr;
    void*                        notifyArgs = nullptr;
    RPMessage_RecvCallback       recvCb = nullptr;
    void*                        recvCbArgs = nullptr;
    std::deque<Msg>              queue;
    // A flag, not a count: several unblocks before a receive end only one receive.
    bool                         unblockPending = false;
};

struct State {
    std::mutex                                  m;
    std::condition_variable                     cv;
    bool                                        linuxReady = false;
    // Shared ownership lets a receive or delivery in progress go on using its endpoint after a
    // destruct or reset has removed it from the table.
    std::map<uint16_t, std::shared_ptr<Endpoint>> eps;
    uintptr_t                                   nextSerial = 1;
    std::vector<IPC_SIM_Message>                sent;
    std::vector<IPC_SIM_Announce>               announces;
    std::function<void(const IPC_SIM_Message&)> sink;
    bool                                        sinkReadsLater = false;
    std::function<void(const IPC_SIM_Announce&)> announceSink;
    int txBuffers = kTxBuffers;
    int txUsed = 0;                            /* sent and not yet read by Linux */
    int failConstruct = 0, failAnnounce = 0, failSend = 0, failReady = 0;
    // Keyed by number, not held in the endpoint, so failures can be set before the endpoint is
    // constructed and outlast its destruction.
    std::map<uint16_t, int>                     failRecv; /* by local endpoint */
    int blockingInIsr = 0;
};

State& st()
{
    static State s;
    return s;
}

bool takeFail(int& n)
{
    if (n > 0) {
        --n;
        return true;
    }
    return false;
}

/* Caller holds st().m. */
std::shared_ptr<Endpoint> lookup(const RPMessage_Object* obj)
{
    if (obj == nullptr || obj->rsv[0] != kMagic)
        return nullptr;
    // The number finds the entry and the serial proves it is the same one: an object made with
    // serial 3 is refused once its number has been rebuilt with serial 4.
    auto it = st().eps.find(static_cast<uint16_t>(obj->rsv[1]));
    if (it == st().eps.end() || it->second->serial != obj->rsv[2])
        return nullptr;
    return it->second;
}

// nextSerial is deliberately left running: restarting it could let an object from before the reset
// match an endpoint made after it.
void resetState()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.linuxReady = false;
    s.eps.clear();
    s.sent.clear();
    s.announces.clear();
    s.sink = nullptr;
    s.sinkReadsLater = false;
    s.announceSink = nullptr;
    s.txBuffers = kTxBuffers;
    s.txUsed = 0;
    s.failConstruct = s.failAnnounce = s.failSend = s.failReady = 0;
    s.failRecv.clear();
    s.blockingInIsr = 0;
}

/* Caller holds st().m. */
void noteIsrWait(uint32_t timeout)
{
    // The call is only counted here; it then goes on and waits as usual.
    if (SIM_inIsr() && timeout != SystemP_NO_WAIT)
        st().blockingInIsr++;
}

struct Registrar {
    Registrar() { SIM_registerReset("rpmessage", resetState); }
} s_registrar;

/* Linux has read n messages: their buffers are free again. */
void releaseTx(size_t n)
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Clamped so the count cannot go below zero: releasing 5 with 3 in use leaves 0.
        s.txUsed -= static_cast<int>(std::min<size_t>(n, static_cast<size_t>(s.txUsed)));
    }
    s.cv.notify_all();
}

uint64_t deadlineFor(uint32_t timeoutTicks)
{
    if (timeoutTicks == SystemP_WAIT_FOREVER)
        return UINT64_MAX;
    // One tick counts as a millisecond: 250 ticks end 250000 us from now. Widening before the
    // multiplication keeps long time-outs from overflowing 32 bits.
    return SIM_nowUs() + static_cast<uint64_t>(timeoutTicks) * 1000u;
}

} // namespace

std::recursive_mutex& IPC_SIM_isrLock()
{
    // Recursive, because a callback that triggers another delivery on its own thread takes this
    // lock again.
    static std::recursive_mutex m;
    return m;
}

/* ------------------------------------------------------------ firmware face */

extern "C" int32_t RPMessage_waitForLinuxReady(uint32_t timeout)
{
    auto& s = st();
    std::unique_lock<std::mutex> lk(s.m);
    if (takeFail(s.failReady))
        return SystemP_FAILURE;
    bool ok = SIM_waitUntil(lk, s.cv, deadlineFor(timeout), [&] { return s.linuxReady; });
    return ok ? SystemP_SUCCESS : SystemP_TIMEOUT;
}

extern "C" void RPMessage_CreateParams_init(RPMessage_CreateParams* params)
{
    if (params != nullptr)
        std::memset(params, 0, sizeof(*params));
}

extern "C" int32_t RPMessage_construct(RPMessage_Object* obj, const RPMessage_CreateParams* params)
{
    if (obj == nullptr || params == nullptr)
        return SystemP_FAILURE;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (takeFail(s.failConstruct))
        return SystemP_FAILURE;
    // A number holds one endpoint at a time; it must be destructed before it can be constructed
    // again.
    if (s.eps.count(params->localEndPt) != 0)
        return SystemP_FAILURE;
    auto ep = std::make_shared<Endpoint>();
    ep->localEndPt = params->localEndPt;
    ep->serial = s.nextSerial++;
    ep->obj = obj;
    ep->notify = params->recvNotifyCallback;
    ep->notifyArgs = params->recvNotifyCallbackArgs;
    ep->recvCb = params->recvCallback;
    ep->recvCbArgs = params->recvCallbackArgs;
    // The object is written only after every check has passed, so a failed construct leaves it
    // untouched.
    std::memset(obj, 0, sizeof(*obj));
    obj->rsv[0] = kMagic;
    obj->rsv[1] = params->localEndPt;
    obj->rsv[2] = ep->serial;
    s.eps[params->localEndPt] = ep;
    return SystemP_SUCCESS;
}

extern "C" void RPMessage_destruct(RPMessage_Object* obj)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Erased only if the object still matches, so a stale one cannot remove a newer endpoint of
    // the same number.
    if (lookup(obj) != nullptr)
        s.eps.erase(static_cast<uint16_t>(obj->rsv[1]));
    if (obj != nullptr)
        obj->rsv[0] = 0;
    // Wakes a receive still waiting on this endpoint; it finds its lookup changed and fails.
    s.cv.notify_all();
}

extern "C" int32_t RPMessage_announce(uint16_t remoteCoreId, uint16_t localEndPt, const char* name)
{
    std::function<void(const IPC_SIM_Announce&)> sink;
    IPC_SIM_Announce a{remoteCoreId, localEndPt, name != nullptr ? name : ""};
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        if (takeFail(s.failAnnounce) || name == nullptr)
            return SystemP_FAILURE;
        s.announces.push_back(a);
        sink = s.announceSink;
    }
    if (sink)
        sink(a);
    return SystemP_SUCCESS;
}

extern "C" int32_t RPMessage_send(void* data, uint16_t dataLen, uint16_t remoteCoreId, uint16_t remoteEndPt,
                                  uint16_t localEndPt, uint32_t timeout)
{
    SIM_checkKilled();
    if (data == nullptr && dataLen != 0)
        return SystemP_FAILURE;
    if (dataLen > RPMESSAGE_MAX_MSG_SIZE)
        return SystemP_FAILURE;
    IPC_SIM_Message msg;
    msg.srcCore = IPC_SIM_R5F_CORE;
    msg.srcEndPt = localEndPt;
    msg.dstEndPt = remoteEndPt;
    msg.dstCore = remoteCoreId;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Copied before any wait, so the message holds the caller's bytes as they were at the call.
    msg.data.assign(p, p + dataLen);
    std::function<void(const IPC_SIM_Message&)> sink;
    bool readsLater;
    {
        auto& s = st();
        std::unique_lock<std::mutex> lk(s.m);
        noteIsrWait(timeout);
        if (takeFail(s.failSend))
            return SystemP_FAILURE;
        /* Every buffer holds a message Linux has not read yet: wait for one. */
        if (!SIM_waitUntil(lk, s.cv, deadlineFor(timeout), [&] { return s.txUsed < s.txBuffers; }))
            return SystemP_TIMEOUT;
        // Claimed under the lock that checked for a free buffer, so two senders cannot both take
        // the last one.
        s.txUsed++;
        sink = s.sink;
        readsLater = s.sinkReadsLater;
        if (!sink)
            s.sent.push_back(msg);
    }
    if (sink) {
        sink(msg);
        // A sink that reads later must have its buffers freed through IPC_SIM_linuxRead. With the
        // default of 8 and nothing read, the ninth send waits.
        if (!readsLater)
            releaseTx(1);
    }
    return SystemP_SUCCESS;
}

extern "C" int32_t RPMessage_recv(RPMessage_Object* obj, void* data, uint16_t* dataLen, uint16_t* remoteCoreId,
                                  uint16_t* remoteEndPt, uint32_t timeout)
{
    /* A task that loops on failed receives (its endpoint gone after a reset)
     * must still see that it was killed. */
    SIM_checkKilled();
    if (data == nullptr || dataLen == nullptr)
        return SystemP_FAILURE;
    auto& s = st();
    std::unique_lock<std::mutex> lk(s.m);
    noteIsrWait(timeout);
    auto ep = lookup(obj);
    if (ep == nullptr)
        return SystemP_FAILURE;
    /* Looked up afresh each time: a reset may clear the table meanwhile. */
    auto failing = [&] {
        auto it = s.failRecv.find(ep->localEndPt);
        return it != s.failRecv.end() && it->second > 0;
    };
    // The wait ends for any of four reasons; the checks below sort them out, and their order
    // decides which one wins when several hold.
    bool got = SIM_waitUntil(lk, s.cv, deadlineFor(timeout), [&] {
        return ep->unblockPending || !ep->queue.empty() || failing() || lookup(obj) != ep;
    });
    // Tested first: the endpoint was destructed or reset during the wait, so what its detached
    // copy still holds no longer counts.
    if (lookup(obj) != ep)
        return SystemP_FAILURE;
    // An injected failure goes before an unblock and a queued message, and leaves both for later
    // receives.
    if (failing()) {
        s.failRecv[ep->localEndPt]--;
        return SystemP_FAILURE;
    }
    // An unblock wins over a queued message, which stays for the next receive.
    if (ep->unblockPending) {
        ep->unblockPending = false;
        return SystemP_FAILURE;
    }
    if (!got)
        return SystemP_TIMEOUT;
    Msg m = std::move(ep->queue.front());
    ep->queue.pop_front();
    // A message of 20 bytes read into a buffer of 16 gives 16; the other 4 are lost, as the
    // message has already left the queue.
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(m.data.size(), *dataLen));
    if (n != 0)
        std::memcpy(data, m.data.data(), n);
    *dataLen = n;
    if (remoteCoreId != nullptr)
        *remoteCoreId = m.srcCore;
    if (remoteEndPt != nullptr)
        *remoteEndPt = m.srcEndPt;
    return SystemP_SUCCESS;
}

extern "C" void RPMessage_unblock(RPMessage_Object* obj)
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        auto ep = lookup(obj);
        if (ep == nullptr)
            return;
        ep->unblockPending = true;
    }
    s.cv.notify_all();
}

extern "C" uint16_t RPMessage_getLocalEndPt(const RPMessage_Object* obj)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    auto ep = lookup(obj);
    // 0 means that the object matches no live endpoint, but an endpoint constructed with number 0
    // returns the same.
    return ep != nullptr ? ep->localEndPt : 0;
}

/* ------------------------------------------------------------ host face */

void IPC_SIM_setLinuxReady(bool ready)
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.linuxReady = ready;
    }
    s.cv.notify_all();
}

bool IPC_SIM_linuxReady()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().linuxReady;
}

bool IPC_SIM_deliver(uint16_t dstEndPt, uint16_t srcEndPt, const void* data, size_t len)
{
    if (len > RPMESSAGE_MAX_MSG_SIZE || (data == nullptr && len != 0))
        return false;
    // Held through the callback, which makes deliveries take turns as on one interrupt line. The
    // state mutex is taken inside it, and a callback may take that one again because it has been
    // released by then.
    std::lock_guard<std::recursive_mutex> isr(IPC_SIM_isrLock());
    auto& s = st();
    std::shared_ptr<Endpoint> ep;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> bytes(p, p + len);
    {
        std::lock_guard<std::mutex> lk(s.m);
        auto it = s.eps.find(dstEndPt);
        if (it == s.eps.end())
            return false;
        ep = it->second;
        // An endpoint with a receive callback gets its data directly and never through the queue,
        // so a blocking receive on it finds no message.
        if (ep->recvCb == nullptr)
            ep->queue.push_back(Msg{static_cast<uint16_t>(IPC_LINUX_CORE_ID), srcEndPt, bytes});
    }
    s.cv.notify_all();
    SIM_IsrScope scope;
    // The data passed belongs to this call and is gone once it returns, so a callback must copy
    // what it wants to keep.
    if (ep->recvCb != nullptr)
        ep->recvCb(ep->obj, ep->recvCbArgs, bytes.data(), static_cast<uint16_t>(bytes.size()),
                   static_cast<uint16_t>(IPC_LINUX_CORE_ID), srcEndPt);
    else if (ep->notify != nullptr)
        ep->notify(ep->obj, ep->notifyArgs);
    return true;
}

void IPC_SIM_setLinuxSink(std::function<void(const IPC_SIM_Message&)> sink, bool readsLater)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().sink = std::move(sink);
    // Tested on the stored sink, since the parameter has been moved from. Without a sink the flag
    // is dropped, because kept messages count as read when they are taken.
    st().sinkReadsLater = st().sink != nullptr && readsLater;
}

std::vector<IPC_SIM_Message> IPC_SIM_takeSent()
{
    std::vector<IPC_SIM_Message> out;
    {
        std::lock_guard<std::mutex> lk(st().m);
        out.swap(st().sent);
    }
    // Called after the block above has let go of the mutex, which releaseTx locks itself and which
    // is not recursive.
    releaseTx(out.size());
    return out;
}

void IPC_SIM_linuxRead(size_t n)
{
    releaseTx(n);
}

void IPC_SIM_setTxBuffers(int n)
{
    {
        std::lock_guard<std::mutex> lk(st().m);
        // Lowering the limit below the number in use takes no buffer back: with 3 in use and a
        // limit of 2, two reads are needed before a send goes through. With a limit of 0 no send
        // finds a free buffer.
        st().txBuffers = n;
    }
    st().cv.notify_all();
}

int IPC_SIM_txInUse()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().txUsed;
}

int IPC_SIM_blockingCallsInIsr()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().blockingInIsr;
}

size_t IPC_SIM_pending(uint16_t localEndPt)
{
    std::lock_guard<std::mutex> lk(st().m);
    auto it = st().eps.find(localEndPt);
    // Also 0 for an endpoint that does not exist; IPC_SIM_endpointExists tells the two apart.
    return it == st().eps.end() ? 0 : it->second->queue.size();
}

std::vector<IPC_SIM_Announce> IPC_SIM_announcements()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().announces;
}

void IPC_SIM_setAnnounceSink(std::function<void(const IPC_SIM_Announce&)> sink)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().announceSink = std::move(sink);
}

bool IPC_SIM_endpointExists(uint16_t localEndPt)
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().eps.count(localEndPt) != 0;
}

void IPC_SIM_failConstruct(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failConstruct = n;
}

void IPC_SIM_failAnnounce(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failAnnounce = n;
}

void IPC_SIM_failSend(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failSend = n;
}

void IPC_SIM_failRecv(uint16_t localEndPt, int n)
{
    {
        std::lock_guard<std::mutex> lk(st().m);
        // Replaces what was left of an earlier budget rather than adding to it, so 0 cancels it.
        st().failRecv[localEndPt] = n;
    }
    // Without this wake-up, a receive already waiting might not notice the failure until something
    // else woke it.
    st().cv.notify_all();
}

int IPC_SIM_recvFailuresLeft(uint16_t localEndPt)
{
    std::lock_guard<std::mutex> lk(st().m);
    auto it = st().failRecv.find(localEndPt);
    return it == st().failRecv.end() ? 0 : it->second;
}

void IPC_SIM_failLinuxReady(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failReady = n;
}
