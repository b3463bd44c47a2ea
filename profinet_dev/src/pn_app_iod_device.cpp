/* Submodule configuration: start-up list, checks, I&M0 data, plug and pull. */
#include "pn_app_iod_device.h"

#include <stddef.h>
#include "osal.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_rema.h"

// Applied to the built-in list in PN_APP_IOD_loadSubmodConfig. A saved list is judged by
// checkStartEntry and checkStartList alone.
#define PN_APP_IOD_MIN_START_SUBMODS 4u
// Highest slot and highest subslot index for which PN_APP_IOD_buildIm0Data answers. The second
// limit is compared with the result of PN_APP_IOD_getSubslotIndex, not with the raw subslot
// number, because access point subslots such as 0x8000 are far above it.
#define PN_APP_IOD_MAX_PLACE_SLOT    8u
#define PN_APP_IOD_MAX_PLACE_INDEX   10u

// The count is cut to the array's capacity before the search, so an entry with too large a count
// cannot make the loop read past the array. An empty list matches nothing. The two helpers below
// work the same way.
static bool listHasSlot(const PN_APP_IOD_SlotList_t* list, uint32_t slot)
{
    uint32_t cnt = list->cnt < PN_APP_IOD_MOD_SLOTS_MAX ? list->cnt : PN_APP_IOD_MOD_SLOTS_MAX;
    for (uint32_t i = 0; i < cnt; i++)
        if (list->slots[i] == slot)
            return true;
    return false;
}

static bool listHasSubslot(const PN_APP_IOD_SubslotList_t* list, uint32_t subslot)
{
    uint32_t cnt = list->cnt < PN_APP_IOD_MOD_SUBSLOTS_MAX ? list->cnt : PN_APP_IOD_MOD_SUBSLOTS_MAX;
    for (uint32_t i = 0; i < cnt; i++)
        if (list->subslots[i] == subslot)
            return true;
    return false;
}

static bool listHasModule(const PN_APP_IOD_ModList_t* list, uint32_t modId)
{
    uint32_t cnt = list->cnt < PN_APP_IOD_SUBMOD_MODS_MAX ? list->cnt : PN_APP_IOD_SUBMOD_MODS_MAX;
    for (uint32_t i = 0; i < cnt; i++)
        if (list->modIds[i] == modId)
            return true;
    return false;
}

// These ids belong in subslot 1 of an I/O slot; PN_APP_IOD_validateSubmod enforces that in both
// directions.
static bool isHeadSubmod(uint32_t submodId)
{
    return submodId == PN_APP_IOD_HEAD_SUBMOD_IN || submodId == PN_APP_IOD_HEAD_SUBMOD_OUT ||
           submodId == PN_APP_IOD_HEAD_SUBMOD_INOUT;
}

// Checks run from the module to the submodule and then to the fixed place rules, and the first
// failure decides the returned code. For example, module 0x03010300 in slot 4 stops with
// WRONG_SLOT, since its catalogue entry lists slots 1 to 3, and the submodule id is not looked at.
uint32_t PN_APP_IOD_validateSubmod(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId)
{
    PN_APP_IOD_ModPropEntry_t modProp;
    uint32_t status = PN_APP_IOD_getModProp(modId, &modProp);
    if (status != PN_APP_IOD_CFG_OK)
        return status;
    // An empty list means that the module fits nowhere, not that it fits everywhere.
    if (modProp.slotList.cnt == 0u || !listHasSlot(&modProp.slotList, slot))
        return PN_APP_IOD_CFG_WRONG_SLOT;
    if (modProp.subslotList.cnt == 0u || !listHasSubslot(&modProp.subslotList, subslot))
        return PN_APP_IOD_CFG_WRONG_SUBSLOT;

    PN_APP_IOD_SubmodCfgEntry_t cfg;
    status = PN_APP_IOD_getSubmodCfg(api, submodId, &cfg);
    if (status != PN_APP_IOD_CFG_OK)
        return status;
    // The module's own lists say where it may sit; this list says which modules accept the
    // submodule. Both have to agree: 0x31010001 names modules 0x03010100 and 0x03010300, so it is
    // refused in 0x03010200.
    if (!listHasModule(&cfg.modList, modId))
        return PN_APP_IOD_CFG_WRONG_MODULE;

    if (slot != 0u) {
        // One inequality covers both mistakes: a head submodule outside subslot 1, and another
        // submodule in subslot 1.
        if (isHeadSubmod(submodId) != (subslot == 1u))
            return PN_APP_IOD_CFG_WRONG_SUBSLOT;
    } else {
        // In slot 0 each subslot accepts exactly one submodule id, so the place alone determines
        // which id is required.
        uint32_t required;
        switch (subslot) {
        case PN_APP_IOD_DAP_SUBSLOT: required = PN_APP_IOD_DAP_SUBMOD_ID; break;
        case PN_APP_IOD_DAP_IF_SUBSLOT: required = PN_APP_IOD_DAP_IF_SUBMOD_ID; break;
        case PN_APP_IOD_DAP_PORT1_SUBSLOT: required = PN_APP_IOD_DAP_PORT1_SUBMOD_ID; break;
        case PN_APP_IOD_DAP_PORT2_SUBSLOT: required = PN_APP_IOD_DAP_PORT2_SUBMOD_ID; break;
        default: return PN_APP_IOD_CFG_WRONG_SUBSLOT;
        }
        // A wrong id at a valid access point place is also reported as WRONG_SUBSLOT, so this code
        // does not always mean that the subslot number itself is unknown.
        if (submodId != required)
            return PN_APP_IOD_CFG_WRONG_SUBSLOT;
    }
    return PN_APP_IOD_CFG_OK;
}

// The answer depends on the place alone and does not tell whether the place is plugged or exists
// in the catalogue. checkStartList counts the DEVICE flag from here, so giving that flag to a
// second place would make a list holding both places fail the start-up check.
uint8_t PN_APP_IOD_getIm0SupportInfo(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t modId,
                                     uint32_t submodId)
{
    (void)api;
    (void)modId;
    (void)submodId;
    // Subslot 1 also answers for the module as a whole; the other subslots of an I/O slot speak
    // for themselves only.
    if (slot != 0u)
        return subslot == 1u ? (uint8_t)(PN_API_IOD_IM0_SUBMODULE | PN_API_IOD_IM0_MODULE)
                             : (uint8_t)PN_API_IOD_IM0_SUBMODULE;
    switch (subslot) {
    case PN_APP_IOD_DAP_IF_SUBSLOT:
    case PN_APP_IOD_DAP_PORT1_SUBSLOT:
    case PN_APP_IOD_DAP_PORT2_SUBSLOT:
        return (uint8_t)PN_API_IOD_IM0_SUBMODULE;
    case PN_APP_IOD_DAP_SUBSLOT:
        return (uint8_t)(PN_API_IOD_IM0_SUBMODULE | PN_API_IOD_IM0_DEVICE);
    default:
        return (uint8_t)PN_API_IOD_IM0_NONE;
    }
}

// The record is put together in a local copy and handed over in one step at the end, so im0Data
// keeps its old content when a parameter is refused.
uint32_t PN_APP_IOD_buildIm0Data(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot, uint32_t subslot,
                                 PN_API_IOD_Im0Data_t* im0Data)
{
    (void)api;
    // Slot 0 passes this test as well, because the access point has I&M0 data of its own. The
    // subslot is converted to its index first, which brings the high access point numbers into the
    // same small range as the I/O subslots.
    if (slot > PN_APP_IOD_MAX_PLACE_SLOT || PN_APP_IOD_getSubslotIndex(slot, subslot) > PN_APP_IOD_MAX_PLACE_INDEX ||
        im0Data == NULL || !PN_API_IOD_isHandleValid(pnHandle))
        return PN_APP_IOD_CFG_INVALID_PARAM;

    PN_API_IOD_Im0Data_t d;
    OSAL_MEMORY_memset(&d, 0, sizeof(d));
    d.vendorId = PN_APP_IOD_IM0_VENDOR_ID;

    // The length is limited to the field, so a longer order id is cut instead of running into the
    // members behind it.
    uint32_t len = PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE;
    if (len > sizeof(d.orderId))
        len = sizeof(d.orderId);
    // I&M text fields are padded with blanks. Filling the field first gives a shorter text
    // trailing spaces instead of the zeros left by the memset above.
    OSAL_MEMORY_memset(d.orderId, ' ', sizeof(d.orderId));
    OSAL_MEMORY_memcpy(d.orderId, PN_API_IOD_DEV_ANNOTATION_ORDER_ID, len);

    // Same scheme as the order id: limit the length, fill with blanks, then copy.
    len = PN_API_IOD_IM0_SERIAL_NUM_SIZE;
    if (len > sizeof(d.serialNum))
        len = sizeof(d.serialNum);
    OSAL_MEMORY_memset(d.serialNum, ' ', sizeof(d.serialNum));
    OSAL_MEMORY_memcpy(d.serialNum, PN_API_IOD_IM0_SERIAL_NUM, len);

    d.hwRevision = PN_API_IOD_HW_REV;
    d.swRevision.prefix = (uint8_t)PN_API_IOD_VER_PREFIX;
    d.swRevision.funcEnhancement = PN_API_IOD_VER_HH;
    d.swRevision.bugFix = PN_API_IOD_VER_H;
    d.swRevision.internalChange = PN_API_IOD_VER_L;
    d.revisionCnt = PN_API_IOD_VER_LL;
    d.profileId = 0u;
    // The access point in slot 0 and the I/O slots report different profile types. The subslot
    // plays no part here.
    d.profileSpecType = slot == 0u ? PN_APP_IOD_IM0_PROFILE_SPEC_DAP : PN_APP_IOD_IM0_PROFILE_SPEC_IO;
    d.versionMajor = 1u;
    d.versionMinor = 1u;
    // Slot 0 and each subslot 1 report the full set of further I&M records, while I/O submodules
    // from subslot 2 up report the reduced set. Slot 1 subslot 1 gets IMX_ALL, for example, and
    // slot 1 subslot 2 gets IMX_IO_SUBMOD.
    d.imXSupported = (slot != 0u && subslot >= 2u) ? PN_APP_IOD_IM0_IMX_IO_SUBMOD : PN_APP_IOD_IM0_IMX_ALL;

    OSAL_MEMORY_memcpy(im0Data, &d, sizeof(d));
    return PN_APP_IOD_CFG_OK;
}

/* One start-up entry: no zero identity, a place the catalogue allows, and data
 * lengths within the catalogue's maxima (the stack sizes its buffers by them). */
static uint32_t checkStartEntry(const PN_API_IOD_SubmodListEntry_t* e)
{
    // Slot and api are left out of the zero test because zero is a regular value for both: the
    // access point sits in slot 0 of api 0.
    if (e->subslot == 0u || e->modId == 0u || e->submodId == 0u)
        return PN_APP_IOD_CFG_UNUSABLE;
    uint32_t status = PN_APP_IOD_validateSubmod(e->api, e->slot, e->subslot, e->modId, e->submodId);
    if (status != PN_APP_IOD_CFG_OK)
        return status;
    // PN_APP_IOD_validateSubmod keeps its catalogue copy to itself, so the entry is fetched again
    // here for its length limits.
    PN_APP_IOD_SubmodCfgEntry_t cfg;
    if (PN_APP_IOD_getSubmodCfg(e->api, e->submodId, &cfg) != PN_APP_IOD_CFG_OK)
        return PN_APP_IOD_CFG_UNKNOWN_SUBMODULE;
    // The catalogue lengths are upper limits, not exact values. With 44 in and 42 out for
    // 0x31030004, an entry with 10 and 10 passes, while one with 45 in is refused.
    if (e->inDataLen > cfg.inDataLen || e->outDataLen > cfg.outDataLen)
        return PN_APP_IOD_CFG_UNUSABLE;
    return PN_APP_IOD_CFG_OK;
}

/* The whole list: each place once, and exactly one submodule that carries the
 * device's own I&M0 (the access point), as the stack's start-up requires. */
static uint32_t checkStartList(const PN_API_IOD_SubmodListEntry_t* list, uint32_t n)
{
    // Counts entries whose place carries the DEVICE flag, which is slot 0 with the access point
    // subslot.
    uint32_t accessPoints = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (PN_APP_IOD_getIm0SupportInfo(list[i].api, list[i].slot, list[i].subslot, list[i].modId,
                                         list[i].submodId) & PN_API_IOD_IM0_DEVICE)
            accessPoints++;
        // Comparing with the earlier entries is enough, since each pair is then met once, when the
        // later of the two is reached. The ids are not compared: two different submodules at one
        // place are a duplicate too.
        for (uint32_t k = 0; k < i; k++)
            if (list[k].api == list[i].api && list[k].slot == list[i].slot && list[k].subslot == list[i].subslot)
                return PN_APP_IOD_CFG_UNUSABLE;
    }
    // An empty list ends here with a count of zero and is refused, so callers can rely on at least
    // one entry after a successful check.
    return accessPoints == 1u ? PN_APP_IOD_CFG_OK : PN_APP_IOD_CFG_UNUSABLE;
}

/* Builds the start-up list from the saved configuration; null when it is
 * missing or does not pass every check. */
static PN_API_IOD_SubmodListEntry_t* loadSavedList(const PN_API_IOD_Handle_t* pnHandle, uint32_t* count)
{
    const uint8_t* stored = NULL;
    uint32_t storedLen = 0;
    PN_API_IOD_SubmodListEntry_t* list = NULL;
    *count = 0;

    // A zero status alone is not enough: the pointer and the length are tested as well before the
    // data is used.
    uint32_t status = PN_APP_IOD_cbRestoreRemaMem(pnHandle, PN_API_IOD_RemaDataSubmodCfg, 0, &stored, &storedLen);
    if (status == 0u && stored != NULL && storedLen != 0u) {
        // Whole records are counted by integer division, so bytes after the last complete record
        // are ignored. Data shorter than one record gives n = 0, which checkStartList refuses.
        uint32_t n = storedLen / (uint32_t)sizeof(PN_API_IOD_RemaDataSubmodCfgInfo_t);
        // The limit is tested before memory is requested. With too many records list stays null,
        // which makes usable false and leads to the built-in list.
        if (n <= PN_APP_IOD_OWNERSHIP_MAX)
            list = (PN_API_IOD_SubmodListEntry_t*)OSAL_MEMORY_calloc(n, sizeof(PN_API_IOD_SubmodListEntry_t));
        bool usable = list != NULL;
        for (uint32_t i = 0; usable && i < n; i++) {
            PN_API_IOD_RemaDataSubmodCfgInfo_t s;
            // The stored data is a plain byte buffer with no promised alignment, so each record is
            // copied out instead of being read through a cast pointer.
            OSAL_MEMORY_memcpy(&s, stored + (size_t)i * sizeof(s), sizeof(s));
            PN_API_IOD_SubmodListEntry_t e;
            e.api = s.api;
            e.slot = s.slot;
            e.subslot = s.subslot;
            e.modId = s.modId;
            e.submodId = s.submodId;
            e.inDataLen = s.inDataLen;
            e.outDataLen = s.outDataLen;
            // The I&M0 support is worked out again from the place, so it follows the current rules
            // even when the configuration was saved earlier.
            e.im0Support = PN_APP_IOD_getIm0SupportInfo(s.api, s.slot, s.subslot, s.modId, s.submodId);
            // The first bad entry ends the loop through its condition, and the whole list is then
            // dropped. There is no partly accepted configuration.
            usable = checkStartEntry(&e) == PN_APP_IOD_CFG_OK;
            OSAL_MEMORY_memcpy(&list[i], &e, sizeof(e));
        }
        // Runs after the single entries have passed. Only when this succeeds too does *count leave
        // zero, so a null list comes with a zero count.
        if (usable)
            usable = checkStartList(list, n) == PN_APP_IOD_CFG_OK;
        if (usable) {
            *count = n;
        } else if (list != NULL) {
            OSAL_MEMORY_free(list);
            list = NULL;
        }
    }
    // The buffer is given back on success and on refusal, even when a pointer came with an error
    // status. The list holds copies, so it stays usable afterwards.
    if (stored != NULL)
        PN_APP_IOD_cbFreeRemaMem(pnHandle, stored);
    return list;
}

// Prefers the saved configuration and falls back to the built-in one. On success the submodule
// list is either allocated or the constant table, while the I&M0 list is allocated in both cases,
// so the two cannot be released alike without knowing the source. A refused parameter leaves the
// outputs untouched; later failures set them to null and zero.
uint32_t PN_APP_IOD_loadSubmodConfig(const PN_API_IOD_Handle_t* pnHandle,
                                     const PN_API_IOD_SubmodListEntry_t** ioSubmodList, uint32_t* ioSubmodListSize,
                                     PN_API_IOD_Im0ListEntry_t** im0List, uint32_t* im0ListSize, bool checkRemaData)
{
    if (im0ListSize == NULL || im0List == NULL || ioSubmodListSize == NULL || ioSubmodList == NULL ||
        !PN_API_IOD_isHandleValid(pnHandle))
        return PN_APP_IOD_CFG_INVALID_PARAM;

    PN_API_IOD_SubmodListEntry_t* saved = NULL;
    uint32_t count = 0;
    if (checkRemaData)
        saved = loadSavedList(pnHandle, &count);

    const PN_API_IOD_SubmodListEntry_t* list = saved;
    if (list == NULL) {
        // Reached when the saved data was not asked for, was missing or failed a check; the three
        // cases are not told apart here.
        PN_APP_IOD_getDefaultIoSubmodList(&list, &count);
        uint32_t status = (list == NULL || count < PN_APP_IOD_MIN_START_SUBMODS) ? PN_APP_IOD_CFG_UNUSABLE
                                                                                  : PN_APP_IOD_CFG_OK;
        // The built-in list goes through the same checks as saved data, so a wrong edit of the
        // tables shows up as a failed start instead of reaching the stack.
        for (uint32_t i = 0; status == PN_APP_IOD_CFG_OK && i < count; i++)
            status = checkStartEntry(&list[i]);
        if (status == PN_APP_IOD_CFG_OK)
            status = checkStartList(list, count);
        if (status != PN_APP_IOD_CFG_OK) {
            *ioSubmodList = NULL;
            *ioSubmodListSize = 0;
            *im0List = NULL;
            *im0ListSize = 0;
            return status;
        }
        OSAL_printf("Using user-defined submodule configuration (not from remanent memory).\r\n");
    }
    *ioSubmodList = list;
    *ioSubmodListSize = count;

    uint32_t status = PN_APP_IOD_CFG_OK;
    // Both lists have passed checkStartList, so count is at least one here and a null result
    // really means that memory ran out.
    PN_API_IOD_Im0ListEntry_t* im0 =
        (PN_API_IOD_Im0ListEntry_t*)OSAL_MEMORY_calloc(count, sizeof(PN_API_IOD_Im0ListEntry_t));
    if (im0 == NULL)
        status = PN_APP_IOD_CFG_UNUSABLE;
    for (uint32_t i = 0; status == PN_APP_IOD_CFG_OK && i < count; i++) {
        const PN_API_IOD_SubmodListEntry_t* e = &list[i];
        PN_API_IOD_Im0ListEntry_t entry;
        OSAL_MEMORY_memset(&entry, 0, sizeof(entry));
        // Entries run parallel to the submodule list, with the same count and order. A place
        // without I&M0 support would still get its entry, with the address set and the data left
        // at zero.
        if (PN_APP_IOD_getIm0SupportInfo(e->api, e->slot, e->subslot, e->modId, e->submodId) != 0u)
            status = PN_APP_IOD_buildIm0Data(pnHandle, e->api, e->slot, e->subslot, &entry.im0Data);
        entry.api = e->api;
        entry.slot = e->slot;
        entry.subslot = e->subslot;
        OSAL_MEMORY_memcpy(&im0[i], &entry, sizeof(entry));
    }
    if (status != PN_APP_IOD_CFG_OK) {
        if (im0 != NULL)
            OSAL_MEMORY_free(im0);
        // Only the allocated list may be freed. The built-in one is a constant table, which is why
        // saved is tested here and not list.
        if (saved != NULL)
            OSAL_MEMORY_free(saved);
        *ioSubmodList = NULL;
        *ioSubmodListSize = 0;
        *im0List = NULL;
        *im0ListSize = 0;
        return status;
    }
    /* The stack plugs these lengths at start-up; the ownership record saves them again. */
    PN_APP_IOD_resetPluggedLengths();
    // This comes after the last point of failure, so a refused load leaves the previously noted
    // lengths as they were.
    for (uint32_t i = 0; i < count; i++)
        PN_APP_IOD_notePluggedLengths(list[i].slot, list[i].subslot, list[i].modId, list[i].submodId,
                                      list[i].inDataLen, list[i].outDataLen);
    *im0List = im0;
    *im0ListSize = count;
    return PN_APP_IOD_CFG_OK;
}

// Only reports the event. The lengths given here are not noted; the start-up load does that
// through PN_APP_IOD_notePluggedLengths.
void PN_APP_IOD_cbNewModPlug(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                             uint32_t inDataLen, uint32_t outDataLen)
{
    (void)pnHandle;
    (void)inDataLen;
    (void)outDataLen;
    if (addr == NULL)
        return;
    // The subslot is printed as its index, so for access point places the number differs from the
    // one in the address.
    OSAL_printf("Module/submodule successfully plugged into slot %d, subslot %d\r\n", (int)addr->slot,
                (int)PN_APP_IOD_getSubslotIndex(addr->slot, addr->subslot));
}

void PN_APP_IOD_cbNewModPull(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr)
{
    (void)pnHandle;
    if (addr == NULL)
        return;
    OSAL_printf("Module/submodule successfully pulled from slot %d, subslot %d\r\n", (int)addr->slot,
                (int)PN_APP_IOD_getSubslotIndex(addr->slot, addr->subslot));
}
