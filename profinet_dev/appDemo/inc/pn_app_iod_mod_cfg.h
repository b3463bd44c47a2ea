/* Module and submodule catalogue of the device, its built-in start-up list and
 * the ownership record (the real configuration last adopted for a controller). */
#ifndef PN_APP_IOD_MOD_CFG_H
#define PN_APP_IOD_MOD_CFG_H

#include <stdint.h>
#include "pn_api_iod.h"

/* Status values of the configuration operations. */
#define PN_APP_IOD_CFG_OK                 0x0000u
#define PN_APP_IOD_CFG_UNUSABLE           0x0001u
#define PN_APP_IOD_CFG_INVALID_PARAM      0x1003u
#define PN_APP_IOD_CFG_UNKNOWN_MODULE     0x1100u
#define PN_APP_IOD_CFG_UNKNOWN_SUBMODULE  0x1101u
#define PN_APP_IOD_CFG_WRONG_SLOT         0x1108u
#define PN_APP_IOD_CFG_WRONG_SUBSLOT      0x1109u
#define PN_APP_IOD_CFG_WRONG_MODULE       0x1128u

#define PN_APP_IOD_MOD_SLOTS_MAX          9u
#define PN_APP_IOD_MOD_SUBSLOTS_MAX       10u
#define PN_APP_IOD_SUBMOD_MODS_MAX        9u
#define PN_APP_IOD_MOD_PROP_COUNT         4u
#define PN_APP_IOD_SUBMOD_CFG_COUNT       19u
#define PN_APP_IOD_DEFAULT_SUBMOD_COUNT   6u
#define PN_APP_IOD_OWNERSHIP_MAX          90u

/* Fixed identities of the device access point and the head submodules. */
#define PN_APP_IOD_DAP_MOD_ID             0x64020000u
#define PN_APP_IOD_DAP_SUBMOD_ID          0x64020001u
#define PN_APP_IOD_DAP_IF_SUBMOD_ID       0x64028000u
#define PN_APP_IOD_DAP_PORT1_SUBMOD_ID    0x64028001u
#define PN_APP_IOD_DAP_PORT2_SUBMOD_ID    0x64028002u
#define PN_APP_IOD_DAP_SUBSLOT            0x0001u
#define PN_APP_IOD_DAP_IF_SUBSLOT         0x8000u
#define PN_APP_IOD_DAP_PORT1_SUBSLOT      0x8001u
#define PN_APP_IOD_DAP_PORT2_SUBSLOT      0x8002u
#define PN_APP_IOD_HEAD_SUBMOD_IN         0x03010101u
#define PN_APP_IOD_HEAD_SUBMOD_OUT        0x03010201u
#define PN_APP_IOD_HEAD_SUBMOD_INOUT      0x03010301u

typedef struct PN_APP_IOD_SlotList {
    uint32_t cnt;
    uint16_t slots[PN_APP_IOD_MOD_SLOTS_MAX];
} PN_APP_IOD_SlotList_t;

typedef struct PN_APP_IOD_SubslotList {
    uint32_t cnt;
    uint16_t subslots[PN_APP_IOD_MOD_SUBSLOTS_MAX];
} PN_APP_IOD_SubslotList_t;

typedef struct PN_APP_IOD_ModPropEntry {
    uint32_t                 modId;
    PN_APP_IOD_SlotList_t    slotList;
    PN_APP_IOD_SubslotList_t subslotList;
} PN_APP_IOD_ModPropEntry_t;

typedef struct PN_APP_IOD_ModList {
    uint32_t cnt;
    uint32_t modIds[PN_APP_IOD_SUBMOD_MODS_MAX];
} PN_APP_IOD_ModList_t;

typedef struct PN_APP_IOD_SubmodCfgEntry {
    uint32_t             api;
    uint32_t             submodId;
    uint16_t             inDataLen;  /* largest input length */
    uint16_t             outDataLen; /* largest output length */
    PN_APP_IOD_ModList_t modList;
} PN_APP_IOD_SubmodCfgEntry_t;

typedef struct PN_APP_IOD_OwnershipHandle {
    uint32_t                           cnt;
    PN_API_IOD_RemaDataSubmodCfgInfo_t submodList[PN_APP_IOD_OWNERSHIP_MAX];
} PN_APP_IOD_OwnershipHandle_t;

extern const PN_API_IOD_SubmodListEntry_t defaultIoSubmodList[PN_APP_IOD_DEFAULT_SUBMOD_COUNT];
extern const PN_APP_IOD_ModPropEntry_t    modPropList[PN_APP_IOD_MOD_PROP_COUNT];
extern const PN_APP_IOD_SubmodCfgEntry_t  submodCfgList[PN_APP_IOD_SUBMOD_CFG_COUNT];

uint32_t PN_APP_IOD_getModProp(uint32_t modId, PN_APP_IOD_ModPropEntry_t* modProp);
uint32_t PN_APP_IOD_getSubmodCfg(uint32_t api, uint32_t submodId, PN_APP_IOD_SubmodCfgEntry_t* submodCfg);
/* The built-in start-up list; nothing is written when either pointer is null. */
void     PN_APP_IOD_getDefaultIoSubmodList(const PN_API_IOD_SubmodListEntry_t** list, uint32_t* listSize);

/* Lengths the application plugged each place with: the stack's real
 * configuration does not hand them out, and the ownership record saves them. */
void     PN_APP_IOD_resetPluggedLengths(void);
void     PN_APP_IOD_notePluggedLengths(uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId,
                                       uint32_t inDataLen, uint32_t outDataLen);

void     PN_APP_IOD_resetOwnershipHandle(void);
uint32_t PN_APP_IOD_updateOwnershipHandle(const PN_API_IOD_Handle_t* pnHandle,
                                          const PN_API_IOD_RealSubmod_t* realSubmodList, uint32_t realSubmodListSize);
void     PN_APP_IOD_getOwnershipHandle(PN_APP_IOD_OwnershipHandle_t** expOwnershipHandle);

#endif
