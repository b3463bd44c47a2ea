/* Scanner session of the host program. Every step waits on the real clock
 * with a bound; the first failure ends the program with its reason. */
#include "eip_scanner_session.h"
#include "eip_scanner_sim.h"
#include "linux_side.h"
#include "sim.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kClassIdentity = 0x01;
constexpr uint16_t kClassQos = 0x48;
constexpr uint16_t kClassTcpIp = 0xF5;
constexpr uint16_t kAttrHostName = 6;
// Same number as the host name attribute; only the class id sent with it tells the two apart.
constexpr uint16_t kAttrDscpHigh = 6;
constexpr uint16_t kAsmProduced = 0x64;
constexpr uint16_t kAsmConsumed = 0x65;
constexpr size_t   kWords = 10;
constexpr size_t   kConsumedBytes = kWords * 4 + 2; /* ten words and the LED */
constexpr size_t   kProducedWordsBytes = kWords * 4;
// Counted from EIP_SESSION_QOS_OFFSET, so the byte checked in the saved record is 321 + 5 = 326.
constexpr uint16_t kDscpHighIndex = 5;             /* sixth QoS byte */

// Guards g_failure, which the session thread writes and EIP_SESSION_failure reads from its
// caller's thread.
std::mutex  g_m;
std::string g_failure;

// Thrown by require and at the end of play, caught only in the thread body of EIP_SESSION_start,
// so a failing step skips all later ones.
struct Failed {
    std::string reason;
};

void say(const std::string& text)
{
    SIM_print(1, "scanner: " + text + "\n");
}

// The reason is built before the call even when ok is true, so its expression must be valid in
// both cases.
void require(bool ok, const std::string& reason)
{
    if (!ok)
        throw Failed{reason};
}

// Tests pred before looking at the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. The bound is checked only between calls: a pred that blocks
// itself can stretch the wait beyond timeoutMs.
bool waitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs = 2)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

std::string status(const EIP_SIM_Response& r)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", r.generalStatus);
    return buf;
}

// A return means only that the request was served; callers still have to check generalStatus. The
// bound is widened to 64 bits before it becomes microseconds: 5000 ms gives 5000000.
EIP_SIM_Response transact(const EIP_SIM_Request& req, const EIP_SESSION_Config& cfg)
{
    EIP_SIM_Response r;
    bool served = EIP_SIM_transact(req, r, static_cast<uint64_t>(cfg.stepTimeoutMs) * 1000u);
    require(served, "the adapter did not serve a request within " + std::to_string(cfg.stepTimeoutMs) + " ms");
    return r;
}

/* The session's own connection. */
const EIP_SESSION_Connection kConnection = {0x11000001, 0x22000001, 0x0101, 0x00C0FFEE, 10000};

// Open and close both take their ids from kConnection, so the close names the connection that was
// opened.
EIP_SIM_Request cmgrRequest(EIP_SIM_Kind kind)
{
    return EIP_SESSION_cmgrRequest(kind, kConnection);
}

// One cycle: write the scanner's outputs, see them arrive at Linux while handing over its inputs,
// then read those inputs back from the produced assembly. The exchange has to precede the read, as
// it is what supplies the values the read expects.
void ioCycle(uint32_t k, const EIP_SESSION_Config& cfg)
{
    std::array<uint32_t, kWords> out{}, in{};
    std::vector<uint8_t> consumed;
    for (size_t i = 0; i < kWords; i++) {
        // Cycle number in the second byte, word index in the lowest: k = 1, i = 3 gives 0xC0DE0103
        // here and 0x11110103 for the input. Data left over from the previous cycle therefore
        // cannot match. The pattern repeats after 256 cycles.
        out[i] = 0xC0DE0000u | ((k & 0xFFu) << 8) | static_cast<uint32_t>(i);
        in[i] = 0x11110000u | ((k & 0xFFu) << 8) | static_cast<uint32_t>(i);
        auto b = EIP_SIM_le(out[i], 4);
        consumed.insert(consumed.end(), b.begin(), b.end());
    }
    // Alternates each cycle: bytes 01 00 for odd k, 00 00 for even k.
    auto led = EIP_SIM_le(k & 1u, 2);
    consumed.insert(consumed.end(), led.begin(), led.end());
    require(consumed.size() == kConsumedBytes, "consumed data size");

    EIP_SIM_Request w;
    w.kind = EIP_SIM_IO_WRITE;
    w.instanceId = kAsmConsumed;
    w.data = consumed;
    EIP_SIM_Response r = transact(w, cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "I/O write to assembly 0x65 answered " + status(r));

    /* Linux's request carries its input words; its answer must bring the scanner's outputs. */
    bool outputsSeen = waitFor(
        [&] {
            // Each try sends the same input words again; a failed exchange or an answer with other
            // words just leads to the next try.
            LINUX_PdoAnswer a;
            return LINUX_pdoExchange(in, a, cfg.stepTimeoutMs) && a.words == out;
        },
        cfg.stepTimeoutMs);
    require(outputsSeen, "Linux did not receive the scanner's outputs of cycle " + std::to_string(k));

    EIP_SIM_Request rd;
    rd.kind = EIP_SIM_IO_READ;
    rd.instanceId = kAsmProduced;
    bool inputsSeen = waitFor(
        [&] {
            // A request that is not served throws out of the wait at once, while an error status,
            // short data or old words are polled again.
            EIP_SIM_Response p = transact(rd, cfg);
            // The size test keeps the decoding below within the data; bytes after the first 40 are
            // ignored.
            if (p.generalStatus != EIP_SIM_GS_SUCCESS || p.data.size() < kProducedWordsBytes)
                return false;
            for (size_t i = 0; i < kWords; i++)
                if (EIP_SIM_leValue(p.data, i * 4, 4) != in[i])
                    return false;
            return true;
        },
        cfg.stepTimeoutMs);
    require(inputsSeen, "assembly 0x64 did not bring Linux's inputs of cycle " + std::to_string(k));
}

// Runs the whole session in order and has no normal return: it ends in a Failed or with the
// program itself.
void play(const EIP_SESSION_Config& cfg)
{
    bool up = waitFor(
        [] {
            EIP_SIM_AdapterState a = EIP_SIM_adapter();
            return a.initDone && a.acdDelaySet && EIP_SIM_nodeExists();
        },
        cfg.startTimeoutMs, 10);
    require(up, "the adapter did not come up within " + std::to_string(cfg.startTimeoutMs) + " ms");

    EIP_SIM_Request g;
    g.kind = EIP_SIM_GET_SINGLE;
    g.classId = kClassTcpIp;
    g.instanceId = 1;
    g.attrId = kAttrHostName;
    EIP_SIM_Response host = transact(g, cfg);
    require(host.generalStatus == EIP_SIM_GS_SUCCESS, "Get host name answered " + status(host));
    std::string startHost;
    // The name comes as a two-byte length and its characters: 03 00 61 62 63 gives n = 3, needs 5
    // bytes and yields "abc". If the length exceeds the data, startHost stays empty, which affects
    // only the message below.
    if (host.data.size() >= 2) {
        size_t n = static_cast<size_t>(EIP_SIM_leValue(host.data, 0, 2));
        if (host.data.size() >= 2 + n)
            startHost.assign(reinterpret_cast<const char*>(host.data.data()) + 2, n);
    }
    // Kind and instance 1 carry over from the host name request.
    g.classId = kClassQos;
    g.attrId = kAttrDscpHigh;
    EIP_SIM_Response qos = transact(g, cfg);
    require(qos.generalStatus == EIP_SIM_GS_SUCCESS && qos.data.size() == 1, "Get QoS DSCP High answered " + status(qos));
    say("adapter up: host name \"" + startHost + "\", QoS DSCP High " + std::to_string(qos.data[0]));

    EIP_SIM_Response r = transact(cmgrRequest(EIP_SIM_FORWARD_OPEN), cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "Forward_Open answered " + status(r));
    say("Forward_Open accepted");

    // k starts at 1, so the first LED value is 1. With forever set, only a failure leaves this
    // loop and the steps below are not reached.
    for (uint32_t k = 1; cfg.forever || k <= cfg.cycles; k++)
        ioCycle(k, cfg);
    say("I/O exchanged both ways in " + std::to_string(cfg.cycles) + " cycles");

    r = transact([&] {
        EIP_SIM_Request q;
        q.kind = EIP_SIM_SET_SINGLE;
        q.classId = kClassTcpIp;
        q.instanceId = 1;
        q.attrId = kAttrHostName;
        q.data = EIP_SIM_cipString(cfg.hostName);
        return q;
    }(), cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "Set host name answered " + status(r));
    r = transact([&] {
        EIP_SIM_Request q;
        q.kind = EIP_SIM_SET_SINGLE;
        q.classId = kClassQos;
        q.instanceId = 1;
        q.attrId = kAttrDscpHigh;
        q.data = {cfg.qosDscpHigh};
        return q;
    }(), cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "Set QoS DSCP High answered " + status(r));

    bool saved = waitFor(
        [&] {
            /* The record as the device reads it back: bytes beyond its end do not
             * count, and Linux answers missing ones as zeros. */
            std::vector<uint8_t> rec;
            // A record that cannot be read yet, or is empty, counts as not saved and is polled
            // again until the bound.
            if (!LINUX_readRecordFile(cfg.recordId, rec) || rec.empty())
                return false;
            // Must come before the checks below, which index up to byte 326 without testing the
            // size.
            rec.resize(EIP_SESSION_RECORD_SIZE, 0);
            // Both values must be in the same reading of the record. The stored name yields at
            // most 64 characters, so a longer cfg.hostName can never match.
            return EIP_SESSION_hostNameOf(rec) == cfg.hostName && rec[EIP_SESSION_QOS_OFFSET + kDscpHighIndex] == cfg.qosDscpHigh;
        },
        cfg.stepTimeoutMs, 10);
    require(saved, "the configuration record was not saved with the new host name and QoS value");
    say("host name \"" + cfg.hostName + "\" and QoS DSCP High " + std::to_string(cfg.qosDscpHigh) + " saved");

    r = transact(cmgrRequest(EIP_SIM_FORWARD_CLOSE), cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "Forward_Close answered " + status(r));
    say("Forward_Close accepted");

    EIP_SIM_Request reset;
    reset.kind = EIP_SIM_RESET;
    reset.classId = kClassIdentity;
    reset.instanceId = 1;
    reset.resetType = cfg.resetType;
    r = transact(reset, cfg);
    require(r.generalStatus == EIP_SIM_GS_SUCCESS, "Identity Reset answered " + status(r));
    say("Identity Reset type " + std::to_string(cfg.resetType) + " accepted, waiting for the restart");

    /* The restart ends the program through the halt seam; still here means it never came. */
    std::this_thread::sleep_for(std::chrono::milliseconds(cfg.startTimeoutMs));
    throw Failed{"the device did not restart after the Identity Reset"};
}

} // namespace

// Every kind other than EIP_SIM_FORWARD_CLOSE fills the forward open part, the large open
// included.
EIP_SIM_Request EIP_SESSION_cmgrRequest(EIP_SIM_Kind kind, const EIP_SESSION_Connection& con)
{
    // Consumed assembly first, then produced. The ids must fit in one byte each, or the braces
    // would not compile.
    static const uint8_t path[] = {0x20, 0x04, 0x24, 0x01, 0x2C, kAsmConsumed, 0x2C, kAsmProduced};
    EIP_SIM_Request q;
    q.kind = kind;
    if (kind == EIP_SIM_FORWARD_CLOSE) {
        auto& c = q.cmgr.forwardCloseInfo;
        c.conSerialNum = con.conSerialNum;
        c.orgVendorId = 0x0001;
        c.orgSerialNum = con.orgSerialNum;
        // The size counts 16-bit words, 8 / 2 = 4, while the copy below takes all 8 bytes.
        c.conPathSize = sizeof path / 2;
        std::memcpy(c.conPath, path, sizeof path);
    } else {
        auto& o = q.cmgr.forwardOpenInfo;
        o.o2tNwConId = con.o2tNwConId;
        o.t2oNwConId = con.t2oNwConId;
        o.conSerialNum = con.conSerialNum;
        o.orgVendorId = 0x0001;
        o.orgSerialNum = con.orgSerialNum;
        o.timeOutMulti = 2;
        o.o2tRPI = con.rpiUs;
        o.t2oRPI = con.rpiUs;
        o.conPathSize = sizeof path / 2;
        std::memcpy(o.conPath, path, sizeof path);
    }
    return q;
}

// Reads bytes 81 to 144 at most and stops at the first zero, so a name filling all 64 bytes needs
// no terminator. The size of rec is not checked: the caller must pass a full-length record, as
// play does by resizing first.
std::string EIP_SESSION_hostNameOf(const std::vector<uint8_t>& rec)
{
    std::string s;
    for (size_t i = 0; i < EIP_SESSION_HOST_NAME_LEN && rec[EIP_SESSION_HOST_NAME_OFFSET + i] != 0; i++)
        s += static_cast<char>(rec[EIP_SESSION_HOST_NAME_OFFSET + i]);
    return s;
}

// The thread gets its own copy of cfg, because it is detached and may outlive the caller's object.
void EIP_SESSION_start(const EIP_SESSION_Config& cfg)
{
    /* A scanner the host refused ends the run through the refusal's hook. */
    std::thread scanner = SIM_startHostThread("scanner", [cfg] {
        try {
            play(cfg);
        } catch (const Failed& f) {
            {
                // The reason is stored before the stop is requested, so it can be read once the
                // stop takes effect; the inner block releases the lock before printing.
                std::lock_guard<std::mutex> lk(g_m);
                g_failure = f.reason;
            }
            SIM_print(2, "scanner: FAILED: " + f.reason + "\n");
            SIM_requestStop(2);
        }
    });
    // Detaching a thread that is not joinable would throw, and destroying a joinable one would
    // terminate the program.
    if (scanner.joinable())
        scanner.detach();
}

// Returns a copy made under the lock, so the caller's string does not change if the session fails
// later.
std::string EIP_SESSION_failure()
{
    std::lock_guard<std::mutex> lk(g_m);
    return g_failure;
}
