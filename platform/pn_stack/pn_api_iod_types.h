/* PROFINET IO device stack API: types (host stand-in of the stack). */
#ifndef PN_API_IOD_TYPES_H
#define PN_API_IOD_TYPES_H

#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the API calls. */
#define PN_API_IOD_OK              0x0000u
/* Also the answer of PN_API_IOD_getRealSubmod for an empty place and of
   PN_API_IOD_registerCallbacks for a null entry. The text setters turn this round: there 1 means
   stored and 0 means the text was missing, so their result must not be compared with
   PN_API_IOD_OK. */
#define PN_API_IOD_NOT_OK          0x0001u
/* Shares 0x1003 with PN_API_IOD_INVALID_PARAM. A caller cannot tell the two causes apart from the
   code, and a switch that lists both names as cases does not compile. */
#define PN_API_IOD_INVALID_HANDLE  0x1003u
#define PN_API_IOD_INVALID_PARAM   0x1003u
#define PN_API_IOD_NO_MEMORY       0x1005u

/* IOxS values. */
#define PN_API_IOD_IOXS_GOOD 0x80u
/* Being 0, this is also what a zeroed status byte reads as: data counts as bad until a status of
   0x80 is written. */
#define PN_API_IOD_IOXS_BAD  0x00u

/* Limits of the stack. */
#define PN_API_IOD_MAX_SUBMODS        90u
#define PN_API_IOD_MAX_ARS            5u
#define PN_API_IOD_MAX_DATA_LEN       1440u
/* Text limits count characters without the terminator; the identity buffers in pn_api_iod.h are
   one byte longer to hold it. A 30-character device type is therefore cut to 25 characters in a
   26-byte buffer. */
#define PN_API_IOD_DEV_TYPE_MAX       25u
#define PN_API_IOD_ORDER_ID_MAX       20u
#define PN_API_IOD_SERIAL_NUM_MAX     16u
#define PN_API_IOD_DIAG_ENTRY_SIZE    36u

/* The device, as the stack hands it out. Opaque to the application. */
typedef struct PN_API_IOD_Handle PN_API_IOD_Handle_t;

/* Instance data handed to PN_API_IOD_startup. */
typedef struct PN_API_IOD_IodInstance {
    uint16_t    vendorId;
    uint16_t    deviceId;
    /* Held as a pointer, so a copy of this structure shares the text with the original instead of
       duplicating it. */
    const char* pDevType;
    uint32_t    maxNumOfSubslots;
    uint32_t    maxNumOfBytesPerSubslot;
    uint32_t    maxNumOfDiags;
} PN_API_IOD_IodInstance_t;

/* Device annotation: space-padded texts without terminator. */
typedef struct PN_API_IOD_DevAnnotation {
    /* Far wider than PN_API_IOD_DEV_TYPE_MAX: up to 241 characters fit here, while the text set
       through PN_API_IOD_setDeviceType stops at 25. With no terminator in these fields, string
       functions such as strlen would run on into the next member; work with sizeof instead. */
    char     deviceType[241];
    char     orderId[21];
    char     serialNum[16];
    uint16_t hwRevision;
    char     swRevisionPrefix;
    /* The three revision numbers have 16 bits here but 8 bits each in PN_API_IOD_Im0SwRevision_t.
       Assigning one across keeps the low byte: 300 would arrive as 44. */
    uint16_t swRevision1;
    uint16_t swRevision2;
    uint16_t swRevision3;
} PN_API_IOD_DevAnnotation_t;

/* Geographic address of a submodule. */
typedef struct PN_API_IOD_DevAddr {
    /* The address carries no API number. Callbacks that get just this structure, such as readData,
       writeData and newModPull, cannot tell apart two submodules with equal slot and subslot in
       different APIs. */
    uint32_t slot;
    uint32_t subslot;
} PN_API_IOD_DevAddr_t;

/* Packed to 29 bytes (seven 32-bit values and one byte), which is also the array stride. From the
   second entry on, the 32-bit members can sit at odd addresses, so access them through the
   structure and not through a uint32_t pointer taken to a member. */
typedef struct __attribute__((packed)) PN_API_IOD_SubmodListEntry {
    uint32_t api;
    uint32_t slot;
    uint32_t subslot;
    uint32_t modId;
    uint32_t submodId;
    /* Direction is seen from the IO controller: input data is produced by the device and filled in
       by the writeData callback, output data arrives through readData. */
    uint32_t inDataLen;
    uint32_t outDataLen;
    uint8_t  im0Support;
} PN_API_IOD_SubmodListEntry_t;

/* I&M0 support bits. */
#define PN_API_IOD_IM0_NONE          0x00u
/* The support values are separate bits and may be combined, so test them with & and not ==. An
   entry that carries I&M0 for itself and for the device has 0x01 | 0x04 = 0x05; the start-up list
   needs exactly one entry with the device bit. */
#define PN_API_IOD_IM0_SUBMODULE     0x01u
#define PN_API_IOD_IM0_MODULE        0x02u
#define PN_API_IOD_IM0_DEVICE        0x04u

typedef struct __attribute__((packed)) PN_API_IOD_Im0SwRevision {
    uint8_t prefix;
    uint8_t funcEnhancement;
    uint8_t bugFix;
    uint8_t internalChange;
} PN_API_IOD_Im0SwRevision_t;

/* Packed to 54 bytes: 2 + 20 + 16 + 2 + 4 + 2 + 2 + 2 + 1 + 1 + 2. The texts are plain byte
   arrays; a 20-character order number leaves no room for a terminator, so copy and compare by
   array size. */
typedef struct __attribute__((packed)) PN_API_IOD_Im0Data {
    uint16_t                   vendorId;
    uint8_t                    orderId[20];
    uint8_t                    serialNum[16];
    uint16_t                   hwRevision;
    PN_API_IOD_Im0SwRevision_t swRevision;
    uint16_t                   revisionCnt;
    uint16_t                   profileId;
    uint16_t                   profileSpecType;
    uint8_t                    versionMajor;
    uint8_t                    versionMinor;
    uint16_t                   imXSupported;
} PN_API_IOD_Im0Data_t;

/* 66 bytes per entry: 12 for the address and 54 for the data. PN_API_IOD_startup releases the list
   with OSAL_MEMORY_free even when it fails, so the list has to come from OSAL_MEMORY_calloc, not
   from static or stack memory, and the caller must not touch or free it afterwards. */
typedef struct __attribute__((packed)) PN_API_IOD_Im0ListEntry {
    uint32_t             api;
    uint32_t             slot;
    uint32_t             subslot;
    PN_API_IOD_Im0Data_t im0Data;
} PN_API_IOD_Im0ListEntry_t;

/* 32 + 22 = 54 bytes without a terminator. A full tagFunction runs straight into tagLocation when
   printed as a C string. */
typedef struct __attribute__((packed)) PN_API_IOD_Im1Data {
    uint8_t tagFunction[32];
    uint8_t tagLocation[22];
} PN_API_IOD_Im1Data_t;
typedef struct __attribute__((packed)) PN_API_IOD_Im2Data {
    uint8_t installationDate[16];
} PN_API_IOD_Im2Data_t;
typedef struct __attribute__((packed)) PN_API_IOD_Im3Data {
    uint8_t descriptor[54];
} PN_API_IOD_Im3Data_t;
typedef struct __attribute__((packed)) PN_API_IOD_Im4Data {
    uint8_t signature[54];
} PN_API_IOD_Im4Data_t;

/* IP suite as the stack hands it over: each value network byte order (first
 * octet in the least significant byte). */
typedef struct __attribute__((packed)) PN_API_IOD_IpSuite {
    uint32_t ipAddr;
    uint32_t subnetMask;
    uint32_t defaultGw;
} PN_API_IOD_IpSuite_t;

/* One stored submodule of the remanent submodule configuration (20 bytes). */
typedef struct __attribute__((packed)) PN_API_IOD_RemaDataSubmodCfgInfo {
    /* Member order and widths are the stored format: after a change, data saved in the former
       layout would be misread. Slot, subslot and the lengths have 16 bits here but 32 in
       PN_API_IOD_SubmodListEntry_t, so larger values lose their upper half; the longest data
       length, 1440, fits. */
    uint32_t api;
    uint16_t slot;
    uint16_t subslot;
    uint32_t modId;
    uint32_t submodId;
    uint16_t inDataLen;
    uint16_t outDataLen;
} PN_API_IOD_RemaDataSubmodCfgInfo_t;

/* The fixed one-byte base type is C++ syntax that C accepts from C23 on, so older C compilers
   reject this header despite its extern "C" guards. The values have gaps and suit a switch better
   than a table index. */
typedef enum PN_API_IOD_ArType : uint8_t {
    PN_API_IOD_ArTypeSingle = 1,
    PN_API_IOD_ArTypeSupervisor = 6,
    PN_API_IOD_ArTypeSingleRtc3 = 16,
    PN_API_IOD_ArTypeSingleSysRedundancy = 32,
    /* Doubles as the error answer of PN_API_IOD_arGetType, so check for it before treating the
       result as the type of a live AR. */
    PN_API_IOD_ArTypeReserved = 33
} PN_API_IOD_ArType_t;

/* Disconnect reason (0 to 41), passed on as a number. */
typedef enum PN_API_IOD_ArReason {
    PN_API_IOD_ArReasonNone = 0,
    PN_API_IOD_ArReasonMemory = 3,
    PN_API_IOD_ArReasonAbort = 5,
    PN_API_IOD_ArReasonTimeout = 7,
    PN_API_IOD_ArReasonReleased = 8,
    PN_API_IOD_ArReasonDeviceStopped = 9,
    PN_API_IOD_ArReasonMax = 41
} PN_API_IOD_ArReason_t;

typedef enum PN_API_IOD_RtfOption : uint8_t {
    /* Zero is the widest reset, not "no reset": a zero-initialised option variable asks for
       everything to be reset. */
    PN_API_IOD_RtfResetAll = 0,
    PN_API_IOD_RtfResetAppParam = 1,
    PN_API_IOD_RtfResetCommParam = 2,
    PN_API_IOD_RtfResetEngParam = 3,
    PN_API_IOD_RtfResetFwUpgradeParam = 4
} PN_API_IOD_RtfOption_t;

/* The values run from 0 to 14 without a gap, so they can index a table. Where they also select a
   storage place, renumbering them would attach saved data to the wrong type. */
typedef enum PN_API_IOD_RemaDataType {
    PN_API_IOD_RemaDataMacAddr = 0,
    PN_API_IOD_RemaDataDevName = 1,
    PN_API_IOD_RemaDataIpSuite = 2,
    PN_API_IOD_RemaDataPdevRecord = 3,
    PN_API_IOD_RemaDataIm1 = 4,
    PN_API_IOD_RemaDataIm2 = 5,
    PN_API_IOD_RemaDataIm3 = 6,
    PN_API_IOD_RemaDataIm4 = 7,
    PN_API_IOD_RemaDataSnmpSysName = 8,
    PN_API_IOD_RemaDataSnmpSysCont = 9,
    PN_API_IOD_RemaDataSnmpSysLoc = 10,
    PN_API_IOD_RemaDataPrivateData = 11,
    PN_API_IOD_RemaDataArFsu = 12,
    PN_API_IOD_RemaDataSubmodCfg = 13,
    PN_API_IOD_RemaDataVendorParam = 14
} PN_API_IOD_RemaDataType_t;

typedef enum PN_API_IOD_Led {
    /* Numbering starts at 1, so 0 names no LED. Port LEDs are consecutive: link is 4 + port and
       activity 8 + port, which gives 7 and 11 for port 3. */
    PN_API_IOD_LedRun = 1,
    PN_API_IOD_LedMaint = 2,
    PN_API_IOD_LedError = 3,
    PN_API_IOD_LedSync = 4,
    PN_API_IOD_LedLinkP1 = 5,
    PN_API_IOD_LedLinkP2 = 6,
    PN_API_IOD_LedLinkP3 = 7,
    PN_API_IOD_LedLinkP4 = 8,
    PN_API_IOD_LedActivP1 = 9,
    PN_API_IOD_LedActivP2 = 10,
    PN_API_IOD_LedActivP3 = 11,
    PN_API_IOD_LedActivP4 = 12,
    PN_API_IOD_LedFo1 = 13,
    PN_API_IOD_LedFo2 = 14,
    PN_API_IOD_LedPower = 15,
    PN_API_IOD_LedDiag = 16,
    PN_API_IOD_LedPenergy = 17,
    PN_API_IOD_LedBlink = 18,
    PN_API_IOD_LedUser00 = 19,
    /* These count on from LedUser00 = 19, so LedUser01 is 20 and LedUser14 is 33. The explicit 34
       of LedUser15 continues the run; inserting a name in between would make two LEDs share a
       number. */
    PN_API_IOD_LedUser01, PN_API_IOD_LedUser02, PN_API_IOD_LedUser03, PN_API_IOD_LedUser04,
    PN_API_IOD_LedUser05, PN_API_IOD_LedUser06, PN_API_IOD_LedUser07, PN_API_IOD_LedUser08,
    PN_API_IOD_LedUser09, PN_API_IOD_LedUser10, PN_API_IOD_LedUser11, PN_API_IOD_LedUser12,
    PN_API_IOD_LedUser13, PN_API_IOD_LedUser14,
    PN_API_IOD_LedUser15 = 34,
    /* One past the last LED. A table of this size can be indexed directly by LED number, with
       element 0 left unused. */
    PN_API_IOD_LedMaxLeds = 35
} PN_API_IOD_Led_t;

/* Expected configuration of an AR, lent to the arOwnership callback. */
typedef struct PN_API_IOD_Ownership {
    uint16_t dataLen;
} PN_API_IOD_Ownership_t;

#define PN_API_IOD_IO_PROP_NONE   0u
#define PN_API_IOD_IO_PROP_INPUT  1u
#define PN_API_IOD_IO_PROP_OUTPUT 2u
/* Input and output are bits, 1 | 2 = 3. Testing with & also catches submodules that have both
   directions, which a comparison with PN_API_IOD_IO_PROP_INPUT would miss. */
#define PN_API_IOD_IO_PROP_IN_OUT 3u

typedef struct PN_API_IOD_ExpSubmod {
    uint32_t               api;
    uint32_t               slot;
    uint32_t               subslot;
    uint32_t               modId;
    uint32_t               submodId;
    uint8_t                ioProp;
    PN_API_IOD_Ownership_t in;
    PN_API_IOD_Ownership_t out;
    uint32_t               isWrongSubmod;
    uint16_t               ownSessionKey;
} PN_API_IOD_ExpSubmod_t;

/* About 3.2 KB with usual alignment: 90 entries of 36 bytes plus the count. The arOwnership
   callback gets it by pointer; a local copy would weigh heavily on a small task stack. Bound loops
   by numOfPluggedSubmods, not by the array size. */
typedef struct PN_API_IOD_Exp {
    uint32_t               numOfPluggedSubmods;
    PN_API_IOD_ExpSubmod_t submod[PN_API_IOD_MAX_SUBMODS];
} PN_API_IOD_Exp_t;

/* Answer of the paramEnd callback. The numbers differ from PN_API_IOD_RealSubmodStatus_t: Stop is
   1 here, which is Run there, so map the names one by one and do not cast. */
typedef enum PN_API_IOD_SubmodStatus {
    PN_API_IOD_SubmodStatusUnknown = 0,
    PN_API_IOD_SubmodStatusStop = 1,
    PN_API_IOD_SubmodStatusRun = 2,
    PN_API_IOD_SubmodStatusAppReadyFollows = 3
} PN_API_IOD_SubmodStatus_t;

/* Used with PN_API_IOD_setRealSubmodStatus. Run is 1 here but 2 in PN_API_IOD_SubmodStatus_t. */
typedef enum PN_API_IOD_RealSubmodStatus {
    PN_API_IOD_RealSubmodStatusStop = 0,
    PN_API_IOD_RealSubmodStatusRun = 1
} PN_API_IOD_RealSubmodStatus_t;

/* Data direction of a real submodule. */
#define PN_API_IOD_DIR_NONE   0u
#define PN_API_IOD_DIR_INPUT  1u
#define PN_API_IOD_DIR_OUTPUT 2u
#define PN_API_IOD_DIR_IN_OUT 3u

/* One entry of the stack's real configuration. */
typedef struct PN_API_IOD_RealSubmod {
    /* Entries live in the stack's own table, and the lookup calls hand out pointers into it, so
       the application must not free them. The run state is no member; it is changed through
       PN_API_IOD_setRealSubmodStatus. */
    uint32_t api;
    uint32_t slot;
    uint32_t subslot;
    uint32_t modId;
    uint32_t submodId;
    uint32_t index;          /* place in the real-configuration table (0 to 90) */
    uint32_t dataDirection;  /* PN_API_IOD_DIR_* */
} PN_API_IOD_RealSubmod_t;

typedef enum PN_API_IOD_InputUpdateState {
    /* Starts at 1, so a zeroed variable matches neither state. */
    PN_API_IOD_ArStartup = 1,
    PN_API_IOD_ArInData = 2
} PN_API_IOD_InputUpdateState_t;

typedef enum PN_API_IOD_AlarmType : uint8_t {
    PN_API_IOD_AlarmProc = 1,
    PN_API_IOD_AlarmStatus = 2,
    PN_API_IOD_AlarmChangeDiag = 3,
    PN_API_IOD_AlarmExtChangeDiag = 4,
    PN_API_IOD_AlarmGenerateDiag = 5,
    PN_API_IOD_AlarmReturnOfSubmod = 6,
    PN_API_IOD_AlarmUploadRetrieval = 7
} PN_API_IOD_AlarmType_t;

/* Alarm received from an IO controller. */
typedef struct PN_API_IOD_DevAlarmData {
    uint16_t       arNum;
    uint16_t       sessionKey;
    uint32_t       api;
    uint16_t       slot;
    uint16_t       subslot;
    uint16_t       alarmPriority;
    /* A plain 16-bit number, not a PN_API_IOD_AlarmType_t; do not assume that the two use the same
       numbering. */
    uint16_t       alarmType;
    uint16_t       alarmSequence;
    bool           diagChannelAvailable;
    bool           diagGenericAvailable;
    bool           diagSubmodAvailable;
    uint8_t        reserved;
    bool           arDiagnState;
    uint32_t       modId;
    uint32_t       submodId;
    uint16_t       userStructId;
    uint16_t       userAlarmDataLen;
    /* Refers to userAlarmDataLen bytes outside the structure. Copying the structure for another
       task copies just the pointer, so the bytes need a copy of their own. */
    const uint8_t* userAlarmData;
    uint32_t       cmPnioErr;
} PN_API_IOD_DevAlarmData_t;

/* Error state of a record answer (PNIORW). */
typedef struct PN_API_IOD_ErrState {
    /* These first four bytes decide between success and failure of a record answer. If they are 0,
       the request counts as successful even with addValue1 or addValue2 set, so clear the whole
       structure before filling in an error. */
    uint8_t  errCode;
    uint8_t  errDecode;
    uint8_t  errCode1;
    uint8_t  errCode2;
    uint16_t addValue1;
    uint16_t addValue2;
} PN_API_IOD_ErrState_t;

/* Handle of a record request kept open for a later answer. */
typedef void* PN_API_IOD_RecReqHandle_t;

/* Handle of an isochronous-mode GPIO event. */
typedef void* PN_API_IOD_IsoObjHndl_t;

/* Block header of a record block (host byte order in the stored form). */
typedef struct PN_API_IOD_ioBlockHeader {
    /* Three 16-bit members make 6 bytes without padding. Since the stored form is in host order, a
       header taken from or put into a network-order block needs OsNtohs or OsHtons on each member. */
    uint16_t type;
    uint16_t len;
    uint16_t version;
} PN_API_IOD_ioBlockHeader_t;

/* Parameters of one AR as the application keeps them. */
typedef struct PN_API_IOD_ArInfo {
    PN_API_IOD_ArType_t arType;
    uint32_t            arNum;
    uint16_t            arSessionKey;
    /* In PROFINET the send clock factor counts steps of 31.25 us, so 32 is 1 ms; with a reduction
       ratio of 8 a frame then repeats every 8 ms. */
    uint16_t            sendClockFactor;
    uint16_t            redRatioIoCrIn;
    uint16_t            redRatioIoCrOut;
    uint32_t            hostIp;
    uint32_t            cycleFactor;
    uint16_t            ppmEvent;
    uint16_t            cpmEvent;
} PN_API_IOD_ArInfo_t;

/* ---- the 28 application callbacks, in table order ---- */
typedef const PN_API_IOD_Handle_t* PN_API_IOD_CHandle_t;

/* The three uint16_t values after the session key's place in the list, like the key itself, share
   one type, so swapped arguments compile silently. arNum has 32 bits here but 16 in arDisconn,
   paramEnd and the record callbacks. */
typedef void (*PN_API_IOD_CBArConnect_t)(PN_API_IOD_CHandle_t pnHandle, PN_API_IOD_ArType_t arType, uint32_t arNum,
                                         uint16_t arSessionKey, uint16_t sendClock, uint16_t redRatioIoCrIn,
                                         uint16_t redRatioIoCrOut, uint32_t hostIpAddr);
typedef void (*PN_API_IOD_CBArDisconn_t)(PN_API_IOD_CHandle_t pnHandle, uint16_t arNum, uint16_t arSessionKey,
                                         PN_API_IOD_ArReason_t reasonCode);
typedef void (*PN_API_IOD_CBReportNewIpAddr_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t ipAddr, uint32_t subnetMask,
                                               uint32_t defaultGw);
typedef uint32_t (*PN_API_IOD_CBResetToFactory_t)(PN_API_IOD_CHandle_t pnHandle, PN_API_IOD_RtfOption_t rtfOption);
/* The end of a store is reported separately with PN_API_IOD_dataStoreComplete, so the writing may
   finish after this callback has returned. */
typedef uint32_t (*PN_API_IOD_CBStoreRemaMem_t)(PN_API_IOD_CHandle_t pnHandle, PN_API_IOD_RemaDataType_t type,
                                                uint32_t instance, uint32_t memSize, const uint8_t* srcMem);
/* The application supplies the memory: it points *destMem at its data and sets *memSize.
   PN_API_IOD_startup already calls this for station name and IP suite, so the storage must be
   readable before the device is started. */
typedef uint32_t (*PN_API_IOD_CBRestoreRemaMem_t)(PN_API_IOD_CHandle_t pnHandle, PN_API_IOD_RemaDataType_t type,
                                                  uint32_t instance, const uint8_t** destMem, uint32_t* memSize);
/* Gets neither type nor length, so the application must be able to tell from the pointer alone
   what to release. */
typedef uint32_t (*PN_API_IOD_CBFreeRemaMem_t)(PN_API_IOD_CHandle_t pnHandle, const uint8_t* destMem);
typedef uint32_t (*PN_API_IOD_CBSetLed_t)(PN_API_IOD_CHandle_t pnHandle, PN_API_IOD_Led_t led, bool state);
typedef uint32_t (*PN_API_IOD_CBStartLedBlink_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t portNum, uint32_t frequency);
typedef uint32_t (*PN_API_IOD_CBStopLedBlink_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t portNum);
typedef void (*PN_API_IOD_CBArOwnership_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t arNum,
                                           PN_API_IOD_Exp_t* expSubmodsCfg);
typedef PN_API_IOD_SubmodStatus_t (*PN_API_IOD_CBParamEnd_t)(PN_API_IOD_CHandle_t pnHandle, uint16_t arNum,
                                                             uint16_t sessionKey, uint32_t api, uint16_t slot,
                                                             uint16_t subslot, bool moreFollows);
/* Runs inside PN_API_IOD_initiateDataRead, in the task that calls it. No AR number is passed, so
   calls made for different ARs look alike. */
typedef uint8_t (*PN_API_IOD_CBReadData_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                           uint32_t bufLen, const uint8_t* buffer, uint8_t remoteIops);
/* Runs inside PN_API_IOD_initiateDataWrite. A submodule without cyclic data comes with a null
   buffer and length 0, so check before copying into it. */
typedef uint8_t (*PN_API_IOD_CBWriteData_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                            uint32_t bufLen, uint8_t* buffer, uint8_t remoteIocs);
/* bufLen is writable here but const in the write callback, because a read has to report how many
   bytes it delivered. To answer later, call PN_API_IOD_recordSetResponseAsync before returning and
   finish with PN_API_IOD_recordReadResponse. */
typedef uint32_t (*PN_API_IOD_CBRecordRead_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t api, uint16_t arNum,
                                              uint16_t sessionKey, uint32_t sequenceNum,
                                              const PN_API_IOD_DevAddr_t* addr, uint32_t recordIndex,
                                              uint32_t* bufLen, uint8_t* buffer, PN_API_IOD_ErrState_t* errState);
typedef void (*PN_API_IOD_CBArInData_t)(PN_API_IOD_CHandle_t pnHandle, uint16_t arNum, uint16_t sessionKey);
typedef void (*PN_API_IOD_CBReportArFsuRecord_t)(PN_API_IOD_CHandle_t pnHandle, uint8_t arFsuEnabled,
                                                 uint8_t arFsuChanged);
/* A deferred write is kept open in the same way and finished with PN_API_IOD_recordWriteResponse,
   which takes the written length instead of data. */
typedef uint32_t (*PN_API_IOD_CBRecordWrite_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t api, uint16_t arNum,
                                               uint16_t sessionKey, uint32_t sequenceNum,
                                               const PN_API_IOD_DevAddr_t* addr, uint32_t recordIndex,
                                               const uint32_t* bufLen, const uint8_t* buffer,
                                               PN_API_IOD_ErrState_t* errState);
typedef void (*PN_API_IOD_CBNewModPull_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr);
/* Takes the place of readData for a submodule being pulled, with a status of 0x00 and no buffer;
   code that releases per-submodule data must expect this late call. */
typedef uint8_t (*PN_API_IOD_CBReadIOxSDataOnly_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                                   uint8_t remoteIops);
typedef uint8_t (*PN_API_IOD_CBWriteIOxSDataOnly_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                                    uint8_t remoteIocs);
typedef void (*PN_API_IOD_CBReadyForInputUpdate_t)(PN_API_IOD_CHandle_t pnHandle, uint16_t arNum,
                                                   PN_API_IOD_InputUpdateState_t inputUpdateState);
typedef void (*PN_API_IOD_CBNewModPlug_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                          uint32_t inDataLen, uint32_t outDataLen);
typedef void (*PN_API_IOD_CBAsyncReqDone_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t arNum,
                                            PN_API_IOD_AlarmType_t alarmType, uint32_t api,
                                            const PN_API_IOD_DevAddr_t* addr, uint32_t status, uint16_t diagnosisTag);
typedef void (*PN_API_IOD_CBDevAlarm_t)(PN_API_IOD_CHandle_t pnHandle, const PN_API_IOD_DevAlarmData_t* devAlarmData);
typedef uint8_t (*PN_API_IOD_CBOutSubmodSubstValRead_t)(PN_API_IOD_CHandle_t pnHandle,
                                                        const PN_API_IOD_DevAddr_t* addr, uint32_t bufLen,
                                                        uint8_t* buffer, uint16_t* substMode, uint16_t* substActive);
typedef void (*PN_API_IOD_CBErrorLog_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t errorLevel);
/* Nanoseconds in 32 bits reach about 4.29 s; use 64 bits when multiplying or summing such times. */
typedef uint32_t (*PN_API_IOD_CBUpdateAppCycle_t)(PN_API_IOD_CHandle_t pnHandle, uint32_t timeNs);

/* PN_API_IOD_registerCallbacks refuses a table with a null entry, so unused callbacks still need a
   stub. It copies the entries, so changing the table afterwards has no effect until it is
   registered again. Positional initialisers depend on this member order. */
typedef struct PN_API_IOD_SCallbacks {
    PN_API_IOD_CBArConnect_t             arConnect;             /* 0 */
    PN_API_IOD_CBArDisconn_t             arDisconn;             /* 1 */
    PN_API_IOD_CBReportNewIpAddr_t       reportNewIpAddr;       /* 2 */
    PN_API_IOD_CBResetToFactory_t        resetToFactory;        /* 3 */
    PN_API_IOD_CBStoreRemaMem_t          storeRemaMem;          /* 4 */
    PN_API_IOD_CBRestoreRemaMem_t        restoreRemaMem;        /* 5 */
    PN_API_IOD_CBFreeRemaMem_t           freeRemaMem;           /* 6 */
    PN_API_IOD_CBSetLed_t                setLed;                /* 7 */
    PN_API_IOD_CBStartLedBlink_t         startLedBlink;         /* 8 */
    PN_API_IOD_CBStopLedBlink_t          stopLedBlink;          /* 9 */
    PN_API_IOD_CBArOwnership_t           arOwnership;           /* 10 */
    PN_API_IOD_CBParamEnd_t              paramEnd;              /* 11 */
    PN_API_IOD_CBReadData_t              readData;              /* 12 */
    PN_API_IOD_CBWriteData_t             writeData;             /* 13 */
    PN_API_IOD_CBRecordRead_t            recordRead;            /* 14 */
    PN_API_IOD_CBArInData_t              arInData;              /* 15 */
    PN_API_IOD_CBReportArFsuRecord_t     reportArFsuRecord;     /* 16 */
    PN_API_IOD_CBRecordWrite_t           recordWrite;           /* 17 */
    PN_API_IOD_CBNewModPull_t            newModPull;            /* 18 */
    PN_API_IOD_CBReadIOxSDataOnly_t      readIOxSDataOnly;      /* 19 */
    PN_API_IOD_CBWriteIOxSDataOnly_t     writeIOxSDataOnly;     /* 20 */
    PN_API_IOD_CBReadyForInputUpdate_t   readyForInputUpdate;   /* 21 */
    PN_API_IOD_CBNewModPlug_t            newModPlug;            /* 22 */
    PN_API_IOD_CBAsyncReqDone_t          asyncReqDone;          /* 23 */
    PN_API_IOD_CBDevAlarm_t              devAlarm;              /* 24 */
    PN_API_IOD_CBOutSubmodSubstValRead_t outSubmodSubstValRead; /* 25 */
    PN_API_IOD_CBErrorLog_t              errorLog;              /* 26 */
    PN_API_IOD_CBUpdateAppCycle_t        updateAppCycle;        /* 27 */
} PN_API_IOD_Callbacks_t;

#ifdef __cplusplus
}
#endif
#endif
