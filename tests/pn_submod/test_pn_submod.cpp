/* Submodule catalogue, start-up list (saved or built-in), I&M0 data, ownership
 * record and the plug/pull indications. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "osal.h"
#include "pn_api_iod.h"
#include "pn_app_iod_device.h"
#include "pn_app_iod_mod_cfg.h"
#include "pn_app_iod_nvdata.h"
#include "pn_app_iod_rema.h"
#include "sim_test.h"
#include "test_helpers.h"

namespace {

// Drives the device's submodule functions directly and compares their status codes, output lists
// and console lines with fixed values. The fixture gives each test a fresh stack handle and
// cleared saved data. Load tests write entries into the RAM image of the non-volatile data, call
// the loader, inspect both returned lists and then release them. The remaining tests call the
// validation, identity, ownership and plug/pull functions without loading. Saved data, the
// ownership record and the noted lengths are global state, so a test must reset or set what it
// relies on before it checks results.
const char* kBuiltInLine = "Using user-defined submodule configuration (not from remanent memory).";

PN_API_IOD_RemaDataSubmodCfgInfo_t stored(uint16_t slot, uint16_t subslot, uint32_t modId, uint32_t submodId,
                                          uint16_t in = 0, uint16_t out = 0)
{
    // Value-initialised, so a field not assigned below is zero. The lengths default to 0, which
    // suits entries without process data.
    PN_API_IOD_RemaDataSubmodCfgInfo_t e{};
    e.api = 0;
    e.slot = slot;
    e.subslot = subslot;
    e.modId = modId;
    e.submodId = submodId;
    e.inDataLen = in;
    e.outDataLen = out;
    return e;
}

/* The access point with its interface and ports, then the slot-1 head. */
std::vector<PN_API_IOD_RemaDataSubmodCfgInfo_t> fiveValid()
{
    // Other tests rely on this order: index 0 is the access point, which one case erases, and
    // index 4 is the slot-1 head, which another case repeats.
    return {stored(0, 0x0001, 0x64020000u, 0x64020001u), stored(0, 0x8000, 0x64020000u, 0x64028000u),
            stored(0, 0x8001, 0x64020000u, 0x64028001u), stored(0, 0x8002, 0x64020000u, 0x64028002u),
            stored(1, 0x0001, 0x03010300u, 0x03010301u)};
}

class SubmodTest : public SimTest {
protected:
    PN_API_IOD_Handle_t* h = nullptr;

    // The base set-up runs first, then the hook and the global data, and the handle comes last. A
    // fatal assertion on the handle ends set-up before the identity is stored in it.
    void SetUp() override
    {
        SimTest::SetUp();
        // Sends the printed text to the test console, which the checks on the built-in line and
        // the plug and pull lines read back.
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        // The saved data is global and would otherwise carry a list from one test into the next.
        PN_APP_IOD_nvdataReset(&ramNvData);
        std::memset(&remaContext, 0, sizeof remaContext);
        PN_APP_IOD_resetOwnershipHandle();
        h = PN_API_IOD_new();
        ASSERT_NE(h, nullptr);
        // These identity values are the ones the I&M0 test expects back, so a change here needs
        // the same change there.
        PN_API_IOD_setDeviceType(h, "Velmora-Saphine");
        PN_API_IOD_setDeviceOrderId(h, "Orbisco Velmora");
        PN_API_IOD_setDeviceSerialNumber(h, "0123456789");
        PN_API_IOD_setDeviceHWRevision(h, 201);
        PN_API_IOD_setDeviceVersionNumber(h, "V", 4, 1, 1, 0);
    }

    // Takes a length in bytes rather than entries, so a test can store a broken-off entry. The
    // caller keeps len within the saved field, as the copy does not check it.
    void saveBytes(const void* data, uint32_t len)
    {
        std::memcpy(ramNvData.subCfgList, data, len);
        ramNvData.subCfgLen = static_cast<uint16_t>(len);
    }
    void save(const std::vector<PN_API_IOD_RemaDataSubmodCfgInfo_t>& v)
    {
        // Five entries make 100 bytes, so one entry takes 20.
        saveBytes(v.data(), static_cast<uint32_t>(v.size() * sizeof v[0]));
    }

    struct Loaded {
        // Starts as a value no test expects, while the pointers start null so that a failed load
        // can be told from one that delivered lists.
        uint32_t status = 0xFFFFFFFFu;
        const PN_API_IOD_SubmodListEntry_t* list = nullptr;
        uint32_t listSize = 0;
        PN_API_IOD_Im0ListEntry_t* im0 = nullptr;
        uint32_t im0Size = 0;
    };
    // The caller takes over both lists and hands the result to release(), also before loading into
    // the same variable again.
    Loaded load(bool checkRema = true)
    {
        Loaded l;
        l.status = PN_APP_IOD_loadSubmodConfig(h, &l.list, &l.listSize, &l.im0, &l.im0Size, checkRema);
        return l;
    }
    void release(Loaded& l)
    {
        // The I&M0 list is allocated on each successful load, even when the submodule list is the
        // built-in one.
        if (l.im0)
            OSAL_MEMORY_free(l.im0);
        // Only a list made from saved data is on the heap. The built-in list is a fixed table, and
        // freeing it would be an error.
        if (l.list && l.list != defaultIoSubmodList)
            OSAL_MEMORY_free(const_cast<PN_API_IOD_SubmodListEntry_t*>(l.list));
        // Clearing the pointers makes a second release harmless and lets the variable be used for
        // another load.
        l = Loaded{};
    }
};

/* ------------------------------------------------------------------ validation */

struct ValidateCase {
    const char* what;
    // Expected holds the status to be returned, with 0 for an accepted combination.
    uint32_t slot, subslot, modId, submodId, expected;
};

TEST_F(SubmodTest, ValidationGivesEveryStatusCode)
{
    // The refused rows pair otherwise plausible values to reach one particular code: 0x1108 for a
    // module in the wrong slot, 0x1109 for a submodule in the wrong subslot, and 0x1128 for a
    // submodule its module does not take. For example, subslot 2 suits an input module, so
    // 0x31020001 there fails on the module and not on the place.
    const ValidateCase cases[] = {
        {"access point", 0, 0x0001, 0x64020000u, 0x64020001u, 0},
        {"port 2", 0, 0x8002, 0x64020000u, 0x64028002u, 0},
        {"head in slot 3", 3, 1, 0x03010100u, 0x03010101u, 0},
        {"io submodule at subslot 10", 2, 10, 0x03010300u, 0x31030040u, 0},
        {"module id 0", 1, 2, 0, 0x31010001u, 0x1003},
        {"submodule id 0", 1, 2, 0x03010300u, 0, 0x1003},
        {"unknown module", 1, 2, 0x03010400u, 0x31010001u, 0x1100},
        {"unknown submodule", 1, 2, 0x03010300u, 0x31010008u, 0x1101},
        {"slot 4", 4, 2, 0x03010300u, 0x31010001u, 0x1108},
        {"access point module in slot 1", 1, 0x0001, 0x64020000u, 0x64020001u, 0x1108},
        {"subslot 6 of an input module", 1, 6, 0x03010100u, 0x31010001u, 0x1109},
        {"io submodule at subslot 1", 1, 1, 0x03010100u, 0x31010001u, 0x1109},
        {"head submodule at subslot 2", 1, 2, 0x03010300u, 0x03010301u, 0x1109},
        {"wrong port submodule", 0, 0x8001, 0x64020000u, 0x64028002u, 0x1109},
        {"output submodule in an input module", 1, 2, 0x03010100u, 0x31020001u, 0x1128},
        {"in/out submodule in an input module", 1, 2, 0x03010100u, 0x31030001u, 0x1128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PN_APP_IOD_validateSubmod(0, c.slot, c.subslot, c.modId, c.submodId), c.expected) << c.what;
    /* The catalogue is keyed by API and submodule id together. */
    EXPECT_EQ(PN_APP_IOD_validateSubmod(1, 1, 2, 0x03010300u, 0x31010001u), 0x1101u);
}

TEST_F(SubmodTest, TableLookupsRefuseZeroIdsAndNullTargets)
{
    PN_APP_IOD_ModPropEntry_t mp;
    PN_APP_IOD_SubmodCfgEntry_t sc;
    EXPECT_EQ(PN_APP_IOD_getModProp(0, &mp), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_getModProp(0x03010100u, nullptr), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_getSubmodCfg(0, 0, &sc), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_getSubmodCfg(0, 0x31030004u, nullptr), 0x1003u);
    ASSERT_EQ(PN_APP_IOD_getSubmodCfg(0, 0x31030004u, &sc), 0u);
    // The lengths come from the catalogue entry and cannot be read from the id, whose low byte is
    // 4.
    EXPECT_EQ(sc.inDataLen, 44);
    EXPECT_EQ(sc.outDataLen, 42);
    ASSERT_EQ(PN_APP_IOD_getModProp(0x03010300u, &mp), 0u);
    EXPECT_EQ(mp.subslotList.cnt, 10u);

    const PN_API_IOD_SubmodListEntry_t* list = nullptr;
    // 77 is a marker: if it is still there after the call with a null list pointer, nothing was
    // written.
    uint32_t n = 77;
    PN_APP_IOD_getDefaultIoSubmodList(&list, nullptr);
    EXPECT_EQ(list, nullptr);
    PN_APP_IOD_getDefaultIoSubmodList(nullptr, &n);
    EXPECT_EQ(n, 77u);
}

TEST_F(SubmodTest, Im0SupportFollowsThePlace)
{
    // Both ids are passed as 0 below, so the result can depend only on slot and subslot. Slot 0,
    // subslot 2 is not a used place and gives 0.
    struct { uint32_t slot, subslot; uint8_t value; } cases[] = {
        {0, 0x0001, 5}, {0, 0x8000, 1}, {0, 0x8001, 1}, {0, 0x8002, 1}, {0, 0x0002, 0},
        {1, 1, 3}, {3, 1, 3}, {1, 2, 1}, {2, 10, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PN_APP_IOD_getIm0SupportInfo(0, c.slot, c.subslot, 0, 0), c.value) << c.slot << "/" << c.subslot;
}

/* ------------------------------------------------------------------ I&M0 */

TEST_F(SubmodTest, Im0DataCarriesTheDeviceIdentity)
{
    PN_API_IOD_Im0Data_t d;
    // The 0xAA fill exposes a field the function leaves unwritten, since zeros could pass for real
    // values such as revisionCnt.
    std::memset(&d, 0xAA, sizeof d);
    ASSERT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 1, 2, &d), 0u);
    EXPECT_EQ(d.vendorId, 0x01C4);
    // Text is padded with blanks to the full field and has no terminator: 15 characters plus 5
    // blanks here, and 10 plus 6 for the serial number.
    EXPECT_EQ(0, std::memcmp(d.orderId, "Orbisco Velmora     ", 20));
    EXPECT_EQ(0, std::memcmp(d.serialNum, "0123456789      ", 16));
    EXPECT_EQ(d.hwRevision, 201);
    EXPECT_EQ(d.swRevision.prefix, 'V');
    EXPECT_EQ(d.swRevision.funcEnhancement, 4);
    EXPECT_EQ(d.swRevision.bugFix, 1);
    EXPECT_EQ(d.swRevision.internalChange, 1);
    EXPECT_EQ(d.revisionCnt, 0);
    EXPECT_EQ(d.profileId, 0);
    EXPECT_EQ(d.profileSpecType, 3);
    EXPECT_EQ(d.versionMajor, 1);
    EXPECT_EQ(d.versionMinor, 1);
    EXPECT_EQ(d.imXSupported, 0x1E);

    // The head at subslot 1 has one more bit set than the submodule at subslot 2: 0x3E is 0x1E
    // plus 0x20.
    ASSERT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 1, 1, &d), 0u);
    EXPECT_EQ(d.imXSupported, 0x3E);
    ASSERT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 0, 0x8002, &d), 0u); /* index 4 */
    EXPECT_EQ(d.profileSpecType, 5);
    EXPECT_EQ(d.imXSupported, 0x3E);
}

TEST_F(SubmodTest, Im0DataRefusesPlacesOutsideTheTablesWithoutWriting)
{
    PN_API_IOD_Im0Data_t d, before;
    std::memset(&d, 0xAA, sizeof d);
    // Kept for the byte comparison at the end, which covers all the refused calls together.
    before = d;
    EXPECT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 9, 1, &d), 0x1003u);
    // Subslot 11 is one past the ten subslots that the largest module used here offers.
    EXPECT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 1, 11, &d), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_buildIm0Data(nullptr, 0, 1, 1, &d), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_buildIm0Data(h, 0, 1, 1, nullptr), 0x1003u);
    EXPECT_EQ(0, std::memcmp(&d, &before, sizeof d));
}

/* ------------------------------------------------------------------ load */

TEST_F(SubmodTest, NothingSavedLoadsTheBuiltInListWithSixIm0Entries)
{
    Loaded l = load();
    ASSERT_EQ(l.status, 0u);
    EXPECT_EQ(l.list, defaultIoSubmodList);
    ASSERT_EQ(l.listSize, 6u);
    ASSERT_EQ(l.im0Size, 6u);
    EXPECT_TRUE(SIM_consoleContains(kBuiltInLine));
    // The three arrays run in list order: four entries in slot 0, then the slot-1 head, then an
    // input/output submodule. Specification type 5 goes with slot 0 and 3 with slot 1, and only
    // the last entry lacks bit 0x20.
    const uint8_t support[6] = {5, 1, 1, 1, 3, 1};
    const uint16_t specType[6] = {5, 5, 5, 5, 3, 3};
    const uint16_t imx[6] = {0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x1E};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(l.list[i].im0Support, support[i]) << i;
        EXPECT_EQ(l.im0[i].slot, l.list[i].slot) << i;
        EXPECT_EQ(l.im0[i].subslot, l.list[i].subslot) << i;
        EXPECT_EQ(l.im0[i].im0Data.vendorId, 0x01C4) << i;
        EXPECT_EQ(l.im0[i].im0Data.profileSpecType, specType[i]) << i;
        EXPECT_EQ(l.im0[i].im0Data.imXSupported, imx[i]) << i;
    }
    EXPECT_EQ(l.list[5].inDataLen, 44u);
    EXPECT_EQ(l.list[5].outDataLen, 42u);
    release(l);
}

TEST_F(SubmodTest, SavedConfigurationReplacesTheBuiltInList)
{
    auto v = fiveValid();
    save(v); /* 100 bytes */
    Loaded l = load();
    ASSERT_EQ(l.status, 0u);
    // Fatal on purpose, as is the size check, because the loop below reads five entries of both
    // lists.
    ASSERT_NE(l.list, defaultIoSubmodList);
    ASSERT_EQ(l.listSize, 5u);
    EXPECT_EQ(l.im0Size, 5u);
    EXPECT_FALSE(SIM_consoleContains(kBuiltInLine));
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(l.list[i].slot, v[i].slot);
        EXPECT_EQ(l.list[i].subslot, v[i].subslot);
        EXPECT_EQ(l.list[i].submodId, v[i].submodId);
        EXPECT_EQ(l.im0[i].im0Data.vendorId, 0x01C4);
    }
    // Saved entries carry no I&M0 support value, so the loader has to work it out from the place.
    EXPECT_EQ(l.list[0].im0Support, 5);
    EXPECT_EQ(l.list[4].im0Support, 3);
    release(l);
    // Zero after release shows that the two returned lists were the only allocations the load left
    // behind.
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
}

TEST_F(SubmodTest, SavedLengthsArePluggedAsSaved)
{
    auto v = fiveValid();
    v.push_back(stored(1, 2, 0x03010300u, 0x31030004u, 44, 42));
    // The saved input length of 2 must come back as 2 and not be replaced by a value taken from
    // the id, whose low byte is 4.
    v.push_back(stored(1, 3, 0x03010300u, 0x31010004u, 2, 0));
    save(v);
    Loaded l = load();
    ASSERT_EQ(l.status, 0u);
    ASSERT_EQ(l.listSize, 7u);
    EXPECT_EQ(l.list[5].inDataLen, 44u);
    EXPECT_EQ(l.list[5].outDataLen, 42u);
    EXPECT_EQ(l.list[6].inDataLen, 2u);
    EXPECT_EQ(l.list[6].outDataLen, 0u);
    release(l);
}

TEST_F(SubmodTest, UnusableSavedConfigurationFallsBackToTheBuiltInList)
{
    struct Case {
        const char* what;
        std::vector<PN_API_IOD_RemaDataSubmodCfgInfo_t> entries;
    };
    // Adds one bad entry after five good ones, which shows that a single bad entry discards the
    // whole saved list and not just itself.
    auto with = [](PN_API_IOD_RemaDataSubmodCfgInfo_t e) {
        auto v = fiveValid();
        v.push_back(e);
        return v;
    };
    auto dup = fiveValid();
    // Repeats the slot-1 head. Each copy is valid alone, so only a comparison between entries can
    // find it.
    dup.push_back(dup[4]);
    auto noAp = fiveValid();
    // The four entries left are each valid, so the refusal rests on the missing access point
    // alone.
    noAp.erase(noAp.begin());
    const Case cases[] = {
        {"io submodule at subslot 1", with(stored(1, 1, 0x03010100u, 0x31010001u))},
        {"slot 4", with(stored(4, 2, 0x03010300u, 0x31010001u))},
        {"subslot 6 of an input module", with(stored(2, 6, 0x03010100u, 0x31010001u))},
        {"submodule not allowed in the module", with(stored(1, 2, 0x03010100u, 0x31030001u))},
        {"unknown submodule", with(stored(1, 2, 0x03010300u, 0x31010008u))},
        {"unknown module", with(stored(1, 2, 0x03010400u, 0x31010001u))},
        {"zero subslot", with(stored(1, 0, 0x03010300u, 0x31010001u))},
        {"zero submodule id", with(stored(1, 2, 0x03010300u, 0))},
        {"input longer than the catalogue allows", with(stored(1, 2, 0x03010300u, 0x31030004u, 45, 42))},
        {"output on an input-only submodule", with(stored(1, 2, 0x03010300u, 0x31010004u, 4, 1))},
        {"the same place twice", dup},
        {"no access point", noAp},
    };
    for (const auto& c : cases) {
        // Without this, the line printed in an earlier round would satisfy the console check of a
        // later one.
        SIM_consoleClear();
        save(c.entries);
        Loaded l = load();
        EXPECT_EQ(l.status, 0u) << c.what;
        EXPECT_EQ(l.list, defaultIoSubmodList) << c.what;
        EXPECT_EQ(l.listSize, 6u) << c.what;
        EXPECT_TRUE(SIM_consoleContains(kBuiltInLine)) << c.what;
        release(l);
        // Checked in each round so that a list allocated for the saved data and then rejected is
        // seen to be freed.
        EXPECT_EQ(OSAL_SIM_liveAllocations(), 0) << c.what;
    }
}

TEST_F(SubmodTest, ShortOrOversizedSavedDataIsNotUsed)
{
    auto v = fiveValid();
    saveBytes(v.data(), 10); /* less than one entry */
    Loaded l = load();
    EXPECT_EQ(l.list, defaultIoSubmodList);
    release(l);

    /* A partial trailing entry is ignored. */
    v.push_back(stored(1, 2, 0x03010300u, 0x31030004u, 44, 42));
    // 107 bytes hold five whole entries of 20 and 7 bytes of the sixth, so the list has 5 entries.
    saveBytes(v.data(), 100 + 7);
    l = load();
    EXPECT_EQ(l.listSize, 5u);
    release(l);

    /* A stored length beyond the field never sizes the list. */
    ramNvData.subCfgLen = 0xF000;
    l = load();
    EXPECT_EQ(l.status, 0u);
    EXPECT_EQ(l.list, defaultIoSubmodList);
    release(l);
}

TEST_F(SubmodTest, SavedConfigurationIgnoredWhenNotAskedFor)
{
    // The saved list is valid, so only the false flag can be the reason for using the built-in
    // one.
    save(fiveValid());
    Loaded l = load(false);
    EXPECT_EQ(l.list, defaultIoSubmodList);
    EXPECT_TRUE(SIM_consoleContains(kBuiltInLine));
    release(l);
}

TEST_F(SubmodTest, LoadRefusesMissingOutputsAndHandle)
{
    const PN_API_IOD_SubmodListEntry_t* list = nullptr;
    uint32_t n = 0, m = 0;
    PN_API_IOD_Im0ListEntry_t* im0 = nullptr;
    // Each call leaves out one argument. The outputs that were supplied must still be null after
    // all five refusals.
    EXPECT_EQ(PN_APP_IOD_loadSubmodConfig(nullptr, &list, &n, &im0, &m, true), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_loadSubmodConfig(h, nullptr, &n, &im0, &m, true), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, nullptr, &im0, &m, true), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, &n, nullptr, &m, true), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, &n, &im0, nullptr, true), 0x1003u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(im0, nullptr);
}

TEST_F(SubmodTest, Im0ListAllocationFailureLeavesNoLists)
{
    // With nothing saved, the built-in list needs no allocation, so the first one to fail is that
    // of the I&M0 list. The load then fails as a whole and returns no submodule list either,
    // leaving nothing to release.
    OSAL_SIM_failCalloc(1);
    Loaded l = load();
    EXPECT_NE(l.status, 0u);
    EXPECT_EQ(l.list, nullptr);
    EXPECT_EQ(l.im0, nullptr);

    /* A saved list that cannot be allocated gives way to the built-in one. */
    save(fiveValid());
    // With a saved list, its own allocation comes first and is the one that fails. The I&M0
    // allocation after it succeeds, so the load still returns 0.
    OSAL_SIM_failCalloc(1);
    l = load();
    EXPECT_EQ(l.status, 0u);
    EXPECT_EQ(l.list, defaultIoSubmodList);
    EXPECT_NE(l.im0, nullptr);
    release(l);
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
}

/* ------------------------------------------------------------------ ownership record */

PN_API_IOD_RealSubmod_t real(uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId, uint32_t dir)
{
    PN_API_IOD_RealSubmod_t r{};
    r.slot = slot;
    r.subslot = subslot;
    r.modId = modId;
    r.submodId = submodId;
    r.dataDirection = dir;
    return r;
}

/* The stack hands out no lengths: the record takes those the application
 * plugged the place with, and for anything else the data direction and the low
 * byte of the submodule id. */
TEST_F(SubmodTest, OwnershipRecordKeepsThePluggedLengths)
{
    // Noted lengths outlive a test and the fixture does not clear them, so leftovers for the same
    // places could change the result.
    PN_APP_IOD_resetPluggedLengths();
    PN_APP_IOD_notePluggedLengths(1, 2, 0x03010300u, 0x31030004u, 44, 42);
    // The noted length 2 differs from the low byte 0x40, which would give 64, so the check shows
    // which source wins.
    PN_APP_IOD_notePluggedLengths(1, 3, 0x03010300u, 0x31020040u, 0, 2);
    PN_APP_IOD_notePluggedLengths(1, 4, 0x03010300u, 0x31010002u, 1, 0); /* since replaced at that place */
    PN_API_IOD_RealSubmod_t list[5] = {
        real(1, 2, 0x03010300u, 0x31030004u, PN_API_IOD_DIR_IN_OUT),
        real(1, 3, 0x03010300u, 0x31020040u, PN_API_IOD_DIR_OUTPUT),
        real(0, 0x8001, 0x64020000u, 0x64028001u, PN_API_IOD_DIR_NONE),
        real(1, 4, 0x03010300u, 0x31030004u, PN_API_IOD_DIR_IN_OUT),
        real(1, 5, 0x03010300u, 0x31010040u, PN_API_IOD_DIR_INPUT),
    };
    ASSERT_EQ(PN_APP_IOD_updateOwnershipHandle(h, list, 5), 0u);
    PN_APP_IOD_OwnershipHandle_t* own = nullptr;
    PN_APP_IOD_getOwnershipHandle(&own);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->cnt, 5u);
    // Rows 0 and 1 match their notes in place and ids. Row 2 has no direction, so both lengths are
    // 0 although the low byte is 1. Row 3 has a note for another submodule id, so the low byte 4
    // counts for both directions. Row 4 has no note and is input only: 0x40 gives 64 and 0.
    const uint16_t expected[5][2] = {{44, 42}, {0, 2}, {0, 0}, {4, 4}, {64, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(own->submodList[i].inDataLen, expected[i][0]) << i;
        EXPECT_EQ(own->submodList[i].outDataLen, expected[i][1]) << i;
    }
    EXPECT_EQ(own->submodList[2].subslot, 0x8001);
    EXPECT_EQ(own->submodList[2].submodId, 0x64028001u);
}

TEST_F(SubmodTest, OwnershipRecordRefusesTooManyAndKeepsItsContent)
{
    // All entries name the same place. The record takes them as given, without the duplicate check
    // that saved lists go through.
    std::vector<PN_API_IOD_RealSubmod_t> many(91, real(1, 2, 0x03010300u, 0x31010001u, 1));
    ASSERT_EQ(PN_APP_IOD_updateOwnershipHandle(h, many.data(), 2), 0u);
    // Too many entries give status 1, unlike the 0x1003 for a missing handle or list.
    EXPECT_EQ(PN_APP_IOD_updateOwnershipHandle(h, many.data(), 91), 1u);
    EXPECT_EQ(PN_APP_IOD_updateOwnershipHandle(nullptr, many.data(), 1), 0x1003u);
    EXPECT_EQ(PN_APP_IOD_updateOwnershipHandle(h, nullptr, 1), 0x1003u);
    PN_APP_IOD_OwnershipHandle_t* own = nullptr;
    PN_APP_IOD_getOwnershipHandle(&own);
    // Still 2 from the first update, so none of the three refused calls touched the record.
    EXPECT_EQ(own->cnt, 2u);
    // A count of 0 with a valid list is accepted and empties the record. The pointer fetched
    // earlier sees this, as it refers to the live record and not to a copy.
    ASSERT_EQ(PN_APP_IOD_updateOwnershipHandle(h, many.data(), 0), 0u);
    EXPECT_EQ(own->cnt, 0u);
    PN_APP_IOD_resetOwnershipHandle();
    // Reads past the count of 0 on purpose, to see that a reset clears the entries themselves as
    // well.
    EXPECT_EQ(own->submodList[0].submodId, 0u);
}

/* ------------------------------------------------------------------ plug and pull lines */

TEST_F(SubmodTest, PlugAndPullLinesPrintTheSubslotIndex)
{
    // Interface and port subslots are printed as table indexes: 0x8000 becomes 2, just as 0x8002
    // is index 4 in the I&M0 test. An ordinary subslot such as 2 is printed unchanged.
    PN_API_IOD_DevAddr_t ifc{0, 0x8000};
    PN_API_IOD_DevAddr_t io{1, 2};
    PN_APP_IOD_cbNewModPlug(h, &ifc, 0, 0);
    PN_APP_IOD_cbNewModPull(h, &io);
    // A missing address must print nothing, since the comparison below allows exactly two lines.
    PN_APP_IOD_cbNewModPlug(h, nullptr, 0, 0);
    PN_APP_IOD_cbNewModPull(h, nullptr);
    std::vector<std::string> lines = SIM_consoleLines();
    std::vector<std::string> want = {"Module/submodule successfully plugged into slot 0, subslot 2",
                                     "Module/submodule successfully pulled from slot 1, subslot 2"};
    // Blank lines are dropped before the comparison, so only the text and the order of the
    // messages count.
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    EXPECT_EQ(lines, want);
}

} // namespace
