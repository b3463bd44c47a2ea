/* Module and submodule catalogue, built-in start-up list and ownership record. */
#include "pn_app_iod_mod_cfg.h"

#include <stddef.h>
#include "osal.h"
#include "pn_app_iod_data.h"

// PN_APP_IOD_loadSubmodConfig checks this table like saved data: each entry needs matching rows in
// the two catalogues below, lengths within their limits, a place of its own, and one access point
// in the whole list. A change here often needs a change there.
const PN_API_IOD_SubmodListEntry_t defaultIoSubmodList[PN_APP_IOD_DEFAULT_SUBMOD_COUNT] = {
    {0, 0, 0x0001, 0x64020000u, 0x64020001u, 0, 0, 5},
    {0, 0, 0x8000, 0x64020000u, 0x64028000u, 0, 0, 1},
    {0, 0, 0x8001, 0x64020000u, 0x64028001u, 0, 0, 1},
    {0, 0, 0x8002, 0x64020000u, 0x64028002u, 0, 0, 1},
    {0, 1, 0x0001, 0x03010300u, 0x03010301u, 0, 0, 3},
    /* Carries the whole cyclic image: 40 bytes from Linux, ADC and GPIO in;
     * 40 bytes for Linux and the user LED out. */
    {0, 1, 0x0002, 0x03010300u, 0x31030004u, 44, 42, 1},
};

// Each list starts with its count, which has to match the values behind it. Too small a count
// hides the last places; too large a count takes in the zeros that fill the rest of the array, so
// an I/O module would then accept slot 0.
const PN_APP_IOD_ModPropEntry_t modPropList[PN_APP_IOD_MOD_PROP_COUNT] = {
    {0x64020000u, {1, {0}}, {4, {0x0001, 0x8000, 0x8001, 0x8002}}},
    {0x03010100u, {3, {1, 2, 3}}, {5, {1, 2, 3, 4, 5}}},
    {0x03010200u, {3, {1, 2, 3}}, {5, {1, 2, 3, 4, 5}}},
    {0x03010300u, {3, {1, 2, 3}}, {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
};

// Each row gives the api, the submodule id, the largest input and output lengths and the modules
// that accept it. In the rows with data the low byte of the id equals the length, as in 0x31010040
// with 64, except for 0x31030004, which carries 44 and 42. That row depends on the noted lengths
// in realLengths.
const PN_APP_IOD_SubmodCfgEntry_t submodCfgList[PN_APP_IOD_SUBMOD_CFG_COUNT] = {
    {0, 0x64020001u, 0, 0, {1, {0x64020000u}}},
    {0, 0x64028000u, 0, 0, {1, {0x64020000u}}},
    {0, 0x64028001u, 0, 0, {1, {0x64020000u}}},
    {0, 0x64028002u, 0, 0, {1, {0x64020000u}}},
    {0, 0x03010101u, 0, 0, {1, {0x03010100u}}},
    {0, 0x03010201u, 0, 0, {1, {0x03010200u}}},
    {0, 0x03010301u, 0, 0, {1, {0x03010300u}}},
    {0, 0x31010001u, 1, 0, {2, {0x03010100u, 0x03010300u}}},
    {0, 0x31010002u, 2, 0, {2, {0x03010100u, 0x03010300u}}},
    {0, 0x31010004u, 4, 0, {2, {0x03010100u, 0x03010300u}}},
    {0, 0x31010040u, 64, 0, {2, {0x03010100u, 0x03010300u}}},
    {0, 0x31020001u, 0, 1, {2, {0x03010200u, 0x03010300u}}},
    {0, 0x31020002u, 0, 2, {2, {0x03010200u, 0x03010300u}}},
    {0, 0x31020004u, 0, 4, {2, {0x03010200u, 0x03010300u}}},
    {0, 0x31020040u, 0, 64, {2, {0x03010200u, 0x03010300u}}},
    {0, 0x31030001u, 1, 1, {1, {0x03010300u}}},
    {0, 0x31030002u, 2, 2, {1, {0x03010300u}}},
    {0, 0x31030004u, 44, 42, {1, {0x03010300u}}},
    {0, 0x31030040u, 64, 64, {1, {0x03010300u}}},
};

/* The stack runs one ownership decision at a time; nothing else writes this. */
static PN_APP_IOD_OwnershipHandle_t ownershipHandle;

/* Per place (slot, subslot index): what the application last plugged there.
 * Written by the load before the stack starts and by the ownership decisions,
 * which the stack runs one at a time. */
typedef struct PN_APP_IOD_PluggedLengths {
    // Both ids are kept with the lengths so that realLengths can tell whether the place still
    // holds the same submodule. A zero submodId marks a place with nothing noted.
    uint32_t modId;
    uint32_t submodId;
    uint16_t inDataLen;
    uint16_t outDataLen;
} PN_APP_IOD_PluggedLengths_t;

static PN_APP_IOD_PluggedLengths_t pluggedLengths[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];

// Null means that the place is outside the table, so callers have to test the result before using
// it.
static PN_APP_IOD_PluggedLengths_t* pluggedAt(uint32_t slot, uint32_t subslot)
{
    uint32_t index = PN_APP_IOD_getSubslotIndex(slot, subslot);
    if (slot > PN_APP_IOD_MAX_SLOT || index > PN_APP_IOD_MAX_SUBSLOT_INDEX)
        return NULL;
    return &pluggedLengths[slot][index];
}

// Limits instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464 and look
// like a real length.
static uint16_t cut16(uint32_t v)
{
    return (uint16_t)(v > 0xFFFFu ? 0xFFFFu : v);
}

// Hands out a copy, so callers cannot change the catalogue through it. On failure modProp is not
// written and must not be read.
uint32_t PN_APP_IOD_getModProp(uint32_t modId, PN_APP_IOD_ModPropEntry_t* modProp)
{
    if (modId == 0u || modProp == NULL)
        return PN_APP_IOD_CFG_INVALID_PARAM;
    for (uint32_t i = 0; i < PN_APP_IOD_MOD_PROP_COUNT; i++) {
        if (modPropList[i].modId == modId) {
            OSAL_MEMORY_memcpy(modProp, &modPropList[i], sizeof(*modProp));
            return PN_APP_IOD_CFG_OK;
        }
    }
    return PN_APP_IOD_CFG_UNKNOWN_MODULE;
}

// The api is part of the key: a known submodule id under another api counts as unknown.
uint32_t PN_APP_IOD_getSubmodCfg(uint32_t api, uint32_t submodId, PN_APP_IOD_SubmodCfgEntry_t* submodCfg)
{
    if (submodId == 0u || submodCfg == NULL)
        return PN_APP_IOD_CFG_INVALID_PARAM;
    for (uint32_t i = 0; i < PN_APP_IOD_SUBMOD_CFG_COUNT; i++) {
        if (submodCfgList[i].api == api && submodCfgList[i].submodId == submodId) {
            OSAL_MEMORY_memcpy(submodCfg, &submodCfgList[i], sizeof(*submodCfg));
            return PN_APP_IOD_CFG_OK;
        }
    }
    return PN_APP_IOD_CFG_UNKNOWN_SUBMODULE;
}

// Hands out the constant table itself, not a copy, so the result must not be freed. With a null
// argument neither output is written.
void PN_APP_IOD_getDefaultIoSubmodList(const PN_API_IOD_SubmodListEntry_t** list, uint32_t* listSize)
{
    if (list == NULL || listSize == NULL)
        return;
    *list = defaultIoSubmodList;
    *listSize = PN_APP_IOD_DEFAULT_SUBMOD_COUNT;
}

void PN_APP_IOD_resetPluggedLengths(void)
{
    OSAL_MEMORY_memset(pluggedLengths, 0, sizeof(pluggedLengths));
}

// Replaces whatever was noted for the place before. A place outside the table is skipped without a
// report, and realLengths then uses its fallback for it.
void PN_APP_IOD_notePluggedLengths(uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId,
                                   uint32_t inDataLen, uint32_t outDataLen)
{
    PN_APP_IOD_PluggedLengths_t* p = pluggedAt(slot, subslot);
    if (p == NULL)
        return;
    p->modId = modId;
    p->submodId = submodId;
    p->inDataLen = cut16(inDataLen);
    p->outDataLen = cut16(outDataLen);
}

void PN_APP_IOD_resetOwnershipHandle(void)
{
    OSAL_MEMORY_memset(&ownershipHandle, 0, sizeof(ownershipHandle));
}

/* The lengths a real submodule was plugged with, so a restart plugs it alike.
 * One the application did not plug itself falls back to its data direction and
 * the low byte of its submodule id. */
static void realLengths(const PN_API_IOD_RealSubmod_t* r, uint16_t* in, uint16_t* out)
{
    const PN_APP_IOD_PluggedLengths_t* p = pluggedAt(r->slot, r->subslot);
    // The ids must match as well as the place, otherwise lengths of a submodule that has since
    // been exchanged would be saved for its successor. The zero test keeps an empty place from
    // counting as a match.
    if (p != NULL && p->modId == r->modId && p->submodId == r->submodId && p->submodId != 0u) {
        *in = p->inDataLen;
        *out = p->outDataLen;
        return;
    }
    // An input submodule 0x31010040 gets 0x40 = 64 in and 0 out. For 0x31030004 this would give 4
    // and 4 instead of 44 and 42, so its lengths have to be noted when it is plugged.
    uint16_t low = (uint16_t)(r->submodId & 0xFFu);
    *in = (r->dataDirection == PN_API_IOD_DIR_INPUT || r->dataDirection == PN_API_IOD_DIR_IN_OUT) ? low : 0u;
    *out = (r->dataDirection == PN_API_IOD_DIR_OUTPUT || r->dataDirection == PN_API_IOD_DIR_IN_OUT) ? low : 0u;
}

// Rewrites the record from the submodules the stack reports as present. Both refusals come before
// the first write, so a refused call leaves the previous record whole.
uint32_t PN_APP_IOD_updateOwnershipHandle(const PN_API_IOD_Handle_t* pnHandle,
                                          const PN_API_IOD_RealSubmod_t* realSubmodList, uint32_t realSubmodListSize)
{
    if (realSubmodList == NULL || !PN_API_IOD_isHandleValid(pnHandle))
        return PN_APP_IOD_CFG_INVALID_PARAM;
    // The list is refused as a whole, not shortened, because a shortened record would restore an
    // incomplete device after a restart.
    if (realSubmodListSize > PN_APP_IOD_OWNERSHIP_MAX)
        return PN_APP_IOD_CFG_UNUSABLE;

    for (uint32_t i = 0; i < realSubmodListSize; i++) {
        const PN_API_IOD_RealSubmod_t* r = &realSubmodList[i];
        PN_API_IOD_RemaDataSubmodCfgInfo_t e;
        e.api = r->api;
        e.slot = (uint16_t)r->slot;
        e.subslot = (uint16_t)r->subslot;
        e.modId = r->modId;
        e.submodId = r->submodId;
        uint16_t in = 0;
        uint16_t out = 0;
        realLengths(r, &in, &out);
        e.inDataLen = in;
        e.outDataLen = out;
        OSAL_MEMORY_memcpy(&ownershipHandle.submodList[i], &e, sizeof(e));
    }
    // The count alone marks how many entries are valid. Entries behind it may still hold data from
    // a longer list and must not be read.
    ownershipHandle.cnt = realSubmodListSize;
    return PN_APP_IOD_CFG_OK;
}

// Gives access to the live record, not a copy, so its content changes with the next update or
// reset.
void PN_APP_IOD_getOwnershipHandle(PN_APP_IOD_OwnershipHandle_t** expOwnershipHandle)
{
    if (expOwnershipHandle != NULL)
        *expOwnershipHandle = &ownershipHandle;
}
