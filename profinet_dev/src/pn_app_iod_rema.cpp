/* Remanent data: the saved-data record in RAM, the stack's store, restore and
 * free callbacks, the asynchronous write to Linux and the factory reset
 * (with the stack's resetToFactory callback).
 *
 * Stack tasks change the record while the non-volatile task writes it, so every
 * change and every hand-over to the write happen under one lock; the
 * non-volatile access copies the record when it queues the write, so the write
 * carries a consistent snapshot. The stack is never called with the lock held:
 * it calls back into us with its own lock held. */
#include "pn_app_iod_rema.h"

#include <stddef.h>
#include <string.h>
#include "nvm_app.h"
#include "osal.h"

PN_APP_IOD_Nvdata_t      ramNvData;
PN_APP_IOD_RemaContext_t remaContext;

static void* remaLock;
static bool  remaCallbackRegistered;
/* Start-up found no lock: the record is not touched at all. */
static bool  remaNoLock;

/* Layout of one kind: field offset, most bytes, offset of its length field
 * (0: fixed size, no length field), size of one element when the caller's
 * instance selects an element (0: instance not used). */
typedef struct {
    uint16_t dataOffset;
    uint16_t maxlen;
    uint16_t lenOffset;
    uint16_t elemSize;
} PN_APP_IOD_RemaKind_t;

#define PN_APP_IOD_REMA_KINDS 15u
#define PN_APP_IOD_REMA_FIELD(f) ((uint16_t)offsetof(PN_APP_IOD_Nvdata_t, f))
#define PN_APP_IOD_REMA_SIZE(f)  ((uint16_t)sizeof(((PN_APP_IOD_Nvdata_t*)0)->f))
#define PN_APP_IOD_REMA_NONE     {0u, 0u, 0u, 0u}

static constexpr PN_APP_IOD_RemaKind_t remaKinds[PN_APP_IOD_REMA_KINDS] = {
    PN_APP_IOD_REMA_NONE, /* MAC address */
    {PN_APP_IOD_REMA_FIELD(devName), PN_APP_IOD_REMA_SIZE(devName), PN_APP_IOD_REMA_FIELD(devNameLen), 0u},
    {PN_APP_IOD_REMA_FIELD(ipSuite), PN_APP_IOD_REMA_SIZE(ipSuite), PN_APP_IOD_REMA_FIELD(ipSuiteLen), 0u},
    {PN_APP_IOD_REMA_FIELD(pdev), PN_APP_IOD_REMA_SIZE(pdev), PN_APP_IOD_REMA_FIELD(pdevLen), 0u},
    {PN_APP_IOD_REMA_FIELD(im1), PN_APP_IOD_REMA_SIZE(im1[0]), 0u, PN_APP_IOD_REMA_SIZE(im1[0])},
    {PN_APP_IOD_REMA_FIELD(im2), PN_APP_IOD_REMA_SIZE(im2[0]), 0u, PN_APP_IOD_REMA_SIZE(im2[0])},
    {PN_APP_IOD_REMA_FIELD(im3), PN_APP_IOD_REMA_SIZE(im3[0]), 0u, PN_APP_IOD_REMA_SIZE(im3[0])},
    {PN_APP_IOD_REMA_FIELD(im4), PN_APP_IOD_REMA_SIZE(im4[0]), 0u, PN_APP_IOD_REMA_SIZE(im4[0])},
    {PN_APP_IOD_REMA_FIELD(snmpSysName), PN_APP_IOD_REMA_SIZE(snmpSysName), PN_APP_IOD_REMA_FIELD(snmpSysNameLen), 0u},
    {PN_APP_IOD_REMA_FIELD(snmpSysCont), PN_APP_IOD_REMA_SIZE(snmpSysCont), PN_APP_IOD_REMA_FIELD(snmpSysContLen), 0u},
    {PN_APP_IOD_REMA_FIELD(snmpSysLoc), PN_APP_IOD_REMA_SIZE(snmpSysLoc), PN_APP_IOD_REMA_FIELD(snmpSysLocLen), 0u},
    PN_APP_IOD_REMA_NONE, /* private data */
    {PN_APP_IOD_REMA_FIELD(arfsu), PN_APP_IOD_REMA_SIZE(arfsu), PN_APP_IOD_REMA_FIELD(arfsuLen), 0u},
    /* Submodule configuration: from element `instance` to the end of the list. */
    {PN_APP_IOD_REMA_FIELD(subCfgList), PN_APP_IOD_REMA_SIZE(subCfgList), PN_APP_IOD_REMA_FIELD(subCfgLen),
     PN_APP_IOD_REMA_SIZE(subCfgList[0])},
    PN_APP_IOD_REMA_NONE, /* vendor parameters */
};

static constexpr uint16_t PN_APP_IOD_remaLargestKind(void)
{
    uint16_t largest = 0u;
    for (uint32_t i = 0u; i < PN_APP_IOD_REMA_KINDS; i++) {
        if (remaKinds[i].maxlen > largest) {
            largest = remaKinds[i].maxlen;
        }
    }
    return largest;
}

/* A restore hands out a copy, taken under the lock, that stays the caller's
 * until it gives it back through the free callback: the record itself may be
 * rewritten by a store or a factory reset in another task meanwhile. */
static uint8_t remaRestoreCopy[PN_APP_IOD_REMA_RESTORE_SLOTS][PN_APP_IOD_remaLargestKind()];
static bool    remaRestoreLent[PN_APP_IOD_REMA_RESTORE_SLOTS];

static void PN_APP_IOD_remaLock(void)
{
    if (remaLock != NULL) {
        (void)OSAL_lockNamedMutex(remaLock, OSAL_WAIT_INFINITE);
    }
}

static void PN_APP_IOD_remaUnlock(void)
{
    if (remaLock != NULL) {
        OSAL_unLockNamedMutex(remaLock);
    }
}

/* Caller holds the lock. */
static void PN_APP_IOD_getRemaEntryLocked(PN_APP_IOD_RemaEntry_t* entry, PN_API_IOD_RemaDataType_t type,
                                          uint32_t instance)
{
    const PN_APP_IOD_RemaKind_t* kind;
    uint8_t*                     record = (uint8_t*)&ramNvData;
    uint32_t                     skip = 0u;

    entry->data = NULL;
    entry->maxlen = 0u;
    entry->actuallen = NULL;
    if ((uint32_t)type >= PN_APP_IOD_REMA_KINDS) {
        return;
    }
    kind = &remaKinds[type];
    if (kind->maxlen == 0u) {
        return;
    }
    if (kind->elemSize != 0u) {
        /* I&M blocks and submodule entries exist for 90 submodules. */
        if (instance >= PN_APP_IOD_NVDATA_IM_ENTRIES) {
            return;
        }
        skip = instance * kind->elemSize;
    }
    entry->data = record + kind->dataOffset + skip;
    if (kind->lenOffset == 0u) {
        /* Fixed-size block: the length always reads as the whole block. */
        entry->maxlen = kind->maxlen;
        entry->actuallen = &entry->maxlen;
        return;
    }
    entry->maxlen = (uint16_t)(kind->maxlen - skip);
    entry->actuallen = (uint16_t*)(record + kind->lenOffset);
    if (*entry->actuallen == 0xFFFFu) {
        *entry->actuallen = 0u;
    }
}

/* Caller holds the lock. Starts a write of the whole record, or marks one to
 * follow the write that runs now. */
static uint32_t PN_APP_IOD_remaStartWriteLocked(void)
{
    uint32_t result;

    if (remaContext.writing) {
        remaContext.retriggerAfterComplete = true;
        return 0u;
    }
    ramNvData.checkSum = PN_APP_IOD_nvdataChecksum(&ramNvData);
    result = NVM_APP_writeAsync(NVM_TYPE_RPMSG, PN_APP_IOD_NVDATA_RECORD_ID, 0u, PN_APP_IOD_NVDATA_SIZE, &ramNvData);
    if (result == NVM_ERR_SUCCESS) {
        /* Without our completion callback no write ever reports its end. */
        remaContext.writing = remaCallbackRegistered;
        remaContext.writeSeq = remaContext.changeSeq;
        return 0u;
    }
    if (result == NVM_ERR_BUSY) {
        /* Someone else's write runs: ours follows it and that one carries nothing new. */
        remaContext.writing = remaCallbackRegistered;
        remaContext.writeSeq = remaContext.writtenSeq;
        remaContext.retriggerAfterComplete = true;
        return 0u;
    }
    return 1u;
}

/* Change a is not later than change b (the counters wrap). */
static bool PN_APP_IOD_remaSeqNotAfter(uint32_t a, uint32_t b)
{
    return (int32_t)(a - b) <= 0;
}

/* I&M1 to I&M4: the only stores the stack waits for, to answer a
 * controller's write. */
static bool PN_APP_IOD_remaIsIm(PN_API_IOD_RemaDataType_t type)
{
    return (type >= PN_API_IOD_RemaDataIm1) && (type <= PN_API_IOD_RemaDataIm4);
}

/* Reads the record at start-up. A Linux side that is busy for a moment gets
 * another chance after a pause, so it does not make us start from the reset
 * record, whose first store would replace Linux's intact one. */
static bool PN_APP_IOD_remaRead(void)
{
    for (uint32_t tries = 0u; tries < PN_APP_IOD_REMA_READ_TRIES; tries++) {
        if (tries != 0u) {
            OSAL_SCHED_sleep(PN_APP_IOD_REMA_READ_RETRY_MS);
        }
        if (NVM_APP_read(NVM_TYPE_RPMSG, PN_APP_IOD_NVDATA_RECORD_ID, 0u, PN_APP_IOD_NVDATA_SIZE, &ramNvData) ==
            NVM_ERR_SUCCESS) {
            return true;
        }
    }
    OSAL_printf("Error: saved data could not be read from Linux, %u tries failed; starting from the reset record\r\n",
                (unsigned)PN_APP_IOD_REMA_READ_TRIES);
    return false;
}

uint32_t PN_APP_IOD_remaInit(void)
{
    bool ok;
    bool opened;

    memset(&remaContext, 0, sizeof(remaContext));
    memset(remaRestoreLent, 0, sizeof(remaRestoreLent));
    remaCallbackRegistered = false;
    /* Without the lock nothing may reach the store: a store from a stack task
     * would race the start-up and overwrite Linux's record. */
    remaLock = OSAL_createNamedMutex("PN_APP_IOD_remaLock");
    remaNoLock = remaLock == NULL;
    if (remaNoLock) {
        OSAL_printf("Error: saved-data mutex could not be created\r\n");
        return PN_APP_IOD_REMA_NO_LOCK;
    }
    opened = NVM_APP_init(OSAL_TASK_Prio_2) == 0u;
    ok = opened && PN_APP_IOD_remaRead();
    /* Registered even after a failed read, so later writes still complete and confirm. */
    remaCallbackRegistered = opened && (NVM_APP_registerCallback(PN_APP_IOD_remaNvmCallback) == NVM_ERR_SUCCESS);
    ok = ok && remaCallbackRegistered;
    /* A failed or half-done read is never used: start from the reset record. */
    if (!ok || !PN_APP_IOD_nvdataValid(&ramNvData)) {
        PN_APP_IOD_nvdataReset(&ramNvData);
    }
    return ok ? 0u : 1u;
}

void PN_APP_IOD_getRemaEntry(PN_APP_IOD_RemaEntry_t* entry, PN_API_IOD_RemaDataType_t type, uint32_t instance)
{
    if (entry == NULL) {
        return;
    }
    PN_APP_IOD_remaLock();
    PN_APP_IOD_getRemaEntryLocked(entry, type, instance);
    PN_APP_IOD_remaUnlock();
}

uint32_t PN_APP_IOD_cbStoreRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RemaDataType_t type,
                                   uint32_t instance, uint32_t memSize, const uint8_t* srcMem)
{
    PN_APP_IOD_RemaEntry_t entry;
    uint32_t               result;

    if ((srcMem == NULL) || remaNoLock) {
        return 1u;
    }
    PN_APP_IOD_remaLock();
    PN_APP_IOD_getRemaEntryLocked(&entry, type, instance);
    if ((entry.actuallen == NULL) || (memSize > entry.maxlen)) {
        PN_APP_IOD_remaUnlock();
        return 1u;
    }
    memcpy(entry.data, srcMem, memSize);
    *entry.actuallen = (uint16_t)memSize;
    remaContext.changeSeq++;
    /* A new change gets its own retries. */
    remaContext.failedWrites = 0u;
    result = PN_APP_IOD_remaStartWriteLocked();
    /* A taken I&M store is confirmed once a write carrying it has reached
     * Linux. Not taken: the data go out with a later write, unconfirmed. */
    if ((result == 0u) && PN_APP_IOD_remaIsIm(type)) {
        remaContext.handle = pnHandle;
        remaContext.bytesToWrite = memSize;
        remaContext.imSeq = remaContext.changeSeq;
    }
    PN_APP_IOD_remaUnlock();
    return result;
}

uint32_t PN_APP_IOD_cbRestoreRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RemaDataType_t type,
                                     uint32_t instance, const uint8_t** destMem, uint32_t* memSize)
{
    PN_APP_IOD_RemaEntry_t entry;
    uint16_t               length;

    (void)pnHandle;
    OSAL_printf("Restore remanent memory indicated.\r\n");
    if ((destMem == NULL) || (memSize == NULL)) {
        return 1u;
    }
    PN_APP_IOD_remaLock();
    PN_APP_IOD_getRemaEntryLocked(&entry, type, instance);
    length = (entry.actuallen != NULL) ? *entry.actuallen : 0u;
    /* Never hand out more than the field holds from this element on. */
    if (length > entry.maxlen) {
        length = entry.maxlen;
    }
    if (length != 0u) {
        uint32_t slot = 0u;
        while ((slot < PN_APP_IOD_REMA_RESTORE_SLOTS) && remaRestoreLent[slot]) {
            slot++;
        }
        if (slot < PN_APP_IOD_REMA_RESTORE_SLOTS) {
            remaRestoreLent[slot] = true;
            memcpy(remaRestoreCopy[slot], entry.data, length);
            *destMem = remaRestoreCopy[slot];
            *memSize = length;
        } else {
            /* Every copy is lent out: a caller that never gave one back. */
            length = 0u;
        }
    }
    PN_APP_IOD_remaUnlock();
    return (length != 0u) ? 0u : 1u;
}

uint32_t PN_APP_IOD_cbFreeRemaMem(const PN_API_IOD_Handle_t* pnHandle, const uint8_t* destMem)
{
    (void)pnHandle;
    PN_APP_IOD_remaLock();
    for (uint32_t slot = 0u; slot < PN_APP_IOD_REMA_RESTORE_SLOTS; slot++) {
        if (destMem == remaRestoreCopy[slot]) {
            remaRestoreLent[slot] = false;
        }
    }
    PN_APP_IOD_remaUnlock();
    return 0u;
}

uint32_t PN_APP_IOD_remaTriggerStore(void)
{
    uint32_t result;

    if (remaNoLock) {
        return 1u;
    }
    PN_APP_IOD_remaLock();
    result = PN_APP_IOD_remaStartWriteLocked();
    PN_APP_IOD_remaUnlock();
    return result;
}

void PN_APP_IOD_remaNvmCallback(uint32_t status)
{
    const PN_API_IOD_Handle_t* confirmHandle = NULL;
    uint32_t                   confirmBytes = 0u;
    bool                       written = status == 0u;

    PN_APP_IOD_remaLock();
    remaContext.writing = false;
    if (written) {
        remaContext.writtenSeq = remaContext.writeSeq;
        /* The stack answers a controller's I&M write on any confirmation it
         * gets while waiting: only a write that carried every I&M store taken
         * so far confirms, and only that one. Other kinds nobody waits for. */
        if ((remaContext.handle != NULL) && PN_APP_IOD_remaSeqNotAfter(remaContext.imSeq, remaContext.writeSeq)) {
            confirmHandle = remaContext.handle;
            confirmBytes = remaContext.bytesToWrite;
            remaContext.handle = NULL;
        }
    } else {
        remaContext.failedWrites++;
        if (remaContext.failedWrites <= PN_APP_IOD_REMA_WRITE_RETRIES) {
            remaContext.retriggerAfterComplete = true;
        }
    }
    if (remaContext.retriggerAfterComplete) {
        remaContext.retriggerAfterComplete = false;
        (void)PN_APP_IOD_remaStartWriteLocked();
    }
    PN_APP_IOD_remaUnlock();

    /* Without our lock: the stack calls back into us with its own held. */
    if (confirmHandle != NULL) {
        (void)PN_API_IOD_dataStoreComplete(confirmHandle, confirmBytes);
    }
}

uint32_t PN_APP_IOD_factoryResetRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RtfOption_t rtfOption)
{
    uint8_t* record = (uint8_t*)&ramNvData;

    (void)pnHandle;
    OSAL_printf("Factory Reset memory indicated.\r\n");
    switch (rtfOption) {
    case PN_API_IOD_RtfResetAppParam:
    case PN_API_IOD_RtfResetEngParam:
    case PN_API_IOD_RtfResetFwUpgradeParam:
        return 0u;
    default:
        break;
    }
    if (remaNoLock) {
        return 0u;
    }
    PN_APP_IOD_remaLock();
    if (rtfOption == PN_API_IOD_RtfResetCommParam) {
        /* Communication settings go, I&M data stay. */
        memset(record, 0, PN_APP_IOD_NVDATA_IM_START);
        memset(record + PN_APP_IOD_NVDATA_COMM_START, 0, PN_APP_IOD_NVDATA_SIZE - PN_APP_IOD_NVDATA_COMM_START);
    } else {
        PN_APP_IOD_nvdataReset(&ramNvData);
    }
    ramNvData.version = PN_APP_IOD_NVDATA_VERSION;
    remaContext.changeSeq++;
    remaContext.failedWrites = 0u;
    (void)PN_APP_IOD_remaStartWriteLocked();
    PN_APP_IOD_remaUnlock();
    return 0u;
}

uint32_t PN_APP_IOD_cbResetToFactory(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RtfOption_t rtfOption)
{
    (void)PN_APP_IOD_factoryResetRemaMem(pnHandle, rtfOption);
    return 0u;
}
