/* Fuzzes Set_Attribute_Single values a scanner sends to the adapter's own
 * objects (TCP/IP, Ethernet Link, Time Sync, QoS, LLDP Management and any
 * other class): the scanner model carries each one out with the adapter's
 * checks, and on success the configuration record's capture takes it into
 * the record. Checks after every request: a refused one changes nothing, the
 * adapter and the record agree field by field, padding and header never move,
 * the run loop writes exactly when something changed, and what was written
 * comes back unchanged at the next start.
 *
 * Input: a flags byte (bit 0: start from a stored record patched by the input
 * instead of no record), [u8 patch count, each u16 offset, u8 length, bytes],
 * then up to 40 operations, op byte % 4:
 *   0 raw Set (class sel u8, instance u8 % 4, attribute u8 % 26, data: u8 length % 80, bytes)
 *   1 typed Set (u8 selector of a settable attribute, then its value from the input)
 *   2 a pass of the run loop (the record is written when the flag was set)
 *   3 time passes (u8 ms), which the 100 ms spacing of captures looks at */
#include "eip_scanner_sim.h"
#include "fuzz_eip_cfg.h"
#include "fuzz_input.h"
#include "sim.h"

#include <stdlib.h>
#include <string.h>

namespace {

/* Bytes of the record no Set may touch: the header, padding and the quick-connect flag. */
bool untouchable(size_t off)
{
    return off < 12 || (off >= 329 && off < 332) || off == 340 || off == 341 || off >= 350;
}

uint16_t classOf(FuzzInput& in)
{
    static const uint16_t kClasses[] = {0xF5, 0xF5, 0xF6, 0x43, 0x48, 0x109, 0x01, 0x04};
    uint8_t sel = in.u8();
    return sel < 248 ? kClasses[sel % 8] : in.u16();
}

std::vector<uint8_t> cipString(FuzzInput& in, size_t maxLen)
{
    size_t               n = in.u8() % (maxLen + 1);
    std::vector<uint8_t> chars = in.chunk(n);
    chars.resize(n, 'a');
    std::vector<uint8_t> d = {uint8_t(n), uint8_t(n >> 8)};
    d.insert(d.end(), chars.begin(), chars.end());
    if (n & 1)
        d.push_back(0);
    return d;
}

/* A well-formed value for one of the settable attributes. */
EIP_SIM_Request typedSet(FuzzInput& in)
{
    EIP_SIM_Request q;
    q.kind = EIP_SIM_SET_SINGLE;
    q.instanceId = 1;
    auto raw = [&](size_t n) {
        std::vector<uint8_t> d = in.chunk(n);
        d.resize(n, 0);
        return d;
    };
    switch (in.u8() % 16) {
    case 0: q.classId = 0xF5; q.attrId = 3; q.data = raw(4); break;
    case 1:
        q.classId = 0xF5;
        q.attrId = 5;
        q.data = raw(20);
        {
            std::vector<uint8_t> s = cipString(in, 52);
            q.data.insert(q.data.end(), s.begin(), s.end());
        }
        break;
    case 2: q.classId = 0xF5; q.attrId = 6; q.data = cipString(in, 68); break;
    case 3: q.classId = 0xF5; q.attrId = 8; q.data = raw(1); break;
    case 4: q.classId = 0xF5; q.attrId = 9; q.data = raw(8); break;
    case 5: q.classId = 0xF5; q.attrId = 10; q.data = {uint8_t(in.u8() & 1)}; break;
    case 6: q.classId = 0xF5; q.attrId = 11; q.data = raw(35); q.data[0] &= 3; break;
    case 7: q.classId = 0xF5; q.attrId = 13; q.data = raw(2); break;
    case 8: q.classId = 0xF6; q.instanceId = 1 + (in.u8() & 1); q.attrId = 6; q.data = raw(4); break;
    case 9: q.classId = 0xF6; q.instanceId = 1 + (in.u8() & 1); q.attrId = 9; q.data = {uint8_t(1 + (in.u8() & 1))}; break;
    case 10: {
        static const uint8_t kAttr[] = {1, 13, 14, 15, 18};
        static const uint8_t kLen[] = {1, 1, 2, 2, 1};
        uint8_t k = in.u8() % 5;
        q.classId = 0x43;
        q.attrId = kAttr[k];
        q.data = raw(kLen[k]);
        if (kLen[k] == 1 && k < 2)
            q.data[0] &= 1;
        break;
    }
    case 11: {
        q.classId = 0x43;
        q.attrId = 23;
        size_t n = in.u8() % 140;
        q.data = in.chunk(n);
        q.data.resize(n, ';');
        q.data.insert(q.data.begin(), uint8_t(n));
        break;
    }
    case 12: q.classId = 0x48; q.attrId = 1 + in.u8() % 8; q.data = {uint8_t(in.u8() % 70)}; break;
    case 13: q.classId = 0x109; q.attrId = 1; q.data = {uint8_t(1 + in.u8() % 8), 0, in.u8()}; break;
    case 14: q.classId = 0x109; q.attrId = 2; q.data = raw(2); break;
    default: q.classId = 0x109; q.attrId = 3; q.data = raw(1); break;
    }
    return q;
}

bool g_pending = false; /* a change the run loop has not written yet */

void set(const EIP_SIM_Request& q)
{
    const std::vector<uint8_t> before = CFG_ram();
    EIP_SIM_Request            req = q;
    req.kind = EIP_SIM_SET_SINGLE;
    EIP_SIM_Response r;
    FUZZ_CHECK(EIP_SIM_transact(req, r)); /* the stack's task serves it, with the capture */
    static const uint8_t kStatus[] = {0x00, 0x05, 0x08, 0x09, 0x0E, 0x13, 0x14, 0x15, 0x20};
    FUZZ_CHECK(memchr(kStatus, r.generalStatus, sizeof kStatus) != nullptr);
    const std::vector<uint8_t> after = CFG_ram();
    if (r.generalStatus != 0)
        FUZZ_CHECK(after == before);
    for (size_t i = 0; i < kCfgLen; ++i)
        if (untouchable(i))
            FUZZ_CHECK(after[i] == before[i]);
    CFG_checkMirror();
    if (getenv("FUZZ_TRACE"))
        fprintf(stderr, "set %#x/%u/%u (%zu bytes) -> %#04x%s\n", q.classId, q.instanceId, q.attrId, q.data.size(),
                r.generalStatus, after != before ? ", captured" : "");
    g_pending = g_pending || after != before;
}

void runOne(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t   flags = in.u8();
    g_store = CfgStore{};
    g_pending = false;
    /* No record yet (all zeros, as an empty store reads) or a stored one. */
    g_store.record.assign(kCfgLen, 0);
    if (flags & 1) {
        g_store.record = CFG_factory();
        for (unsigned n = in.u8() % 8; n != 0 && !in.empty(); --n) {
            size_t               off = 12 + in.u16() % (kCfgLen - 12);
            std::vector<uint8_t> b = in.chunk(in.u8() % 64);
            size_t               len = b.size() < kCfgLen - off ? b.size() : kCfgLen - off;
            if (len != 0)
                memcpy(&g_store.record[off], b.data(), len);
        }
    }
    EI_API_ADP_T* adapter = CFG_start(true);
    CFG_boot(adapter);

    for (int ops = 0; ops < 40 && !in.empty(); ++ops) {
        switch (in.u8() % 4) {
        case 0: {
            EIP_SIM_Request q;
            q.classId = classOf(in);
            q.instanceId = in.u8() % 4;
            q.attrId = in.u8() % 26;
            q.data = in.chunk(in.u8() % 80);
            set(q);
            break;
        }
        case 1:
            set(typedSet(in));
            break;
        case 2:
            FUZZ_CHECK(CFG_runLoopPass() == g_pending);
            g_pending = false;
            break;
        default:
            SIM_advanceUs(uint64_t(in.u8()) * 1000u);
            break;
        }
    }
    FUZZ_CHECK(CFG_runLoopPass() == g_pending);
    CFG_powerCycleAndCheck();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CFG_fuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFG_runGuarded(runOne, data, size);
    return 0;
}
