/* Records answered by the application: user record 0x1000 and the
 * isochronous-mode data record 0x8030, synchronously or, when switched on,
 * through a pending slot that the main task answers later. */
#include "pn_app_iod_record.h"

#include <stddef.h>
#include <string.h>
#include "osal.h"

#define PN_APP_IOD_REC_SLOT_MIN        1u
#define PN_APP_IOD_REC_SLOT_MAX        8u
#define PN_APP_IOD_REC_ISO_SUBSLOT_MIN 2u
#define PN_APP_IOD_REC_ISO_SUBSLOT_MAX 10u
// Tells that a request could not be worked on at all, unlike 1, which is a refusal with a reason.
// The deferred answers keep a request pending on this value.
#define PN_APP_IOD_REC_INVALID         0x1003u

#define PN_APP_IOD_ISO_BLOCK_TYPE      0x0204u
#define PN_APP_IOD_ISO_BLOCK_VERSION   0x0100u
// The length in a PROFINET block header does not count the type and length fields themselves, so
// the 32-byte block has 32 - 4 = 28.
#define PN_APP_IOD_ISO_BLOCK_MIN_LEN   28u
#define PN_APP_IOD_ISO_TIME_MIN        125000u
#define PN_APP_IOD_ISO_TIME_MAX        32000000u
#define PN_APP_IOD_ISO_CYCLE_MIN       250000u
// The data cycle time is given in steps of 31.25 microseconds, so a value of 32 means 1 ms.
#define PN_APP_IOD_ISO_CYCLE_UNIT_NS   31250u
#define PN_APP_IOD_ISO_TI_NS           10000u
#define PN_APP_IOD_ISO_TO_NS           10000u
#define PN_APP_IOD_ISO_EVENT_NS        40000u

// The block is stored and read back as raw bytes by its structure size, and padding added by the
// compiler would break the match with the record size.
static_assert(sizeof(PN_APP_IOD_isoDataBlock_t) == PN_APP_IOD_REC_ISO_SIZE, "isochronous block size");

// A handle other than null means that the matching parameter slot is taken and complete. Stack
// tasks and the main task both use it, so it is read with acquire and written with release order.
PN_API_IOD_RecReqHandle_t asyncRecReadHandle;
PN_API_IOD_RecReqHandle_t asyncRecWriteHandle;

// One entry for each real-configuration index, shared by both records; the entry's index field
// tells which one it holds. They do not compete for an entry, since 0x1000 is accepted in subslot
// 1 and 0x8030 in subslots 2 to 10.
static PN_APP_IOD_userRec_t        userRecList[PN_APP_IOD_REC_TABLE_SIZE];
// Reading and writing each have one slot, so one deferred read and one deferred write can be
// pending together.
static PN_APP_IOD_asyncReqParams_t asyncRecReadParams;
static PN_APP_IOD_asyncReqParams_t asyncRecWriteParams;
static bool                        asyncRecReadMode;
static bool                        asyncRecWriteMode;
// There is one pair of event objects for the whole device, not one for each submodule.
// PN_APP_IOD_setupTiTo replaces both together.
static PN_API_IOD_IsoObjHndl_t     pnIsomHandlTi;
static PN_API_IOD_IsoObjHndl_t     pnIsomHandlTo;
/* Entries are written by stack tasks and by the main task's deferred answers. */
static void*                       recordLock;
/* Clears so far, and the count at each entry's latest clear (under the lock):
 * a write notes the count before its lookup and stores only into an entry not
 * cleared since, so it never lands on a module exchanged in between. */
static uint32_t                    recordClears;
static uint32_t                    recordClearedAt[PN_APP_IOD_REC_TABLE_SIZE];

// Does nothing while no mutex exists. PN_APP_IOD_initRecordInfo reports an error in that case, so
// its result has to be checked before the stack runs.
static void PN_APP_IOD_recordLock(void)
{
    if (recordLock != NULL) {
        (void)OSAL_lockNamedMutex(recordLock, OSAL_WAIT_INFINITE);
    }
}

static void PN_APP_IOD_recordUnlock(void)
{
    if (recordLock != NULL) {
        OSAL_unLockNamedMutex(recordLock);
    }
}

// Copied through memcpy because a field in a record buffer may lie at any address. The other three
// helpers do the same, with the conversion turned round for writing.
static uint16_t PN_APP_IOD_getBe16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return OsNtohs(v);
}

static uint32_t PN_APP_IOD_getBe32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return OsNtohl(v);
}

static void PN_APP_IOD_putBe16(uint8_t* p, uint16_t v)
{
    v = OsHtons(v);
    memcpy(p, &v, sizeof(v));
}

static void PN_APP_IOD_putBe32(uint8_t* p, uint32_t v)
{
    v = OsHtonl(v);
    memcpy(p, &v, sizeof(v));
}

/* Real-configuration index of the plugged submodule at the address, or false. */
static bool PN_APP_IOD_lookupRealIndex(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                       const PN_API_IOD_DevAddr_t* addr, uint32_t* index)
{
    PN_API_IOD_RealSubmod_t* real = NULL;

    if ((PN_API_IOD_getRealSubmod(pnHandle, &real, api, addr->slot, addr->subslot) != 0u) || (real == NULL)) {
        return false;
    }
    *index = real->index;
    // This is the bounds check for userRecList and recordClearedAt on the read and write paths;
    // PN_APP_IOD_copyEntry and PN_APP_IOD_storeEntry do not check the index again.
    return *index < PN_APP_IOD_REC_TABLE_SIZE;
}

static bool PN_APP_IOD_isIoSlot(uint32_t slot)
{
    return (slot >= PN_APP_IOD_REC_SLOT_MIN) && (slot <= PN_APP_IOD_REC_SLOT_MAX);
}

static bool PN_APP_IOD_isIsoPlace(const PN_API_IOD_DevAddr_t* addr)
{
    return PN_APP_IOD_isIoSlot(addr->slot) && (addr->subslot >= PN_APP_IOD_REC_ISO_SUBSLOT_MIN) &&
           (addr->subslot <= PN_APP_IOD_REC_ISO_SUBSLOT_MAX);
}

// Returns a snapshot taken under the lock. The handlers can then check and convert it at leisure
// without blocking writers or meeting a half-written entry.
static PN_APP_IOD_userRec_t PN_APP_IOD_copyEntry(uint32_t index)
{
    PN_APP_IOD_userRec_t entry;

    PN_APP_IOD_recordLock();
    entry = userRecList[index];
    PN_APP_IOD_recordUnlock();
    return entry;
}

// A write has to call this before PN_APP_IOD_lookupRealIndex. Taken afterwards, the count would
// already include a clear that happened in between, and the exchange would go unnoticed.
static uint32_t PN_APP_IOD_recordClearCount(void)
{
    uint32_t clears;

    PN_APP_IOD_recordLock();
    clears = recordClears;
    PN_APP_IOD_recordUnlock();
    return clears;
}

/* False, and nothing stored, when the entry was cleared after the count
 * `clearsBefore` was taken. */
static bool PN_APP_IOD_storeEntry(uint32_t index, uint32_t recordIndex, const void* data, uint32_t size,
                                  uint32_t clearsBefore)
{
    bool stored = false;

    PN_APP_IOD_recordLock();
    // With a count of 5 noted, an entry last cleared at 3 gives -2 and is stored, while one
    // cleared at 6 gives 1 and is refused. The signed difference keeps this right when the counter
    // wraps: 0 against 0xFFFFFFFF also gives 1.
    if ((int32_t)(recordClearedAt[index] - clearsBefore) <= 0) {
        // Clearing first removes the tail of a longer record stored earlier. The size is not
        // checked here, so callers have to keep it within the entry's data array.
        memset(&userRecList[index], 0, sizeof(userRecList[index]));
        userRecList[index].index = recordIndex;
        userRecList[index].periphRealCfgInd = index;
        userRecList[index].dataSize = size;
        memcpy(userRecList[index].dataByteArray, data, size);
        stored = true;
    }
    PN_APP_IOD_recordUnlock();
    return stored;
}

static void PN_APP_IOD_setError(PN_API_IOD_ErrState_t* errState, uint8_t errCode, uint8_t errCode1)
{
    memset(errState, 0, sizeof(*errState));
    errState->errCode = errCode;
    errState->errDecode = PN_APP_IOD_REC_ERR_DECODE;
    errState->errCode1 = errCode1;
}

/* A request that can be worked on: every argument there and a valid handle;
 * otherwise errCode1 says busy (where there is an error state to say it in). */
static bool PN_APP_IOD_requestUsable(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                     const uint32_t* bufLen, const uint8_t* buffer,
                                     PN_API_IOD_ErrState_t* errState)
{
    // The handle is tested last, after the pointers. Only errCode1 is set here;
    // PN_APP_IOD_finishAnswer or the deferred answer completes the error state.
    if ((errState == NULL) || (addr == NULL) || (bufLen == NULL) || (buffer == NULL) ||
        (PN_API_IOD_isHandleValid(pnHandle) == 0u)) {
        if (errState != NULL) {
            errState->errCode1 = PN_APP_IOD_REC_ERR_BUSY;
        }
        return false;
    }
    return true;
}

/* ------------------------------------------------------------------ read */

static uint32_t PN_APP_IOD_readRefuse(uint32_t* bufLen, PN_API_IOD_ErrState_t* errState, uint8_t errCode1)
{
    // The length is set to zero together with the reason, so a refused read does not present the
    // buffer's old content as data.
    errState->errCode1 = errCode1;
    *bufLen = 0u;
    return 1u;
}

static uint32_t PN_APP_IOD_userRecordReadHandler1000(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                     const PN_API_IOD_DevAddr_t* addr, uint32_t* bufLen,
                                                     uint8_t* buffer, PN_API_IOD_ErrState_t* errState)
{
    PN_APP_IOD_userRec_t entry;
    uint32_t             index;

    // The lookup comes before the place check, so an address with no plugged submodule is reported
    // as unavailable even where the record would not be allowed anyway.
    if (!PN_APP_IOD_lookupRealIndex(pnHandle, api, addr, &index)) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    if (!PN_APP_IOD_isIoSlot(addr->slot) || (addr->subslot != 1u)) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_SLOT);
    }
    // A buffer below the record's smallest size cannot hold any valid answer, so it is refused
    // before the entry is copied.
    if (*bufLen < PN_APP_IOD_REC_USER_MIN) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_READ_CONSTR);
    }
    entry = PN_APP_IOD_copyEntry(index);
    // Zero size means that nothing has been written since the last clear, and this record then
    // counts as unavailable. The upper limit protects the copy below from reading past the entry's
    // array.
    if ((entry.dataSize == 0u) || (entry.index != PN_APP_IOD_REC_USER_INDEX) ||
        (entry.dataSize > PN_APP_IOD_REC_DATA_MAX)) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    /* The answer never exceeds the buffer the requester gave. */
    if (entry.dataSize > *bufLen) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_READ_CONSTR);
    }
    memcpy(buffer, entry.dataByteArray, entry.dataSize);
    *bufLen = entry.dataSize;
    return 0u;
}

static uint32_t PN_APP_IOD_isoRecordReadHandler(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                const PN_API_IOD_DevAddr_t* addr, uint32_t* bufLen, uint8_t* buffer,
                                                PN_API_IOD_ErrState_t* errState)
{
    PN_APP_IOD_userRec_t      entry;
    PN_APP_IOD_isoDataBlock_t block;
    uint32_t                  index;

    if (!PN_APP_IOD_lookupRealIndex(pnHandle, api, addr, &index)) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    if (!PN_APP_IOD_isIsoPlace(addr)) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_INDEX);
    }
    // This record has a fixed size, so one test against it covers the writes at the fixed offsets
    // below.
    if (*bufLen < PN_APP_IOD_REC_ISO_SIZE) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_READ_CONSTR);
    }
    entry = PN_APP_IOD_copyEntry(index);
    // Unlike record 0x1000, a record not written yet is a successful read of length zero here.
    if ((entry.index != PN_APP_IOD_REC_ISO_INDEX) || (entry.dataSize == 0u)) {
        *bufLen = 0u; /* nothing written yet: an empty record */
        return 0u;
    }
    // The entry holds the block in the processor's byte order, as the write handler stored it.
    // Each field is turned to big-endian on its way into the answer, so the stored bytes must not
    // be copied out directly.
    memcpy(&block, entry.dataByteArray, sizeof(block));
    PN_APP_IOD_putBe16(&buffer[0], block.blockHeader.type);
    PN_APP_IOD_putBe16(&buffer[2], block.blockHeader.len);
    PN_APP_IOD_putBe16(&buffer[4], block.blockHeader.version);
    // Offsets 6 and 7 are not kept by the write handler, so they are answered as zero.
    PN_APP_IOD_putBe16(&buffer[6], 0u);
    PN_APP_IOD_putBe16(&buffer[8], block.slot);
    PN_APP_IOD_putBe16(&buffer[10], block.subslot);
    PN_APP_IOD_putBe16(&buffer[12], block.cycleFactor);
    PN_APP_IOD_putBe16(&buffer[14], block.dataCycleTime);
    PN_APP_IOD_putBe32(&buffer[16], block.ioInputTime);
    PN_APP_IOD_putBe32(&buffer[20], block.ioOutputTime);
    PN_APP_IOD_putBe32(&buffer[24], block.ioInputValidTime);
    PN_APP_IOD_putBe32(&buffer[28], block.ioOutputValidTime);
    *bufLen = PN_APP_IOD_REC_ISO_SIZE;
    return 0u;
}

// Serves both the direct callback and PN_APP_IOD_recordReadAsyncResponse. It leaves the error
// state partly filled, and both callers complete it.
uint32_t PN_APP_IOD_recordRead(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                               uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                               uint32_t recordIndex, uint32_t* bufLen, uint8_t* buffer,
                               PN_API_IOD_ErrState_t* errState)
{
    (void)arNum;
    (void)sessionKey;
    (void)sequenceNum;
    if (!PN_APP_IOD_requestUsable(pnHandle, addr, bufLen, buffer, errState)) {
        return PN_APP_IOD_REC_INVALID;
    }
    // This test has to come first, because 0x8030 lies in the range that the next test refuses as
    // a whole. Index 0x9000 then ends with ERR_INDEX, and 0x2000 with ERR_FEATURE.
    if (recordIndex == PN_APP_IOD_REC_ISO_INDEX) {
        return PN_APP_IOD_isoRecordReadHandler(pnHandle, api, addr, bufLen, buffer, errState);
    }
    if (recordIndex >= 0x8000u) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_INDEX);
    }
    if (recordIndex != PN_APP_IOD_REC_USER_INDEX) {
        return PN_APP_IOD_readRefuse(bufLen, errState, PN_APP_IOD_REC_ERR_FEATURE);
    }
    return PN_APP_IOD_userRecordReadHandler1000(pnHandle, api, addr, bufLen, buffer, errState);
}

/* ------------------------------------------------------------------ write */

static uint32_t PN_APP_IOD_writeRefuse(PN_API_IOD_ErrState_t* errState, uint8_t errCode1)
{
    errState->errCode1 = errCode1;
    return 1u;
}

static uint32_t PN_APP_IOD_userRecordWriteHandler1000(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                      const PN_API_IOD_DevAddr_t* addr, uint32_t bufLen,
                                                      const uint8_t* buffer, PN_API_IOD_ErrState_t* errState)
{
    // Noted before the lookup on purpose; see PN_APP_IOD_storeEntry for how it is used.
    uint32_t clears = PN_APP_IOD_recordClearCount();
    uint32_t index;

    if (!PN_APP_IOD_lookupRealIndex(pnHandle, api, addr, &index)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    if (!PN_APP_IOD_isIoSlot(addr->slot) || (addr->subslot != 1u)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_SLOT);
    }
    /* The entry holds 16 to 40 bytes; anything else does not fit the record. */
    if ((bufLen < PN_APP_IOD_REC_USER_MIN) || (bufLen > PN_APP_IOD_REC_DATA_MAX)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_WRITE_LENGTH);
    }
    if (!PN_APP_IOD_storeEntry(index, PN_APP_IOD_REC_USER_INDEX, buffer, bufLen, clears)) {
        /* The submodule was pulled since the lookup. */
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    return 0u;
}

static bool PN_APP_IOD_verifyTimingValues(const PN_APP_IOD_isoDataBlock_t* block)
{
    uint32_t cycleNs;

    // Both times have to lie between 125 microseconds and 32 ms. These limits are checked on their
    // own, before the comparison with the cycle.
    if ((block->ioOutputTime < PN_APP_IOD_ISO_TIME_MIN) || (block->ioOutputTime > PN_APP_IOD_ISO_TIME_MAX) ||
        (block->ioInputTime < PN_APP_IOD_ISO_TIME_MIN) || (block->ioInputTime > PN_APP_IOD_ISO_TIME_MAX)) {
        return false;
    }
    if ((block->dataCycleTime == 0u) || (block->cycleFactor == 0u)) {
        return false;
    }
    // This cannot overflow: the largest 16-bit value gives 65535 * 31250 = 2047968750, which fits
    // 32 bits. The accepted values run from 8, which is 250000 ns, to 1024, which is 32000000 ns;
    // 7 gives 218750 and is refused.
    cycleNs = (uint32_t)block->dataCycleTime * PN_APP_IOD_ISO_CYCLE_UNIT_NS;
    if ((cycleNs < PN_APP_IOD_ISO_CYCLE_MIN) || (cycleNs > PN_APP_IOD_ISO_TIME_MAX)) {
        return false;
    }
    // Input and output times have to fit into one data cycle. With a cycle value of 8, an input
    // time of 250000 still passes and 250001 does not.
    return (cycleNs >= block->ioInputTime) && (cycleNs >= block->ioOutputTime);
}

static uint32_t PN_APP_IOD_isoRecordWriteHandler(const PN_API_IOD_Handle_t* pnHandle, uint32_t api,
                                                 const PN_API_IOD_DevAddr_t* addr, uint32_t bufLen,
                                                 const uint8_t* buffer, PN_API_IOD_ErrState_t* errState)
{
    PN_APP_IOD_isoDataBlock_t block;
    uint32_t                  clears = PN_APP_IOD_recordClearCount();
    uint32_t                  index;

    if (!PN_APP_IOD_lookupRealIndex(pnHandle, api, addr, &index)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    if (!PN_APP_IOD_isIsoPlace(addr)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_SLOT);
    }
    // A longer buffer is accepted and its extra bytes are ignored, since the fields lie at fixed
    // offsets within the first 32 bytes.
    if (bufLen < PN_APP_IOD_REC_ISO_SIZE) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_WRITE_LENGTH);
    }
    // The two bytes at offset 6 are not read from the request, so the memset gives them a defined
    // value before the whole structure is stored.
    memset(&block, 0, sizeof(block));
    block.blockHeader.type = PN_APP_IOD_getBe16(&buffer[0]);
    block.blockHeader.len = PN_APP_IOD_getBe16(&buffer[2]);
    block.blockHeader.version = PN_APP_IOD_getBe16(&buffer[4]);
    block.slot = PN_APP_IOD_getBe16(&buffer[8]);
    block.subslot = PN_APP_IOD_getBe16(&buffer[10]);
    block.cycleFactor = PN_APP_IOD_getBe16(&buffer[12]);
    block.dataCycleTime = PN_APP_IOD_getBe16(&buffer[14]);
    block.ioInputTime = PN_APP_IOD_getBe32(&buffer[16]);
    block.ioOutputTime = PN_APP_IOD_getBe32(&buffer[20]);
    block.ioInputValidTime = PN_APP_IOD_getBe32(&buffer[24]);
    block.ioOutputValidTime = PN_APP_IOD_getBe32(&buffer[28]);
    // Checked after conversion, so the constants can be written in plain order. Type and version
    // have to match exactly, while the length only has a lower limit.
    if ((block.blockHeader.type != PN_APP_IOD_ISO_BLOCK_TYPE) ||
        (block.blockHeader.version != PN_APP_IOD_ISO_BLOCK_VERSION) ||
        (block.blockHeader.len < PN_APP_IOD_ISO_BLOCK_MIN_LEN)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_TYPE);
    }
    if (!PN_APP_IOD_verifyTimingValues(&block)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_PARAM);
    }
    // Stored before the events are set up, so a submodule exchanged in the meantime is refused
    // without touching the device's isochronous timing.
    if (!PN_APP_IOD_storeEntry(index, PN_APP_IOD_REC_ISO_INDEX, &block, sizeof(block), clears)) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_UNAVAILABLE);
    }
    // The device has a single pair of events, and slot 1 alone drives it. A write to another slot
    // is checked and stored but changes no timing.
    if (addr->slot == 1u) {
        /* Fixed event times; the block's own input and output times are only kept. */
        PN_APP_IOD_setupTiTo(pnHandle, PN_APP_IOD_ISO_TI_NS, PN_APP_IOD_ISO_TO_NS,
                             (uint32_t)block.dataCycleTime * PN_APP_IOD_ISO_CYCLE_UNIT_NS);
    }
    return 0u;
}

// Used by the direct callback and by PN_APP_IOD_recordWriteAsyncResponse, with the same order of
// index tests as PN_APP_IOD_recordRead.
uint32_t PN_APP_IOD_recordWrite(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                uint32_t recordIndex, const uint32_t* bufLen, const uint8_t* buffer,
                                PN_API_IOD_ErrState_t* errState)
{
    (void)arNum;
    (void)sessionKey;
    (void)sequenceNum;
    if (!PN_APP_IOD_requestUsable(pnHandle, addr, bufLen, buffer, errState)) {
        return PN_APP_IOD_REC_INVALID;
    }
    if (recordIndex == PN_APP_IOD_REC_ISO_INDEX) {
        return PN_APP_IOD_isoRecordWriteHandler(pnHandle, api, addr, *bufLen, buffer, errState);
    }
    if (recordIndex >= 0x8000u) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_INDEX);
    }
    if (recordIndex != PN_APP_IOD_REC_USER_INDEX) {
        return PN_APP_IOD_writeRefuse(errState, PN_APP_IOD_REC_ERR_FEATURE);
    }
    return PN_APP_IOD_userRecordWriteHandler1000(pnHandle, api, addr, *bufLen, buffer, errState);
}

/* ------------------------------------------------------------------ callbacks */

/* Takes a handle for a later answer. The own buffer comes first, so a failed
 * allocation is refused at once instead of leaving the stack's request open;
 * the slot is complete before its handle becomes visible to the main task. */
static uint32_t PN_APP_IOD_deferRequest(PN_APP_IOD_asyncReqParams_t* slot, PN_API_IOD_RecReqHandle_t* publicHandle,
                                        const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                        uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                        uint32_t recordIndex, uint32_t bufLen, const uint8_t* data,
                                        PN_API_IOD_ErrState_t* errState, uint8_t errCode)
{
    PN_API_IOD_RecReqHandle_t reqHandle = NULL;
    uint8_t*                  buffer;

    // The acquire load pairs with the release store in PN_APP_IOD_releaseSlot: once null is seen
    // here, the main task has finished clearing the slot and it may be filled again.
    if (__atomic_load_n(publicHandle, __ATOMIC_ACQUIRE) != NULL) {
        OSAL_printf("Application currently does not handle more than one asynchronous request at a time!\r\n");
        PN_APP_IOD_setError(errState, errCode, PN_APP_IOD_REC_ERR_BUSY);
        return 1u;
    }
    // A zero-length request still gets one byte, so a null result clearly means that the
    // allocation failed.
    buffer = (uint8_t*)OSAL_MEMORY_calloc((bufLen != 0u) ? bufLen : 1u, 1u);
    if (buffer == NULL) {
        PN_APP_IOD_setError(errState, errCode, PN_APP_IOD_REC_ERR_BUSY);
        return 1u;
    }
    // From here on the stack waits for a later answer, so this is the last step that can fail. On
    // failure the buffer has no owner yet and is freed here.
    if ((PN_API_IOD_recordSetResponseAsync(pnHandle, &reqHandle) != 0u) || (reqHandle == NULL)) {
        OSAL_MEMORY_free(buffer);
        PN_APP_IOD_setError(errState, errCode, PN_APP_IOD_REC_ERR_BUSY);
        return 1u;
    }
    // Write data is copied so that the later answer does not depend on the caller's buffer. A read
    // passes no data and keeps the zeroed buffer for its answer.
    if (data != NULL) {
        memcpy(buffer, data, bufLen);
    }
    memset(slot, 0, sizeof(*slot));
    slot->pnHandle = pnHandle;
    slot->api = api;
    slot->arNum = arNum;
    slot->sessionKey = sessionKey;
    slot->sequenceNum = sequenceNum;
    // The address is copied by value for the same reason; keeping the pointer would tie the slot
    // to memory owned by the caller.
    slot->addr.slot = addr->slot;
    slot->addr.subslot = addr->subslot;
    slot->recordIndex = recordIndex;
    slot->bufLen = bufLen;
    slot->buffer = buffer;
    // Must stay the last store. The main task takes a handle other than null as proof that the
    // slot's fields are complete.
    __atomic_store_n(publicHandle, reqHandle, __ATOMIC_RELEASE);
    return 0u;
}

/* Completes the error state of a handler's answer; the callback's result. */
static uint32_t PN_APP_IOD_finishAnswer(uint32_t result, PN_API_IOD_ErrState_t* errState, uint8_t errCode)
{
    if (result == PN_APP_IOD_REC_INVALID) {
        PN_APP_IOD_setError(errState, errCode, PN_APP_IOD_REC_ERR_BUSY);
        return PN_APP_IOD_REC_INVALID;
    }
    // The handlers signal a refusal through errCode1 alone. The remaining codes are added here,
    // where it is known whether the request was a read or a write.
    if (errState->errCode1 != 0u) {
        errState->errCode = errCode;
        errState->errDecode = PN_APP_IOD_REC_ERR_DECODE;
        return 1u;
    }
    return result;
}

uint32_t PN_APP_IOD_cbRecordRead(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                 uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                 uint32_t recordIndex, uint32_t* bufLen, uint8_t* buffer,
                                 PN_API_IOD_ErrState_t* errState)
{
    uint32_t result;

    // Tested here as well as in PN_APP_IOD_requestUsable, because the deferred branch uses these
    // arguments without going through the record functions.
    if ((errState == NULL) || (addr == NULL) || (buffer == NULL) || (bufLen == NULL) ||
        (PN_API_IOD_isHandleValid(pnHandle) == 0u)) {
        if (errState != NULL) {
            PN_APP_IOD_setError(errState, PN_APP_IOD_REC_ERR_READ, PN_APP_IOD_REC_ERR_BUSY);
        }
        return PN_APP_IOD_REC_INVALID;
    }
    // PN_APP_IOD_finishAnswer takes any errCode1 other than zero as a refusal, so a leftover value
    // from the caller would turn a good answer into an error.
    memset(errState, 0, sizeof(*errState));
    // A zero result from this branch means accepted, not answered. The record is looked up later,
    // in PN_APP_IOD_recordReadAsyncResponse, and reflects the state at that time.
    if (asyncRecReadMode) {
        return PN_APP_IOD_deferRequest(&asyncRecReadParams, &asyncRecReadHandle, pnHandle, api, arNum, sessionKey,
                                       sequenceNum, addr, recordIndex, *bufLen, NULL, errState,
                                       PN_APP_IOD_REC_ERR_READ);
    }
    result = PN_APP_IOD_recordRead(pnHandle, api, arNum, sessionKey, sequenceNum, addr, recordIndex, bufLen, buffer,
                                   errState);
    return PN_APP_IOD_finishAnswer(result, errState, PN_APP_IOD_REC_ERR_READ);
}

uint32_t PN_APP_IOD_cbRecordWrite(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                  uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                  uint32_t recordIndex, const uint32_t* bufLen, const uint8_t* buffer,
                                  PN_API_IOD_ErrState_t* errState)
{
    uint32_t result;

    // The length is read last, after its pointer has been tested. An empty write is refused here,
    // so it does not reach the handlers or take the deferred slot.
    if ((errState == NULL) || (addr == NULL) || (buffer == NULL) || (bufLen == NULL) ||
        (PN_API_IOD_isHandleValid(pnHandle) == 0u) || (*bufLen == 0u)) {
        if (errState != NULL) {
            // bufLen may be the null argument that led here, so it is tested again before being
            // read. An empty write gets the length error, anything else busy.
            PN_APP_IOD_setError(errState, PN_APP_IOD_REC_ERR_WRITE,
                                ((bufLen != NULL) && (*bufLen == 0u)) ? PN_APP_IOD_REC_ERR_WRITE_LENGTH
                                                                      : PN_APP_IOD_REC_ERR_BUSY);
        }
        return PN_APP_IOD_REC_INVALID;
    }
    memset(errState, 0, sizeof(*errState));
    // The record itself is checked when the deferred answer runs, so a write with a bad index or
    // place is accepted here and refused later.
    if (asyncRecWriteMode) {
        return PN_APP_IOD_deferRequest(&asyncRecWriteParams, &asyncRecWriteHandle, pnHandle, api, arNum, sessionKey,
                                       sequenceNum, addr, recordIndex, *bufLen, buffer, errState,
                                       PN_APP_IOD_REC_ERR_WRITE);
    }
    result = PN_APP_IOD_recordWrite(pnHandle, api, arNum, sessionKey, sequenceNum, addr, recordIndex, bufLen, buffer,
                                    errState);
    return PN_APP_IOD_finishAnswer(result, errState, PN_APP_IOD_REC_ERR_WRITE);
}

/* ------------------------------------------------------------------ deferred answers */

static void PN_APP_IOD_releaseSlot(PN_APP_IOD_asyncReqParams_t* slot, PN_API_IOD_RecReqHandle_t* publicHandle)
{
    // The buffer and the fields have to be dealt with before the handle is set to null. After that
    // store a stack task may fill the slot again, and a later memset would wipe its new request.
    OSAL_MEMORY_free(slot->buffer);
    memset(slot, 0, sizeof(*slot));
    __atomic_store_n(publicHandle, (PN_API_IOD_RecReqHandle_t)NULL, __ATOMIC_RELEASE);
}

// Expects a pending request: without one it reports a failure and returns, so the caller should
// test asyncRecReadHandle first. The main task is the one that empties the slot.
void PN_APP_IOD_recordReadAsyncResponse(void)
{
    PN_APP_IOD_asyncReqParams_t* slot = &asyncRecReadParams;
    PN_API_IOD_RecReqHandle_t    reqHandle = __atomic_load_n(&asyncRecReadHandle, __ATOMIC_ACQUIRE);
    uint32_t                     length;
    uint32_t                     result;

    if (reqHandle == NULL) {
        OSAL_printf("Failed to send asynchronous record read response!\r\n");
        return;
    }
    // A request may come through here more than once, so the result of an earlier attempt is
    // cleared first.
    memset(&slot->errState, 0, sizeof(slot->errState));
    // PN_APP_IOD_recordRead replaces the length with the size of the answer. Working on a copy
    // keeps the requested size in the slot for another attempt.
    length = slot->bufLen;
    result = PN_APP_IOD_recordRead(slot->pnHandle, slot->api, slot->arNum, slot->sessionKey, slot->sequenceNum,
                                   &slot->addr, slot->recordIndex, &length, slot->buffer, &slot->errState);
    if (slot->errState.errCode1 != 0u) {
        slot->errState.errCode = PN_APP_IOD_REC_ERR_READ;
        slot->errState.errDecode = PN_APP_IOD_REC_ERR_DECODE;
    }
    if (result == PN_APP_IOD_REC_INVALID) {
        OSAL_printf("Failed to send asynchronous record read response!\r\n");
        return; /* stays pending, tried again later */
    }
    // Refusals are sent as well, with length zero and the filled error state, so the requester
    // gets an answer in both cases.
    result = PN_API_IOD_recordReadResponse(slot->pnHandle, reqHandle, slot->buffer, length, &slot->errState);
    // The slot is released whatever the send returned. A failed response is reported but not
    // repeated.
    PN_APP_IOD_releaseSlot(slot, &asyncRecReadHandle);
    if (result != 0u) {
        OSAL_printf("Failed to send asynchronous record read response!\r\n");
    }
}

void PN_APP_IOD_recordWriteAsyncResponse(void)
{
    PN_APP_IOD_asyncReqParams_t* slot = &asyncRecWriteParams;
    PN_API_IOD_RecReqHandle_t    reqHandle = __atomic_load_n(&asyncRecWriteHandle, __ATOMIC_ACQUIRE);
    uint32_t                     result;

    if (reqHandle == NULL) {
        OSAL_printf("Failed to send asynchronous record write response!\r\n");
        return;
    }
    memset(&slot->errState, 0, sizeof(slot->errState));
    // The write takes effect at this point, not when the stack handed over the request. A
    // submodule pulled in the meantime is found by the lookup and the write is refused.
    result = PN_APP_IOD_recordWrite(slot->pnHandle, slot->api, slot->arNum, slot->sessionKey, slot->sequenceNum,
                                    &slot->addr, slot->recordIndex, &slot->bufLen, slot->buffer, &slot->errState);
    if (slot->errState.errCode1 != 0u) {
        slot->errState.errCode = PN_APP_IOD_REC_ERR_WRITE;
        slot->errState.errDecode = PN_APP_IOD_REC_ERR_DECODE;
    }
    // As with reads, the slot and its data are kept for another attempt. Until it succeeds,
    // further deferred writes are refused as busy.
    if (result == PN_APP_IOD_REC_INVALID) {
        OSAL_printf("Failed to send asynchronous record write response!\r\n");
        return;
    }
    result = PN_API_IOD_recordWriteResponse(slot->pnHandle, reqHandle, slot->bufLen, &slot->errState);
    PN_APP_IOD_releaseSlot(slot, &asyncRecWriteHandle);
    if (result != 0u) {
        OSAL_printf("Failed to send asynchronous record write response!\r\n");
    }
}

/* ------------------------------------------------------------------ set-up */

uint32_t PN_APP_IOD_initRecordInfo(bool asyncRead, bool asyncWrite)
{
    // Works without the lock, which is created further down, so it has to finish before stack
    // tasks or the main task use the records.
    memset(userRecList, 0, sizeof(userRecList));
    recordClears = 0u;
    memset(recordClearedAt, 0, sizeof(recordClearedAt));
    memset(&asyncRecReadParams, 0, sizeof(asyncRecReadParams));
    memset(&asyncRecWriteParams, 0, sizeof(asyncRecWriteParams));
    // Both modes are set here once and only read afterwards, so switching between direct and
    // deferred answers is a start-up decision.
    asyncRecReadMode = asyncRead;
    asyncRecWriteMode = asyncWrite;
    pnIsomHandlTi = NULL;
    pnIsomHandlTo = NULL;
    __atomic_store_n(&asyncRecReadHandle, (PN_API_IOD_RecReqHandle_t)NULL, __ATOMIC_RELEASE);
    __atomic_store_n(&asyncRecWriteHandle, (PN_API_IOD_RecReqHandle_t)NULL, __ATOMIC_RELEASE);
    recordLock = OSAL_createNamedMutex("PN_APP_IOD_recordLock");
    if (recordLock == NULL) {
        /* The stack's tasks and "app_main" share the table: never run it unlocked. */
        OSAL_printf("Error: record table mutex could not be created\r\n");
        return 1u;
    }
    return 0u;
}

// Takes the index of the real configuration, the same one that PN_APP_IOD_lookupRealIndex returns.
// An index outside the table is ignored.
void PN_APP_IOD_clearRecordListElement(uint16_t index)
{
    if (index >= PN_APP_IOD_REC_TABLE_SIZE) {
        return;
    }
    PN_APP_IOD_recordLock();
    memset(&userRecList[index], 0, sizeof(userRecList[index]));
    // Counted up under the same lock as the clearing. The entry's new mark is then higher than the
    // count noted by any write already under way, which makes PN_APP_IOD_storeEntry refuse that
    // write.
    recordClears++;
    recordClearedAt[index] = recordClears;
    PN_APP_IOD_recordUnlock();
}

void PN_APP_IOD_setupTiTo(const PN_API_IOD_Handle_t* pnHandle, uint32_t ti, uint32_t to, uint32_t tcyc)
{
    uint32_t inputTime;

    // The old objects are freed before new ones are requested, and the handles are set to null so
    // that a failed activation does not leave a stale handle to be freed again next time.
    if (pnIsomHandlTi != NULL) {
        (void)PN_API_IOD_freeIsoObj(pnHandle, pnIsomHandlTi);
        pnIsomHandlTi = NULL;
    }
    if (pnIsomHandlTo != NULL) {
        (void)PN_API_IOD_freeIsoObj(pnHandle, pnIsomHandlTo);
        pnIsomHandlTo = NULL;
    }
    // ti counts back from the end of the cycle: a cycle of 1000000 ns with 10000 gives 990000.
    // tcyc must not be below ti, or the unsigned result wraps; the write handler ensures this by
    // accepting cycles from 250000 ns up.
    inputTime = tcyc - ti;
    /* The earlier event is created first. */
    if (inputTime < to) {
        (void)PN_API_IOD_activateIsoGpioObj(pnHandle, inputTime, PN_APP_IOD_ISO_EVENT_NS, &pnIsomHandlTi);
        (void)PN_API_IOD_activateIsoGpioObj(pnHandle, to, PN_APP_IOD_ISO_EVENT_NS, &pnIsomHandlTo);
    } else {
        (void)PN_API_IOD_activateIsoGpioObj(pnHandle, to, PN_APP_IOD_ISO_EVENT_NS, &pnIsomHandlTo);
        (void)PN_API_IOD_activateIsoGpioObj(pnHandle, inputTime, PN_APP_IOD_ISO_EVENT_NS, &pnIsomHandlTi);
    }
}
