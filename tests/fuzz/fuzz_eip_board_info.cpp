/* Fuzzes the board-information records the EtherNet/IP adapter reads from its
 * EEPROMs: up to three devices attached with their own records, any count and
 * instance numbers, and reads that fail at a chosen point. A reference reader
 * written from the record format checks the search's result, the 23-byte
 * buffer and the MAC table; every read must lie inside the buffer it fills
 * (an exactly sized heap buffer for the direct search) and ask at most the
 * header or 20 data bytes.
 *
 * Input: u8 count (% 5), three u8 instance selectors, then per EEPROM 0 to 2:
 *   u8 failAt (read number that fails, 0xFF none), then the record: a header
 *   selector u8 (bit 0 wrong magic, bit 1 type 2, bit 2 payload size from
 *   the input, else the record's own length), [u16 payload size], u8 block
 *   count (% 8), per block: type u8, u16 length, u8 count of the bytes that
 *   follow (the record may end before the block does). */
#include "drv_board.h"
#include "drv_eeprom.h"
#include "fuzz_input.h"
#include "sim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <vector>

namespace {

struct Eeprom {
    std::vector<uint8_t> record;
    int                  failAt = -1;
    int                  reads = 0;
    DRV_EEPROM_SDevice   dev{};
};
Eeprom g_eeproms[3];
/* FUZZ_TRACE=1 prints each operation's result: for checking what a seed reaches. */
bool   g_trace = false;

const uint32_t kFailCode = 0xE0000001u;

uint32_t eepromRead(void* ctx, uint32_t offset, uint8_t* buf, uint32_t length)
{
    Eeprom& e = *static_cast<Eeprom*>(ctx);
    /* The search asks for a header or at most 20 data bytes at a time. */
    FUZZ_CHECK(length == DRV_BOARD_INFO_MAIN_HEADER_SIZE || length <= DRV_BOARD_MAC_DATA_MAX);
    FUZZ_CHECK(buf != nullptr && length != 0);
    if (e.reads++ == e.failAt || uint64_t(offset) + length > e.record.size())
        return kFailCode;
    memcpy(buf, e.record.data() + offset, length);
    return 0;
}

uint16_t le16(const std::vector<uint8_t>& r, size_t at) { return uint16_t(r[at] | r[at + 1] << 8); }

/* ---- reference reader ---- */

struct Found {
    uint32_t result = DRV_BOARD_eERR_GENERALERROR;
    uint8_t  buf[DRV_BOARD_MAC_BUF_SIZE] = {};
};

/* reads: the device's reads so far (a device may serve several ids). */
Found reference(const Eeprom* e, int& reads)
{
    Found f;
    /* One read of the device: false (and the failure) when it fails. */
    auto ok = [&](uint32_t offset, uint32_t length) {
        if (e == nullptr) {
            f.result = DRV_EEPROM_eERR_GENERALERROR;
            return false;
        }
        if (reads++ == e->failAt || uint64_t(offset) + length > e->record.size()) {
            f.result = kFailCode;
            return false;
        }
        return true;
    };
    if (!ok(0, 7))
        return f;
    const std::vector<uint8_t>& r = e->record;
    uint32_t magic = uint32_t(le16(r, 0)) | uint32_t(le16(r, 2)) << 16;
    uint32_t payload = le16(r, 5);
    if (magic != 0xEE3355AAu || r[4] != 1 || payload < 8) {
        f.result = DRV_BOARD_eERR_GENERALERROR;
        return f;
    }
    for (uint32_t off = 7; off < payload; ) {
        if (!ok(off, 3))
            return f;
        uint32_t len = le16(r, off + 1);
        if (r[off] == 0x13) {
            uint32_t n = len < 20 ? len : 20;
            if (n != 0 && !ok(off + 3, n))
                return f;
            memcpy(f.buf, &r[off], 3 + n);
            f.result = 0;
            return f;
        }
        off += 3 + len;
    }
    f.result = DRV_BOARD_eERR_GENERALERROR;
    return f;
}

std::vector<uint8_t> buildRecord(FuzzInput& in)
{
    std::vector<uint8_t> r = {0xAA, 0x55, 0x33, 0xEE, 1, 0, 0};
    uint8_t              hdr = in.u8();
    if (hdr & 1)
        r[0] = 0xEE, r[3] = 0xAA;
    if (hdr & 2)
        r[4] = 2;
    uint16_t payload = (hdr & 4) ? in.u16() : 0;
    for (unsigned n = in.u8() % 8; n != 0; --n) {
        uint8_t  t = in.u8();
        uint16_t len = in.u16();
        r.push_back(t);
        r.push_back(uint8_t(len));
        r.push_back(uint8_t(len >> 8));
        std::vector<uint8_t> d = in.chunk(in.u8());
        r.insert(r.end(), d.begin(), d.end());
    }
    if (!(hdr & 4))
        payload = uint16_t(r.size());
    r[5] = uint8_t(payload);
    r[6] = uint8_t(payload >> 8);
    return r;
}

uint32_t instanceOf(uint8_t sel)
{
    return sel < 200 ? sel % 3u : sel < 250 ? 3u + sel % 5u : 0xFFFFFFFFu;
}

void runOne(FuzzInput& in)
{
    /* The table lives in statics: start each run from an empty one (an id without a device). */
    DRV_BOARD_SInit none{1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    FUZZ_CHECK(DRV_BOARD_init(&none) == DRV_EEPROM_eERR_GENERALERROR);

    DRV_BOARD_SInit params{};
    params.count = in.u8() % 5;
    for (uint32_t i = 0; i < 3; ++i)
        params.instance[i] = instanceOf(in.u8());
    for (uint32_t i = 0; i < 3; ++i) {
        Eeprom& e = g_eeproms[i];
        uint8_t fail = in.u8();
        e = Eeprom{};
        e.failAt = fail == 0xFF ? -1 : fail % 8;
        e.record = buildRecord(in);
        e.dev = DRV_EEPROM_SDevice{eepromRead, &e};
        FUZZ_CHECK(DRV_EEPROM_attach(i, &e.dev) == 0);
    }

    /* The search on its own, into a buffer of exactly its size. */
    for (uint32_t i = 0; i < 3; ++i) {
        Eeprom& e = g_eeproms[i];
        std::unique_ptr<uint8_t[]> buf(new uint8_t[DRV_BOARD_MAC_BUF_SIZE]);
        memset(buf.get(), 0xCD, DRV_BOARD_MAC_BUF_SIZE);
        e.reads = 0;
        uint32_t r = DRV_BOARD_getInfoBlock(DRV_EEPROM_getHandle(i), buf.get());
        if (g_trace)
            fprintf(stderr, "search EEPROM %u (%zu bytes) -> %#x\n", i, e.record.size(), r);
        int      reads = 0;
        Found    f = reference(&e, reads);
        FUZZ_CHECK(e.reads == reads);
        FUZZ_CHECK(r == f.result);
        FUZZ_CHECK(memcmp(buf.get(), f.buf, DRV_BOARD_MAC_BUF_SIZE) == 0); /* cleared on failure */
        e.reads = 0;
    }
    FUZZ_CHECK(DRV_BOARD_getInfoBlock(DRV_EEPROM_getHandle(0), nullptr) == DRV_BOARD_eERR_GENERALERROR);

    /* The whole start-up: the MAC table each id gets. */
    uint8_t want[3][6] = {};
    bool    have[3] = {};
    int     reads[3] = {};
    int     noDevice = 0;
    uint32_t wantResult = params.count == 0 ? DRV_BOARD_eERR_GENERALERROR : 0;
    for (uint32_t id = 0; id < params.count && id < 4; ++id) {
        uint32_t r = DRV_BOARD_eERR_GENERALERROR;
        if (id < 3) {
            uint32_t      inst = params.instance[id];
            const Eeprom* e = inst < 3 ? &g_eeproms[inst] : nullptr;
            Found         f = reference(e, inst < 3 ? reads[inst] : noDevice);
            r = f.result;
            if (r == 0) {
                /* An address counts only when the block holds all six bytes of it. */
                uint32_t len = uint32_t(f.buf[1] | f.buf[2] << 8);
                bool     any = false;
                for (uint32_t i = 0; i < 3; ++i) {
                    if (params.count != 1 && i != 0)
                        break;
                    if (len < 2 + 6 * (i + 1))
                        continue;
                    uint32_t slot = params.count == 1 ? i : id;
                    memcpy(want[slot], &f.buf[5 + 6 * i], 6);
                    have[slot] = true;
                    any = true;
                }
                r = any ? 0 : DRV_BOARD_eERR_GENERALERROR;
            }
        }
        if (r != 0 && wantResult == 0)
            wantResult = r; /* the first failing id is reported */
    }
    for (Eeprom& e : g_eeproms)
        e.reads = 0;
    /* Each id reads its own device from its first read on. */
    uint32_t result = DRV_BOARD_init(&params);
    if (g_trace)
        fprintf(stderr, "init, %u ids -> %#x\n", params.count, result);
    FUZZ_CHECK(result == wantResult);
    for (uint32_t i = 0; i < 3; ++i)
        FUZZ_CHECK(g_eeproms[i].reads == reads[i]);
    for (uint32_t id = 0; id < 3; ++id) {
        uint8_t mac[6];
        memset(mac, 0x5A, sizeof mac);
        bool got = DRV_BOARD_getMacAddr(DRV_BOARD_EMacId(id), mac);
        if (g_trace)
            fprintf(stderr, "MAC of id %u -> %s\n", id, got ? "found" : "none");
        FUZZ_CHECK(got == have[id]);
        if (got)
            FUZZ_CHECK(memcmp(mac, want[id], 6) == 0);
        else
            for (uint8_t b : mac)
                FUZZ_CHECK(b == 0x5A);
    }
    FUZZ_CHECK(!DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_MAX, nullptr));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SIM_setHaltMode(SIM_HALT_THROW);
    SIM_consoleSetEcho(false);
    g_trace = getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    runOne(in);
    for (uint32_t i = 0; i < 3; ++i)
        DRV_EEPROM_attach(i, nullptr);
    return 0;
}
