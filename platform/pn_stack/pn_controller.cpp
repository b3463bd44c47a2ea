/* PROFINET IO controller model on the stack model. */
#include "pn_controller.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include "pn_stack_internal.h"
#include "sim.h"
#include <functional>

namespace {

// One value serves all ARs: a frame on one AR also moves the threshold that PNC_waitPass uses for
// the others.
uint64_t g_lastTrigger = 0; /* read-pass count at the last frame / ready-for-input; guarded by the stack lock */

// The first entry with this slot and subslot wins; the api is not compared. The pointer leads into
// ar.subs, which adoptDecided can reallocate with push_back, so use it only while the stack lock
// is held.
PnArSubmod* findSub(PnAr& ar, uint32_t slot, uint32_t subslot)
{
    for (auto& sub : ar.subs)
        if (sub.exp.slot == slot && sub.exp.subslot == subslot)
            return &sub;
    return nullptr;
}

// The pointer is good only while the stack lock is held, because PNC_disconnect erases the entry.
// Code that released the lock for a callback or a wait has to look the AR up again.
PnAr* findAr(PnStack& s, uint32_t arNum)
{
    auto it = s.ars.find(arNum);
    return it == s.ars.end() ? nullptr : &it->second;
}

// Takes s.cm, so the caller must not hold it already. Callers do hold s.m here, which fixes the
// lock order: s.m first, then s.cm.
uint64_t readPassesNow(PnStack& s)
{
    std::lock_guard<std::mutex> ck(s.cm);
    return s.counters.readPasses;
}

/* Waits until a write pass followed a read pass numbered above `after`, at
 * most timeoutMs on the one clock. */
bool waitAfter(uint64_t after, int timeoutMs)
{
    // Call this without the stack lock: the wait can last the whole timeout, and holding s.m would
    // shut out everything else that needs it.
    PnStack& s = PN_STACK();
    std::unique_lock<std::mutex> ck(s.cm);
    // The cast comes before the multiplication, so the deadline is computed in 64 bits: 5000 ms
    // adds 5000000 us. The comparison is strict: with after = 7, a write pass that followed read
    // pass 7 does not end the wait, one that followed read pass 8 does.
    return SIM_waitUntil(ck, s.ccv, SIM_nowUs() + static_cast<uint64_t>(timeoutMs) * 1000u,
                         [&] { return s.lastWriteAfterRead > after; });
}

// Reads several flags that belong together, so the caller must hold the stack lock. The answer can
// be outdated once the lock is released, which is why connectInPnpb checks for a stop again after
// its callbacks.
bool deviceServes(PnStack& s)
{
    return s.dev && s.registered && s.started && !s.stopped;
}

} // namespace

// Declares `s` and `lk` in the surrounding scope, so it fits once per scope and holds the lock
// until that scope ends. Functions that go on to wait put it in an inner block to release the lock
// early.
#define STACK_LOCK()  \
    PnStack& s = PN_STACK(); \
    std::unique_lock<std::mutex> lk(s.m)

namespace {

/* Callback table and device, copied under the lock for a call made without it. */
struct Device {
    PN_API_IOD_Callbacks_t cb;
    PN_API_IOD_Handle_t*   dev;
};

// Call with the stack lock held. The whole table is copied, so a callback can be made after the
// lock is released and may itself enter functions that take the lock.
Device deviceOf(const PnStack& s)
{
    return {s.cb, s.dev};
}

} // namespace

std::vector<PNC_ExpSubmod> PNC_defaultExpected()
{
    // Columns follow the field order of PNC_ExpSubmod: api, slot, subslot, modId, submodId, inLen,
    // outLen. Only the last row carries process data, 44 bytes in and 42 out.
    return {
        {0, 0, 0x0001, 0x64020000u, 0x64020001u, 0, 0},
        {0, 0, 0x8000, 0x64020000u, 0x64028000u, 0, 0},
        {0, 0, 0x8001, 0x64020000u, 0x64028001u, 0, 0},
        {0, 0, 0x8002, 0x64020000u, 0x64028002u, 0, 0},
        {0, 1, 0x0001, 0x03010300u, 0x03010301u, 0, 0},
        {0, 1, 0x0002, 0x03010300u, 0x31030004u, 44, 42},
    };
}

/* The expected configuration the stack lends to arOwnership. */
static std::unique_ptr<PN_API_IOD_Exp_t> expectedConfig(const std::vector<PNC_ExpSubmod>& expected,
                                                        uint16_t sessionKey)
{
    // Value-initialised, so fields not set below start as zero. The number of entries is not
    // checked here; both callers refuse more than PN_API_IOD_MAX_SUBMODS before they call.
    std::unique_ptr<PN_API_IOD_Exp_t> exp(new PN_API_IOD_Exp_t{});
    exp->numOfPluggedSubmods = static_cast<uint32_t>(expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const PNC_ExpSubmod& e = expected[i];
        PN_API_IOD_ExpSubmod_t& x = exp->submod[i];
        x.api = e.api;
        x.slot = e.slot;
        x.subslot = e.subslot;
        x.modId = e.modId;
        x.submodId = e.submodId;
        x.ioProp = static_cast<uint8_t>((e.inLen ? PN_API_IOD_IO_PROP_INPUT : 0u) |
                                        (e.outLen ? PN_API_IOD_IO_PROP_OUTPUT : 0u));
        x.in.dataLen = e.inLen;
        x.out.dataLen = e.outLen;
        // Each entry starts as a correct submodule owned by this session. arOwnership edits the
        // entries in place, and adoptDecided then reads the decision from these two fields.
        x.isWrongSubmod = 0;
        x.ownSessionKey = sessionKey;
    }
    return exp;
}

/* arOwnership once no other decision runs; the stack's lock is not held
 * during the callback. */
static void decide(const Device& d, uint32_t arNum, PN_API_IOD_Exp_t* exp)
{
    // Start-up and PNC_addSubmodules decide in different tasks, so the `deciding` flag keeps their
    // callbacks apart. A flag is needed because the mutex is not held across the callback; the
    // caller must not hold it either.
    PnStack& s = PN_STACK();
    {
        std::unique_lock<std::mutex> lk(s.m);
        // No time limit: this waits for as long as the other decision takes. The flag is tested
        // and set under the same lock, so two waiters cannot both go ahead.
        SIM_waitUntil(lk, s.decidedCv, UINT64_MAX, [&s] { return !s.deciding; });
        s.deciding = true;
    }
    // Clears the flag in a destructor, so that it is also released if the callback leaves by an
    // exception. Were it left set, the next decision would wait forever.
    struct Done {
        PnStack& s;
        ~Done()
        {
            std::lock_guard<std::mutex> lk(s.m);
            s.deciding = false;
            s.decidedCv.notify_all();
        }
    } done{s};
    d.cb.arOwnership(d.dev, arNum, exp);
}

/* The device layer shows data exchange on the run LED, in its own task and
 * in its own time. */
static void runLed(const Device& d, bool on)
{
    // The job is only posted and may run after the caller has returned, so the device and the
    // state are captured by value.
    PN_STACK_post(PN_TASK_DEVLAYER, [d, on] { d.cb.setLed(d.dev, PN_API_IOD_LedRun, on); });
}

/* Takes the decided entries into the AR; false when it is gone. */
static bool adoptDecided(uint32_t arNum, uint16_t sessionKey, const PN_API_IOD_Exp_t& exp, PNC_ConnectResult& res,
                         std::vector<PN_API_IOD_ExpSubmod_t>& owned)
{
    PnStack& s = PN_STACK();
    std::lock_guard<std::mutex> lk(s.m);
    // The lock was free during arOwnership, so the AR may have ended, and a new one may have
    // started under the same number. The session key tells the two apart.
    PnAr* ar = findAr(s, arNum);
    if (!ar || ar->sessionKey != sessionKey)
        return false;
    for (uint32_t i = 0; i < exp.numOfPluggedSubmods; i++) {
        PnArSubmod sub;
        sub.exp = exp.submod[i];
        // Owned means that the callback neither marked the entry as wrong nor cleared its session
        // key. Entries that are not owned still join the AR and res.decided, but get no paramEnd
        // of their own.
        sub.owned = sub.exp.isWrongSubmod == 0 && sub.exp.ownSessionKey != 0;
        // Buffers take the lengths as they stand after the decision and start as zeros, so the
        // output data is defined before the first PNC_setOutput.
        sub.outData.assign(sub.exp.out.dataLen, 0);
        sub.inData.assign(sub.exp.in.dataLen, 0);
        ar->subs.push_back(sub);
        res.decided.push_back(sub.exp);
        if (sub.owned)
            owned.push_back(sub.exp);
    }
    return true;
}

static void paramEnds(const Device& d, uint32_t arNum, uint16_t sessionKey, bool perSubmodule,
                      const std::vector<PN_API_IOD_ExpSubmod_t>& owned, PNC_ConnectResult& res)
{
    // The last argument tells the device whether more calls follow: three owned submodules give
    // true, true, false. With none owned, this branch makes no call, while the other branch makes
    // its single call regardless.
    if (perSubmodule) {
        for (size_t i = 0; i < owned.size(); i++)
            res.paramEnd.push_back(d.cb.paramEnd(d.dev, static_cast<uint16_t>(arNum), sessionKey, owned[i].api,
                                                 static_cast<uint16_t>(owned[i].slot),
                                                 static_cast<uint16_t>(owned[i].subslot), i + 1 < owned.size()));
    } else {
        res.paramEnd.push_back(d.cb.paramEnd(d.dev, static_cast<uint16_t>(arNum), sessionKey, 0, 0, 0, false));
    }
}

/* The AR's start-up, as the stack's peripheral-bridge task runs it. */
static void connectInPnpb(const PNC_ArParams& p, PNC_ConnectResult& res)
{
    // Each early return leaves res.ok false. Callbacks run with the lock released, so the state is
    // checked again between the steps.
    PnStack& s = PN_STACK();
    Device d;
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Checks and entry into s.ars happen under one lock, so two connects cannot both take the
        // same AR number.
        if (!deviceServes(s) || p.arNum < 1 || p.arNum > PN_API_IOD_MAX_ARS || s.ars.count(p.arNum) ||
            p.expected.size() > PN_API_IOD_MAX_SUBMODS)
            return;
        PnAr& ar = s.ars[p.arNum];
        ar.arNum = p.arNum;
        ar.type = p.arType;
        ar.sessionKey = p.sessionKey;
        ar.sendClock = p.sendClock;
        ar.redRatioIn = p.redRatioIn;
        ar.redRatioOut = p.redRatioOut;
        ar.hostIp = p.hostIp;
        d = deviceOf(s);
    }
    auto stopped = [&s] {
        std::lock_guard<std::mutex> lk(s.m);
        return s.stopped;
    };
    d.cb.arConnect(d.dev, p.arType, p.arNum, p.sessionKey, p.sendClock, p.redRatioIn, p.redRatioOut, p.hostIp);
    if (stopped())
        return;
    /* The Ethernet driver takes the AR's cycle over in its own task. */
    uint32_t cycleNs = static_cast<uint32_t>(p.sendClock) * 31250u * (p.redRatioIn ? p.redRatioIn : 1u);
    // The cycle is the send clock in 31.25 us units times the input reduction ratio, with ratio 0
    // counted as 1. Send clock 32 and ratio 1 give 32 * 31250 = 1000000 ns; ratio 4 gives 4 ms.
    // Capturing by reference works because PN_STACK_runIn waits for the job.
    if (!PN_STACK_runIn(PN_TASK_ETH, [&] { d.cb.updateAppCycle(d.dev, cycleNs); }))
        return;

    /* Ownership: the stack lends the expected configuration. */
    std::unique_ptr<PN_API_IOD_Exp_t> exp = expectedConfig(p.expected, p.sessionKey);
    decide(d, p.arNum, exp.get());
    std::vector<PN_API_IOD_ExpSubmod_t> owned;
    if (!adoptDecided(p.arNum, p.sessionKey, *exp, res, owned))
        return; /* disconnected meanwhile */

    /* End of parameterisation. */
    paramEnds(d, p.arNum, p.sessionKey, p.paramEndPerSubmodule, owned, res);

    /* Ready for input: from here the AR is in data exchange. */
    {
        std::lock_guard<std::mutex> lk(s.m);
        PnAr* ar = findAr(s, p.arNum);
        if (s.stopped || !ar || ar->sessionKey != p.sessionKey)
            return;
        // Frames are accepted from here on. The read-pass count is taken under the same lock and
        // before the event is set below; taken later, it could already include the pass which that
        // event starts, and PNC_waitPass would then wait for one more.
        ar->dataExchange = true;
        g_lastTrigger = readPassesNow(s);
    }
    d.cb.readyForInputUpdate(d.dev, static_cast<uint16_t>(p.arNum), PN_API_IOD_ArStartup);
    PN_STACK_setEvent();
    d.cb.arInData(d.dev, static_cast<uint16_t>(p.arNum), p.sessionKey);
    runLed(d, true);
    // A stop during the last callbacks still turns the result into a failure, even though arInData
    // was called.
    res.ok = !stopped();
}

PNC_ConnectResult PNC_connect(const PNC_ArParams& p)
{
    // The job fills `res` by reference. On a failed start-up, res.decided and res.paramEnd keep
    // what was collected up to that point.
    PNC_ConnectResult res;
    if (!PN_STACK_runIn(PN_TASK_PNPB, [&] { connectInPnpb(p, res); }))
        res.ok = false;
    return res;
}

bool PNC_addSubmodules(uint32_t arNum, const std::vector<PNC_ExpSubmod>& expected, PNC_ConnectResult* out)
{
    PNC_ConnectResult res;
    // These locals carry the device, session key and owned entries from the first task's job to
    // the second's. The second runs only if the first ran and its decision was adopted.
    Device d{};
    uint16_t key = 0;
    bool ok = false;
    std::vector<PN_API_IOD_ExpSubmod_t> owned;
    /* The decision on the added submodules: post-processing task. */
    bool ran = PN_STACK_runIn(PN_TASK_PNPB_POST, [&] {
        PnStack& s = PN_STACK();
        {
            std::lock_guard<std::mutex> lk(s.m);
            PnAr* ar = findAr(s, arNum);
            // The limit covers the AR as a whole: submodules it already has plus the added ones
            // must fit in PN_API_IOD_MAX_SUBMODS.
            if (!ar || !ar->dataExchange || !deviceServes(s) ||
                ar->subs.size() + expected.size() > PN_API_IOD_MAX_SUBMODS)
                return;
            key = ar->sessionKey;
            d = deviceOf(s);
        }
        std::unique_ptr<PN_API_IOD_Exp_t> exp = expectedConfig(expected, key);
        decide(d, arNum, exp.get());
        ok = adoptDecided(arNum, key, *exp, res, owned);
    });
    /* Their parameterisation and input update: peripheral-bridge task. */
    ran = ran && ok && PN_STACK_runIn(PN_TASK_PNPB, [&] {
        // Added submodules get one paramEnd each, whatever mode the connect used. The input update
        // below is reported even when none of them is owned.
        if (!owned.empty())
            paramEnds(d, arNum, key, true, owned, res);
        d.cb.readyForInputUpdate(d.dev, static_cast<uint16_t>(arNum), PN_API_IOD_ArInData);
        PN_STACK_setEvent();
    });
    res.ok = ran && ok;
    // The result is handed out on failure too; `out` may be null.
    if (out)
        *out = res;
    return res.ok;
}

bool PNC_disconnect(uint32_t arNum, PN_API_IOD_ArReason_t reason)
{
    bool ok = false;
    bool ran = PN_STACK_runIn(PN_TASK_PNPB_POST, [&] {
        PnStack& s = PN_STACK();
        Device d;
        uint16_t key;
        {
            std::lock_guard<std::mutex> lk(s.m);
            PnAr* ar = findAr(s, arNum);
            // Registered callbacks are enough here, so an AR can also be ended on a device that is
            // not started or is stopped.
            if (!ar || !s.registered)
                return;
            // Cleared before the callback, so PNC_sendFrame refuses frames while arDisconn runs.
            // The AR itself stays listed until the callback has returned, and its number stays in
            // use until then.
            ar->dataExchange = false;
            key = ar->sessionKey;
            d = deviceOf(s);
        }
        d.cb.arDisconn(d.dev, static_cast<uint16_t>(arNum), key, reason);
        bool last;
        {
            std::lock_guard<std::mutex> lk(s.m);
            s.ars.erase(arNum);
            // Read under the same lock as the erase, so the run LED goes off only when no AR was
            // left at that moment.
            last = s.ars.empty();
        }
        if (last)
            runLed(d, false);
        ok = true;
    });
    return ran && ok;
}

bool PNC_isConnected(uint32_t arNum)
{
    STACK_LOCK();
    return findAr(s, arNum) != nullptr;
}

bool PNC_setOutput(uint32_t arNum, uint32_t slot, uint32_t subslot, const std::vector<uint8_t>& data, uint8_t iops)
{
    STACK_LOCK();
    PnAr* ar = findAr(s, arNum);
    PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
    // A submodule without output bytes is refused. The AR need not be in data exchange yet, so
    // outputs can be prepared ahead of the first frame.
    if (!sub || sub->exp.out.dataLen == 0)
        return false;
    // Clearing first keeps bytes of an earlier, longer value from surviving: 3 bytes for a 42-byte
    // submodule leave 39 zeros behind them.
    std::fill(sub->outData.begin(), sub->outData.end(), 0);
    std::memcpy(sub->outData.data(), data.data(), std::min(data.size(), sub->outData.size()));
    sub->ops = iops;
    return true;
}

bool PNC_setInputIocs(uint32_t arNum, uint32_t slot, uint32_t subslot, uint8_t iocs)
{
    STACK_LOCK();
    PnAr* ar = findAr(s, arNum);
    PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
    // Unlike PNC_setOutput, this does not look at the data length, so a submodule without input
    // data takes the status as well.
    if (!sub)
        return false;
    sub->ics = iocs;
    return true;
}

bool PNC_sendFrame(uint32_t arNum)
{
    STACK_LOCK();
    PnAr* ar = findAr(s, arNum);
    if (!ar || !ar->dataExchange || s.stopped)
        return false;
    {
        std::lock_guard<std::mutex> ck(s.cm);
        // The frame is counted and the read-pass count noted in one step, before the event is set,
        // so the pass it starts counts as later than the frame.
        s.counters.frames++;
        g_lastTrigger = s.counters.readPasses;
    }
    // With cyclic exchange off, the frame is still counted and the result is still true, but no
    // pass is triggered by it.
    if (s.cyclicActive)
        PN_STACK_setEvent();
    return true;
}

bool PNC_waitPass(int timeoutMs)
{
    uint64_t after;
    {
        STACK_LOCK();
        // The threshold is the last frame or ready-for-input, not the moment of this call. If the
        // passes that followed have already ended, the wait returns at once. The inner block frees
        // the stack lock before waiting.
        after = g_lastTrigger;
    }
    return waitAfter(after, timeoutMs);
}

bool PNC_cycle(uint32_t arNum, int timeoutMs)
{
    // A refused frame returns false at once, without using up the timeout.
    return PNC_sendFrame(arNum) && PNC_waitPass(timeoutMs);
}

bool PNC_getInput(uint32_t arNum, uint32_t slot, uint32_t subslot, PNC_Input* out)
{
    STACK_LOCK();
    PnAr* ar = findAr(s, arNum);
    PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
    if (!sub || !out)
        return false;
    // Copied under one lock, so data and status belong together. Until the device has written,
    // `written` tells the initial zeros from real data.
    out->written = sub->inWritten;
    out->data = sub->inData;
    out->iops = sub->deviceIops;
    return true;
}

uint8_t PNC_getOutputIocs(uint32_t arNum, uint32_t slot, uint32_t subslot)
{
    STACK_LOCK();
    PnAr* ar = findAr(s, arNum);
    PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
    // 0 also stands for an unknown AR or submodule, so it does not prove that the submodule
    // exists.
    return sub && sub->outRead ? sub->deviceIocs : 0;
}

bool PNC_sendAlarm(uint32_t arNum, const PNC_Alarm& a)
{
    bool ok = false;
    bool ran = PN_STACK_runIn(PN_TASK_PNPB, [&] {
        PnStack& s = PN_STACK();
        PN_API_IOD_DevAlarmData_t d{};
        Device dv;
        {
            std::lock_guard<std::mutex> lk(s.m);
            PnAr* ar = findAr(s, arNum);
            if (!ar || !deviceServes(s))
                return;
            d.sessionKey = ar->sessionKey;
            dv = deviceOf(s);
        }
        d.arNum = static_cast<uint16_t>(arNum);
        d.api = a.api;
        d.slot = a.slot;
        d.subslot = a.subslot;
        d.alarmPriority = a.priority;
        d.alarmType = a.type;
        d.alarmSequence = a.sequence;
        d.modId = a.modId;
        d.submodId = a.submodId;
        d.userStructId = a.userStructId;
        d.userAlarmDataLen = static_cast<uint16_t>(a.userData.size());
        // The device gets a pointer into the caller's alarm, not a copy. It holds during the
        // callback because PNC_sendAlarm waits for the job to finish.
        d.userAlarmData = a.userData.empty() ? nullptr : a.userData.data();
        dv.cb.devAlarm(dv.dev, &d);
        // True means that the callback was made; it says nothing about how the device took the
        // alarm.
        ok = true;
    });
    return ran && ok;
}

/* Runs fn with the device in the PNO task when the device serves (or, with
 * `registeredOnly`, when its callbacks are registered). */
static bool inPno(bool registeredOnly, const std::function<void(const Device&)>& fn)
{
    bool ok = false;
    bool ran = PN_STACK_runIn(PN_TASK_PNO, [&] {
        PnStack& s = PN_STACK();
        Device d;
        {
            std::lock_guard<std::mutex> lk(s.m);
            // The check runs inside the task, right before the call, rather than when the request
            // is queued. With `registeredOnly`, a device that is not started or is already stopped
            // is still reached, which PNC_stackError uses.
            if (registeredOnly ? !(s.dev && s.registered) : !deviceServes(s))
                return;
            d = deviceOf(s);
        }
        // Runs without the lock, because some callers' fn takes it to compare and update stack
        // data.
        fn(d);
        ok = true;
    });
    return ran && ok;
}

/* Runs fn with the device in the Ethernet-driver task when the device serves. */
static bool inEth(const std::function<void(const Device&)>& fn)
{
    bool ok = false;
    bool ran = PN_STACK_runIn(PN_TASK_ETH, [&] {
        PnStack& s = PN_STACK();
        Device d;
        {
            // The lock covers just the check and the copy; fn then works on the copy.
            std::lock_guard<std::mutex> lk(s.m);
            if (!deviceServes(s))
                return;
            d = deviceOf(s);
        }
        fn(d);
        ok = true;
    });
    return ran && ok;
}

bool PNC_dcpSignal(uint32_t portNum, uint32_t frequency)
{
    return inEth([&](const Device& d) { d.cb.startLedBlink(d.dev, portNum, frequency); });
}

bool PNC_dcpSignalStop(uint32_t portNum)
{
    return inEth([&](const Device& d) { d.cb.stopLedBlink(d.dev, portNum); });
}

bool PNC_setIpSuite(uint32_t ipAddr, uint32_t subnetMask, uint32_t defaultGw)
{
    return inPno(false, [&](const Device& d) {
        PN_API_IOD_IpSuite_t ip{ipAddr, subnetMask, defaultGw};
        bool changed;
        {
            PnStack& s = PN_STACK();
            std::lock_guard<std::mutex> lk(s.m);
            // Compare and replace under one lock, so the next request compares against this suite.
            // The new address is reported below even if nothing changed; only the store is
            // skipped.
            changed = std::memcmp(&s.ipSuite, &ip, sizeof ip) != 0;
            s.ipSuite = ip;
        }
        /* Kept across power cycles: stored when it changed. */
        if (changed)
            (void)d.cb.storeRemaMem(d.dev, PN_API_IOD_RemaDataIpSuite, 0, sizeof ip,
                                    reinterpret_cast<const uint8_t*>(&ip));
        d.cb.reportNewIpAddr(d.dev, ipAddr, subnetMask, defaultGw);
    });
}

/* Stores a remanent item in the PNO task when it differs from what the stack
 * holds in `held`, which then takes it over. */
static bool storeIfChanged(std::vector<uint8_t> PnStack::*held, PN_API_IOD_RemaDataType_t kind,
                           const std::vector<uint8_t>& data)
{
    return inPno(false, [&](const Device& d) {
        bool changed;
        {
            PnStack& s = PN_STACK();
            std::lock_guard<std::mutex> lk(s.m);
            // The held copy is replaced before the store callback runs and whatever that returns.
            // Sending the same value again therefore makes no second store call, yet still counts
            // as success.
            changed = s.*held != data;
            s.*held = data;
        }
        if (changed)
            (void)d.cb.storeRemaMem(d.dev, kind, 0, static_cast<uint32_t>(data.size()), data.data());
    });
}

bool PNC_setSnmpText(PN_API_IOD_RemaDataType_t kind, const std::string& text)
{
    std::vector<uint8_t> PnStack::*held;
    switch (kind) {
    case PN_API_IOD_RemaDataSnmpSysName: held = &PnStack::snmpName; break;
    case PN_API_IOD_RemaDataSnmpSysCont: held = &PnStack::snmpContact; break;
    case PN_API_IOD_RemaDataSnmpSysLoc: held = &PnStack::snmpLocation; break;
    // Other kinds are refused before any task is involved.
    default: return false;
    }
    // Too long a text is refused, not cut: 255 bytes pass, 256 do not. The bytes are stored
    // without a terminator.
    return text.size() <= PNC_SNMP_TEXT_MAX &&
           storeIfChanged(held, kind, std::vector<uint8_t>(text.begin(), text.end()));
}

bool PNC_writePdev(const std::vector<uint8_t>& data)
{
    return data.size() <= PNC_PDEV_MAX && storeIfChanged(&PnStack::pdev, PN_API_IOD_RemaDataPdevRecord, data);
}

bool PNC_stackError(uint32_t level)
{
    // Passes true so that errors can be logged outside normal operation too.
    return inPno(true, [&](const Device& d) { d.cb.errorLog(d.dev, level); });
}

uint32_t PNC_resetToFactory(PN_API_IOD_RtfOption_t option)
{
    // Stays the answer when the callback could not be made.
    uint32_t result = PN_API_IOD_INVALID_PARAM;
    (void)inPno(false, [&](const Device& d) { result = d.cb.resetToFactory(d.dev, option); });
    return result;
}

/* ------------------------------------------------------------------ records */

static PNC_RecordResult recordRequest(bool isRead, uint32_t arNum, uint32_t api, uint32_t slot, uint32_t subslot,
                                      uint32_t index, const std::vector<uint8_t>& wdata, uint32_t maxLen)
{
    // The status starts as PNC_REC_FAILED and stays so when the AR is unknown, the device does not
    // serve or the task does not run the job.
    PNC_RecordResult res;
    (void)PN_STACK_runIn(PN_TASK_PNPB, [&] {
        PnStack& s = PN_STACK();
        Device d;
        std::shared_ptr<PnRecordReq> req;
        uint16_t key;
        uint32_t seq;
        {
            std::lock_guard<std::mutex> lk(s.m);
            PnAr* ar = findAr(s, arNum);
            if (!ar || !deviceServes(s))
                return;
            // Shared ownership keeps the request alive for the code after the callback, even if
            // PNC_recordAnswer has already fetched the answer and erased the list entry by then.
            req = std::make_shared<PnRecordReq>();
            req->id = s.nextReqId++;
            req->isRead = isRead;
            s.openReqs[req->id] = req;
            key = ar->sessionKey;
            seq = ++s.sequenceNum;
            /* The request a deferred answer may take, while its callback runs. */
            s.currentReq = req.get();
            d = deviceOf(s);
        }
        PN_API_IOD_DevAddr_t addr{slot, subslot};
        PN_API_IOD_ErrState_t err{};
        std::vector<uint8_t> buf(isRead ? maxLen : 0);
        // In and out: the callback receives the room or the data size here and may change it.
        uint32_t len = isRead ? maxLen : static_cast<uint32_t>(wdata.size());
        if (isRead)
            res.callbackResult = d.cb.recordRead(d.dev, api, static_cast<uint16_t>(arNum), key, seq, &addr, index,
                                                 &len, buf.data(), &err);
        else
            res.callbackResult = d.cb.recordWrite(d.dev, api, static_cast<uint16_t>(arNum), key, seq, &addr, index,
                                                  &len, wdata.data(), &err);
        std::lock_guard<std::mutex> lk(s.m);
        // Cleared as soon as the callback is over, so a deferral made later cannot attach to this
        // request.
        s.currentReq = nullptr;
        res.requestId = req->id;
        // Covers an application that kept the request open and one that answered it before the
        // callback returned. In both cases the entry stays in openReqs for PNC_recordAnswer to
        // fetch by id.
        if (req->pending || req->answered) {
            res.status = PNC_REC_PENDING;
            return;
        }
        s.openReqs.erase(req->id);
        res.errState = err;
        if (res.callbackResult == 0) {
            res.status = PNC_REC_DONE;
            // The callback may report more than was asked for; with maxLen 64 and a reported 100,
            // 64 bytes are taken, so the copy below stays inside the buffer.
            res.length = isRead ? std::min(len, maxLen) : len;
            if (isRead)
                res.data.assign(buf.begin(), buf.begin() + res.length);
        } else {
            res.status = PNC_REC_REFUSED;
        }
    });
    return res;
}

PNC_RecordResult PNC_readRecord(uint32_t arNum, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                                uint32_t maxLen)
{
    return recordRequest(true, arNum, api, slot, subslot, index, {}, maxLen);
}

PNC_RecordResult PNC_writeRecord(uint32_t arNum, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                                 const std::vector<uint8_t>& data)
{
    return recordRequest(false, arNum, api, slot, subslot, index, data, 0);
}

bool PNC_recordAnswer(uint32_t requestId, PNC_RecordResult* out)
{
    STACK_LOCK();
    auto it = s.openReqs.find(requestId);
    // False while the application has not answered, so this can be polled.
    if (!out || it == s.openReqs.end() || !it->second->answered)
        return false;
    const PnRecordReq& r = *it->second;
    // All four error fields must be zero for a good answer; a single non-zero one makes it
    // refused.
    bool ok = r.errState.errCode == 0 && r.errState.errDecode == 0 && r.errState.errCode1 == 0 &&
              r.errState.errCode2 == 0;
    out->status = ok ? PNC_REC_DONE : PNC_REC_REFUSED;
    out->callbackResult = 0;
    out->requestId = requestId;
    out->data = r.data;
    out->length = r.length;
    out->errState = r.errState;
    // An answer can be fetched once; a second call with the same id returns false. `r` refers into
    // this entry, so its fields are copied before the erase.
    s.openReqs.erase(it);
    return true;
}

PNC_IoRecord PNC_readIoDataRecord(uint32_t arNum, uint32_t index, uint32_t slot, uint32_t subslot, int timeoutMs)
{
    PNC_IoRecord res;
    uint64_t after;
    {
        STACK_LOCK();
        PnAr* ar = findAr(s, arNum);
        if (!ar || !deviceServes(s) || (index != 0x8028u && index != 0x8029u) || !findSub(*ar, slot, subslot))
            return res;
        // Counted before the event is set, so a pass that ended earlier cannot satisfy the wait.
        // This call keeps its own threshold and leaves g_lastTrigger alone.
        after = readPassesNow(s);
        PN_STACK_setEvent();
    }
    if (!waitAfter(after, timeoutMs))
        return res;
    if (index == 0x8028u) {
        STACK_LOCK();
        // Looked up again because the AR may have ended while the lock was free during the wait.
        PnAr* ar = findAr(s, arNum);
        PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
        if (!sub)
            return res;
        res.data = sub->inData;
        res.iops = sub->deviceIops;
        res.ok = true;
        return res;
    }
    /* Substitute values: the record task asks the application. */
    (void)PN_STACK_runIn(PN_TASK_PNPB, [&] {
        PnStack& s = PN_STACK();
        Device d;
        {
            std::lock_guard<std::mutex> lk(s.m);
            PnAr* ar = findAr(s, arNum);
            PnArSubmod* sub = ar ? findSub(*ar, slot, subslot) : nullptr;
            if (!sub)
                return;
            // The callback writes into this buffer, so it is sized to the submodule's output
            // length first: 42 output bytes give 42 zeros to fill.
            res.data.assign(sub->exp.out.dataLen, 0);
            d = deviceOf(s);
        }
        PN_API_IOD_DevAddr_t addr{slot, subslot};
        res.iops = d.cb.outSubmodSubstValRead(d.dev, &addr, static_cast<uint32_t>(res.data.size()), res.data.data(),
                                              &res.substMode, &res.substActive);
        res.ok = true;
    });
    return res;
}
