/* Shared part of the configuration-record fuzz targets (see fuzz_eip_cfg.h). */
#include "fuzz_eip_cfg.h"

#include <stdlib.h>
#include <string.h>
#include <string>

#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "eip_scanner_sim.h"
#include "fuzz_harness.h"
#include "nvm_app.h"
#include "sim.h"

// Plays Linux's non-volatile store in memory and drives the device's configuration record through
// start-up, change and restart, checking each step. g_store is the shared state: the stubbed reads
// copy out of it, the stubbed writes replace it and count themselves. CFG_start must run before
// CFG_boot, which reads, applies and makes the first run-loop pass; later passes go through
// CFG_runLoopPass. The record in RAM is compared with the stored image, the factory bytes and the
// adapter's own state. CFG_powerCycleAndCheck repeats the start-up on whatever the store then
// holds.
CfgStore g_store;

namespace {

DEVICE_PROFILE_CFG_SInit_t g_params;

uint16_t le16(const std::vector<uint8_t>& r, size_t at) { return uint16_t(r[at] | r[at + 1] << 8); }
// Low half first: the factory mask bytes 00 FF FF FF give 0xFF00 | 0xFFFF << 16 = 0xFFFFFF00.
uint32_t le32(const std::vector<uint8_t>& r, size_t at) { return le16(r, at) | uint32_t(le16(r, at + 2)) << 16; }

/* A text field as the adapter gets it: up to the first zero byte, or the whole field. */
std::string text(const std::vector<uint8_t>& r, size_t at, size_t width)
{
    // The width bound comes first in the loop condition, so a field without a zero byte yields
    // exactly width characters and the next field is never touched.
    size_t n = 0;
    while (n < width && r[at + n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(&r[at]), n);
}

void checkStoreArgs(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* p)
{
    // Both stubs accept only whole-record access at offset 0, so they need no handling of partial
    // transfers.
    FUZZ_CHECK(type == NVM_TYPE_RPMSG && id == 0 && offset == 0);
    FUZZ_CHECK(length == kCfgLen && p != nullptr);
}

} // namespace

/* ---- the non-volatile access, stubbed: record 0 of Linux's store ---- */

uint32_t NVM_APP_read(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, void* pData)
{
    checkStoreArgs(type, id, offset, length, pData);
    if (g_store.readFails)
        return uint32_t(-1); /* no answer from Linux */
    // g_store.record must already hold kCfgLen bytes here; the copy takes that many whatever the
    // vector's size.
    memcpy(pData, g_store.record.data(), kCfgLen);
    return NVM_ERR_SUCCESS;
}

uint32_t NVM_APP_write(NVM_type_t type, uint32_t id, uint32_t offset, uint32_t length, const void* pData)
{
    checkStoreArgs(type, id, offset, length, pData);
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // assign also sets the size, so after any write the stored record is exactly kCfgLen bytes
    // long.
    g_store.record.assign(p, p + kCfgLen);
    /* Every record written carries the header the next start accepts. */
    FUZZ_CHECK(CFG_headerValid(g_store.record));
    g_store.writes++;
    return NVM_ERR_SUCCESS;
}

std::vector<uint8_t> CFG_factory()
{
    // Starting from zeros means only the non-zero defaults need setting; every offset not named
    // below stays 0.
    std::vector<uint8_t> v(kCfgLen, 0);
    auto put = [&](size_t off, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            v[off++] = b;
    };
    put(0, {0x52, 0x4D});
    put(4, {5, 0, 0, 0});
    put(12, {0x0A, 0x03, 0xA8, 0xC0});
    put(16, {0x00, 0xFF, 0xFF, 0xFF});
    put(20, {0x01, 0x02, 0xA8, 0xC0});
    v[145] = 1;
    v[146] = 1;
    put(182, {120, 0});
    put(184, {0x03, 0x03});
    v[186] = 1;
    v[187] = 1;
    put(188, {1, 0});
    const char* d = "Zavir Azodazuvive;EthernetIP Adapter;";
    // Copied without its terminator; the zero fill behind it ends the text within the 128-byte
    // field.
    memcpy(&v[193], d, strlen(d));
    put(321, {0, 59, 47, 55, 47, 43, 31, 27});
    // Read back by CFG_checkMirror as array length 3 (342), enable bits 7 (344), interval 30 (346)
    // and hold 4 (348).
    put(342, {3, 0, 0x07, 0, 30, 0, 4, 0});
    return v;
}

bool CFG_headerValid(const std::vector<uint8_t>& rec)
{
    // Bytes 2 and 3 take no part in the decision, so a record differing from the factory one only
    // there is still valid.
    return le16(rec, 0) == 0x4D52 && le32(rec, 4) == 5 && le32(rec, 8) == 0;
}

EI_API_ADP_T* CFG_start(bool withStack)
{
    SIM_reset();
    FUZZ_CHECK(DEVICE_PROFILE_INTF_init() == 0);
    EI_API_ADP_T* adapter = EI_API_ADP_new(1);
    FUZZ_CHECK(adapter != nullptr);
    g_params = {DEVICE_PROFILE_NVM_eTYPE_RPMSG, 0u, 0u};
    FUZZ_CHECK(DEVICE_PROFILE_CFG_init(adapter, &g_params));
    FUZZ_CHECK(EI_API_ADP_setTimeSyncSupported(adapter) == 0);
    EI_API_CIP_NODE_InitParams np{100};
    EI_API_CIP_NODE_T*         node = EI_API_CIP_NODE_new(&np);
    FUZZ_CHECK(node != nullptr);
    /* The capture hooked on Set_Attribute_Single of the five objects, as the
     * application does; the stack's task only when a scanner is played. */
    if (withStack)
        FUZZ_CHECK(EI_API_ADP_init(adapter, EI_API_ADP_SInit{}) == 0);
    // Class 0xF6 appears with two instances, hence six entries for five objects. A service hook is
    // set per instance, so each needs its own.
    const uint16_t places[][2] = {{0xF5, 1}, {0xF6, 1}, {0xF6, 2}, {0x43, 1}, {0x48, 1}, {0x109, 1}};
    for (const auto& pl : places) {
        EI_API_CIP_SService sv{EI_API_CIP_eSC_SETATTRSINGLE, 0u, nullptr, DEVICE_PROFILE_CFG_callback};
        FUZZ_CHECK(EI_API_CIP_setInstanceServiceFunc(node, pl[0], pl[1], &sv) == 0);
    }
    return adapter;
}

std::vector<uint8_t> CFG_ram()
{
    const uint8_t* p = static_cast<const uint8_t*>(DEVICE_PROFILE_CFG_getRuntimeData());
    FUZZ_CHECK(p != nullptr && DEVICE_PROFILE_CFG_getLength() == kCfgLen);
    // Returns a copy, which lets callers compare the record before and after a call that changes
    // it in place.
    return std::vector<uint8_t>(p, p + kCfgLen);
}

void CFG_checkMirror()
{
    const std::vector<uint8_t> r = CFG_ram();
    const EIP_SIM_AdapterState a = EIP_SIM_adapter();
    FUZZ_CHECK(a.ipAddr == le32(r, 12) && a.ipNwMask == le32(r, 16) && a.ipGateway == le32(r, 20));
    FUZZ_CHECK(a.nameServer1 == le32(r, 24) && a.nameServer2 == le32(r, 28));
    FUZZ_CHECK(a.domainName == text(r, 32, 48));
    /* Only the method bits are settings; a stored byte may carry more, which apply masks. */
    FUZZ_CHECK((a.configurationControl & 0x0Fu) == (r[80] & 0x0Fu));
    FUZZ_CHECK(a.hostName == text(r, 81, 64));
    FUZZ_CHECK(a.ttl == r[145] && a.acdActive == (r[146] != 0) && a.acdState == r[147]);
    FUZZ_CHECK(memcmp(a.acdAddr, &r[148], 6) == 0 && memcmp(a.acdHdr, &r[154], 28) == 0);
    FUZZ_CHECK(a.encapInactTimeout == le16(r, 182));
    FUZZ_CHECK(a.intf[0].all == r[184] && a.intf[1].all == r[185]);
    FUZZ_CHECK(a.ptpEnable == (r[186] != 0) && a.portEnable == (r[187] != 0));
    // The second interval is signed: stored bytes FF FF must appear in the adapter as -1, not
    // 65535.
    FUZZ_CHECK(a.portLogAnnounceInterval == le16(r, 188) && a.portLogSyncInterval == int16_t(le16(r, 190)));
    FUZZ_CHECK(a.domainNumber == r[192]);
    FUZZ_CHECK(a.userDescription == text(r, 193, 128));
    FUZZ_CHECK(memcmp(&a.qos, &r[321], 8) == 0);
    FUZZ_CHECK(a.mcast.allocControl == r[332] && a.mcast.reserved == r[333]);
    FUZZ_CHECK(a.mcast.numMcast == le16(r, 334) && a.mcast.mcastStartAddr == le32(r, 336));
    FUZZ_CHECK(a.lldp.enableArrayLength == le16(r, 342) && a.lldp.enableArray.allBits == r[344]);
    FUZZ_CHECK(a.lldp.msgTxInterval == le16(r, 346) && a.lldp.msgTxHold == r[348]);
}

bool CFG_runLoopPass()
{
    if (!DEVICE_PROFILE_CFG_isChanged())
        return false;
    // Comparing with the count taken before the call proves that one pass stores the record
    // exactly once.
    int before = g_store.writes;
    FUZZ_CHECK(DEVICE_PROFILE_CFG_write());
    FUZZ_CHECK(g_store.writes == before + 1);
    FUZZ_CHECK(g_store.record == CFG_ram());
    return true;
}

bool CFG_boot(EI_API_ADP_T* adapter)
{
    // Copied before anything runs, because the run-loop pass at the end may replace the stored
    // record.
    const std::vector<uint8_t> image = g_store.record;
    const std::vector<uint8_t> factory = CFG_factory();
    const bool                 valid = DEVICE_PROFILE_CFG_read();
    if (g_store.readFails) {
        /* Linux could not answer: the adapter starts from the defaults, and
         * the record Linux keeps is not overwritten until something changes. */
        FUZZ_CHECK(!valid);
        FUZZ_CHECK(CFG_ram() == factory);
        FUZZ_CHECK(DEVICE_PROFILE_CFG_apply(adapter) == 0);
        FUZZ_CHECK(CFG_ram() == factory);
        CFG_checkMirror();
        // The flag must be clear after a failed read; a set one would make this pass overwrite the
        // stored record with defaults.
        FUZZ_CHECK(!CFG_runLoopPass());
        FUZZ_CHECK(g_store.record == image);
        return false;
    }
    FUZZ_CHECK(valid == CFG_headerValid(image));
    const std::vector<uint8_t> afterRead = CFG_ram();
    FUZZ_CHECK(afterRead == (valid ? image : factory));

    /* The adapter refuses nothing the defaults hold, so apply always succeeds. */
    FUZZ_CHECK(DEVICE_PROFILE_CFG_apply(adapter) == 0);
    const std::vector<uint8_t> afterApply = CFG_ram();
    // A refusal by the adapter shows only as a changed RAM record. If the stored record already
    // equals the factory one, a fallback leaves no difference and counts as none.
    const bool                 fallback = afterApply != afterRead;
    if (fallback)
        FUZZ_CHECK(afterApply == factory);
    if (getenv("FUZZ_TRACE"))
        fprintf(stderr, "boot: record %s%s\n", valid ? "valid" : "invalid", fallback ? ", refused: defaults" : "");
    CFG_checkMirror();
    /* Defaults taken for any reason are written at the first pass. */
    FUZZ_CHECK(CFG_runLoopPass() == (!valid || fallback));
    // True only if the record was read as valid and also survived apply; a valid header with
    // refused contents gives false.
    return valid && !fallback;
}

void CFG_powerCycleAndCheck()
{
    const bool                 written = g_store.writes > 0;
    // Saved before the restart, since CFG_boot can itself write to the store.
    const std::vector<uint8_t> saved = g_store.record;
    EI_API_ADP_T*              adapter = CFG_start();
    bool                       kept = CFG_boot(adapter);
    // With no write so far the record is still raw input, which may rightly be rejected, so only
    // CFG_boot's own checks apply.
    if (written) {
        /* What the device saved it takes back as it is. */
        FUZZ_CHECK(kept);
        FUZZ_CHECK(CFG_ram() == saved);
    }
}

void CFG_fuzzInit()
{
    FUZZ_simInit();
}

void CFG_runGuarded(void (*fn)(const uint8_t*, size_t), const uint8_t* data, size_t size)
{
    FUZZ_runOne([&] { fn(data, size); });
}
