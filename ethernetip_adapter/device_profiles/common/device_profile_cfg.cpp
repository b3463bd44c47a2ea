/* Configuration record: start-up read, apply to the adapter, capture of
 * scanner changes, write, defaults, manufacturer identity.
 *
 * Sharing: captures and Identity resets run in the stack's task, read, apply
 * and write in the application task. Every access to the RAM record holds
 * DEVICE_PROFILE_CFG_lock_s only for memory work (never across a stack call or
 * a Linux round trip); a write goes out from a snapshot taken under the lock.
 * The changed flag is set by captures and resets and taken only by the run
 * loop, with an atomic exchange. Beside it, a count of changes and the count
 * the last successful write took in tell whether a change is still unwritten,
 * whoever holds the flag. */
#include <string.h>
#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "nvm_app.h"
#include "osal.h"
#include "reg_access.h"
#include "drv_eeprom.h"
#include "drv_flash.h"

// Serves as the code handed to OSAL_error and as the error value when the profile gives no usable
// record.
#define DEVICE_PROFILE_CFG_ERR_CODE   0x120000u
#define DEVICE_PROFILE_CFG_SPACING_MS 100u

// CIP class codes, compared with the class of a Set request to choose the capture function.
#define DEVICE_PROFILE_CFG_CLASS_TCPIP 0xF5u
#define DEVICE_PROFILE_CFG_CLASS_ETH   0xF6u
#define DEVICE_PROFILE_CFG_CLASS_TSYNC 0x43u
#define DEVICE_PROFILE_CFG_CLASS_QOS   0x48u
#define DEVICE_PROFILE_CFG_CLASS_LLDP  0x109u

// Set by init and used by the captures; apply works on the adapter its caller passes.
static EI_API_ADP_T*               DEVICE_PROFILE_CFG_pAdapter_s = NULL;
// The caller's structure itself, not a copy: it must stay alive as long as reads and writes can
// happen, and a change in it takes effect at the next one.
static DEVICE_PROFILE_CFG_SInit_t* DEVICE_PROFILE_CFG_pNvConfig_s = NULL;
static bool                        DEVICE_PROFILE_CFG_isChanged_s = false;
static uint32_t                    DEVICE_PROFILE_CFG_changes_s = 0;
static uint32_t                    DEVICE_PROFILE_CFG_written_s = 0; /* application task only writes it */
// Millisecond tick at which the last capture started.
static uint32_t                    lastCalled = 0;
static uint8_t                     DEVICE_PROFILE_CFG_OUI[4];
static void*                       DEVICE_PROFILE_CFG_lock_s = NULL;
/* Application task only: the start-up read and every write go through it. */
static union {
    // Typed view of the common part at the start of the record. The byte view is as large as the
    // longest record accepted, because a profile may append its own data behind the common part.
    DEVICE_PROFILE_CFG_Data_t data;
    uint8_t                   bytes[DEVICE_PROFILE_CFG_MAX_LENGTH];
} DEVICE_PROFILE_CFG_snapshot_s;

/* ---------------------------------------------------------------- helpers */

static void DEVICE_PROFILE_CFG_lock(void)
{
    // Without a mutex, as before init, lock and unlock both do nothing.
    if (DEVICE_PROFILE_CFG_lock_s != NULL) {
        (void)OSAL_lockNamedMutex(DEVICE_PROFILE_CFG_lock_s, OSAL_WAIT_INFINITE);
    }
}

static void DEVICE_PROFILE_CFG_unlock(void)
{
    if (DEVICE_PROFILE_CFG_lock_s != NULL) {
        OSAL_unLockNamedMutex(DEVICE_PROFILE_CFG_lock_s);
    }
}

// Call it only after the change is in the RAM record, because a write treats every change counted
// before its snapshot as stored. If a write slips in between the change and this call, the change
// is stored and then counted, which costs one extra write but loses nothing.
static void DEVICE_PROFILE_CFG_markChanged(void)
{
    /* Counted before the flag is raised: no moment where the flag is taken and the change not counted. */
    (void)__atomic_add_fetch(&DEVICE_PROFILE_CFG_changes_s, 1u, __ATOMIC_ACQ_REL);
    __atomic_store_n(&DEVICE_PROFILE_CFG_isChanged_s, true, __ATOMIC_RELEASE);
}

/* The profile's RAM record with its length; null when the profile gives no
 * record or a length this layer cannot work with. */
static DEVICE_PROFILE_CFG_Data_t* DEVICE_PROFILE_CFG_record(uint32_t* pLength)
{
    void*    pData = DEVICE_PROFILE_INTF_cfgGetRuntimeData();
    uint32_t length = DEVICE_PROFILE_INTF_cfgGetLength();
    // The lower bound makes every field of the common part reachable, the upper one lets the whole
    // record fit into the snapshot. Callers rely on both and copy length bytes without a further
    // check.
    if (pData == NULL || length < sizeof(DEVICE_PROFILE_CFG_Data_t) || length > DEVICE_PROFILE_CFG_MAX_LENGTH) {
        return NULL;
    }
    if (pLength != NULL) {
        *pLength = length;
    }
    return (DEVICE_PROFILE_CFG_Data_t*)pData;
}

/* A stored bool byte may hold any value: read it as a byte. */
static bool DEVICE_PROFILE_CFG_flag(const bool* pField)
{
    // Loading a bool whose byte is neither 0 nor 1 is undefined in C++, and stored data can hold
    // such a byte. Through the copy, 0x02 simply reads as true.
    uint8_t raw;
    memcpy(&raw, pField, 1);
    return raw != 0u;
}

/* Field of width n (no terminator when full) as text for the stack. */
static void DEVICE_PROFILE_CFG_fieldToText(char* pText, const char* pField, size_t width)
{
    // The target needs width + 1 bytes. With width 4, a full field "abcd" copies four bytes and
    // puts the terminator at index 4; a field "ab" followed by zeros stops at length 2.
    size_t len = 0;
    while (len < width && pField[len] != '\0') {
        len++;
    }
    memcpy(pText, pField, len);
    pText[len] = '\0';
}

/* Text from the stack (terminated within width + 1) as a zero-padded field. */
static void DEVICE_PROFILE_CFG_textToField(char* pField, const char* pText, size_t width)
{
    size_t len = 0;
    while (len < width && pText[len] != '\0') {
        len++;
    }
    // Clearing the whole field first leaves no tail of an older, longer text behind. Equal texts
    // therefore give equal bytes, whatever the stack's buffer held after the terminator.
    memset(pField, 0, width);
    memcpy(pField, pText, len);
}

// Translates the configured storage type into the one the NVM layer takes. A value outside the
// three known ones becomes NVM_TYPE_UNDEFINED.
static NVM_type_t DEVICE_PROFILE_CFG_nvmType(DEVICE_PROFILE_NVM_EType type)
{
    switch (type) {
    case DEVICE_PROFILE_NVM_eTYPE_FLASH:  return NVM_TYPE_FLASH;
    case DEVICE_PROFILE_NVM_eTYPE_EEPROM: return NVM_TYPE_EEPROM;
    case DEVICE_PROFILE_NVM_eTYPE_RPMSG:  return NVM_TYPE_RPMSG;
    default:                              return NVM_TYPE_UNDEFINED;
    }
}

/* The factory record into the RAM record; false when the profile gives none. */
static bool DEVICE_PROFILE_CFG_copyDefaults(void)
{
    // Does not mark the record changed. That is left to the caller, since setDefault wants the
    // defaults written while the start-up read must not cause a write when the storage could not
    // be read.
    DEVICE_PROFILE_CFG_lock();
    uint32_t                   length = 0;
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(&length);
    const void*                pFactory = DEVICE_PROFILE_INTF_cfgGetFactoryResetData();
    bool                       done = false;
    if (pRecord != NULL && pFactory != NULL) {
        // Copies the full profile length, header and profile data included, so the factory record
        // must be at least as long as the RAM record.
        memcpy(pRecord, pFactory, length);
        done = true;
    }
    DEVICE_PROFILE_CFG_unlock();
    return done;
}

/* ---------------------------------------------------------------- init */

bool DEVICE_PROFILE_CFG_init(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_SInit_t* pParam)
{
    if (pParam == NULL) {
        return false;
    }
    // Must run before the first read, write or capture: it supplies the adapter, the storage
    // settings and the mutex they use.
    DEVICE_PROFILE_CFG_pAdapter_s = pAdapter;
    DEVICE_PROFILE_CFG_pNvConfig_s = pParam;
    __atomic_store_n(&DEVICE_PROFILE_CFG_isChanged_s, false, __ATOMIC_RELEASE);
    /* A change the device had before this start is gone with it. */
    __atomic_store_n(&DEVICE_PROFILE_CFG_written_s, __atomic_load_n(&DEVICE_PROFILE_CFG_changes_s, __ATOMIC_ACQUIRE),
                     __ATOMIC_RELEASE);
    lastCalled = 0;
    // A repeated init replaces the mutex, so no other task may hold it or wait for it at that
    // moment.
    if (DEVICE_PROFILE_CFG_lock_s != NULL) {
        OSAL_deleteNamedMutex(DEVICE_PROFILE_CFG_lock_s);
    }
    DEVICE_PROFILE_CFG_lock_s = OSAL_createNamedMutex("DEVICE_PROFILE_CFG");
    // The profile is initialised even when the mutex could not be created; the result is true only
    // when both succeeded.
    bool profileOk = DEVICE_PROFILE_INTF_cfgInit(pAdapter);
    return profileOk && DEVICE_PROFILE_CFG_lock_s != NULL;
}

uint32_t DEVICE_PROFILE_NVM_init(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_NVM_SInit_t* pParams)
{
    (void)pAdapter;
    (void)pParams;
    return 0;
}

bool DEVICE_PROFILE_NVM_isWritePending(void)
{
    // Asks the EEPROM and flash drivers only; a record sent over RPMsg is not covered by this
    // answer.
    return DRV_EEPROM_isWritePending() || DRV_FLASH_isWritePending();
}

/* ---------------------------------------------------------------- read, write */

bool DEVICE_PROFILE_CFG_read(void)
{
    // The length is taken from the profile, not from the storage, so the stored record is expected
    // to have the size of the current profile's record.
    uint32_t                   length = 0;
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(&length);
    if (pRecord == NULL) {
        return false;
    }

    // Without settings from init the read is still attempted, with the undefined type, and its
    // error leads to the defaults below.
    DEVICE_PROFILE_CFG_SInit_t params = {DEVICE_PROFILE_NVM_eTYPE_UNDEFINED, 0u, 0u};
    if (DEVICE_PROFILE_CFG_pNvConfig_s != NULL) {
        params = *DEVICE_PROFILE_CFG_pNvConfig_s;
    }
    /* A peer that could not answer for a moment must not stop every start. */
    uint32_t err = 0u;
    // The pause comes before each try except the first, so three tries would mean two pauses, and
    // the last failure is not followed by a useless wait.
    for (uint32_t tries = 0; tries < DEVICE_PROFILE_CFG_READ_TRIES; tries++) {
        if (tries != 0u) {
            OSAL_SCHED_sleep(DEVICE_PROFILE_CFG_READ_RETRY_MS);
        }
        // Reads into the snapshot without holding the lock: a slow answer does not block a
        // capture, and a failed or partial read leaves the RAM record untouched.
        err = NVM_APP_read(DEVICE_PROFILE_CFG_nvmType(params.type), params.instance, params.address, length,
                           DEVICE_PROFILE_CFG_snapshot_s.bytes);
        if (err == 0u) {
            break;
        }
        OSAL_printf("Non-Volatile configuration data read failed, err: %d\r\n", (int)err);
    }
    if (err != 0u) {
        /* Not marked changed: the stored record may be fine and must not be
         * overwritten with defaults unless something really changes. */
        OSAL_printf("Starting with the default configuration; it is written only after a change.\r\n");
        (void)DEVICE_PROFILE_CFG_copyDefaults();
        return false;
    }

    DEVICE_PROFILE_CFG_lock();
    // The bytes go into the RAM record before they are checked, because the profile's validity
    // check is given no buffer of its own to look at.
    memcpy(pRecord, DEVICE_PROFILE_CFG_snapshot_s.bytes, length);
    DEVICE_PROFILE_CFG_unlock();

    bool valid = DEVICE_PROFILE_INTF_cfgIsValid();
    if (!valid) {
        /* Linux answers a record it has never stored with zeros: that is a
         * first start, not a damaged record. */
        bool blank = true;
        // Looks at the bytes as they were read. One non-zero byte makes the record count as
        // damaged, but the outcome only chooses the message: both cases run the same reset.
        for (uint32_t i = 0u; i < length; i++) {
            blank = blank && (DEVICE_PROFILE_CFG_snapshot_s.bytes[i] == 0u);
        }
        OSAL_printf(blank ? "No saved configuration yet, write default values.\r\n"
                          : "The configuration data is corrupted, write default values.\r\n");
        DEVICE_PROFILE_RESET_execute(1);
    }
    // False has three causes: no usable record from the profile, a failed read, or an invalid
    // record. It does not mean that the device is without a configuration.
    return valid;
}

bool DEVICE_PROFILE_CFG_write(void)
{
    // Without a storage type nothing is attempted, and the change stays counted as unwritten.
    if (DEVICE_PROFILE_CFG_pNvConfig_s == NULL ||
        DEVICE_PROFILE_CFG_pNvConfig_s->type == DEVICE_PROFILE_NVM_eTYPE_UNDEFINED) {
        return false;
    }
    DEVICE_PROFILE_CFG_lock();
    uint32_t                   length = 0;
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(&length);
    if (pRecord == NULL) {
        DEVICE_PROFILE_CFG_unlock();
        return false;
    }
    /* A change counted by now is in the record: it is made before it is counted. */
    uint32_t changes = __atomic_load_n(&DEVICE_PROFILE_CFG_changes_s, __ATOMIC_ACQUIRE);
    // The header is refreshed in the RAM record and copied within the same hold of the lock, so
    // the header and the data in the snapshot belong together.
    DEVICE_PROFILE_INTF_cfgSetHeader(&pRecord->header);
    memcpy(DEVICE_PROFILE_CFG_snapshot_s.bytes, pRecord, length);
    DEVICE_PROFILE_CFG_unlock();

    const DEVICE_PROFILE_CFG_SInit_t* pParams = DEVICE_PROFILE_CFG_pNvConfig_s;
    // Runs without the lock, so captures may go on changing the record meanwhile; the bytes being
    // written are those of the snapshot.
    uint32_t err = NVM_APP_write(DEVICE_PROFILE_CFG_nvmType(pParams->type), pParams->instance, pParams->address,
                                 length, DEVICE_PROFILE_CFG_snapshot_s.bytes);
    if (err != 0u) {
        // The written count stays as it was, so hasUnwrittenChange still answers true. The changed
        // flag is not raised again, so a caller that has already taken it must see to the retry
        // itself.
        return false;
    }
    // Stores the count taken with the snapshot, not the current one. If it was 5 then and a
    // capture raised it to 6 during the write, 5 is stored and the sixth change still shows as
    // unwritten.
    __atomic_store_n(&DEVICE_PROFILE_CFG_written_s, changes, __ATOMIC_RELEASE);
    return true;
}

bool DEVICE_PROFILE_CFG_isChanged(void)
{
    // Asking also clears the flag, so a caller that gets true takes over the duty to write. A
    // change arriving after the exchange raises the flag again.
    return __atomic_exchange_n(&DEVICE_PROFILE_CFG_isChanged_s, false, __ATOMIC_ACQ_REL);
}

bool DEVICE_PROFILE_CFG_hasUnwrittenChange(void)
{
    /* The written count first: it never passes the count of changes, which
     * only grows, so equal counts read in this order mean nothing was
     * unwritten when the written count was read. Read the other way round, a
     * change and the end of a write between the two loads would look equal.
     * The acquire load keeps the second load after it. */
    uint32_t written = __atomic_load_n(&DEVICE_PROFILE_CFG_written_s, __ATOMIC_ACQUIRE);
    return __atomic_load_n(&DEVICE_PROFILE_CFG_changes_s, __ATOMIC_ACQUIRE) != written;
}

/* ---------------------------------------------------------------- defaults */

void DEVICE_PROFILE_CFG_setDefault(void)
{
    // Marked only when the copy took place; without a usable record or factory data there is
    // nothing new to write.
    if (DEVICE_PROFILE_CFG_copyDefaults()) {
        DEVICE_PROFILE_CFG_markChanged();
    }
}

void DEVICE_PROFILE_CFG_setDefaultWithoutComm(void)
{
    // Resets the common settings but keeps those a scanner needs to reach the device: address,
    // mask, gateway, name servers, configuration method, domain and host name, as well as the
    // multicast and port settings. A field added to the adapter data keeps its value here unless
    // it gets a line of its own.
    DEVICE_PROFILE_CFG_lock();
    DEVICE_PROFILE_CFG_Data_t*       pRecord = DEVICE_PROFILE_CFG_record(NULL);
    const DEVICE_PROFILE_CFG_Data_t* pFactory =
        (const DEVICE_PROFILE_CFG_Data_t*)DEVICE_PROFILE_INTF_cfgGetFactoryResetData();
    bool done = false;
    if (pRecord != NULL && pFactory != NULL) {
        DEVICE_PROFILE_CFG_AdapterData_t*       pDst = &pRecord->adapter;
        const DEVICE_PROFILE_CFG_AdapterData_t* pSrc = &pFactory->adapter;
        pDst->ttlValue = pSrc->ttlValue;
        // The flags are copied as bytes, which avoids loading a bool that may hold something other
        // than 0 or 1.
        memcpy(&pDst->acdActive, &pSrc->acdActive, 1);
        pDst->acdState = pSrc->acdState;
        memcpy(pDst->aAcdAddr, pSrc->aAcdAddr, sizeof pDst->aAcdAddr);
        memcpy(pDst->aAcdHdr, pSrc->aAcdHdr, sizeof pDst->aAcdHdr);
        pDst->encapInactTimeout = pSrc->encapInactTimeout;
        pDst->qosParameter = pSrc->qosParameter;
        memcpy(&pDst->ptpEnable, &pSrc->ptpEnable, 1);
        memcpy(&pDst->portEnable, &pSrc->portEnable, 1);
        pDst->portLogAnnounceInterval = pSrc->portLogAnnounceInterval;
        pDst->portLogSyncInterval = pSrc->portLogSyncInterval;
        pDst->domainNumber = pSrc->domainNumber;
        memcpy(pDst->aUserDescription, pSrc->aUserDescription, sizeof pDst->aUserDescription);
        memcpy(&pDst->lldpParameter, &pSrc->lldpParameter, sizeof pDst->lldpParameter);
        // The profile resets its own part while the lock is held, so its function must do memory
        // work only and must not call back into anything that takes this lock.
        DEVICE_PROFILE_INTF_cfgSetDefaultWithoutComm();
        done = true;
    }
    DEVICE_PROFILE_CFG_unlock();
    if (done) {
        DEVICE_PROFILE_CFG_markChanged();
    }
}

/* ---------------------------------------------------------------- apply */

static uint32_t DEVICE_PROFILE_CFG_report(const char* pGroup, uint32_t line, uint32_t err, bool fatal)
{
    // Hands the error back unchanged, so that each group function can report and return in one
    // step. The fatal flag is passed on to OSAL_error.
    if (err != 0u) {
        OSAL_error(pGroup, line, DEVICE_PROFILE_CFG_ERR_CODE, fatal, 0);
    }
    return err;
}

// Works on the snapshot that applyGroups passes in, so no lock is needed here. The calls form a
// chain: after the first error the rest are skipped, and what was set before it stays set in the
// adapter.
static uint32_t DEVICE_PROFILE_CFG_setTcpip(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_Data_t* pRecord, bool fatal)
{
    DEVICE_PROFILE_CFG_AdapterData_t* pA = &pRecord->adapter;
    // One byte more than the stored field, because a name of full width has no terminator in the
    // record.
    char domain[DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN + 1u];
    char host[DEVICE_PROFILE_CFG_HOST_NAME_LEN + 1u];
    DEVICE_PROFILE_CFG_fieldToText(domain, pA->aDomainName, DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN);
    DEVICE_PROFILE_CFG_fieldToText(host, pA->aHostName, DEVICE_PROFILE_CFG_HOST_NAME_LEN);
    // These two point straight into the snapshot instead of copying the bytes.
    EI_API_ADP_SParam acdAddr = {DEVICE_PROFILE_CFG_ACD_ADDR_LEN, pA->aAcdAddr};
    EI_API_ADP_SParam acdHdr = {DEVICE_PROFILE_CFG_ACD_HDR_LEN, pA->aAcdHdr};

    // Only the low four bits select the method, the same mask as in the capture: 0x12 would be
    // passed as 2.
    uint32_t err = EI_API_ADP_setIpConfig(pAdapter, (uint8_t)(pA->configurationMethod & 0x0Fu), pA->ipAddr,
                                          pA->ipNwMask, pA->ipGateway, pA->nameServer1, pA->nameServer2, domain,
                                          false);
    if (err == 0u) err = EI_API_ADP_setHostName(pAdapter, host);
    if (err == 0u) err = EI_API_ADP_setIpTTL(pAdapter, pA->ttlValue);
    if (err == 0u) err = EI_API_ADP_setMcastConfiguration(pAdapter, &pA->mcastConfig);
    if (err == 0u) err = EI_API_ADP_setACD(pAdapter, DEVICE_PROFILE_CFG_flag(&pA->acdActive));
    if (err == 0u) err = EI_API_ADP_setEnipAcdState(pAdapter, pA->acdState);
    if (err == 0u) err = EI_API_ADP_setEnipAcdAddr(pAdapter, &acdAddr);
    if (err == 0u) err = EI_API_ADP_setEnipAcdHdr(pAdapter, &acdHdr);
    if (err == 0u) err = EI_API_ADP_setEncapInactTimeout(pAdapter, pA->encapInactTimeout);
    return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_setTcpip", __LINE__, err, fatal);
}

static uint32_t DEVICE_PROFILE_CFG_setEthLink(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_Data_t* pRecord, bool fatal)
{
    // The stack counts ports from 0; the capture side gets CIP instances 1 and 2 for the same two
    // entries.
    uint32_t err = EI_API_ADP_setIntfConfig(pAdapter, 0u, pRecord->adapter.intfConfig[0]);
    if (err == 0u) err = EI_API_ADP_setIntfConfig(pAdapter, 1u, pRecord->adapter.intfConfig[1]);
    return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_setEthLink", __LINE__, err, fatal);
}

static uint32_t DEVICE_PROFILE_CFG_setQos(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_Data_t* pRecord, bool fatal)
{
    uint32_t err = EI_API_ADP_setQoS(pAdapter, &pRecord->adapter.qosParameter);
    return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_setQos", __LINE__, err, fatal);
}

static uint32_t DEVICE_PROFILE_CFG_setTsync(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_Data_t* pRecord, bool fatal)
{
    DEVICE_PROFILE_CFG_AdapterData_t* pA = &pRecord->adapter;
    char description[DEVICE_PROFILE_CFG_USER_DESCRIPTION_LEN + 1u];
    DEVICE_PROFILE_CFG_fieldToText(description, pA->aUserDescription, DEVICE_PROFILE_CFG_USER_DESCRIPTION_LEN);

    // Both switches go through the byte reader because they come from stored data.
    uint32_t err = EI_API_ADP_setPtpEnable(pAdapter, DEVICE_PROFILE_CFG_flag(&pA->ptpEnable));
    if (err == 0u) err = EI_API_ADP_setPortEnable(pAdapter, DEVICE_PROFILE_CFG_flag(&pA->portEnable));
    if (err == 0u) err = EI_API_ADP_setPortLogAnnounceInterval(pAdapter, pA->portLogAnnounceInterval);
    if (err == 0u) err = EI_API_ADP_setPortLogSyncInterval(pAdapter, pA->portLogSyncInterval);
    if (err == 0u) err = EI_API_ADP_setDomainNumber(pAdapter, pA->domainNumber);
    if (err == 0u) err = EI_API_ADP_setTimeSyncUserDescription(pAdapter, description);
    return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_setTsync", __LINE__, err, fatal);
}

static uint32_t DEVICE_PROFILE_CFG_setLldpMng(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_Data_t* pRecord, bool fatal)
{
    uint32_t err = EI_API_ADP_setLldpParameter(pAdapter, pRecord->adapter.lldpParameter);
    return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_setLldpMng", __LINE__, err, fatal);
}

/* Pushes the five groups from a snapshot of the record; stops at the first
 * failing group and answers its error. */
static uint32_t DEVICE_PROFILE_CFG_applyGroups(EI_API_ADP_T* pAdapter, bool fatal)
{
    // The lock covers only the copy. Held across the adapter calls below, it could block the
    // stack's task in a capture while this task is waiting for the stack.
    DEVICE_PROFILE_CFG_lock();
    uint32_t                   length = 0;
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(&length);
    if (pRecord != NULL) {
        memcpy(DEVICE_PROFILE_CFG_snapshot_s.bytes, pRecord, length);
    }
    DEVICE_PROFILE_CFG_unlock();
    // After the unlock the pointer is only tested for null; its contents are no longer touched.
    if (pRecord == NULL) {
        return DEVICE_PROFILE_CFG_report("DEVICE_PROFILE_CFG_apply", __LINE__, DEVICE_PROFILE_CFG_ERR_CODE, fatal);
    }

    DEVICE_PROFILE_CFG_Data_t* pSnap = &DEVICE_PROFILE_CFG_snapshot_s.data;
    uint32_t err = DEVICE_PROFILE_CFG_setTcpip(pAdapter, pSnap, fatal);
    if (err == 0u) err = DEVICE_PROFILE_CFG_setEthLink(pAdapter, pSnap, fatal);
    if (err == 0u) err = DEVICE_PROFILE_CFG_setQos(pAdapter, pSnap, fatal);
    if (err == 0u) err = DEVICE_PROFILE_CFG_setTsync(pAdapter, pSnap, fatal);
    if (err == 0u) err = DEVICE_PROFILE_CFG_setLldpMng(pAdapter, pSnap, fatal);
    return err;
}

uint32_t DEVICE_PROFILE_CFG_apply(EI_API_ADP_T* pAdapter)
{
    // The profile's own settings go first, and again before the second attempt, since falling back
    // to the defaults replaces that part of the record too.
    DEVICE_PROFILE_INTF_cfgApply(pAdapter);
    // Not fatal yet, because the defaults are still to be tried.
    uint32_t err = DEVICE_PROFILE_CFG_applyGroups(pAdapter, false);
    if (err != 0u) {
        /* A stored value the adapter refuses must not make every start fatal:
         * fall back to the defaults so a scanner can reach the device again. */
        OSAL_printf("The configuration data is refused by the adapter, write default values.\r\n");
        // Also marks the record changed, so the run loop will replace the refused values in the
        // storage.
        DEVICE_PROFILE_CFG_setDefault();
        DEVICE_PROFILE_INTF_cfgApply(pAdapter);
        // Fatal this time: there is nothing left to fall back to.
        err = DEVICE_PROFILE_CFG_applyGroups(pAdapter, true);
    }
    if (err != 0u) {
        OSAL_error("DEVICE_PROFILE_CFG_apply", __LINE__, DEVICE_PROFILE_CFG_ERR_CODE, true, 0);
    }
    // Zero also when the defaults had to be used, so the caller sees an error only when those were
    // refused as well.
    return err;
}

/* ---------------------------------------------------------------- capture */

static bool DEVICE_PROFILE_CFG_getTcpip(EI_API_ADP_T* pAdapter, uint16_t instanceId, uint16_t attrId)
{
    (void)instanceId;
    // Every branch follows the same order: ask the stack without the lock, then compare and store
    // under it. True is returned only when the record really got a new value.
    bool changed = false;
    switch (attrId) {
    // Both attributes are captured as one set, because the configuration method and the addresses
    // belong together when they are applied at the next start.
    case 3u:
    case 5u: {
        bool hwSetting = false;
        // With the hardware setting enabled, or when the adapter cannot tell, the stored address
        // settings are left alone.
        if (EI_API_ADP_isHwSettingEnabled(pAdapter, &hwSetting) != 0u || hwSetting) {
            return false;
        }
        uint32_t ip = 0, mask = 0, gateway = 0, ns1 = 0, ns2 = 0, control = 0;
        char     text[DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN + 1u];
        char     domain[DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN];
        // The extra byte and the clearing keep the text terminated even if the getter writes only
        // the characters of a full-width name.
        memset(text, 0, sizeof text);
        // All values are fetched before the record is touched, so one failing getter leaves the
        // old set complete instead of mixing old and new addresses.
        if (EI_API_ADP_getIpAddr(pAdapter, &ip) != 0u || EI_API_ADP_getIpNwMask(pAdapter, &mask) != 0u ||
            EI_API_ADP_getIpGateway(pAdapter, &gateway) != 0u || EI_API_ADP_getIpPriNameServer(pAdapter, &ns1) != 0u ||
            EI_API_ADP_getIpSecNameServer(pAdapter, &ns2) != 0u || EI_API_ADP_getDomainName(pAdapter, text) != 0u ||
            EI_API_ADP_getConfigurationControl(pAdapter, &control) != 0u) {
            return false;
        }
        DEVICE_PROFILE_CFG_textToField(domain, text, sizeof domain);
        uint8_t method = (uint8_t)(control & 0x0Fu);

        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL) {
            DEVICE_PROFILE_CFG_AdapterData_t* pA = &pRecord->adapter;
            // Compared first, so that a Set repeating the current values causes no write to the
            // storage. strncmp stops at the field width, which matters for a name without a
            // terminator.
            changed = pA->ipAddr != ip || pA->ipNwMask != mask || pA->ipGateway != gateway ||
                      pA->nameServer1 != ns1 || pA->nameServer2 != ns2 || pA->configurationMethod != method ||
                      strncmp(pA->aDomainName, domain, sizeof domain) != 0;
            if (changed) {
                pA->ipAddr = ip;
                pA->ipNwMask = mask;
                pA->ipGateway = gateway;
                pA->nameServer1 = ns1;
                pA->nameServer2 = ns2;
                pA->configurationMethod = method;
                memcpy(pA->aDomainName, domain, sizeof domain);
            }
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 6u: {
        char text[DEVICE_PROFILE_CFG_HOST_NAME_LEN + 1u];
        char host[DEVICE_PROFILE_CFG_HOST_NAME_LEN];
        memset(text, 0, sizeof text);
        if (EI_API_ADP_getHostName(pAdapter, text) != 0u) {
            return false;
        }
        // Brings the name into the form of the record, zero-padded to full width, so that
        // comparing and copying can use the field size.
        DEVICE_PROFILE_CFG_textToField(host, text, sizeof host);
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL && strncmp(pRecord->adapter.aHostName, host, sizeof host) != 0) {
            memcpy(pRecord->adapter.aHostName, host, sizeof host);
            changed = true;
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 8u: {
        uint8_t ttl = 0;
        if (EI_API_ADP_getIpTTL(pAdapter, &ttl) != 0u) {
            return false;
        }
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL && pRecord->adapter.ttlValue != ttl) {
            pRecord->adapter.ttlValue = ttl;
            changed = true;
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 9u: {
        EI_API_ADP_SMcastConfig mcast;
        // The structure is compared as raw bytes below. Clearing it gives any byte the getter does
        // not set a fixed value; leftovers from the stack memory could otherwise look like a
        // change.
        memset(&mcast, 0, sizeof mcast);
        if (EI_API_ADP_getMcastConfiguration(pAdapter, &mcast) != 0u) {
            return false;
        }
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL && memcmp(&pRecord->adapter.mcastConfig, &mcast, sizeof mcast) != 0) {
            memcpy(&pRecord->adapter.mcastConfig, &mcast, sizeof mcast);
            changed = true;
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 10u: {
        bool acd = false;
        if (EI_API_ADP_getACD(pAdapter, &acd) != 0u) {
            return false;
        }
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        // The stored flag is read as a byte, so a stored 0x02 and a reported true count as equal.
        if (pRecord != NULL && DEVICE_PROFILE_CFG_flag(&pRecord->adapter.acdActive) != acd) {
            pRecord->adapter.acdActive = acd;
            changed = true;
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 11u: {
        uint8_t           state = 0;
        // The getters fill in a pointer and a length; the bytes themselves are first read in the
        // comparison below.
        EI_API_ADP_SParam addr = {0u, NULL};
        EI_API_ADP_SParam hdr = {0u, NULL};
        if (EI_API_ADP_getEnipAcdState(pAdapter, &state) != 0u || EI_API_ADP_getEnipAcdAddr(pAdapter, &addr) != 0u ||
            EI_API_ADP_getEnipAcdHdr(pAdapter, &hdr) != 0u) {
            return false;
        }
        // The comparison and the copy use the full field sizes, so any other length would read
        // past the data or store an incomplete entry.
        if (addr.data == NULL || addr.len != DEVICE_PROFILE_CFG_ACD_ADDR_LEN || hdr.data == NULL ||
            hdr.len != DEVICE_PROFILE_CFG_ACD_HDR_LEN) {
            return false;
        }
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL) {
            DEVICE_PROFILE_CFG_AdapterData_t* pA = &pRecord->adapter;
            // State, address and header describe one conflict, so a difference in one of them
            // stores all three.
            changed = pA->acdState != state || memcmp(pA->aAcdAddr, addr.data, sizeof pA->aAcdAddr) != 0 ||
                      memcmp(pA->aAcdHdr, hdr.data, sizeof pA->aAcdHdr) != 0;
            if (changed) {
                pA->acdState = state;
                memcpy(pA->aAcdAddr, addr.data, sizeof pA->aAcdAddr);
                memcpy(pA->aAcdHdr, hdr.data, sizeof pA->aAcdHdr);
            }
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    case 13u: {
        uint16_t timeout = 0;
        if (EI_API_ADP_getEncapInactTimeout(pAdapter, &timeout) != 0u) {
            return false;
        }
        DEVICE_PROFILE_CFG_lock();
        DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
        if (pRecord != NULL && pRecord->adapter.encapInactTimeout != timeout) {
            pRecord->adapter.encapInactTimeout = timeout;
            changed = true;
        }
        DEVICE_PROFILE_CFG_unlock();
        break;
    }
    // An attribute not kept in the common record reports no change, and the callback then offers
    // the request to the profile.
    default:
        break;
    }
    return changed;
}

static bool DEVICE_PROFILE_CFG_getEthLink(EI_API_ADP_T* pAdapter, uint16_t instanceId, uint16_t attrId)
{
    (void)attrId;
    // Instance 1 is port 0 and instance 2 is port 1. The check also keeps the index into
    // intfConfig in range: instance 0 would otherwise turn into port 255.
    if (instanceId != 1u && instanceId != 2u) {
        return false;
    }
    uint8_t              port = (uint8_t)(instanceId - 1u);
    EI_API_ADP_UIntfConf intf;
    intf.all = 0;
    if (EI_API_ADP_getIntfConfig(pAdapter, port, &intf) != 0u) {
        return false;
    }
    bool changed = false;
    DEVICE_PROFILE_CFG_lock();
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
    // The whole port setting is compared and stored through its combined value, so it does not
    // matter which attribute was set.
    if (pRecord != NULL && pRecord->adapter.intfConfig[port].all != intf.all) {
        pRecord->adapter.intfConfig[port].all = intf.all;
        changed = true;
    }
    DEVICE_PROFILE_CFG_unlock();
    return changed;
}

static bool DEVICE_PROFILE_CFG_getQos(EI_API_ADP_T* pAdapter, uint16_t instanceId, uint16_t attrId)
{
    (void)instanceId;
    (void)attrId;
    EI_API_ADP_SQos qos;
    // Cleared for the raw comparison below. The getter returns the whole group at once, so
    // instance and attribute are not needed.
    memset(&qos, 0, sizeof qos);
    if (EI_API_ADP_getQoS(pAdapter, &qos) != 0u) {
        return false;
    }
    bool changed = false;
    DEVICE_PROFILE_CFG_lock();
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
    if (pRecord != NULL && memcmp(&pRecord->adapter.qosParameter, &qos, sizeof qos) != 0) {
        memcpy(&pRecord->adapter.qosParameter, &qos, sizeof qos);
        changed = true;
    }
    DEVICE_PROFILE_CFG_unlock();
    return changed;
}

static bool DEVICE_PROFILE_CFG_getTsync(EI_API_ADP_T* pAdapter, uint16_t instanceId, uint16_t attrId)
{
    (void)instanceId;
    bool     flagValue = false;
    uint16_t announce = 0;
    int16_t  sync = 0;
    uint8_t  domainNumber = 0;
    char     description[DEVICE_PROFILE_CFG_USER_DESCRIPTION_LEN];
    uint32_t err;

    // This switch fetches the one requested value into a local without the lock; the second one
    // below compares and stores it under the lock. An attribute added here needs a case there as
    // well, or it would fall into the branch for the description.
    switch (attrId) {
    case 1u:  err = EI_API_ADP_getPtpEnable(pAdapter, &flagValue); break;
    case 13u: err = EI_API_ADP_getPortEnable(pAdapter, &flagValue); break;
    case 14u: err = EI_API_ADP_getPortLogAnnounceInterval(pAdapter, &announce); break;
    case 15u: err = EI_API_ADP_getPortLogSyncInterval(pAdapter, &sync); break;
    case 18u: err = EI_API_ADP_getDomainNumber(pAdapter, &domainNumber); break;
    case 23u:
        memset(description, 0, sizeof description);
        err = EI_API_ADP_getTimeSyncUserDescription(pAdapter, description);
        break;
    default:
        return false;
    }
    // Leaves before the lock is taken, so a failed getter cannot bring the preset zeros into the
    // record.
    if (err != 0u) {
        return false;
    }

    bool changed = false;
    DEVICE_PROFILE_CFG_lock();
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
    if (pRecord != NULL) {
        DEVICE_PROFILE_CFG_AdapterData_t* pA = &pRecord->adapter;
        switch (attrId) {
        case 1u:
            // The flag reader makes any non-zero stored byte count as true, so only a real switch
            // between on and off is a change.
            changed = DEVICE_PROFILE_CFG_flag(&pA->ptpEnable) != flagValue;
            if (changed) pA->ptpEnable = flagValue;
            break;
        case 13u:
            changed = DEVICE_PROFILE_CFG_flag(&pA->portEnable) != flagValue;
            if (changed) pA->portEnable = flagValue;
            break;
        case 14u:
            changed = pA->portLogAnnounceInterval != announce;
            if (changed) pA->portLogAnnounceInterval = announce;
            break;
        case 15u:
            changed = pA->portLogSyncInterval != sync;
            if (changed) pA->portLogSyncInterval = sync;
            break;
        case 18u:
            changed = pA->domainNumber != domainNumber;
            if (changed) pA->domainNumber = domainNumber;
            break;
        default: /* 23 */
            // Compares and stores the full width of the field, bytes after the text included; the
            // buffer was cleared before the getter filled it.
            changed = memcmp(pA->aUserDescription, description, sizeof description) != 0;
            if (changed) memcpy(pA->aUserDescription, description, sizeof description);
            break;
        }
    }
    DEVICE_PROFILE_CFG_unlock();
    return changed;
}

static bool DEVICE_PROFILE_CFG_getLldpMng(EI_API_ADP_T* pAdapter, uint16_t instanceId, uint16_t attrId)
{
    (void)instanceId;
    // Three attributes lead to the same capture, which fetches the complete parameter set; any
    // other is left to the profile.
    if (attrId < 1u || attrId > 3u) {
        return false;
    }
    EI_API_ADP_SLldp_Parameter lldp;
    memset(&lldp, 0, sizeof lldp);
    if (EI_API_ADP_getLldpParameter(pAdapter, &lldp) != 0u) {
        return false;
    }
    bool changed = false;
    DEVICE_PROFILE_CFG_lock();
    DEVICE_PROFILE_CFG_Data_t* pRecord = DEVICE_PROFILE_CFG_record(NULL);
    if (pRecord != NULL) {
        /* Field by field: the padding bytes are not settings. */
        EI_API_ADP_SLldp_Parameter* pL = &pRecord->adapter.lldpParameter;
        changed = pL->enableArrayLength != lldp.enableArrayLength ||
                  pL->enableArray.allBits != lldp.enableArray.allBits || pL->msgTxInterval != lldp.msgTxInterval ||
                  pL->msgTxHold != lldp.msgTxHold;
        if (changed) {
            pL->enableArrayLength = lldp.enableArrayLength;
            pL->enableArray.allBits = lldp.enableArray.allBits;
            pL->msgTxInterval = lldp.msgTxInterval;
            pL->msgTxHold = lldp.msgTxHold;
        }
    }
    DEVICE_PROFILE_CFG_unlock();
    return changed;
}

void DEVICE_PROFILE_CFG_callback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId, uint16_t attrId,
                                 EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag)
{
    // Other services do not lead to a capture, and the profile is not asked about them either.
    if (serviceCode != EI_API_CIP_eSC_SETATTRSINGLE) {
        return;
    }
    /* Captures run at most one per 100 ms. */
    if ((uint32_t)(OSAL_getMsTick() - lastCalled) < DEVICE_PROFILE_CFG_SPACING_MS) {
        // The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 it is
        // 32 ms. The pause is always the full 100 ms, so a request 30 ms after the last capture is
        // handled about 130 ms after it. The calling task, the stack's own, is held up meanwhile.
        OSAL_SCHED_sleep(DEVICE_PROFILE_CFG_SPACING_MS);
    }
    // Taken after the pause, so the spacing is measured from the start of this capture and not
    // from the arrival of the request.
    lastCalled = OSAL_getMsTick();

    EI_API_ADP_T* pAdapter = DEVICE_PROFILE_CFG_pAdapter_s;
    bool          changed = false;
    switch (classId) {
    case DEVICE_PROFILE_CFG_CLASS_TCPIP: changed = DEVICE_PROFILE_CFG_getTcpip(pAdapter, instanceId, attrId); break;
    case DEVICE_PROFILE_CFG_CLASS_ETH:   changed = DEVICE_PROFILE_CFG_getEthLink(pAdapter, instanceId, attrId); break;
    case DEVICE_PROFILE_CFG_CLASS_QOS:   changed = DEVICE_PROFILE_CFG_getQos(pAdapter, instanceId, attrId); break;
    case DEVICE_PROFILE_CFG_CLASS_TSYNC: changed = DEVICE_PROFILE_CFG_getTsync(pAdapter, instanceId, attrId); break;
    case DEVICE_PROFILE_CFG_CLASS_LLDP:  changed = DEVICE_PROFILE_CFG_getLldpMng(pAdapter, instanceId, attrId); break;
    default: break;
    }
    // The profile is asked only when the common part found no change. Its callback therefore does
    // not see a Set that has already altered a common setting.
    if (!changed) {
        changed = DEVICE_PROFILE_INTF_cfgCallback(pCipNode, classId, instanceId, attrId, EI_API_CIP_eSC_SETATTRSINGLE,
                                                  serviceFlag);
    }
    /* Only ever set here: a Set that changes nothing must not drop a change
     * the run loop has not written yet. */
    if (changed) {
        DEVICE_PROFILE_CFG_markChanged();
    }
}

/* ---------------------------------------------------------------- accessors */

uint32_t DEVICE_PROFILE_CFG_getLength(void)
{
    return DEVICE_PROFILE_INTF_cfgGetLength();
}

void* DEVICE_PROFILE_CFG_getRuntimeData(void)
{
    // Hands out the live record, not a copy, and takes no lock. A caller in another task has to
    // expect captures to change it.
    return DEVICE_PROFILE_INTF_cfgGetRuntimeData();
}

bool DEVICE_PROFILE_CFG_isValid(void)
{
    return DEVICE_PROFILE_INTF_cfgIsValid();
}

void DEVICE_PROFILE_CFG_setHeader(DEVICE_PROFILE_CFG_Header_t* pHeader)
{
    // Fills the header the caller passes and touches no lock; write calls the profile's function
    // directly because it already holds the lock.
    DEVICE_PROFILE_INTF_cfgSetHeader(pHeader);
}

uint8_t* DEVICE_PROFILE_CFG_getOUI(void)
{
    uint32_t low = REG_read32(DEVICE_PROFILE_CFG_MAC_ID0_ADDR);
    uint32_t high = REG_read32(DEVICE_PROFILE_CFG_MAC_ID1_ADDR);
    // The upper two bytes come from the low half of the second register, the third from the top of
    // the first: high 0x1234 and low 0x56789ABC give 0x12, 0x34, 0x56 and a closing 0.
    DEVICE_PROFILE_CFG_OUI[0] = (uint8_t)((high >> 8) & 0xFFu);
    DEVICE_PROFILE_CFG_OUI[1] = (uint8_t)(high & 0xFFu);
    DEVICE_PROFILE_CFG_OUI[2] = (uint8_t)((low >> 24) & 0xFFu);
    DEVICE_PROFILE_CFG_OUI[3] = 0u;
    // The buffer is static: the caller must not free it, and each call fills it anew.
    return DEVICE_PROFILE_CFG_OUI;
}
