/* Fuzzes PROFINET record writes and reads that reach the application (the
 * recordWrite and recordRead callbacks): any API, slot, subslot, index,
 * length and data, answered at once or, when the input switches it on, later
 * by the main task's deferred answer. The controller model delivers each
 * request in this thread with a buffer of exactly the request's size, so a
 * byte read or written past it is caught. A model of the two records checks
 * every answer: result code, error state, length and content.
 *
 * Input: a mode byte (bit 0 deferred reads, bit 1 deferred writes), then up to
 * 96 operations, op byte % 6:
 *   0 write  (place, index sel u8, len u8 % 64, bytes)
 *   1 read   (place, index sel u8, buffer size u8 % 80)
 *   2 deferred read answered by the main task
 *   3 deferred write answered by the main task
 *   4 entry cleared by a pull (index u16)
 *   5 isochronous-mode block (place, header sel u8, cycleFactor u16,
 *     dataCycleTime u16, ioInputTime u32, ioOutputTime u32, tail u8)
 *   place: api sel u8 (mostly 0), slot u8 % 12, subslot u8 (% 13, or 0x8000 + % 3) */
#include "fuzz_harness.h"
#include "osal.h"
#include "pn_api_iod.h"
#include "pn_app_iod_record.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "sim.h"
#include "../pn_record/pn_record_stubs.h"

#include <string.h>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kInvalid = 0x1003u;

/* One entry per real-configuration index: the record written last. */
struct Entry {
    uint32_t             index = 0;
    std::vector<uint8_t> bytes; /* 0x1000: as written; 0x8030: the 32 bytes of the block */
};

struct Pending {
    bool                 open = false;
    uint32_t             requestId = 0;
    uint32_t             api = 0, slot = 0, subslot = 0, index = 0, len = 0;
    std::vector<uint8_t> data;
};

struct Model {
    bool                     asyncRead = false;
    bool                     asyncWrite = false;
    std::map<uint32_t, Entry> entries;
    Pending                  read, write;
};
Model g;
/* FUZZ_TRACE=1 prints each answer: for checking what a seed reaches. */
bool  g_trace = false;

struct Expect {
    uint32_t             result = 0;
    uint8_t              code1 = 0;
    std::vector<uint8_t> data; /* read answer */
};

/* Slots 1 to 3 with subslots 1 and 2, slot 8 with subslot 10, slot 9 and
 * subslot 11 of slot 1 outside the record places; slot 4 stays empty. */
const PN_API_IOD_SubmodListEntry_t kPlugged[] = {
    {0, 0, 1, 0x64020000, 0x64020001, 0, 0, 5},   {0, 1, 1, 0x03010300, 0x03010301, 0, 0, 3},
    {0, 1, 2, 0x03010300, 0x31030004, 44, 42, 1}, {0, 2, 1, 0x03010300, 0x03010301, 0, 0, 3},
    {0, 2, 2, 0x03010300, 0x31030001, 1, 1, 1},   {0, 3, 1, 0x03010100, 0x03010101, 0, 0, 3},
    {0, 3, 2, 0x03010100, 0x31010001, 1, 0, 1},   {0, 8, 10, 0x03010300, 0x31030001, 1, 1, 1},
    {0, 9, 1, 0x03010300, 0x03010301, 0, 0, 3},   {0, 1, 11, 0x03010300, 0x31030001, 1, 1, 1},
};

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }
void     putBe16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void putBe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    putBe16(b, at, uint16_t(v >> 16));
    putBe16(b, at + 2, uint16_t(v));
}

/* Real-configuration index of what is plugged at the place; false when nothing is. */
bool realIndex(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t* index)
{
    PN_API_IOD_RealSubmod_t* r = nullptr;
    if (PN_API_IOD_getRealSubmod(PN_SIM_device(), &r, api, slot, subslot) != 0 || r == nullptr)
        return false;
    *index = r->index;
    return *index <= 90;
}

bool ioSlot(uint32_t slot) { return slot >= 1 && slot <= 8; }
bool isoPlace(uint32_t slot, uint32_t subslot) { return ioSlot(slot) && subslot >= 2 && subslot <= 10; }

bool timingValid(const uint8_t* b)
{
    uint32_t factor = be16(b + 12), cycle = be16(b + 14), in = be32(b + 16), out = be32(b + 20);
    const uint32_t lo = 125000, hi = 32000000;
    if (in < lo || in > hi || out < lo || out > hi || factor == 0 || cycle == 0)
        return false;
    uint32_t ns = cycle * 31250u;
    return ns >= 250000 && ns <= hi && ns >= in && ns >= out;
}

Expect refused(uint8_t code1)
{
    Expect e;
    e.result = 1;
    e.code1 = code1;
    return e;
}

/* What a read and a write of user record 0x1000 check first, in this order:
 * 0, or the code of the refusal; ri is the submodule's place. */
uint8_t userRecordRefusal(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index, uint32_t* ri)
{
    if (index >= 0x8000u)
        return 0xB0;
    if (index != 0x1000u)
        return 0xA9;
    if (!realIndex(api, slot, subslot, ri))
        return 0xC3;
    if (!ioSlot(slot) || subslot != 1)
        return 0xB2;
    return 0;
}

/* What a write must answer: record 0x8030 takes 32 bytes with its header and
 * a valid timing at a place that has one, the user record 0x1000 16 to 40
 * bytes at subslot 1 of an I/O slot; anything else is refused with its code.
 * Applies an accepted write to the model. */
Expect expectWrite(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index, const std::vector<uint8_t>& d)
{
    Expect   e;
    uint32_t ri = 0;
    if (index == 0x8030u) {
        if (!realIndex(api, slot, subslot, &ri))
            return refused(0xC3);
        if (!isoPlace(slot, subslot))
            return refused(0xB2);
        if (d.size() < 32)
            return refused(0xB1);
        if (be16(&d[0]) != 0x0204 || be16(&d[4]) != 0x0100 || be16(&d[2]) < 28)
            return refused(0xB9);
        if (!timingValid(d.data()))
            return refused(0xB8);
        Entry& en = g.entries[ri];
        en.index = 0x8030;
        en.bytes.assign(d.begin(), d.begin() + 32);
        en.bytes[6] = en.bytes[7] = 0; /* padding reads back as 0 */
        return e;
    }
    if (uint8_t c = userRecordRefusal(api, slot, subslot, index, &ri))
        return refused(c);
    if (d.size() < 16 || d.size() > 40) /* more than the entry holds is refused, never cut */
        return refused(0xB1);
    g.entries[ri] = Entry{0x1000, d};
    return e;
}

Expect expectRead(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index, uint32_t size)
{
    Expect   e;
    uint32_t ri = 0;
    if (index == 0x8030u) {
        if (!realIndex(api, slot, subslot, &ri))
            return refused(0xC3);
        if (!isoPlace(slot, subslot))
            return refused(0xB0);
        if (size < 32)
            return refused(0xC0);
        auto it = g.entries.find(ri);
        if (it != g.entries.end() && it->second.index == 0x8030)
            e.data = it->second.bytes;
        return e; /* nothing written yet: an empty record */
    }
    if (uint8_t c = userRecordRefusal(api, slot, subslot, index, &ri))
        return refused(c);
    if (size < 16)
        return refused(0xC0);
    auto it = g.entries.find(ri);
    if (it == g.entries.end() || it->second.index != 0x1000)
        return refused(0xC3);
    if (it->second.bytes.size() > size) /* never more than the buffer: refused, not cut */
        return refused(0xC0);
    e.data = it->second.bytes;
    return e;
}

void checkErrState(const PN_API_IOD_ErrState_t& es, bool isRead, const Expect& e)
{
    if (e.result == 0) {
        FUZZ_CHECK(es.errCode == 0 && es.errDecode == 0 && es.errCode1 == 0);
    } else {
        FUZZ_CHECK(es.errCode == (isRead ? 0xDE : 0xDF));
        FUZZ_CHECK(es.errDecode == 0x80);
        FUZZ_CHECK(es.errCode1 == e.code1);
    }
    FUZZ_CHECK(es.errCode2 == 0 && es.addValue1 == 0 && es.addValue2 == 0);
}

/* An answer given at once: the callback's result, error state, length and data. */
void checkAnswer(const PNC_RecordResult& r, bool isRead, const Expect& e, uint32_t writeLen)
{
    if (g_trace)
        fprintf(stderr, "%s -> %u code1 %02X length %u\n", isRead ? "read" : "write", r.callbackResult,
                r.errState.errCode1, r.length);
    FUZZ_CHECK(r.status == (e.result == 0 ? PNC_REC_DONE : PNC_REC_REFUSED));
    FUZZ_CHECK(r.callbackResult == e.result);
    checkErrState(r.errState, isRead, e);
    if (e.result != 0)
        return;
    if (isRead) {
        FUZZ_CHECK(r.length == e.data.size());
        FUZZ_CHECK(r.data == e.data);
    } else {
        FUZZ_CHECK(r.length == writeLen);
    }
}

/* The GPIO events after an accepted block for slot 1: the two newest, the earlier first, all older ones freed. */
void checkIsoEvents(const std::vector<uint8_t>& block)
{
    std::vector<PN_SIM_IsoObj> objs = PN_SIM_isoObjects();
    FUZZ_CHECK(objs.size() >= 2);
    for (size_t i = 0; i + 2 < objs.size(); ++i)
        FUZZ_CHECK(objs[i].freed);
    uint32_t cycle = be16(&block[14]) * 31250u;
    uint32_t inTime = cycle - 10000u;
    const PN_SIM_IsoObj& a = objs[objs.size() - 2];
    const PN_SIM_IsoObj& b = objs[objs.size() - 1];
    FUZZ_CHECK(!a.freed && !b.freed && a.duration == 40000 && b.duration == 40000);
    if (inTime < 10000u)
        FUZZ_CHECK(a.time == inTime && b.time == 10000u);
    else
        FUZZ_CHECK(a.time == 10000u && b.time == inTime);
}

struct Place {
    uint32_t api, slot, subslot;
};

Place readPlace(FuzzInput& in)
{
    Place   p;
    uint8_t a = in.u8();
    p.api = a < 240 ? 0u : a < 250 ? 1u : in.u32();
    p.slot = in.u8() % 12;
    uint8_t s = in.u8();
    p.subslot = s < 240 ? s % 13u : 0x8000u + s % 3u;
    return p;
}

uint32_t readIndex(FuzzInput& in)
{
    static const uint32_t kOthers[] = {0x2000, 0x8001, 0x80A0, 0x7FFF, 0x8000, 0xFFFF, 0x11000, 0x18030, 0, 0xAFF1};
    uint8_t sel = in.u8();
    if (sel < 100)
        return 0x1000;
    if (sel < 200)
        return 0x8030;
    if (sel < 250)
        return kOthers[sel % 10];
    return in.u32();
}

void write(const Place& p, uint32_t index, const std::vector<uint8_t>& data)
{
    PNC_RecordResult r = PNC_writeRecord(1, p.api, p.slot, p.subslot, index, data);
    if (data.empty()) {
        /* A write of nothing is an invalid argument with a length error. */
        FUZZ_CHECK(r.status == PNC_REC_REFUSED && r.callbackResult == kInvalid);
        checkErrState(r.errState, false, Expect{1, 0xB1, {}});
        return;
    }
    if (g.asyncWrite) {
        if (g.write.open) {
            checkAnswer(r, false, Expect{1, 0xA7, {}}, 0);
            return;
        }
        FUZZ_CHECK(r.status == PNC_REC_PENDING && r.callbackResult == 0);
        g.write = Pending{true, r.requestId, p.api, p.slot, p.subslot, index, uint32_t(data.size()), data};
        return;
    }
    std::vector<PN_SIM_IsoObj> before = PN_SIM_isoObjects();
    Expect e = expectWrite(p.api, p.slot, p.subslot, index, data);
    checkAnswer(r, false, e, uint32_t(data.size()));
    if (e.result == 0 && index == 0x8030 && p.slot == 1)
        checkIsoEvents(data);
    else
        FUZZ_CHECK(PN_SIM_isoObjects().size() == before.size());
}

void read(const Place& p, uint32_t index, uint32_t size)
{
    PNC_RecordResult r = PNC_readRecord(1, p.api, p.slot, p.subslot, index, size);
    if (size == 0) {
        /* The stack hands an empty answer buffer as a null pointer. */
        FUZZ_CHECK(r.status == PNC_REC_REFUSED && r.callbackResult == kInvalid);
        checkErrState(r.errState, true, Expect{1, 0xA7, {}});
        return;
    }
    if (g.asyncRead) {
        if (g.read.open) {
            checkAnswer(r, true, Expect{1, 0xA7, {}}, 0);
            return;
        }
        FUZZ_CHECK(r.status == PNC_REC_PENDING && r.callbackResult == 0);
        g.read = Pending{true, r.requestId, p.api, p.slot, p.subslot, index, size, {}};
        return;
    }
    checkAnswer(r, true, expectRead(p.api, p.slot, p.subslot, index, size), 0);
}

/* The main task answers a deferred request; the answer reflects the table at that time. */
void answer(bool isRead)
{
    Pending& q = isRead ? g.read : g.write;
    if (isRead)
        PN_APP_IOD_recordReadAsyncResponse();
    else
        PN_APP_IOD_recordWriteAsyncResponse();
    FUZZ_CHECK((isRead ? asyncRecReadHandle : asyncRecWriteHandle) == nullptr);
    if (!q.open)
        return;
    PNC_RecordResult r;
    FUZZ_CHECK(PNC_recordAnswer(q.requestId, &r));
    Expect e = isRead ? expectRead(q.api, q.slot, q.subslot, q.index, q.len)
                      : expectWrite(q.api, q.slot, q.subslot, q.index, q.data);
    if (g_trace)
        fprintf(stderr, "deferred %s -> code1 %02X length %u\n", isRead ? "read" : "write", r.errState.errCode1,
                r.length);
    FUZZ_CHECK(r.status == (e.result == 0 ? PNC_REC_DONE : PNC_REC_REFUSED));
    checkErrState(r.errState, isRead, e);
    if (e.result == 0) {
        FUZZ_CHECK(r.length == (isRead ? e.data.size() : q.len));
        if (isRead)
            FUZZ_CHECK(r.data == e.data);
    } else {
        FUZZ_CHECK(r.length == 0);
    }
    q = Pending{};
}

std::vector<uint8_t> isoBlock(FuzzInput& in)
{
    std::vector<uint8_t> b(32, 0);
    uint8_t h = in.u8();
    putBe16(b, 0, (h & 1) ? 0x0205 : 0x0204);
    putBe16(b, 2, (h & 2) ? 27 : (h & 4) ? 0xFFFF : 28);
    putBe16(b, 4, (h & 8) ? 0x0101 : 0x0100);
    putBe16(b, 6, 0xA5A5);
    putBe16(b, 8, 1);
    putBe16(b, 10, 2);
    putBe16(b, 12, in.u16());
    putBe16(b, 14, in.u16());
    putBe32(b, 16, in.u32());
    putBe32(b, 20, in.u32());
    putBe32(b, 24, 7);
    putBe32(b, 28, 9);
    uint8_t tail = in.u8();
    if (tail & 0x80)
        b.resize(tail & 0x7F ? 32 + (tail & 0x3F) : 31, 0xEE);
    return b;
}

void start(uint8_t mode)
{
    SIM_reset();
    g = Model{};
    g.asyncRead = mode & 1;
    g.asyncWrite = mode & 2;
    PN_APP_IOD_initRecordInfo(g.asyncRead, g.asyncWrite);
    PN_API_IOD_Handle_t* dev = PN_API_IOD_new();
    FUZZ_CHECK(dev != nullptr);
    PN_API_IOD_Callbacks_t cb = PN_TEST_stubCallbacks();
    cb.recordRead = PN_APP_IOD_cbRecordRead;
    cb.recordWrite = PN_APP_IOD_cbRecordWrite;
    FUZZ_CHECK(PN_API_IOD_registerCallbacks(dev, &cb) == 0);
    PN_API_IOD_IodInstance_t   inst{0x01C4, 0xCAFF, "", 90, 64, 180};
    PN_API_IOD_DevAnnotation_t ann{};
    FUZZ_CHECK(PN_API_IOD_startup(dev, &inst, &ann, kPlugged, sizeof kPlugged / sizeof kPlugged[0], nullptr, 0) == 0);
    PNC_ArParams ar;
    ar.expected.clear();
    FUZZ_CHECK(PNC_connect(ar).ok);
}

void runOne(FuzzInput& in)
{
    start(in.u8());
    for (int ops = 0; ops < 96 && !in.empty(); ++ops) {
        switch (in.u8() % 6) {
        case 0: {
            Place    p = readPlace(in);
            uint32_t index = readIndex(in);
            std::vector<uint8_t> d = in.chunk(in.u8() % 64);
            write(p, index, d);
            break;
        }
        case 1: {
            Place    p = readPlace(in);
            uint32_t index = readIndex(in);
            read(p, index, in.u8() % 80);
            break;
        }
        case 2:
            answer(true);
            break;
        case 3:
            answer(false);
            break;
        case 4: {
            uint16_t index = in.u16();
            PN_APP_IOD_clearRecordListElement(index);
            if (index <= 90)
                g.entries.erase(index);
            break;
        }
        default: {
            Place p = readPlace(in);
            write(p, 0x8030, isoBlock(in));
            break;
        }
        }
    }
    /* Nothing left open: the main task answers what is pending. */
    answer(true);
    answer(false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZ_simInit();
    g_trace = getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    FUZZ_runOne([&] { runOne(in); });
    return 0;
}
