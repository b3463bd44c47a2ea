/* Model of the Linux peer: answers the control link from its own thread, keeps
 * non-volatile records as files (temporary file, then rename), drives the
 * process-data link and the shutdown mailbox word.
 *
 * The firmware writes a record in pieces, one request each. The pieces of one
 * transfer are gathered and the file is replaced once, when the transfer has
 * ended, so a crash in the middle of a transfer (of the firmware or of the
 * whole program) leaves the record as it was, never part old and part new. */
#include "linux_side.h"
#include "ipc_sim.h"
#include "rpmessage.h"
#include "sim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kTypeHandshake = 600;
constexpr uint32_t kTypeMacReq = 501;
constexpr uint32_t kTypeMac = 500;
constexpr uint32_t kTypeNvm = 401;
constexpr uint32_t kTypeAck = 0;
constexpr uint32_t kTypePdoReq = 100;
constexpr uint8_t  kCmdRead = 0;
constexpr uint8_t  kCmdReadData = 1;
constexpr uint8_t  kCmdWrite = 2;
constexpr size_t   kNvmHdr = 15;
constexpr size_t   kPiece = 245;
constexpr uint32_t kTypeFailed = 1;   /* the answer to a request Linux could not carry out */
constexpr uint32_t kShutdownWord = 0xFFFFFF14u;
constexpr uint32_t kShutdownAckWord = 0xFFFFFF15u;

struct Event {
    enum Kind { FROM_FW, DELIVER, MAILBOX } kind;
    IPC_SIM_Message      msg;      /* FROM_FW */
    uint16_t             dstEndPt; /* DELIVER */
    uint16_t             srcEndPt; /* DELIVER */
    std::vector<uint8_t> data;     /* DELIVER */
    uint32_t             word;     /* MAILBOX */
    bool                 read = false; /* FROM_FW: its transmit buffer is free already */
};

struct FaultSlot {
    LINUX_Fault fault = LINUX_FAULT_NONE;
    int         n = 0;
    int         skip = 0;
};

/* The write transfer under way: pieces of one record at consecutive offsets. */
struct Transfer {
    bool                 active = false;
    uint64_t             epoch = 0; /* the firmware start it belongs to */
    uint16_t             id = 0;
    uint32_t             end = 0;   /* offset of the piece that would continue it */
    std::vector<uint8_t> image;     /* the record as it will be stored */
};

struct State {
    std::mutex                        m;
    std::condition_variable           cv;
    bool                              running = false;
    uint64_t                          generation = 0;
    LINUX_Config                      cfg;
    std::deque<Event>                 events;
    bool                              busy = false;
    int                               serving = -1;       /* record of the write piece being served */
    bool                              crashed = false;
    bool                              crashBeforeRename = false;
    FaultSlot                         faults[LINUX_REQ_COUNT];
    int                               counts[LINUX_REQ_COUNT] = {};
    std::vector<LINUX_NvmRequest>     nvmRequests;
    std::function<void(const LINUX_NvmRequest&)> nvmHook;
    std::vector<std::vector<uint8_t>> handshakeAnswers;
    std::deque<std::vector<uint8_t>>  pdoAnswers;
    bool                              pdoBusy = false;
    bool                              notReading = false; /* messages from the firmware stay unread */
    int                               acks = 0;
    /* Messages and mailbox words of the firmware addressed to another core or
     * to none of Linux's endpoints: on the board nobody gets them. */
    int                               misaddressed = 0;
    /* Counts starts of the firmware's control link and of this model: a
     * transfer from an earlier one was cut off and is dropped. */
    uint64_t                          epoch = 0;
    std::mutex                        fileMutex;          /* may be taken under m, never m under it */
    std::atomic<bool>                 filesHeld{false};   /* read under fileMutex */
    uint64_t                          tmpCount = 0;       /* under fileMutex */
    /* Records whose last write was not stored, with the reason (under m). */
    std::map<uint32_t, std::string>   unsaved;
    /* Linux shuts down (under m): no transfer may begin. */
    bool                              stopping = false;
    /* The program ends (under m): ending, the writes in flight have their
     * grace; closed, the list of records not saved is final and every write
     * is refused. */
    bool                              ending = false;
    bool                              closed = false;
    /* Mirror of the transfer under way (under m): open, record and start. */
    bool                              transferOpen = false;
    uint16_t                          openId = 0;
    uint64_t                          openEpoch = 0;
    uint32_t                          openBytes = 0;
    std::function<bool()>             firmwareWriting;    /* a write queued in the firmware */
    uint16_t                          queuedId = 0;       /* of that record */
    /* Test face (LINUX_HOLD_ENV): a piece held before it is served. */
    LINUX_Hold                        hold = LINUX_HOLD_NONE;
    std::deque<Event>                 held;
    std::function<void(uint16_t)>     transferHook;
    int                               shutdownChecks = 0;
    bool                              trace = false;        /* say each transfer that begins */
    /* Taken by the model thread only, never while m or fileMutex is held. */
    std::mutex                        transferMutex;
    Transfer                          transfer;
};

State& st()
{
    static State s;
    return s;
}

LINUX_Hold holdFromEnv()
{
    const char* v = std::getenv(LINUX_HOLD_ENV);
    std::string h = v ? v : "";
    return h == "first-until-end"  ? LINUX_HOLD_FIRST_UNTIL_END
           : h == "last-until-end" ? LINUX_HOLD_LAST_UNTIL_END
           : h == "last-for-good"  ? LINUX_HOLD_LAST_FOR_GOOD
           : h == "first-lost"     ? LINUX_HOLD_FIRST_LOST
                                   : LINUX_HOLD_NONE;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

/* Real-time wait through the sim's blocking seam (the clock mode does not matter). */
bool waitRealUntil(std::unique_lock<std::mutex>& lk, std::chrono::steady_clock::time_point end,
                   const std::function<bool()>& pred)
{
    SIM_waitUntil(lk, st().cv, UINT64_MAX, [&] { return pred() || std::chrono::steady_clock::now() >= end; });
    return pred();
}

bool waitReal(std::unique_lock<std::mutex>& lk, int timeoutMs, const std::function<bool()>& pred)
{
    return waitRealUntil(lk, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), pred);
}

/* Caller holds st().m. Drops every message from the firmware not yet read and
 * returns how many: their transmit buffers are freed as if read. */
size_t dropUnreadLocked(State& s)
{
    size_t n = s.pdoAnswers.size();
    for (const auto& e : s.events)
        n += e.kind == Event::FROM_FW && !e.read ? 1u : 0u;
    s.events.clear();
    s.pdoAnswers.clear();
    return n;
}

/* Caller holds st().m. */
void pushEvent(Event e)
{
    st().events.push_back(std::move(e));
    st().cv.notify_all();
}

void pushDeliver(uint16_t dst, uint16_t src, std::vector<uint8_t> data)
{
    Event e{Event::DELIVER, {}, dst, src, std::move(data), 0};
    pushEvent(std::move(e));
}

std::vector<uint8_t> handshakeMsg(uint16_t flags)
{
    std::vector<uint8_t> b(58, 0);
    put32(b, 0, kTypeHandshake);
    put16(b, 4, flags);
    return b;
}

/* Caller holds st().m. */
LINUX_Fault takeFault(LINUX_Request req)
{
    FaultSlot& f = st().faults[req];
    if (f.n == 0)
        return LINUX_FAULT_NONE;
    if (f.skip > 0) {
        --f.skip;
        return LINUX_FAULT_NONE;
    }
    if (f.n > 0)
        --f.n;
    return f.fault;
}

std::string pathFor(const std::string& dir, uint32_t id)
{
    return dir + "/record-" + std::to_string(id) + ".bin";
}

/* At least one decimal digit at p, moved past them. */
bool skipDigits(const std::string& s, size_t& p)
{
    size_t from = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9')
        p++;
    return p > from;
}

/* "record-<id>.bin.<pid>-<n>.tmp", the name writeFileAtomic gives a temporary file. */
bool isOwnTempName(const std::string& name)
{
    const std::string head = "record-";
    if (name.compare(0, head.size(), head) != 0)
        return false;
    size_t p = head.size();
    auto take = [&](const char* text) {
        size_t n = std::strlen(text);
        if (name.compare(p, n, text) != 0)
            return false;
        p += n;
        return true;
    };
    return skipDigits(name, p) && take(".bin.") && skipDigits(name, p) && take("-") && skipDigits(name, p) &&
           take(".tmp") && p == name.size();
}

std::string errText(int err)
{
    return std::strerror(err);
}

void say(const std::string& line)
{
    SIM_print(2, "[linux] " + line + "\n");
}

/* Reads a whole record file, at most LINUX_MAX_RECORD_SIZE bytes. Only a file
 * that does not exist is "nothing stored"; anything else that keeps the
 * bytes from being read whole is a failure, with its reason in why. Opened
 * without blocking, so a FIFO in its place cannot hang the model. */
LINUX_FileStatus readFile(const std::string& path, std::vector<uint8_t>& out, std::string& why)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return LINUX_FILE_MISSING;
        why = errText(errno);
        return LINUX_FILE_FAILED;
    }
    struct stat sb;
    LINUX_FileStatus result = LINUX_FILE_OK;
    if (::fstat(fd, &sb) != 0) {
        why = errText(errno);
        result = LINUX_FILE_FAILED;
    } else if (S_ISDIR(sb.st_mode)) {
        why = errText(EISDIR);
        result = LINUX_FILE_FAILED;
    } else if (!S_ISREG(sb.st_mode)) {
        why = "not a regular file";
        result = LINUX_FILE_FAILED;
    } else {
        /* One byte more than the bound tells a file that grew past it. */
        out.resize(LINUX_MAX_RECORD_SIZE + 1u);
        size_t got = 0;
        while (got < out.size()) {
            ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = errText(errno);
                result = LINUX_FILE_FAILED;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        if (result == LINUX_FILE_OK && got > LINUX_MAX_RECORD_SIZE) {
            why = "larger than " + std::to_string(LINUX_MAX_RECORD_SIZE) + " bytes, the largest record kept";
            result = LINUX_FILE_FAILED;
        }
    }
    ::close(fd);
    if (result != LINUX_FILE_OK)
        out.clear();
    return result;
}

bool writeAll(int fd, const std::vector<uint8_t>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/* Writes a temporary file of a name of its own, then renames it over the
 * record. False with the reason on any failure, or when a crash before the
 * rename is simulated. Caller holds fileMutex. */
bool writeFileAtomic(const std::string& path, const std::vector<uint8_t>& data, bool crashBeforeRename,
                     std::string& why)
{
    std::string tmp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(++st().tmpCount) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = errText(errno);
        return false;
    }
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        why = errText(err);
        ::unlink(tmp.c_str());
        return false;
    }
    if (crashBeforeRename) {
        why = "crashed before the rename";
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        why = errText(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    /* The rename itself reaches the disk with the directory. */
    std::string dir = std::filesystem::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

/* ------------------------------------------------------------ control link */

void answer(uint16_t dst, std::vector<uint8_t> msg)
{
    std::lock_guard<std::mutex> lk(st().m);
    pushDeliver(dst, LINUX_CTRL_ENDPT, std::move(msg));
}

void serveMac(LINUX_Fault fault)
{
    if (fault == LINUX_FAULT_SILENT)
        return;
    std::array<uint8_t, 6> mac;
    {
        std::lock_guard<std::mutex> lk(st().m);
        mac = st().cfg.mac;
    }
    std::vector<uint8_t> b(10, 0);
    put32(b, 0, fault == LINUX_FAULT_WRONG_TYPE ? kTypeNvm : kTypeMac);
    std::memcpy(&b[4], mac.data(), 6);
    if (fault == LINUX_FAULT_SHORT)
        b.resize(9);
    else if (fault == LINUX_FAULT_LONG)
        b.push_back(0);
    answer(LINUX_FW_CTRL_ENDPT, std::move(b));
}

void serveRead(LINUX_Fault fault, uint16_t id, uint32_t offset, uint32_t size)
{
    if (fault == LINUX_FAULT_SILENT)
        return;
    size_t n = std::min<size_t>(size, kPiece);
    std::vector<uint8_t> record;
    std::string why;
    LINUX_FileStatus have = LINUX_readRecord(id, record, &why);
    if (have == LINUX_FILE_FAILED) {
        /* Never zeros for a record that is there: the firmware must see the failure. */
        say("cannot read " + LINUX_recordPath(id) + ": " + why + " (answered as a failed read)");
        std::vector<uint8_t> fail(4, 0);
        put32(fail, 0, kTypeFailed);
        answer(LINUX_FW_CTRL_ENDPT, std::move(fail));
        return;
    }
    std::vector<uint8_t> b(kNvmHdr + n, 0);
    /* A missing record and bytes beyond a shorter file answer as zeros. */
    if (have == LINUX_FILE_OK && offset < record.size()) {
        size_t avail = std::min(n, record.size() - offset);
        std::memcpy(&b[kNvmHdr], &record[offset], avail);
    }
    uint32_t type = kTypeNvm;
    uint8_t cmd = kCmdReadData;
    uint32_t sizeField = static_cast<uint32_t>(n);
    switch (fault) {
    case LINUX_FAULT_SHORT: b.resize(kNvmHdr - 1); break;
    case LINUX_FAULT_WRONG_TYPE: type = kTypeMac; break;
    case LINUX_FAULT_WRONG_CMD: cmd = kCmdWrite; break;
    case LINUX_FAULT_WRONG_ID: id = static_cast<uint16_t>(id + 1); break;
    case LINUX_FAULT_WRONG_OFFSET: offset += 1; break;
    case LINUX_FAULT_SHORT_DATA:
        if (n > 0) {
            b.pop_back();
            sizeField -= 1;
        }
        break;
    case LINUX_FAULT_TRUNCATED:
        if (n > 0)
            b.pop_back();
        break;
    case LINUX_FAULT_OVERSIZE: sizeField += 55; break;
    default: break;
    }
    if (b.size() >= kNvmHdr) {
        put32(b, 0, type);
        b[4] = cmd;
        put16(b, 5, id);
        put32(b, 7, offset);
        put32(b, 11, sizeField);
    } else {
        std::vector<uint8_t> full(kNvmHdr, 0);
        put32(full, 0, type);
        full[4] = cmd;
        put16(full, 5, id);
        put32(full, 7, offset);
        put32(full, 11, sizeField);
        full.resize(b.size());
        b = full;
    }
    answer(LINUX_FW_CTRL_ENDPT, std::move(b));
}

/* Caller holds transferMutex and st().m. */
void mirrorTransferLocked(const Transfer& t)
{
    st().transferOpen = t.active;
    st().openId = t.id;
    st().openEpoch = t.epoch;
    st().openBytes = t.end;
    st().cv.notify_all();
}

/* Caller holds transferMutex. */
void setTransferOpen(Transfer& t, bool open)
{
    t.active = open;
    std::lock_guard<std::mutex> lk(st().m);
    mirrorTransferLocked(t);
}

uint64_t currentEpoch()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().epoch;
}

/* Notes the outcome of a write of record id: a failed one is said on the
 * console and kept until a later write of that record is stored. A dead peer
 * says nothing. */
void noteWrite(uint16_t id, bool ok, const std::string& why)
{
    std::string path = LINUX_recordPath(id);
    {
        std::lock_guard<std::mutex> lk(st().m);
        if (st().closed || st().crashed)
            return; /* the program has said its last word on its records, or Linux is dead */
        if (ok)
            st().unsaved.erase(id);
        else
            st().unsaved[id] = path + ": " + why;
    }
    /* Said once counted: an output that blocks never hides the failure. */
    if (!ok)
        say("cannot write " + path + ": " + why + " (the record keeps its old contents)");
}

/* Caller holds transferMutex. Stores the gathered record; false when that failed. */
bool commitTransfer(Transfer& t)
{
    /* Open until its outcome is noted: a program that ends meanwhile says
     * it not confirmed, never not saved on an older refusal. */
    std::string why;
    bool ok = LINUX_storeRecord(t.id, t.image, &why);
    noteWrite(t.id, ok, why);
    setTransferOpen(t, false);
    return ok;
}

/* Caller holds transferMutex. A transfer that a restart cut off is never stored. */
void dropStaleTransfer(Transfer& t)
{
    if (t.active && t.epoch != currentEpoch())
        setTransferOpen(t, false);
}

/* Caller holds transferMutex. Any request but the piece that continues it
 * ends the transfer under way: the firmware sends one request at a time, so
 * every piece of it was taken (its last one was full), and it is stored.
 * False when that failed. */
bool endTransferLocked(Transfer& t)
{
    dropStaleTransfer(t);
    return t.active ? commitTransfer(t) : true;
}

void endTransfer()
{
    std::lock_guard<std::mutex> lk(st().transferMutex);
    (void)endTransferLocked(st().transfer);
}

/* Caller holds transferMutex. Opens a transfer with its first piece at
 * offset; the reason when Linux refuses it. */
std::string openTransfer(Transfer& t, uint16_t id, uint32_t offset)
{
    bool refused, trace;
    std::function<void(uint16_t)> begun;
    {
        std::lock_guard<std::mutex> lk(st().m);
        /* A Linux that shuts down finishes the transfer under way and starts
         * no other; a program that has ended stores nothing more. */
        refused = st().stopping || st().closed;
        trace = st().trace;
        begun = st().transferHook;
        /* Open at once, under the lock its check took, so that a shutdown or
         * an end deciding now waits for it. */
        if (!refused) {
            t.active = true;
            t.epoch = st().epoch;
            t.id = id;
            t.end = offset;
            mirrorTransferLocked(t);
        }
    }
    if (refused)
        return "Linux was shutting down when its transfer began";
    if (begun)
        begun(id);
    if (trace)
        say("record " + std::to_string(id) + ": transfer begun");
    t.image.clear();
    if (offset > 0) {
        std::string why;
        if (LINUX_readRecord(id, t.image, &why) == LINUX_FILE_FAILED) {
            setTransferOpen(t, false);
            return "it could not be read (" + why + ")";
        }
    }
    t.image.resize(offset, 0);
    return "";
}

/* One piece, with the reason it is refused when it is (else empty). A piece
 * joins its transfer only when it is answered "taken": a refused one opens
 * none and drops the one it continues, so nothing of that transfer is ever
 * stored and the record stays as it was. A piece shorter than a full one is
 * the last of its transfer, which is then stored. The record becomes what the
 * transfer wrote: bytes before its first offset are kept from the stored
 * record, nothing after its end is. True when the piece is taken. */
bool writePiece(uint16_t id, uint32_t offset, uint32_t size, const uint8_t* data, std::string refusal)
{
    std::lock_guard<std::mutex> lk(st().transferMutex);
    Transfer& t = st().transfer;
    dropStaleTransfer(t);
    bool continues = t.active && t.id == id && t.end == offset;
    if (!continues && !endTransferLocked(t) && refusal.empty())
        refusal = "the record write before it could not be stored";
    if (refusal.empty() && !continues)
        refusal = openTransfer(t, id, offset);
    if (!refusal.empty()) {
        if (t.active)
            setTransferOpen(t, false);
        noteWrite(id, false, refusal);
        return false;
    }
    t.image.resize(static_cast<size_t>(offset) + size);
    if (size != 0)
        std::memcpy(&t.image[offset], data, size);
    t.end = offset + size;
    {
        std::lock_guard<std::mutex> lk(st().m);
        mirrorTransferLocked(t);
    }
    return size < kPiece ? commitTransfer(t) : true;
}

/* What the firmware gets for a write piece answered with type: nothing, or
 * an answer the fault has spoilt. */
std::vector<uint8_t> writeAnswer(LINUX_Fault fault, uint32_t type)
{
    if (fault == LINUX_FAULT_SILENT)
        return {};
    std::vector<uint8_t> b(4, 0);
    put32(b, 0, fault == LINUX_FAULT_WRONG_TYPE ? kTypeNvm : fault == LINUX_FAULT_WRITE_FAIL ? kTypeFailed : type);
    if (fault == LINUX_FAULT_SHORT)
        b.resize(3);
    return b;
}

void serveWrite(LINUX_Fault fault, uint16_t id, uint32_t offset, uint32_t size, const std::vector<uint8_t>& msg)
{
    size_t dataLen = msg.size() - kNvmHdr;
    /* A piece whose answer the firmware will not read as "taken" is not taken. */
    std::vector<uint8_t> taken = writeAnswer(fault, kTypeAck);
    std::string refusal;
    if (fault == LINUX_FAULT_WRITE_FAIL)
        refusal = "write failure injected";
    else if (taken.size() < 4 || get32(taken, 0) != kTypeAck)
        refusal = "its answer was spoilt on purpose (fault injected)";
    else if (dataLen != size)
        refusal = "a piece whose size does not match its data";
    else if (static_cast<uint64_t>(offset) + size > LINUX_MAX_RECORD_SIZE)
        refusal = "beyond " + std::to_string(LINUX_MAX_RECORD_SIZE) + " bytes";
    bool ok = writePiece(id, offset, size, dataLen != 0 ? &msg[kNvmHdr] : nullptr, refusal);
    {
        std::lock_guard<std::mutex> lk(st().m);
        if (st().crashed)
            return; /* a dead peer answers nothing */
    }
    std::vector<uint8_t> b = writeAnswer(fault, ok ? kTypeAck : kTypeFailed);
    if (!b.empty())
        answer(LINUX_FW_CTRL_ENDPT, std::move(b));
}

/* Only a message for Linux's core reaches one of its endpoints. */
bool forLinux(const IPC_SIM_Message& msg, uint16_t endPt)
{
    return msg.dstCore == IPC_LINUX_CORE_ID && msg.dstEndPt == endPt;
}

void fromFirmware(const IPC_SIM_Message& msg)
{
    const auto& d = msg.data;
    if (!forLinux(msg, LINUX_CTRL_ENDPT)) {
        std::lock_guard<std::mutex> lk(st().m);
        st().misaddressed++;
        st().cv.notify_all();
        return;
    }
    if (msg.srcEndPt != LINUX_FW_CTRL_ENDPT || d.size() < 4)
        return;
    uint32_t type = get32(d, 0);
    if (type == kTypeHandshake) {
        std::lock_guard<std::mutex> lk(st().m);
        st().handshakeAnswers.push_back(d);
        st().cv.notify_all();
        return;
    }
    if (type == kTypeMacReq) {
        (void)endTransfer();
        LINUX_Fault fault;
        {
            std::lock_guard<std::mutex> lk(st().m);
            st().counts[LINUX_REQ_MAC]++;
            fault = takeFault(LINUX_REQ_MAC);
            st().cv.notify_all();
        }
        serveMac(fault);
        return;
    }
    if (type != kTypeNvm || d.size() < kNvmHdr)
        return;
    LINUX_NvmRequest r{d[4], get16(d, 5), get32(d, 7), get32(d, 11), d.size()};
    LINUX_Fault fault = LINUX_FAULT_NONE;
    std::function<void(const LINUX_NvmRequest&)> hook;
    {
        std::lock_guard<std::mutex> lk(st().m);
        hook = st().nvmHook;
    }
    if (hook)
        hook(r);
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().nvmRequests.push_back(r);
        if (r.cmd == kCmdRead) {
            st().counts[LINUX_REQ_NVM_READ]++;
            fault = takeFault(LINUX_REQ_NVM_READ);
        } else if (r.cmd == kCmdWrite) {
            st().counts[LINUX_REQ_NVM_WRITE]++;
            fault = takeFault(LINUX_REQ_NVM_WRITE);
        }
        st().cv.notify_all();
    }
    if (r.cmd != kCmdWrite)
        (void)endTransfer();
    if (r.cmd == kCmdRead)
        serveRead(fault, r.id, r.offset, r.size);
    else if (r.cmd == kCmdWrite)
        serveWrite(fault, r.id, r.offset, r.size, d);
}

/* ------------------------------------------------------------ the model thread */

/* Caller holds st().m: the next event the model may take (a message from the
 * firmware only while it reads), or end. */
std::deque<Event>::iterator nextEventLocked(State& s)
{
    for (auto it = s.events.begin(); it != s.events.end(); ++it)
        if (!s.notReading || it->kind != Event::FROM_FW)
            return it;
    return s.events.end();
}

/* Caller holds st().m: a transfer of the firmware's present start is open. */
bool openTransferLocked(const State& s)
{
    return s.transferOpen && s.openEpoch == s.epoch;
}

/* The record a write piece of the firmware is for; -1 for any other event. */
int writePieceId(const Event& e)
{
    const auto& d = e.msg.data;
    if (e.kind != Event::FROM_FW || !forLinux(e.msg, LINUX_CTRL_ENDPT) || d.size() < kNvmHdr ||
        get32(d, 0) != kTypeNvm || d[4] != kCmdWrite)
        return -1;
    return get16(d, 5);
}

/* Caller holds st().m. The records Linux has a write of in flight: a piece
 * not yet read, held or being served, or a transfer still open. */
std::set<uint16_t> linuxWritesLocked(const State& s)
{
    std::set<uint16_t> out;
    for (const auto* q : {&s.events, &s.held})
        for (const auto& e : *q)
            if (int id = writePieceId(e); id >= 0)
                out.insert(static_cast<uint16_t>(id));
    if (s.serving >= 0)
        out.insert(static_cast<uint16_t>(s.serving));
    if (openTransferLocked(s))
        out.insert(s.openId);
    return out;
}

/* Caller holds st().m: the firmware has decided to write a record and has
 * not had Linux's answer yet (its probe). */
bool firmwareWritingLocked(const State& s)
{
    return s.firmwareWriting && s.firmwareWriting();
}

/* Caller holds st().m: what the test face (LINUX_HOLD_ENV) does with this
 * event, a write piece not yet read. */
LINUX_Hold holdOfLocked(const State& s, const Event& e)
{
    if (s.hold == LINUX_HOLD_NONE || s.ending || e.read || writePieceId(e) < 0)
        return LINUX_HOLD_NONE;
    const auto& d = e.msg.data;
    bool first = get32(d, 7) == 0;
    bool last = get32(d, 11) < kPiece;
    switch (s.hold) {
    case LINUX_HOLD_FIRST_UNTIL_END:
    case LINUX_HOLD_FIRST_LOST: return first ? s.hold : LINUX_HOLD_NONE;
    default: return last ? s.hold : LINUX_HOLD_NONE;
    }
}

void run(uint64_t gen)
{
    auto& s = st();
    std::unique_lock<std::mutex> lk(s.m);
    while (true) {
        SIM_waitUntil(lk, s.cv, UINT64_MAX,
                      [&] { return s.generation != gen || nextEventLocked(s) != s.events.end(); });
        if (s.generation != gen)
            return;
        auto it = nextEventLocked(s);
        Event e = std::move(*it);
        s.events.erase(it);
        LINUX_Hold hold = holdOfLocked(s, e);
        if (hold != LINUX_HOLD_NONE) {
            /* Read, not served: the firmware waits for its answer, all else
             * goes on. A lost piece is as if it had never come. */
            e.read = true;
            std::string line = "record " + std::to_string(get16(e.msg.data, 5)) + ": piece at " +
                               std::to_string(get32(e.msg.data, 7)) +
                               (hold == LINUX_HOLD_FIRST_LOST ? " lost" : " held");
            if (hold != LINUX_HOLD_FIRST_LOST)
                s.held.push_back(std::move(e));
            lk.unlock();
            IPC_SIM_linuxRead(1);
            say(line);
            lk.lock();
            continue;
        }
        bool crashed = s.crashed;
        s.busy = !crashed;
        s.serving = crashed ? -1 : writePieceId(e);
        lk.unlock();
        if (e.kind == Event::FROM_FW && !e.read)
            IPC_SIM_linuxRead(1); /* read: its transmit buffer is free again */
        if (!crashed) {
            switch (e.kind) {
            case Event::FROM_FW: fromFirmware(e.msg); break;
            case Event::DELIVER: IPC_SIM_deliver(e.dstEndPt, e.srcEndPt, e.data.data(), e.data.size()); break;
            case Event::MAILBOX: IPC_SIM_mailboxFromLinux(e.word); break;
            }
        }
        lk.lock();
        s.busy = false;
        s.serving = -1;
        s.cv.notify_all();
    }
}

void onFirmwareMessage(const IPC_SIM_Message& msg)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (forLinux(msg, LINUX_PDO_ENDPT)) {
        s.pdoAnswers.push_back(msg.data);
        s.cv.notify_all();
        return;
    }
    /* The control endpoint's messages, and any not for Linux, which the model
     * thread drops when it comes to read them. */
    Event e{Event::FROM_FW, msg, 0, 0, {}, 0};
    pushEvent(std::move(e));
}

void onAnnounce(const IPC_SIM_Announce& a)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (a.localEndPt == LINUX_FW_CTRL_ENDPT)
        s.epoch++; /* the firmware (re)started */
    if (s.running && a.localEndPt == LINUX_FW_CTRL_ENDPT && s.cfg.sendHandshake)
        pushDeliver(LINUX_FW_CTRL_ENDPT, LINUX_CTRL_ENDPT, handshakeMsg(s.cfg.handshakeFlags));
}

void onMailbox(const IPC_SIM_MailboxWord& w)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (w.core != IPC_LINUX_CORE_ID)
        s.misaddressed++;
    else if (w.word == kShutdownAckWord)
        s.acks++;
    s.cv.notify_all();
}

size_t clearState(State& s)
{
    size_t unread = dropUnreadLocked(s);
    s.running = false;
    s.generation++;
    s.epoch++;
    s.busy = false;
    s.serving = -1;
    s.crashed = false;
    s.crashBeforeRename = false;
    for (auto& f : s.faults)
        f = FaultSlot{};
    for (auto& c : s.counts)
        c = 0;
    s.nvmRequests.clear();
    s.nvmHook = nullptr;
    s.handshakeAnswers.clear();
    s.pdoBusy = false;
    s.acks = 0;
    s.misaddressed = 0;
    s.unsaved.clear();
    s.notReading = false;
    s.stopping = false;
    s.ending = false;
    s.closed = false;
    s.transferOpen = false;
    s.firmwareWriting = nullptr;
    s.hold = LINUX_HOLD_NONE;
    s.held.clear();
    s.transferHook = nullptr;
    s.shutdownChecks = 0;
    s.trace = false;
    s.cv.notify_all();
    return unread;
}

void resetState()
{
    {
        std::lock_guard<std::mutex> fl(st().fileMutex);
        st().filesHeld = false;
    }
    std::lock_guard<std::mutex> lk(st().m);
    (void)clearState(st()); /* the RPMsg stand-in's reset frees every buffer */
    st().cfg = LINUX_Config{};
}

struct Registrar {
    Registrar() { SIM_registerReset("linux_side", resetState); }
} s_registrar;

bool parsePdo(const std::vector<uint8_t>& raw, LINUX_PdoAnswer& out)
{
    out = LINUX_PdoAnswer{};
    out.raw = raw;
    out.length = raw.size();
    if (raw.size() >= 4)
        out.type = get32(raw, 0);
    if (raw.size() >= 44)
        for (size_t i = 0; i < 10; ++i)
            out.words[i] = get32(raw, 4 + 4 * i);
    if (raw.size() >= 45)
        out.state = raw[44];
    return true;
}

} // namespace

/* ------------------------------------------------------------ face */

void LINUX_start(const LINUX_Config& cfg)
{
    auto& s = st();
    uint64_t gen;
    bool announced = false;
    for (const auto& a : IPC_SIM_announcements())
        announced = announced || a.localEndPt == LINUX_FW_CTRL_ENDPT;
    size_t unread;
    {
        std::lock_guard<std::mutex> lk(s.m);
        unread = clearState(s);
        s.cfg = cfg;
        s.running = true;
        const char* trace = std::getenv(LINUX_TRACE_ENV);
        s.trace = trace != nullptr && *trace != '\0' && *trace != '0';
        s.hold = holdFromEnv();
        gen = s.generation;
        if (announced && cfg.sendHandshake)
            pushDeliver(LINUX_FW_CTRL_ENDPT, LINUX_CTRL_ENDPT, handshakeMsg(cfg.handshakeFlags));
    }
    /* Temporary files of this program's own names are what a crash left
     * behind: the records themselves are whole. Anything else is the user's. */
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(cfg.dataDir, ec)) {
        if (isOwnTempName(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), ec);
    }
    IPC_SIM_linuxRead(unread);
    IPC_SIM_setLinuxSink(onFirmwareMessage, true);
    IPC_SIM_setAnnounceSink(onAnnounce);
    IPC_SIM_setMailboxSink(onMailbox);
    SIM_startThread("linux_side", [gen] { run(gen); });
    if (cfg.ready)
        IPC_SIM_setLinuxReady(true);
}

void LINUX_stop()
{
    IPC_SIM_setLinuxSink(nullptr);
    IPC_SIM_setAnnounceSink(nullptr);
    IPC_SIM_setMailboxSink(nullptr);
    size_t unread;
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().running = false;
        st().generation++;
        st().epoch++;
        unread = dropUnreadLocked(st());
        st().cv.notify_all();
    }
    IPC_SIM_linuxRead(unread);
}

bool LINUX_running()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().running;
}

LINUX_Config LINUX_config()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().cfg;
}

void LINUX_setMac(const std::array<uint8_t, 6>& mac)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().cfg.mac = mac;
}

void LINUX_setReady(bool ready)
{
    IPC_SIM_setLinuxReady(ready);
}

void LINUX_sendHandshake(uint16_t flags)
{
    std::lock_guard<std::mutex> lk(st().m);
    pushDeliver(LINUX_FW_CTRL_ENDPT, LINUX_CTRL_ENDPT, handshakeMsg(flags));
}

void LINUX_sendRaw(uint16_t dstEndPt, const std::vector<uint8_t>& msg)
{
    std::lock_guard<std::mutex> lk(st().m);
    pushDeliver(dstEndPt, dstEndPt == LINUX_FW_PDO_ENDPT ? LINUX_PDO_ENDPT : LINUX_CTRL_ENDPT, msg);
}

std::vector<std::vector<uint8_t>> LINUX_handshakeAnswers()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().handshakeAnswers;
}

bool LINUX_waitHandshakeAnswers(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lk(st().m);
    return waitReal(lk, timeoutMs, [&] { return st().handshakeAnswers.size() >= count; });
}

bool LINUX_idle(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(st().m);
    return waitReal(lk, timeoutMs, [&] { return nextEventLocked(st()) == st().events.end() && !st().busy; });
}

void LINUX_setFault(LINUX_Request req, LINUX_Fault fault, int n, int skip)
{
    if (req < 0 || req >= LINUX_REQ_COUNT)
        return;
    std::lock_guard<std::mutex> lk(st().m);
    st().faults[req] = FaultSlot{fault, n, skip};
}

int LINUX_requestCount(LINUX_Request req)
{
    if (req < 0 || req >= LINUX_REQ_COUNT)
        return 0;
    std::lock_guard<std::mutex> lk(st().m);
    return st().counts[req];
}

bool LINUX_waitRequests(LINUX_Request req, int count, int timeoutMs)
{
    if (req < 0 || req >= LINUX_REQ_COUNT)
        return false;
    std::unique_lock<std::mutex> lk(st().m);
    return waitReal(lk, timeoutMs, [&] { return st().counts[req] >= count; });
}

void LINUX_setNvmRequestHook(std::function<void(const LINUX_NvmRequest&)> hook)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().nvmHook = std::move(hook);
}

std::vector<LINUX_NvmRequest> LINUX_nvmRequests()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().nvmRequests;
}

std::string LINUX_recordPath(uint32_t id)
{
    std::lock_guard<std::mutex> lk(st().m);
    return pathFor(st().cfg.dataDir, id);
}

LINUX_FileStatus LINUX_readRecord(uint32_t id, std::vector<uint8_t>& out, std::string* why)
{
    std::string path = LINUX_recordPath(id);
    std::string reason;
    LINUX_FileStatus r;
    {
        std::lock_guard<std::mutex> fl(st().fileMutex);
        r = readFile(path, out, reason);
    }
    if (why)
        *why = reason;
    return r;
}

bool LINUX_readRecordFile(uint32_t id, std::vector<uint8_t>& out)
{
    return LINUX_readRecord(id, out) == LINUX_FILE_OK;
}

bool LINUX_storeRecord(uint32_t id, const std::vector<uint8_t>& data, std::string* why)
{
    std::string path = LINUX_recordPath(id);
    bool crash;
    {
        std::lock_guard<std::mutex> lk(st().m);
        crash = st().crashBeforeRename;
    }
    std::string reason;
    bool ok = false;
    {
        std::lock_guard<std::mutex> fl(st().fileMutex);
        std::vector<uint8_t> old;
        if (st().filesHeld) {
            reason = "the program is stopping";
        } else if (data.size() > LINUX_MAX_RECORD_SIZE) {
            reason = "larger than " + std::to_string(LINUX_MAX_RECORD_SIZE) + " bytes, the largest record kept";
        } else if (readFile(path, old, reason) == LINUX_FILE_FAILED) {
            /* The user's bytes stay until the user has looked at them. */
            reason = "it could not be read (" + reason + ")";
        } else {
            ok = writeFileAtomic(path, data, crash, reason);
        }
    }
    if (crash) {
        std::lock_guard<std::mutex> lk(st().m);
        st().crashed = true;
    }
    if (why)
        *why = reason;
    return ok;
}

bool LINUX_writeRecordFile(uint32_t id, const std::vector<uint8_t>& data)
{
    return LINUX_storeRecord(id, data);
}

std::vector<std::string> LINUX_unsavedRecords()
{
    std::lock_guard<std::mutex> lk(st().m);
    std::vector<std::string> out;
    for (const auto& u : st().unsaved)
        out.push_back(u.second);
    return out;
}

std::vector<std::string> LINUX_holdFiles(int finishMs)
{
    auto& s = st();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(finishMs, 0));
    SIM_setRunEnding();
    std::unique_lock<std::mutex> lk(s.m);
    s.ending = true;
    if (s.hold != LINUX_HOLD_LAST_FOR_GOOD) {
        /* Held pieces go on now, first. */
        s.events.insert(s.events.begin(), std::make_move_iterator(s.held.begin()),
                        std::make_move_iterator(s.held.end()));
        s.held.clear();
    }
    s.cv.notify_all();
    waitRealUntil(lk, end, [&] { return !firmwareWritingLocked(s) && linuxWritesLocked(s).empty(); });
    /* No store begins from now on. One under way is of a write still in
     * flight, said so below whether it ends before the exit or not. */
    s.filesHeld = true;
    /* A write Linux refused, with nothing of that record in flight at Linux
     * since, is not saved: the record is the old one. A write still in flight
     * may be stored or not, and Linux cannot know whether what it stored is
     * the firmware's last decision (the firmware may not have taken the
     * answer yet): it is said unconfirmed, never saved or lost. */
    std::set<uint16_t> unconfirmed = linuxWritesLocked(s);
    if (firmwareWritingLocked(s) && s.unsaved.count(s.queuedId) == 0)
        unconfirmed.insert(s.queuedId);
    std::map<uint32_t, std::string> out;
    for (const auto& u : s.unsaved)
        out[u.first] = "a record was not saved: " + u.second;
    for (uint16_t id : unconfirmed)
        out[id] = "a record was not confirmed saved: " + pathFor(s.cfg.dataDir, id) +
                  ": the program ended while it was being written (it holds its old or its new contents, whole)";
    s.closed = true;
    std::vector<std::string> lines;
    for (const auto& o : out)
        lines.push_back(o.second);
    return lines;
}

bool LINUX_lockDataDir(const std::string& dir, std::string& why)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + dir + ": " + errText(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        why = err == EWOULDBLOCK ? dir + " is in use by another program (only one may use a data directory at a time)"
                                 : "cannot lock " + dir + ": " + errText(err);
        return false;
    }
    /* Kept open (and locked) until the process ends. */
    return true;
}

void LINUX_SIM_stopReading(bool on)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().notReading = on;
    st().cv.notify_all();
}

void LINUX_SIM_crashBeforeRename(bool on)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().crashBeforeRename = on;
}

bool LINUX_pdoSendRaw(const std::vector<uint8_t>& msg, LINUX_PdoAnswer& out, int timeoutMs)
{
    auto& s = st();
    size_t read = 0;
    bool got = false;
    {
        std::unique_lock<std::mutex> lk(s.m);
        /* One exchange at a time, like Linux's single requester. */
        if (!waitReal(lk, timeoutMs, [&] { return !s.pdoBusy; }))
            return false;
        s.pdoBusy = true;
        read = s.pdoAnswers.size(); /* stale answers are read and dropped */
        s.pdoAnswers.clear();
        pushDeliver(LINUX_FW_PDO_ENDPT, LINUX_PDO_ENDPT, msg);
        got = waitReal(lk, timeoutMs, [&] { return !s.notReading && !s.pdoAnswers.empty(); });
        if (got) {
            parsePdo(s.pdoAnswers.front(), out);
            s.pdoAnswers.pop_front();
            read++;
        }
        s.pdoBusy = false;
        s.cv.notify_all();
    }
    IPC_SIM_linuxRead(read);
    return got;
}

bool LINUX_pdoExchange(const std::array<uint32_t, 10>& in, LINUX_PdoAnswer& out, int timeoutMs)
{
    std::vector<uint8_t> b(44, 0);
    put32(b, 0, kTypePdoReq);
    for (size_t i = 0; i < 10; ++i)
        put32(b, 4 + 4 * i, in[i]);
    return LINUX_pdoSendRaw(b, out, timeoutMs);
}

void LINUX_setFirmwareWriting(uint16_t id, std::function<bool()> probe)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().queuedId = id;
    st().firmwareWriting = std::move(probe);
}

void LINUX_SIM_onTransferBegun(std::function<void(uint16_t id)> hook)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().transferHook = std::move(hook);
}

int LINUX_SIM_shutdownChecks()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().shutdownChecks;
}

bool LINUX_shutdown(int timeoutMs)
{
    auto& s = st();
    std::unique_lock<std::mutex> lk(s.m);
    /* After the shutdown word the firmware sends no more pieces: a record
     * write under way ends first, and none begins from now on (the firmware
     * may start one before the word reaches it). */
    s.stopping = true;
    s.shutdownChecks++;
    waitReal(lk, timeoutMs, [&] { return !openTransferLocked(s); });
    int before = s.acks;
    Event e{Event::MAILBOX, {}, 0, 0, {}, kShutdownWord};
    pushEvent(std::move(e));
    return waitReal(lk, timeoutMs, [&] { return s.acks > before; });
}

int LINUX_shutdownAcks()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().acks;
}

int LINUX_misaddressed()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().misaddressed;
}
