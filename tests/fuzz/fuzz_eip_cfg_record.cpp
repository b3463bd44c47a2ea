/* Fuzzes the EtherNet/IP configuration record (record 0, 352 bytes) as Linux
 * hands it back at start-up: the read decides on the header alone, apply
 * pushes every group into the adapter and falls back to the defaults when the
 * adapter refuses a stored value; what the device then writes must be taken
 * back unchanged at the next start.
 *
 * Input: a flags byte (bits 0-1 base record: factory, zeros, 0xFF, or 352
 * bytes from the input; bit 2 header made valid after the patches; value 0xA5:
 * the read fails), then u8 patch count, each patch u16 offset (% 352), u8
 * length, bytes. */
#include "fuzz_eip_cfg.h"
#include "fuzz_input.h"

#include <string.h>

namespace {

void runOne(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t   flags = in.u8();
    g_store = CfgStore{};
    g_store.readFails = flags == 0xA5;
    std::vector<uint8_t>& r = g_store.record;
    switch (flags & 3) {
    case 0:
        r = CFG_factory();
        break;
    case 1:
        r.assign(kCfgLen, 0);
        break;
    case 2:
        r.assign(kCfgLen, 0xFF);
        break;
    default:
        r = in.chunk(kCfgLen);
        r.resize(kCfgLen, 0);
        break;
    }
    for (unsigned n = in.u8(); n != 0 && !in.empty(); --n) {
        size_t               off = in.u16() % kCfgLen;
        std::vector<uint8_t> b = in.chunk(in.u8());
        size_t               len = b.size() < kCfgLen - off ? b.size() : kCfgLen - off;
        if (len != 0)
            memcpy(&r[off], b.data(), len);
    }
    if (flags & 4) {
        const uint8_t hdr[12] = {0x52, 0x4D, r[2], r[3], 5, 0, 0, 0, 0, 0, 0, 0};
        memcpy(r.data(), hdr, sizeof hdr);
    }
    EI_API_ADP_T* adapter = CFG_start();
    CFG_boot(adapter);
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
