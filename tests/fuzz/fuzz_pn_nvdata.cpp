/* Fuzzes the saved-data record of tavrinel as Linux hands it back at start-up
 * (non-volatile record 14), then the stack's store, restore and factory-reset
 * callbacks on whatever start-up kept. The non-volatile access is replaced
 * here by a stub: the read returns the fuzzed record, writes are captured and
 * complete when the input says so. One thread, no Linux side.
 *
 * Input: a flags byte, the record, then operations.
 *   flags: bit 0 open fails, bit 1 read fails (after a partial copy), bit 2
 *          callback registration fails, bit 3 checksum recomputed, bit 4
 *          version forced to 1, bits 5-6 base record (zeros, reset record,
 *          0xFF, reset record with the firmware's own fields filled)
 *   record: u8 patch count; each patch a selector byte: odd = a length field
 *          (u8 field, u16 value), even = raw bytes (u16 offset, u8 len, bytes)
 *   then up to 64 operations, op byte % 5:
 *     0 store   (kind u8 % 16, instance u8, size u16, bytes)
 *     1 restore (kind u8 % 16, instance u8, flags u8: bit 0 null destMem, bit 1 null memSize)
 *     2 factory reset (option u8)
 *     3 completion of the running write (status u8: 0 ok, else failed)
 *     4 next write refused by the non-volatile access (code u8)
 * Invariants: an invalid record or a failed start-up leaves the reset record;
 * a valid one is kept byte for byte; no restore points outside its field;
 * no store writes outside its field and length; every write sends a record
 * the next start-up accepts; once writes complete, Linux holds RAM; only a
 * write that reached Linux with the latest I&M store (kinds 4 to 7) in it
 * confirms, once, with that store's size, and nothing else is confirmed. */
#include "fuzz_harness.h"
#include "nvm_app.h"
#include "osal.h"
#include "pn_app_iod_nvdata.h"
#include "pn_app_iod_rema.h"
#include "pn_stack_sim.h"
#include "sim.h"

#include <stddef.h>
#include <string.h>
#include <vector>

namespace {

constexpr size_t kSize = sizeof(PN_APP_IOD_Nvdata_t);

struct Stub {
    bool                    initFails = false;
    bool                    readFails = false;
    bool                    registerFails = false;
    size_t                  partial = 0; /* bytes a failed read leaves behind */
    std::vector<uint8_t>    image;       /* the record as Linux returns it */
    NVM_APP_writeCallback_t callback = nullptr;
    bool                    inFlight = false;
    uint32_t                refuseNext = 0;  /* result of the next write call, 0 = accept */
    uint32_t                lastResult = 0;  /* of the latest write call */
    int                     writes = 0;
    int                     okCompletions = 0;
    int                     taken = 0;       /* stores that returned 0 */
    int                     imTaken = 0;     /* of them I&M stores */
    bool                    imPending = false; /* latest I&M store not confirmed yet */
    bool                    imKept = false;  /* its bytes are still in RAM (no reset since) */
    size_t                  imOff = 0;
    std::vector<uint8_t>    imData;
    bool                    lastCompletionOk = false;
    std::vector<uint8_t>    written;         /* latest record handed to a write */
};
Stub g;
/* FUZZ_TRACE=1 prints what start-up did with the record and each write: for checking what a seed reaches. */
bool g_trace = false;

/* Field of each kind: offset, bytes, offset of the length field (0 = fixed), element size. */
struct Kind {
    size_t off, size, lenOff, elem;
};
#define FIELD(f) offsetof(PN_APP_IOD_Nvdata_t, f), sizeof(((PN_APP_IOD_Nvdata_t*)0)->f)
const Kind kKinds[15] = {
    {0, 0, 0, 0},
    {FIELD(devName), offsetof(PN_APP_IOD_Nvdata_t, devNameLen), 0},
    {FIELD(ipSuite), offsetof(PN_APP_IOD_Nvdata_t, ipSuiteLen), 0},
    {FIELD(pdev), offsetof(PN_APP_IOD_Nvdata_t, pdevLen), 0},
    {FIELD(im1), 0, 54},
    {FIELD(im2), 0, 16},
    {FIELD(im3), 0, 54},
    {FIELD(im4), 0, 54},
    {FIELD(snmpSysName), offsetof(PN_APP_IOD_Nvdata_t, snmpSysNameLen), 0},
    {FIELD(snmpSysCont), offsetof(PN_APP_IOD_Nvdata_t, snmpSysContLen), 0},
    {FIELD(snmpSysLoc), offsetof(PN_APP_IOD_Nvdata_t, snmpSysLocLen), 0},
    {0, 0, 0, 0},
    {FIELD(arfsu), offsetof(PN_APP_IOD_Nvdata_t, arfsuLen), 0},
    {FIELD(subCfgList), offsetof(PN_APP_IOD_Nvdata_t, subCfgLen), 20},
    {0, 0, 0, 0},
};
#undef FIELD
/* The eight length fields, in the order the input selects them. */
const size_t kLenFields[8] = {
    offsetof(PN_APP_IOD_Nvdata_t, ipSuiteLen),     offsetof(PN_APP_IOD_Nvdata_t, snmpSysNameLen),
    offsetof(PN_APP_IOD_Nvdata_t, snmpSysContLen), offsetof(PN_APP_IOD_Nvdata_t, snmpSysLocLen),
    offsetof(PN_APP_IOD_Nvdata_t, devNameLen),     offsetof(PN_APP_IOD_Nvdata_t, pdevLen),
    offsetof(PN_APP_IOD_Nvdata_t, arfsuLen),       offsetof(PN_APP_IOD_Nvdata_t, subCfgLen),
};
const size_t kLenFieldMax[8] = {12, 255, 255, 255, 256, 1024, 20, 1800};

uint8_t* ram() { return reinterpret_cast<uint8_t*>(&ramNvData); }

uint16_t get16(const uint8_t* rec, size_t off) { return uint16_t(rec[off] | rec[off + 1] << 8); }
uint32_t get32(const uint8_t* rec, size_t off)
{
    return uint32_t(get16(rec, off)) | uint32_t(get16(rec, off + 2)) << 16;
}
void put16(uint8_t* rec, size_t off, uint16_t v)
{
    rec[off] = uint8_t(v);
    rec[off + 1] = uint8_t(v >> 8);
}
void put32(uint8_t* rec, size_t off, uint32_t v)
{
    put16(rec, off, uint16_t(v));
    put16(rec, off + 2, uint16_t(v >> 16));
}

/* Checksum as the stored format defines it, independent of the firmware's. */
uint32_t checksum(const uint8_t* rec)
{
    uint32_t sum = 0x55555555u;
    for (size_t off = 4; off < kSize; off += 4) {
        sum ^= get32(rec, off);
        sum = (sum << 1) | (sum >> 31);
    }
    return sum;
}

std::vector<uint8_t> resetRecord()
{
    std::vector<uint8_t> r(kSize, 0);
    memset(&r[PN_APP_IOD_NVDATA_IM_START], ' ', PN_APP_IOD_NVDATA_IM_END - PN_APP_IOD_NVDATA_IM_START);
    put32(r.data(), 4, 1);
    return r;
}

/* What start-up must accept: version 1, checksum, every length within its field (0xFFFF = erased). */
bool acceptable(const uint8_t* rec)
{
    if (get32(rec, 4) != 1u || get32(rec, 0) != checksum(rec))
        return false;
    for (size_t i = 0; i < 8; ++i) {
        uint16_t len = get16(rec, kLenFields[i]);
        if (len != 0xFFFFu && len > kLenFieldMax[i])
            return false;
    }
    return true;
}

} // namespace

/* ---- the non-volatile access, stubbed ---- */

uint32_t NVM_APP_init(OSAL_TASK_Priority)
{
    return g.initFails ? 1u : 0u;
}

uint32_t NVM_APP_read(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    FUZZ_CHECK(type == NVM_TYPE_RPMSG && id == PN_APP_IOD_NVDATA_RECORD_ID && offset == 0);
    FUZZ_CHECK(length == kSize && pData == &ramNvData);
    if (g.readFails) {
        memcpy(pData, g.image.data(), g.partial);
        return uint32_t(-1); /* the control link's "no answer" */
    }
    memcpy(pData, g.image.data(), kSize);
    return NVM_ERR_SUCCESS;
}

uint32_t NVM_APP_write(NVM_type_t, uint32_t, uint32_t, uint32_t, const void*)
{
    FUZZ_CHECK(!"the record is written asynchronously only");
    return NVM_ERR_FAIL;
}

uint32_t NVM_APP_writeAsync(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    FUZZ_CHECK(type == NVM_TYPE_RPMSG && id == PN_APP_IOD_NVDATA_RECORD_ID && offset == 0);
    FUZZ_CHECK(length == kSize && pData == &ramNvData);
    if (g.inFlight)
        return g.lastResult = NVM_ERR_BUSY;
    if (g.refuseNext != 0) {
        g.lastResult = g.refuseNext;
        g.refuseNext = 0;
        return g.lastResult;
    }
    /* Copied when queued, as the real access does: what Linux gets. */
    const uint8_t* rec = static_cast<const uint8_t*>(pData);
    g.written.assign(rec, rec + kSize);
    FUZZ_CHECK(acceptable(rec));
    g.inFlight = true;
    g.writes++;
    if (g_trace)
        fprintf(stderr, "write %d\n", g.writes);
    return g.lastResult = NVM_ERR_SUCCESS;
}

uint32_t NVM_APP_registerCallback(NVM_APP_writeCallback_t cb)
{
    if (cb == nullptr)
        return NVM_ERR_INVALID;
    if (g.registerFails)
        return NVM_ERR_FAIL;
    g.callback = cb;
    return NVM_ERR_SUCCESS;
}

void NVM_APP_writeTask(void*) {}

namespace {

std::vector<uint8_t> buildImage(FuzzInput& in, uint8_t flags)
{
    std::vector<uint8_t> r;
    switch ((flags >> 5) & 3) {
    case 0:
        r.assign(kSize, 0);
        break;
    case 1:
        r = resetRecord();
        break;
    case 2:
        r.assign(kSize, 0xFF);
        break;
    default:
        r = resetRecord();
        put16(r.data(), offsetof(PN_APP_IOD_Nvdata_t, devNameLen), 8);
        memcpy(&r[offsetof(PN_APP_IOD_Nvdata_t, devName)], "device-1", 8);
        put16(r.data(), offsetof(PN_APP_IOD_Nvdata_t, ipSuiteLen), 12);
        put16(r.data(), offsetof(PN_APP_IOD_Nvdata_t, subCfgLen), 40);
        break;
    }
    for (unsigned n = in.u8(); n != 0 && !in.empty(); --n) {
        uint8_t sel = in.u8();
        if (sel & 1) {
            put16(r.data(), kLenFields[in.u8() % 8], in.u16());
        } else {
            size_t off = in.u16() % kSize;
            std::vector<uint8_t> b = in.chunk(in.u8());
            size_t len = b.size() < kSize - off ? b.size() : kSize - off;
            if (len != 0)
                memcpy(&r[off], b.data(), len);
        }
    }
    if (flags & 0x10)
        put32(r.data(), 4, 1);
    if (flags & 0x08)
        put32(r.data(), 0, checksum(r.data()));
    return r;
}

/* Where the stored bytes of a kind lie, and how many may be handed out. */
bool expectedPlace(uint32_t type, uint32_t instance, size_t& off, size_t& max)
{
    if (type >= 15 || kKinds[type].size == 0)
        return false;
    const Kind& k = kKinds[type];
    if (k.elem != 0) {
        if (instance >= 90)
            return false;
        off = k.off + instance * k.elem;
        max = k.lenOff == 0 ? k.elem : k.size - instance * k.elem;
    } else {
        off = k.off;
        max = k.size;
    }
    return true;
}

void restore(uint32_t type, uint32_t instance, uint8_t nulls)
{
    std::vector<uint8_t> before(ram(), ram() + kSize);
    const uint8_t        marker = 0xA5;
    const uint8_t*       dest = &marker;
    uint32_t             size = 0xDEADBEEFu;
    uint32_t r = PN_APP_IOD_cbRestoreRemaMem(PN_SIM_device(), PN_API_IOD_RemaDataType_t(type), instance,
                                             (nulls & 1) ? nullptr : &dest, (nulls & 2) ? nullptr : &size);
    FUZZ_CHECK(r == 0 || r == 1);
    size_t off = 0, max = 0;
    bool   kept = expectedPlace(type, instance, off, max);
    if (r == 1) {
        FUZZ_CHECK(dest == &marker && size == 0xDEADBEEFu);
    } else {
        FUZZ_CHECK(kept && (nulls & 3) == 0);
        /* A copy of the field's bytes, never past the record. */
        FUZZ_CHECK(size != 0 && size <= max && off + size <= kSize);
        FUZZ_CHECK(dest + size <= ram() || dest >= ram() + kSize);
        FUZZ_CHECK(memcmp(dest, ram() + off, size) == 0);
        if (kKinds[type].lenOff == 0) {
            FUZZ_CHECK(size == kKinds[type].elem);
        } else {
            /* The stored length, cut where the field ends from this element on. */
            size_t stored = get16(ram(), kKinds[type].lenOff);
            FUZZ_CHECK(size == (stored < max ? stored : max));
        }
        /* Given back, as the stack does after every restore. */
        FUZZ_CHECK(PN_APP_IOD_cbFreeRemaMem(PN_SIM_device(), dest) == 0);
    }
    /* A restore changes nothing but an erased length, which reads as 0. */
    if (kept && (nulls & 3) == 0 && kKinds[type].lenOff != 0 && get16(before.data(), kKinds[type].lenOff) == 0xFFFFu)
        put16(before.data(), kKinds[type].lenOff, 0);
    FUZZ_CHECK(memcmp(before.data(), ram(), kSize) == 0);
}

void store(FuzzInput& in)
{
    uint32_t             type = in.u8() % 16; /* the values the kind type can hold */
    uint8_t              i = in.u8();
    uint32_t             instance = i < 200 ? i % 100 : 0xFFFFFF00u | i;
    uint32_t             size = in.u16() % 2100;
    std::vector<uint8_t> data = in.chunk(size);
    data.resize(size, 0x3C);
    std::vector<uint8_t> before(ram(), ram() + kSize);
    size_t confirmed = PN_SIM_dataStoreCompletes().size();
    uint32_t r = PN_APP_IOD_cbStoreRemaMem(PN_SIM_device(), PN_API_IOD_RemaDataType_t(type), instance, size,
                                           data.empty() ? reinterpret_cast<const uint8_t*>("") : data.data());
    FUZZ_CHECK(r == 0 || r == 1);
    /* A store confirms nothing itself: only a finished write does. */
    FUZZ_CHECK(PN_SIM_dataStoreCompletes().size() == confirmed);
    if (r == 0)
        g.taken++;
    if (r == 0 && type >= 4 && type <= 7) {
        g.imTaken++;
        g.imPending = true;
        g.imKept = true;
        g.imOff = kKinds[type].off + instance * kKinds[type].elem;
        g.imData = data;
    }
    size_t off = 0, max = 0;
    bool   fits = expectedPlace(type, instance, off, max) && size <= max;
    if (!fits) {
        FUZZ_CHECK(r == 1);
        FUZZ_CHECK(memcmp(before.data(), ram(), kSize) == 0);
        return;
    }
    /* Taken: only the field, its length and the checksum may change. */
    if (size != 0)
        memcpy(&before[off], data.data(), size);
    if (kKinds[type].lenOff != 0)
        put16(before.data(), kKinds[type].lenOff, uint16_t(size));
    FUZZ_CHECK(memcmp(&before[4], ram() + 4, kSize - 4) == 0);
    /* Refused only when the write could not be queued. */
    FUZZ_CHECK(r == 0 || (g.lastResult != NVM_ERR_SUCCESS && g.lastResult != NVM_ERR_BUSY));
}

void factoryReset(uint8_t option)
{
    std::vector<uint8_t> before(ram(), ram() + kSize);
    FUZZ_CHECK(PN_APP_IOD_cbResetToFactory(PN_SIM_device(), PN_API_IOD_RtfOption_t(option)) == 0);
    std::vector<uint8_t> want;
    if (option == 1 || option == 3 || option == 4) {
        want = before;
    } else if (option == 2) {
        want.assign(kSize, 0);
        memcpy(&want[PN_APP_IOD_NVDATA_IM_START], &before[PN_APP_IOD_NVDATA_IM_START],
               PN_APP_IOD_NVDATA_IM_END - PN_APP_IOD_NVDATA_IM_START);
        put32(want.data(), 4, 1);
    } else {
        want = resetRecord();
    }
    if (option != 1 && option != 2 && option != 3 && option != 4)
        g.imKept = false;
    FUZZ_CHECK(memcmp(&want[4], ram() + 4, kSize - 4) == 0);
}

void complete(uint8_t status)
{
    if (!g.inFlight || g.callback == nullptr)
        return;
    g.inFlight = false;
    g.lastCompletionOk = status == 0;
    if (status == 0)
        g.okCompletions++;
    size_t confirmed = PN_SIM_dataStoreCompletes().size();
    std::vector<uint8_t> carried = g.written; /* the callback may queue the next write */
    g.callback(status == 0 ? 0u : uint32_t(status));
    std::vector<uint32_t> now = PN_SIM_dataStoreCompletes();
    /* Only a write that reached Linux confirms, at most once, and only the
     * latest I&M store, which that write carried. */
    FUZZ_CHECK(now.size() <= confirmed + 1);
    if (now.size() == confirmed + 1) {
        FUZZ_CHECK(status == 0 && g.imPending);
        FUZZ_CHECK(now.back() == g.imData.size());
        if (g.imKept && !g.imData.empty())
            FUZZ_CHECK(memcmp(&carried[g.imOff], g.imData.data(), g.imData.size()) == 0);
        g.imPending = false;
    }
}

void runOne(FuzzInput& in)
{
    SIM_reset();
    g = Stub{};
    FUZZ_CHECK(PN_API_IOD_new() != nullptr);
    uint8_t flags = in.u8();
    g.initFails = flags & 1;
    g.readFails = flags & 2;
    g.registerFails = flags & 4;
    g.image = buildImage(in, flags);
    g.partial = g.readFails ? in.u16() % (kSize + 1) : 0;
    /* The RAM copy before start-up holds leftovers, never used. */
    memset(ram(), 0x77, kSize);

    uint32_t r = PN_APP_IOD_remaInit();
    const bool up = !g.initFails && !g.readFails && !g.registerFails;
    FUZZ_CHECK(r == (up ? 0u : 1u));
    if (g_trace)
        fprintf(stderr, "start-up -> %u, record %s\n", r, up && acceptable(g.image.data()) ? "kept" : "reset");
    if (up && acceptable(g.image.data())) {
        FUZZ_CHECK(memcmp(ram(), g.image.data(), kSize) == 0);
    } else {
        std::vector<uint8_t> reset = resetRecord();
        FUZZ_CHECK(memcmp(ram(), reset.data(), kSize) == 0);
    }
    FUZZ_CHECK(g.writes == 0); /* start-up never writes */

    /* What the stack restores first, and every kind at the edges of its instances. */
    for (uint32_t type = 0; type < 16; ++type)
        for (uint32_t instance : {0u, 1u, 89u, 90u, 0xFFFFFFFFu})
            restore(type, instance, 0);

    for (int ops = 0; ops < 64 && !in.empty(); ++ops) {
        switch (in.u8() % 5) {
        case 0:
            store(in);
            break;
        case 1: {
            uint32_t type = in.u8() % 16; /* the values the kind type can hold */
            uint32_t instance = in.u8();
            restore(type, instance, in.u8());
            break;
        }
        case 2:
            factoryReset(in.u8());
            break;
        case 3:
            complete(in.u8());
            break;
        default: {
            uint8_t code = in.u8() % 4;
            g.refuseNext = code == 0 ? NVM_ERR_FAIL : code == 1 ? NVM_ERR_INVALID : code == 2 ? NVM_ERR_REJECT : uint32_t(-1);
            break;
        }
        }
    }

    /* Let the writes run out: the last one carries RAM as it stands. */
    g.refuseNext = 0;
    for (int n = 0; n < 8 && g.inFlight; ++n)
        complete(0);
    FUZZ_CHECK(!g.inFlight || g.callback == nullptr);
    if (g.callback != nullptr && g.writes > 0 && g.lastResult == NVM_ERR_SUCCESS)
        FUZZ_CHECK(memcmp(g.written.data(), ram(), kSize) == 0);
    /* Never more confirmations than I&M stores taken; once the last write has
     * reached Linux, the latest I&M store is confirmed. */
    std::vector<uint32_t> confirms = PN_SIM_dataStoreCompletes();
    FUZZ_CHECK(confirms.size() <= size_t(g.imTaken));
    if (g.imTaken > 0 && g.callback != nullptr && g.lastResult == NVM_ERR_SUCCESS && !g.inFlight &&
        g.lastCompletionOk)
        FUZZ_CHECK(!g.imPending && remaContext.handle == nullptr);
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
