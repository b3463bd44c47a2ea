/* The controller session of the host program tavrinel, and the stack
 * behaviours it needs beyond the controller model (station name, I&M1). */
#include "pn_controller_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "linux_side.h"
#include "osal.h"
#include "pn_stack_internal.h"
#include "sim.h"

namespace {

// Plays the PROFINET controller against the simulated device from start-up to Linux's shutdown and
// stops at the first step that fails. PN_SESSION_run drives the steps in a fixed order, since
// later ones check what earlier ones left behind: the last cycle's words and outputs are compared
// after the loop, and the name and I&M1 written while connected are looked for in the saved record
// after the disconnect. The name and I&M1 helpers call the application's callbacks inside a stack
// task, through inStackTask. They share the stack's state, which its mutex guards.
constexpr uint32_t kArNum = 1;
constexpr uint32_t kNvRecordId = 14;
constexpr size_t   kNvRecordSize = 19924;
// I&M1 blocks of kIm1Size bytes lie one after another from here, indexed by the submodule's place
// in the real configuration: place 3 starts at 22 + 3 * 54 = 184.
constexpr size_t   kNvIm1Offset = 22;
constexpr size_t   kNvDevNameLenOffset = 16816;
constexpr size_t   kNvDevNameOffset = 16818;
constexpr size_t   kNvSubCfgLenOffset = 18122;
constexpr size_t   kIm1Size = 54;
constexpr uint32_t kUserRecordIndex = 0x1000;
constexpr uint32_t kIoSlot = 1;
constexpr uint32_t kIoSubslot = 2;
constexpr size_t   kIoInLen = 44;
constexpr size_t   kIoOutLen = 42;
// Ten 32-bit words of process data. The input and output submodules are 4 and 2 bytes longer, and
// the session does not compare those extra bytes.
constexpr size_t   kPdoBytes = 40;

bool waitReal(const std::function<bool()>& pred, int timeoutMs)
{
    return SIM_pollUntil(pred, timeoutMs, 2);
}

bool hasTask(const std::string& name)
{
    for (const auto& t : OSAL_SIM_tasks())
        if (t.name == name)
            return true;
    return false;
}

/* The first console line that reports an error of the firmware, or "". */
std::string firstErrorLine()
{
    for (const auto& line : SIM_consoleLines())
        if (line.find("ERROR") != std::string::npos || line.find("ASSERT") != std::string::npos)
            return line;
    return "";
}

// Six two-digit bytes and five colons make 17 characters plus the terminator, so the buffer has
// room to spare.
std::string macText(const std::array<uint8_t, 6>& mac)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

/* Place of a submodule in the stack's real configuration, or -1. */
int realIndex(uint32_t api, uint32_t slot, uint32_t subslot)
{
    // Returns the entry's own index field, not its position in the list. That is the number the
    // application gets as the instance of an I&M1 store.
    for (const auto& r : PN_SIM_realConfig())
        if (r.api == api && r.slot == slot && r.subslot == subslot)
            return static_cast<int>(r.index);
    return -1;
}

// Drops the padding at the end, spaces or NUL bytes, so a field holding nothing else becomes an
// empty string. Padding inside the text stays.
std::string im1Text(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// Lays out 32 bytes of function followed by 22 bytes of location. Longer texts are cut; shorter
// ones keep the space fill, so "process-data bridge" (19 characters) is followed by 13 spaces.
std::array<uint8_t, kIm1Size> im1Block(const std::string& function, const std::string& location)
{
    std::array<uint8_t, kIm1Size> b;
    b.fill(' ');
    std::memcpy(b.data(), function.data(), std::min<size_t>(function.size(), 32));
    std::memcpy(b.data() + 32, location.data(), std::min<size_t>(location.size(), 22));
    return b;
}

// The saved record is little-endian. The caller must make sure that four bytes exist at off, as
// the index is not checked.
uint32_t le32(const std::vector<uint8_t>& v, size_t off)
{
    return uint32_t(v[off]) | uint32_t(v[off + 1]) << 8 | uint32_t(v[off + 2]) << 16 | uint32_t(v[off + 3]) << 24;
}

/* Checksum of the saved-data record as Linux would verify it. */
uint32_t recordChecksum(const std::vector<uint8_t>& v)
{
    uint32_t sum = 0x55555555u;
    // Starts at 4 because the first word holds the checksum itself. The vector must have the full
    // record size, which the caller checks first.
    for (size_t off = 4; off + 4 <= kNvRecordSize; off += 4) {
        sum ^= le32(v, off);
        // Rotates left by one bit, so the order of the words counts too. A first word of 1 gives
        // 0x55555554 after the XOR and 0xAAAAAAA8 after the rotation.
        sum = (sum << 1) | (sum >> 31);
    }
    return sum;
}

// Process data is compared in big-endian order, unlike the saved record: bytes 01 00 00 13 give
// 0x01000013.
uint32_t beWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

PN_SESSION_Result failed(const std::string& reason)
{
    PN_SESSION_Result r;
    r.ok = false;
    r.reason = reason;
    return r;
}

} // namespace

/* ------------------------------------------------------------------ stack behaviours */

namespace {

/* Runs fn in a stack task with the callbacks, the device and the real-table
 * index of a place (-1 for none), when the device serves. */
bool inStackTask(PnTaskId task, uint32_t api, uint32_t slot, uint32_t subslot,
                 const std::function<bool(const PN_API_IOD_Callbacks_t&, PN_API_IOD_Handle_t*, int)>& fn)
{
    // Stays false when the lambda returns early because the device is not serving, so the caller
    // sees the same result as for a refused call.
    bool ok = false;
    bool ran = PN_STACK_runIn(task, [&] {
        PnStack& s = PN_STACK();
        PN_API_IOD_Callbacks_t cb;
        PN_API_IOD_Handle_t* dev;
        int instance = -1;
        {
            // Held only while the state is copied. fn runs after the release because it may take
            // the same mutex itself, as PN_SESSION_dcpSetName does, and a second lock by the same
            // thread would deadlock.
            std::lock_guard<std::mutex> lk(s.m);
            if (!s.dev || !s.registered || !s.started || s.stopped)
                return;
            int r = PN_STACK_findReal(api, slot, subslot);
            if (r >= 0)
                instance = static_cast<int>(s.real[r].index);
            cb = s.cb;
            dev = s.dev;
        }
        ok = fn(cb, dev, instance);
    });
    return ran && ok;
}

} // namespace

// Puts the name into the stack's state and then has the application store it. True means the
// callback accepted the store; unlike PN_SESSION_writeIm1, this does not wait for the
// confirmation.
bool PN_SESSION_dcpSetName(const std::string& name)
{
    if (name.size() > 240)
        return false;
    /* A DCP set is served by the stack's PNO task. */
    return inStackTask(PN_TASK_PNO, 0, 0, 0, [&](const PN_API_IOD_Callbacks_t& cb, PN_API_IOD_Handle_t* dev, int) {
        {
            PnStack& s = PN_STACK();
            std::lock_guard<std::mutex> lk(s.m);
            s.stationName = name;
        }
        return cb.storeRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, static_cast<uint32_t>(name.size()),
                               reinterpret_cast<const uint8_t*>(name.data())) == 0;
    });
}

bool PN_SESSION_writeIm1(uint32_t api, uint32_t slot, uint32_t subslot, const uint8_t data[54], int timeoutMs)
{
    if (!data)
        return false;
    // Counted before the store is started, so that a confirmation arriving at once is still seen
    // as an increase: with 3 before, the wait ends at 4.
    size_t before = PN_SIM_dataStoreCompletes().size();
    bool stored = inStackTask(PN_TASK_PNPB, api, slot, subslot,
                              [&](const PN_API_IOD_Callbacks_t& cb, PN_API_IOD_Handle_t* dev, int instance) {
                                  // A place missing from the real configuration has instance -1
                                  // and must not reach the callback, where the cast would turn it
                                  // into a huge unsigned number.
                                  return instance >= 0 &&
                                         cb.storeRemaMem(dev, PN_API_IOD_RemaDataIm1, static_cast<uint32_t>(instance),
                                                         kIm1Size, data) == 0;
                              });
    /* The write is answered once the application confirms the store. */
    return stored && waitReal([before] { return PN_SIM_dataStoreCompletes().size() > before; }, timeoutMs);
}

bool PN_SESSION_readIm1(uint32_t api, uint32_t slot, uint32_t subslot, uint8_t data[54])
{
    if (!data)
        return false;
    return inStackTask(PN_TASK_PNPB, api, slot, subslot,
                       [&](const PN_API_IOD_Callbacks_t& cb, PN_API_IOD_Handle_t* dev, int instance) {
                           if (instance < 0)
                               return false;
                           const uint8_t* p = nullptr;
                           uint32_t len = 0;
                           bool ok = cb.restoreRemaMem(dev, PN_API_IOD_RemaDataIm1, static_cast<uint32_t>(instance),
                                                       &p, &len) == 0 &&
                                     p && len >= kIm1Size;
                           // Copied before the buffer goes back to the application. On failure the
                           // caller's data stays untouched.
                           if (ok)
                               std::memcpy(data, p, kIm1Size);
                           // The buffer is handed back even when it was too short or the restore
                           // reported an error, as long as a pointer was delivered.
                           if (p)
                               cb.freeRemaMem(dev, p);
                           return ok;
                       });
}

// Serves two purposes in PN_SESSION_run: the entries are appended to the connect request, and
// finding them in the device before the connect shows that a saved configuration was restored.
std::vector<PNC_ExpSubmod> PN_SESSION_expected()
{
    return {
        {0, 2, 0x0001, 0x03010100u, 0x03010101u, 0, 0},
        {0, 2, 0x0002, 0x03010100u, 0x31010004u, 4, 0},
    };
}

/* ------------------------------------------------------------------ session */

PN_SESSION_Result PN_SESSION_run(const PN_SESSION_Options& o)
{
    auto log = [&o](const std::string& line) {
        if (o.log)
            o.log(line);
    };
    // Without a stop flag this is false, so a run with forever set then ends only through a failed
    // exchange.
    auto stopAsked = [&o] { return o.stop && o.stop->load(); };

    /* 1. Start-up: the stack is up and "app_cyclic" exists, or the firmware said why not. */
    bool up = waitReal(
        [] { return (PN_SIM_isStarted() && hasTask("app_cyclic")) || !firstErrorLine().empty() ||
                    !SIM_haltEvents().empty(); },
        o.startupTimeoutMs);
    // An error line takes precedence over the timeout message, because the wait also ends on
    // errors and halts.
    std::string err = firstErrorLine();
    if (!err.empty()) {
        /* Let the firmware finish its lines about the failure. */
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return failed("device start-up failed: " + err);
    }
    // The start is checked again because up is also true when the wait ended on a halt event.
    if (!up || !PN_SIM_isStarted())
        return failed("the device did not start within " + std::to_string(o.startupTimeoutMs) + " ms");
    log("device started, MAC address " + macText(PN_SIM_macAddress()));

    /* What the device brought back from its saved data. */
    std::string station = PN_SIM_stationName();
    log(station.empty() ? "station name at start: none" : "station name at start: \"" + station + "\"");
    std::vector<PNC_ExpSubmod> extra = PN_SESSION_expected();
    bool savedCfg = true;
    // One missing entry is enough to count the configuration as the built-in list.
    for (const auto& e : extra)
        savedCfg = savedCfg && realIndex(e.api, e.slot, e.subslot) >= 0;
    log("submodule configuration at start: " + std::to_string(PN_SIM_realConfig().size()) + " submodules" +
        (savedCfg ? " (saved configuration)" : " (built-in list)"));
    uint8_t im1[kIm1Size];
    if (!PN_SESSION_readIm1(0, kIoSlot, kIoSubslot, im1))
        log("I&M1 at start: none");
    else if (im1Text(im1, kIm1Size).empty())
        log("I&M1 at start: blank");
    else
        log("I&M1 at start: function \"" + im1Text(im1, 32) + "\", location \"" + im1Text(im1 + 32, 22) + "\"");

    /* 2. Connect: the built-in submodules and the session's extra ones. */
    PNC_ArParams ar;
    ar.arNum = kArNum;
    ar.expected = PNC_defaultExpected();
    ar.expected.insert(ar.expected.end(), extra.begin(), extra.end());
    PNC_ConnectResult conn = PNC_connect(ar);
    if (!conn.ok)
        return failed("the device refused the connection");
    // A connect that succeeds as a whole can still refuse single submodules, so each must be the
    // right one and carry a session key other than 0.
    for (const auto& d : conn.decided)
        if (d.isWrongSubmod != 0 || d.ownSessionKey == 0)
            return failed("ownership refused slot " + std::to_string(d.slot) + " subslot " + std::to_string(d.subslot));
    for (auto st : conn.paramEnd)
        if (st == PN_API_IOD_SubmodStatusStop || st == PN_API_IOD_SubmodStatusUnknown)
            return failed("parameter end refused a submodule");
    log("AR " + std::to_string(kArNum) + " connected, " + std::to_string(conn.decided.size()) + " submodules owned");

    /* 3. Cyclic data both ways while Linux exchanges process data. */
    std::array<uint32_t, 10> words{};
    std::vector<uint8_t> out(kIoOutLen, 0);
    LINUX_PdoAnswer answer;
    int cycles = 0;
    // A forever run watches only the stop flag; a counted run goes through all its cycles and
    // looks at the flag afterwards.
    for (int i = 0; o.forever ? !stopAsked() : i < o.cycles; i++) {
        // The top byte tells the word and the lower ones the cycle, so swapped or stale words show
        // up: in cycle 19 word 0 is 0x01000013 and word 9 is 0x0A000013.
        for (size_t k = 0; k < words.size(); k++)
            words[k] = 0x01000000u * static_cast<uint32_t>(k + 1) + static_cast<uint32_t>(i);
        if (!LINUX_pdoExchange(words, answer))
            return failed("Linux's process-data request got no answer");
        // Each byte differs from its neighbours and moves by 3 per cycle, modulo 256: i = 100 and
        // k = 41 give 341, stored as 85.
        for (size_t k = 0; k < kIoOutLen; k++)
            out[k] = static_cast<uint8_t>(i * 3 + k);
        // The outputs are set before the cycle that carries them; if setting them fails, no cycle
        // is run.
        if (!PNC_setOutput(kArNum, kIoSlot, kIoSubslot, out) || !PNC_cycle(kArNum))
            return failed("cyclic exchange stopped at cycle " + std::to_string(i));
        cycles++;
        if (o.forever && cycles % 1000 == 0)
            log(std::to_string(cycles) + " cycles");
        /* The controller's cycle: a send clock of 32 x 31.25 us. */
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stopAsked()) {
        /* A stopped run ends here: nothing more for the device to store. */
        PN_SESSION_Result stopped;
        stopped.ok = true;
        return stopped;
    }
    /* The controller sees Linux's words one pass later; Linux sees the outputs. */
    if (!PNC_cycle(kArNum))
        return failed("cyclic exchange stopped");
    // The length is checked along with the status before the words are read, since the comparison
    // below indexes 40 bytes directly.
    PNC_Input in;
    if (!PNC_getInput(kArNum, kIoSlot, kIoSubslot, &in) || !in.written || in.data.size() != kIoInLen ||
        in.iops != PN_API_IOD_IOXS_GOOD)
        return failed("no good input data from the device");
    for (size_t k = 0; k < words.size(); k++)
        if (beWord(&in.data[4 * k]) != words[k])
            return failed("input word " + std::to_string(k) + " does not carry Linux's process data");
    // Sends the same words again just to fetch an answer made after the last outputs arrived. out
    // still holds that cycle's bytes: after 20 cycles word 0 must be 0x393A3B3C.
    if (!LINUX_pdoExchange(words, answer))
        return failed("Linux's process-data request got no answer");
    for (size_t k = 0; k < kPdoBytes / 4; k++)
        if (answer.words[k] != beWord(&out[4 * k]))
            return failed("Linux's word " + std::to_string(k) + " does not carry the controller's output data");
    if (PNC_getOutputIocs(kArNum, kIoSlot, kIoSubslot) != PN_API_IOD_IOXS_GOOD)
        return failed("the device does not consume the output data");
    log("cyclic data: " + std::to_string(cycles) + " cycles, inputs carry Linux's words, Linux gets the outputs");

    /* 4. User record: written and read back. */
    std::vector<uint8_t> rec(24);
    for (size_t k = 0; k < rec.size(); k++)
        rec[k] = static_cast<uint8_t>(0xA0 + k);
    PNC_RecordResult w = PNC_writeRecord(kArNum, 0, kIoSlot, 1, kUserRecordIndex, rec);
    if (w.status != PNC_REC_DONE)
    {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", w.errState.errCode1);
        return failed(std::string("user record write refused (error code ") + code + ")");
    }
    // Asks for more than the 24 bytes written; comparing the vectors checks the length as well as
    // the content.
    PNC_RecordResult r = PNC_readRecord(kArNum, 0, kIoSlot, 1, kUserRecordIndex, 40);
    if (r.status != PNC_REC_DONE || r.data != rec)
        return failed("user record read did not return what was written");
    log("user record 0x1000: " + std::to_string(rec.size()) + " bytes written and read back");

    /* 5. Station name and I&M1: both must be saved. */
    if (!PN_SESSION_dcpSetName(o.stationName))
        return failed("the device refused the station name");
    // Kept until step 7, where the same 54 bytes are searched for in the saved record.
    std::array<uint8_t, kIm1Size> im1New = im1Block(o.im1Function, o.im1Location);
    if (!PN_SESSION_writeIm1(0, kIoSlot, kIoSubslot, im1New.data()))
        return failed("the I&M1 write was not confirmed");
    int im1Index = realIndex(0, kIoSlot, kIoSubslot);
    log("station name \"" + o.stationName + "\" set, I&M1 written");

    /* 6. Disconnect. */
    if (!PNC_disconnect(kArNum))
        return failed("disconnect failed");
    log("AR " + std::to_string(kArNum) + " disconnected");

    /* 7. The saved-data record Linux keeps holds both. */
    std::vector<uint8_t> file;
    bool saved = waitReal(
        [&] {
            // The file is read afresh on each poll. The size check must come first, as the fixed
            // offsets below are only valid in a full record.
            if (!LINUX_readRecordFile(kNvRecordId, file) || file.size() != kNvRecordSize)
                return false;
            uint16_t nameLen = static_cast<uint16_t>(file[kNvDevNameLenOffset] | file[kNvDevNameLenOffset + 1] << 8);
            // The checksum is tested before the name because nameLen comes from the file: a
            // damaged length could reach past the end of the record. The index test likewise
            // guards the I&M1 offset against -1.
            return le32(file, 0) == recordChecksum(file) && le32(file, 4) == 1u &&
                   std::string(file.begin() + kNvDevNameOffset, file.begin() + kNvDevNameOffset + nameLen) ==
                       o.stationName &&
                   im1Index >= 0 &&
                   std::equal(im1New.begin(), im1New.end(), file.begin() + kNvIm1Offset + kIm1Size * im1Index);
        },
        5000);
    if (!saved)
        return failed("the saved-data record does not hold the station name and I&M1");
    // file still holds the record that passed the check. The length is in bytes at 20 per
    // submodule, so 140 would mean 7 submodules.
    uint16_t subCfgLen = static_cast<uint16_t>(file[kNvSubCfgLenOffset] | file[kNvSubCfgLenOffset + 1] << 8);
    log("saved-data record: " + std::to_string(file.size()) + " bytes, checksum valid, " +
        std::to_string(subCfgLen / 20) + " submodules saved");

    /* 8. Linux shuts down. */
    if (!LINUX_shutdown())
        return failed("Linux's shutdown was not acknowledged");
    log("Linux shut down");

    // A result starts out as not ok, so success has to be set explicitly.
    PN_SESSION_Result ok;
    ok.ok = true;
    return ok;
}
