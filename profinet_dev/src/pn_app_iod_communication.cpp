/* AR events of the PROFINET device stack and the ownership decision. */
#include "pn_app_iod_communication.h"

#include <stddef.h>
#include "osal.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_device.h"
#include "pn_app_iod_record.h"
#include "pn_app_iod_rema.h"

/* Which counter an AR was counted in at its connect. */
#define AR_COUNTED_NONE 0u
#define AR_COUNTED_RTC3 1u
#define AR_COUNTED_RTCX 2u

PN_API_IOD_ArInfo_t arInfoList[PN_APP_IOD_AR_COUNT];
uint32_t            numOfRunningArs;
uint16_t            numOfRtc3Ars;
uint16_t            numOfRtcxArs;

/* Per AR number: counted as running, and in which type counter. Kept apart from
 * the table, which only holds ARs of the known types. */
static bool    arRunning[PN_APP_IOD_AR_COUNT];
static uint8_t arCounted[PN_APP_IOD_AR_COUNT];

/* Connect runs in the stack's peripheral-bridge task, disconnect in its
 * post-processing task: the table and the counters change under this OS mutex
 * (priority inheritance). The stack is never called with it held: a stack call
 * may wait on the other stack task, which may be waiting for this lock. */
static void* arLock;

/* Whether cyclic exchange should be on, and a count of its changes, so the
 * task whose switch reaches the stack last can tell that it acted on a stale
 * wish and switch again. Both under arLock. */
static bool     exchangeWanted;
static uint32_t exchangeChanges;

/* Per place (slot, subslot index): the ARs (bit arNum - 1) whose ownership
 * decision accepted the submodule plugged there. The device's IOPS is one per
 * place, so an AR that fails at a place must not lower it while another AR
 * owns the submodule that stays plugged there. Under arLock. */
static uint8_t placeOwners[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];

static void arLockTake(void)
{
    (void)OSAL_lockNamedMutex(arLock, OSAL_WAIT_INFINITE);
}

static void arLockGive(void)
{
    OSAL_unLockNamedMutex(arLock);
}

/* Caller holds the lock. */
static void wantExchange(bool on)
{
    exchangeWanted = on;
    exchangeChanges++;
}

/* Brings the stack's cyclic exchange in line with the latest wish, outside the
 * lock. A wish changed while the stack was being switched is applied again. */
static void applyExchange(const PN_API_IOD_Handle_t* pnHandle)
{
    for (;;) {
        arLockTake();
        bool on = exchangeWanted;
        uint32_t seen = exchangeChanges;
        arLockGive();
        if (on)
            (void)PN_API_IOD_activateCyclicDataExchange(pnHandle);
        else
            (void)PN_API_IOD_deactivateCyclicDataExchange(pnHandle);
        arLockTake();
        bool settled = seen == exchangeChanges;
        arLockGive();
        if (settled)
            return;
    }
}

static bool arNumInRange(uint32_t arNum)
{
    return arNum >= PN_APP_IOD_AR_NUM_MIN && arNum <= PN_APP_IOD_AR_NUM_MAX;
}

static uint8_t arBit(uint32_t arNum)
{
    return arNumInRange(arNum) ? (uint8_t)(1u << (arNum - 1u)) : 0u;
}

/* Owners of a place; null outside the images. Caller holds the lock. */
static uint8_t* ownersOf(uint32_t slot, uint32_t subslot)
{
    uint32_t index = PN_APP_IOD_getSubslotIndex(slot, subslot);
    if (slot > PN_APP_IOD_MAX_SLOT || index > PN_APP_IOD_MAX_SUBSLOT_INDEX)
        return NULL;
    return &placeOwners[slot][index];
}

/* Sets the owners of a place: with `add`, arNum joins them; otherwise all are
 * dropped (the submodule there was pulled). */
static void noteOwners(uint32_t slot, uint32_t subslot, uint32_t arNum, bool add)
{
    arLockTake();
    uint8_t* owners = ownersOf(slot, subslot);
    if (owners != NULL)
        *owners = add ? (uint8_t)(*owners | arBit(arNum)) : 0u;
    arLockGive();
}

uint32_t PN_APP_IOD_initArInfo(void)
{
    OSAL_MEMORY_memset(arInfoList, 0, sizeof(arInfoList));
    OSAL_MEMORY_memset(arRunning, 0, sizeof(arRunning));
    OSAL_MEMORY_memset(arCounted, 0, sizeof(arCounted));
    OSAL_MEMORY_memset(placeOwners, 0, sizeof(placeOwners));
    numOfRunningArs = 0;
    numOfRtc3Ars = 0;
    numOfRtcxArs = 0;
    exchangeWanted = false;
    exchangeChanges = 0;
    if (arLock != NULL)
        OSAL_deleteNamedMutex(arLock);
    arLock = OSAL_createNamedMutex("PN_APP_IOD_arLock");
    if (arLock == NULL) {
        OSAL_printf("[APP] ERROR: AR lock could not be created\r\n");
        return 1u;
    }
    return 0u;
}

void PN_APP_IOD_cbArConnectInd(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_ArType_t arType, uint32_t arNum,
                               uint16_t arSessionKey, uint16_t sendClock, uint16_t redRatioIoCrIn,
                               uint16_t redRatioIoCrOut, uint32_t hostIpAddr)
{
    (void)pnHandle;
    if (!arNumInRange(arNum))
        return;
    uint32_t i = arNum - 1u;
    bool known = arType == PN_API_IOD_ArTypeSingle || arType == PN_API_IOD_ArTypeSupervisor ||
                 arType == PN_API_IOD_ArTypeSingleRtc3 || arType == PN_API_IOD_ArTypeSingleSysRedundancy;

    arLockTake();
    if (known) {
        PN_API_IOD_ArInfo_t* e = &arInfoList[i];
        if (e->sendClockFactor == 0u || e->sendClockFactor > sendClock) {
            e->arType = arType;
            e->arNum = arNum;
            e->arSessionKey = arSessionKey;
            e->sendClockFactor = sendClock;
            e->redRatioIoCrIn = redRatioIoCrIn;
            e->redRatioIoCrOut = redRatioIoCrOut;
            e->hostIp = hostIpAddr;
            e->cycleFactor = sendClock / PN_APP_IOD_CYCLE_DIVISOR;
        }
    }
    /* A repeated indication for an AR already running is not counted again. */
    if (!arRunning[i]) {
        arRunning[i] = true;
        arCounted[i] = AR_COUNTED_NONE;
        if (arType == PN_API_IOD_ArTypeSingleRtc3) {
            arCounted[i] = AR_COUNTED_RTC3;
            numOfRtc3Ars++;
        } else if (arType == PN_API_IOD_ArTypeSupervisor || arType == PN_API_IOD_ArTypeSingleSysRedundancy) {
            arCounted[i] = AR_COUNTED_RTCX;
            numOfRtcxArs++;
        }
        numOfRunningArs++;
    }
    arLockGive();

    OSAL_printf("Connect_ind: AR = %d, AR type = %d, send clock factor = %d, ", (int)arNum, (int)arType,
                (int)sendClock);
    OSAL_printf("Reduction ratio (in) = %d, reduction ratio (out) = %d, session key = %d, ", (int)redRatioIoCrIn,
                (int)redRatioIoCrOut, (int)arSessionKey);
    OSAL_printf("host IP = %d.%d.%d.%d\r\n", (int)(hostIpAddr & 0xFFu), (int)((hostIpAddr >> 8) & 0xFFu),
                (int)((hostIpAddr >> 16) & 0xFFu), (int)((hostIpAddr >> 24) & 0xFFu));
}

void PN_APP_IOD_cbArDisconn(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum, uint16_t arSessionKey,
                            PN_API_IOD_ArReason_t reasonCode)
{
    OSAL_printf("AR disconnected! (AR = %d, session key = %d, reason = %d)\r\n", (int)arNum, (int)arSessionKey,
                (int)reasonCode);

    arLockTake();
    /* An AR number outside the table was never counted: it takes no count
     * from the ARs that run, but exchange still stops when none runs. */
    if (arNumInRange(arNum)) {
        uint32_t i = arNum - 1u;
        if (arRunning[i]) {
            if (arCounted[i] == AR_COUNTED_RTC3 && numOfRtc3Ars > 0u)
                numOfRtc3Ars--;
            else if (arCounted[i] == AR_COUNTED_RTCX && numOfRtcxArs > 0u)
                numOfRtcxArs--;
            if (numOfRunningArs > 0u)
                numOfRunningArs--;
            arRunning[i] = false;
            arCounted[i] = AR_COUNTED_NONE;
        }
        OSAL_MEMORY_memset(&arInfoList[i], 0, sizeof(arInfoList[i]));
        uint8_t keep = (uint8_t)~arBit(arNum);
        for (uint32_t sl = 0; sl < PN_APP_IOD_NUM_SLOTS; sl++)
            for (uint32_t ix = 0; ix < PN_APP_IOD_NUM_SUBSLOTS; ix++)
                placeOwners[sl][ix] &= keep;
    }
    bool stop = numOfRunningArs == 0u;
    if (stop)
        wantExchange(false);
    arLockGive();
    if (stop)
        applyExchange(pnHandle);
}

bool PN_APP_IOD_verifySubmodProps(const PN_APP_IOD_SubmodCfgEntry_t* submodCfg,
                                  const PN_API_IOD_ExpSubmod_t* expSubmod)
{
    if (submodCfg == NULL || expSubmod == NULL || submodCfg->api != expSubmod->api)
        return false;
    uint16_t in = expSubmod->in.dataLen;
    uint16_t out = expSubmod->out.dataLen;
    switch (expSubmod->ioProp) {
    case PN_API_IOD_IO_PROP_INPUT: return in <= submodCfg->inDataLen && out == 0u;
    case PN_API_IOD_IO_PROP_OUTPUT: return out <= submodCfg->outDataLen && in == 0u;
    /* Whatever the properties say, no length beyond the catalogue's is plugged
     * (and saved for the next start). */
    default: return in <= submodCfg->inDataLen && out <= submodCfg->outDataLen;
    }
}

bool PN_APP_IOD_verifySubmodCompatibility(const PN_API_IOD_ExpSubmod_t* expSubmod)
{
    if (expSubmod == NULL)
        return false;
    if (PN_APP_IOD_validateSubmod(expSubmod->api, expSubmod->slot, expSubmod->subslot, expSubmod->modId,
                                  expSubmod->submodId) != PN_APP_IOD_CFG_OK)
        return false;
    PN_APP_IOD_SubmodCfgEntry_t cfg;
    if (PN_APP_IOD_getSubmodCfg(expSubmod->api, expSubmod->submodId, &cfg) != PN_APP_IOD_CFG_OK)
        return false;
    return PN_APP_IOD_verifySubmodProps(&cfg, expSubmod);
}

static void forgetAndPull(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_RealSubmod_t* real)
{
    PN_API_IOD_DevAddr_t addr;
    addr.slot = real->slot;
    addr.subslot = real->subslot;
    noteOwners(real->slot, real->subslot, 0u, false);
    (void)PN_API_IOD_pullSubmod(pnHandle, real->api, &addr);
    /* Only after the pull: a record write that found the submodule before
     * then sees its entry cleared and stores nothing. */
    if (real->index <= 0xFFFFu)
        PN_APP_IOD_clearRecordListElement((uint16_t)real->index);
}

void PN_APP_IOD_pullAllSlotSubmods(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot)
{
    /* Look the list up afresh after each pull: a pull changes the table behind it. */
    for (uint32_t round = 0; round <= PN_API_IOD_MAX_SUBMODS; round++) {
        PN_API_IOD_RealSubmod_t* list = NULL;
        uint32_t count = 0;
        if (PN_API_IOD_getRealSubmodList(pnHandle, &list, &count) != PN_API_IOD_OK || list == NULL)
            return;
        const PN_API_IOD_RealSubmod_t* found = NULL;
        for (uint32_t k = 0; k < count && found == NULL; k++)
            if (list[k].api == api && list[k].slot == slot)
                found = &list[k];
        if (found == NULL)
            return;
        PN_API_IOD_RealSubmod_t real = *found;
        forgetAndPull(pnHandle, &real);
        PN_API_IOD_RealSubmod_t* still = NULL;
        if (PN_API_IOD_getRealSubmod(pnHandle, &still, real.api, real.slot, real.subslot) == PN_API_IOD_OK)
            return; /* the pull did not take: stop rather than loop on it */
    }
}

static bool isExpectedSubmod(const PN_API_IOD_RealSubmod_t* real, const PN_API_IOD_ExpSubmod_t* exp)
{
    return real->modId == exp->modId && real->submodId == exp->submodId;
}

static bool plugExpected(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_ExpSubmod_t* exp)
{
    PN_API_IOD_Im0Data_t im0;
    OSAL_MEMORY_memset(&im0, 0, sizeof(im0));
    uint8_t im0Support = PN_APP_IOD_getIm0SupportInfo(exp->api, exp->slot, exp->subslot, exp->modId, exp->submodId);
    if (im0Support != 0u &&
        PN_APP_IOD_buildIm0Data(pnHandle, exp->api, exp->slot, exp->subslot, &im0) != PN_APP_IOD_CFG_OK)
        return false;
    PN_API_IOD_DevAddr_t addr;
    addr.slot = exp->slot;
    addr.subslot = exp->subslot;
    if (PN_API_IOD_plugSubmod(pnHandle, exp->api, &addr, exp->modId, exp->submodId, exp->in.dataLen,
                              exp->out.dataLen, im0Support, &im0, PN_APP_IOD_IOXS_GOOD) != PN_API_IOD_OK)
        return false;
    PN_APP_IOD_notePluggedLengths(exp->slot, exp->subslot, exp->modId, exp->submodId, exp->in.dataLen,
                                  exp->out.dataLen);
    return true;
}

bool PN_APP_IOD_updateSubmodLocation(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_ExpSubmod_t* expSubmod)
{
    if (expSubmod == NULL)
        return false;
    PN_API_IOD_RealSubmod_t* real = NULL;
    uint32_t res = PN_API_IOD_getRealSubmod(pnHandle, &real, expSubmod->api, expSubmod->slot, expSubmod->subslot);
    if (res == PN_API_IOD_OK && real != NULL) {
        if (isExpectedSubmod(real, expSubmod))
            return true;
        if (real->modId == expSubmod->modId) {
            PN_API_IOD_RealSubmod_t copy = *real;
            forgetAndPull(pnHandle, &copy);
        } else {
            /* Another module: only its head submodule may exchange the whole module. */
            if (expSubmod->slot == 0u || expSubmod->subslot != 1u)
                return false;
            PN_APP_IOD_pullAllSlotSubmods(pnHandle, expSubmod->api, expSubmod->slot);
        }
        real = NULL;
        res = PN_API_IOD_getRealSubmod(pnHandle, &real, expSubmod->api, expSubmod->slot, expSubmod->subslot);
        /* Whatever survived the pull is accepted only if it is what was expected. */
        if (res == PN_API_IOD_OK)
            return real != NULL && isExpectedSubmod(real, expSubmod);
    }
    if (res != PN_API_IOD_NOT_OK)
        return false;
    return plugExpected(pnHandle, expSubmod);
}

/* After a failed entry: true when another AR owns the submodule that stays
 * plugged at the entry's place, whose IOPS is then left as it is. */
static bool ownedByAnotherAr(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_ExpSubmod_t* exp, uint32_t arNum)
{
    arLockTake();
    uint8_t* owners = ownersOf(exp->slot, exp->subslot);
    bool others = false;
    if (owners != NULL) {
        *owners = (uint8_t)(*owners & ~arBit(arNum));
        others = *owners != 0u;
    }
    arLockGive();
    PN_API_IOD_RealSubmod_t* real = NULL;
    return others && PN_API_IOD_getRealSubmod(pnHandle, &real, exp->api, exp->slot, exp->subslot) == PN_API_IOD_OK &&
           real != NULL;
}

void PN_APP_IOD_cbArOwnershipInd(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum,
                                 PN_API_IOD_Exp_t* expSubmodsCfg)
{
    if (arNum == 0u || expSubmodsCfg == NULL || !PN_API_IOD_isHandleValid(pnHandle))
        return;
    PN_APP_IOD_resetOwnershipHandle();

    uint32_t n = expSubmodsCfg->numOfPluggedSubmods;
    if (n > PN_API_IOD_MAX_SUBMODS)
        n = PN_API_IOD_MAX_SUBMODS;
    for (uint32_t i = 0; i < n; i++) {
        PN_API_IOD_ExpSubmod_t* exp = &expSubmodsCfg->submod[i];
        if (!PN_APP_IOD_verifySubmodCompatibility(exp)) {
            exp->isWrongSubmod = 1u;
            exp->ownSessionKey = 0u;
            continue;
        }
        uint8_t iops;
        if (PN_APP_IOD_updateSubmodLocation(pnHandle, exp)) {
            exp->isWrongSubmod = 0u;
            iops = PN_APP_IOD_IOXS_GOOD;
            noteOwners(exp->slot, exp->subslot, arNum, true);
        } else {
            exp->isWrongSubmod = 1u;
            exp->ownSessionKey = 0u;
            iops = PN_APP_IOD_IOXS_BAD;
            if (ownedByAnotherAr(pnHandle, exp, arNum))
                continue;
        }
        PN_APP_IOD_setIops(exp->slot, exp->subslot, iops);
        (void)PN_API_IOD_setIops(pnHandle, exp->api, exp->slot, exp->subslot, iops);
    }

    PN_API_IOD_RealSubmod_t* realList = NULL;
    uint32_t realCount = 0;
    if (PN_API_IOD_getRealSubmodList(pnHandle, &realList, &realCount) != PN_API_IOD_OK)
        return;
    if (PN_APP_IOD_updateOwnershipHandle(pnHandle, realList, realCount) != PN_APP_IOD_CFG_OK)
        return;
    PN_APP_IOD_OwnershipHandle_t* own = NULL;
    PN_APP_IOD_getOwnershipHandle(&own);
    if (own != NULL && own->cnt >= PN_APP_IOD_SAVE_MIN_SUBMODS && own->cnt <= PN_APP_IOD_OWNERSHIP_MAX)
        (void)PN_APP_IOD_cbStoreRemaMem(pnHandle, PN_API_IOD_RemaDataSubmodCfg, 0,
                                        own->cnt * (uint32_t)sizeof(PN_API_IOD_RemaDataSubmodCfgInfo_t),
                                        (const uint8_t*)own->submodList);
}

PN_API_IOD_SubmodStatus_t PN_APP_IOD_cbParamEnd(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                                uint16_t sessionKey, uint32_t api, uint16_t slot, uint16_t subslot,
                                                bool moreFollows)
{
    (void)moreFollows;
    PN_API_IOD_RealSubmod_t* real = NULL;
    if (PN_API_IOD_getRealSubmod(pnHandle, &real, api, slot, subslot) != PN_API_IOD_OK || real == NULL ||
        PN_API_IOD_setRealSubmodStatus(pnHandle, real, PN_API_IOD_RealSubmodStatusRun) != PN_API_IOD_OK)
        return PN_API_IOD_SubmodStatusUnknown;
    if (subslot != 0u)
        OSAL_printf("Param_end for: API = %d, slot = %d, subslot = %d, AR = %d, session key = %d\r\n", (int)api,
                    (int)slot, (int)subslot, (int)arNum, (int)sessionKey);
    else
        OSAL_printf("Param_end for all submodules: AR = %d, session key = %d\r\n", (int)arNum, (int)sessionKey);
    return PN_API_IOD_SubmodStatusRun;
}

void PN_APP_IOD_cbReadyForInputUpdate(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                      PN_API_IOD_InputUpdateState_t inputUpdateState)
{
    if (inputUpdateState == PN_API_IOD_ArStartup)
        OSAL_printf("Ready for input update during startup: AR = %d\r\n", (int)arNum);
    else
        OSAL_printf("Ready for input update during submodule update: AR = %d\r\n", (int)arNum);
    void* evt = __atomic_load_n(&dataExchangeEvent, __ATOMIC_ACQUIRE);
    if (evt != NULL)
        OSAL_EVT_set(evt);
    /* A disconnect that just found no AR left cannot switch exchange off
     * after this: whichever switch reaches the stack last follows the wish. */
    arLockTake();
    wantExchange(true);
    arLockGive();
    applyExchange(pnHandle);
}

void PN_APP_IOD_cbReportArFSURecord(const PN_API_IOD_Handle_t* pnHandle, uint8_t arFsuEnabled, uint8_t arFsuChanged)
{
    (void)pnHandle;
    (void)arFsuEnabled;
    if (arFsuChanged != 0u)
        OSAL_printf("New ARFSU UUID -> parameterization of device was changed\r\n");
}
