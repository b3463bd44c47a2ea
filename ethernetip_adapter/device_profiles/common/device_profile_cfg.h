/* Configuration record of the adapter: the settings a scanner may change on
 * the TCP/IP, Ethernet Link, Time Sync, QoS and LLDP Management objects, kept
 * in RAM and stored whole as one non-volatile record. The storage belongs to
 * the device profile; this layer reaches it through the profile's hooks. */
#ifndef DEVICE_PROFILE_CFG_H
#define DEVICE_PROFILE_CFG_H

#include <stdint.h>
#include <stdbool.h>
#include <stddef.h>
#include "ei_api_adp.h"
#include "ei_api_cip.h"

/* ---- stored format (little-endian, stored byte for byte, padding included) ---- */
#define DEVICE_PROFILE_CFG_MAGIC_NUMBER 0x4D52u
#define DEVICE_PROFILE_CFG_VERSION      5u
#define DEVICE_PROFILE_CFG_CHECKSUM     0u

#define DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN      48u
#define DEVICE_PROFILE_CFG_HOST_NAME_LEN        64u
#define DEVICE_PROFILE_CFG_USER_DESCRIPTION_LEN 128u
#define DEVICE_PROFILE_CFG_ACD_ADDR_LEN         6u
#define DEVICE_PROFILE_CFG_ACD_HDR_LEN          28u

/* Largest record (header, adapter part and a profile's own part) this layer
 * snapshots for a write. */
#define DEVICE_PROFILE_CFG_MAX_LENGTH 512u
#define DEVICE_PROFILE_CFG_READ_TRIES     3u
#define DEVICE_PROFILE_CFG_READ_RETRY_MS  100u

typedef struct DEVICE_PROFILE_CFG_Header {
    uint16_t magicNumber;
    uint32_t version;
    uint32_t checksum;
} DEVICE_PROFILE_CFG_Header_t;

typedef struct DEVICE_PROFILE_CFG_AdapterData {
    uint32_t             ipAddr;             /* first octet most significant */
    uint32_t             ipNwMask;
    uint32_t             ipGateway;
    uint32_t             nameServer1;
    uint32_t             nameServer2;
    char                 aDomainName[DEVICE_PROFILE_CFG_DOMAIN_NAME_LEN];  /* zero-padded, no terminator when full */
    uint8_t              configurationMethod; /* bits 0..3 of the configuration control */
    char                 aHostName[DEVICE_PROFILE_CFG_HOST_NAME_LEN];
    uint8_t              ttlValue;
    bool                 acdActive;
    uint8_t              acdState;
    uint8_t              aAcdAddr[DEVICE_PROFILE_CFG_ACD_ADDR_LEN];
    uint8_t              aAcdHdr[DEVICE_PROFILE_CFG_ACD_HDR_LEN];
    uint16_t             encapInactTimeout;  /* s */
    EI_API_ADP_UIntfConf intfConfig[2];      /* port 1, port 2 */
    bool                 ptpEnable;
    bool                 portEnable;
    uint16_t             portLogAnnounceInterval;
    int16_t              portLogSyncInterval;
    uint8_t              domainNumber;
    char                 aUserDescription[DEVICE_PROFILE_CFG_USER_DESCRIPTION_LEN];
    EI_API_ADP_SQos      qosParameter;
    EI_API_ADP_SMcastConfig mcastConfig;
    bool                 quickConnectEnabled; /* carried only */
    EI_API_ADP_SLldp_Parameter lldpParameter;
} DEVICE_PROFILE_CFG_AdapterData_t;

/* The part every profile's record starts with; a profile appends its own part. */
typedef struct DEVICE_PROFILE_CFG_Data {
    DEVICE_PROFILE_CFG_Header_t      header;
    DEVICE_PROFILE_CFG_AdapterData_t adapter;
} DEVICE_PROFILE_CFG_Data_t;

#ifdef __cplusplus
static_assert(sizeof(bool) == 1, "stored layout");
static_assert(sizeof(DEVICE_PROFILE_CFG_Header_t) == 12, "stored layout");
static_assert(sizeof(DEVICE_PROFILE_CFG_AdapterData_t) == 340, "stored layout");
static_assert(sizeof(DEVICE_PROFILE_CFG_Data_t) == 352, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_Data_t, adapter) == 12, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, aDomainName) == 20, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, configurationMethod) == 68, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, aHostName) == 69, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, ttlValue) == 133, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, encapInactTimeout) == 170, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, intfConfig) == 172, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, portLogAnnounceInterval) == 176, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, aUserDescription) == 181, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, qosParameter) == 309, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, mcastConfig) == 320, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, quickConnectEnabled) == 328, "stored layout");
static_assert(offsetof(DEVICE_PROFILE_CFG_AdapterData_t, lldpParameter) == 330, "stored layout");
#endif

/* ---- storage parameters ---- */
typedef enum DEVICE_PROFILE_NVM_EType : uint8_t {
    DEVICE_PROFILE_NVM_eTYPE_UNDEFINED = 0,
    DEVICE_PROFILE_NVM_eTYPE_FLASH     = 1,
    DEVICE_PROFILE_NVM_eTYPE_EEPROM    = 2,
    DEVICE_PROFILE_NVM_eTYPE_RPMSG     = 3
} DEVICE_PROFILE_NVM_EType_t;

typedef struct DEVICE_PROFILE_NVM_SInit {
} DEVICE_PROFILE_NVM_SInit_t;

typedef struct DEVICE_PROFILE_CFG_SInit {
    DEVICE_PROFILE_NVM_EType type;
    uint32_t                 instance; /* record id */
    uint32_t                 address;  /* offset within the record */
} DEVICE_PROFILE_CFG_SInit_t;

/* ---- operations ---- */
bool     DEVICE_PROFILE_CFG_init(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_CFG_SInit_t* pParam);
uint32_t DEVICE_PROFILE_NVM_init(EI_API_ADP_T* pAdapter, DEVICE_PROFILE_NVM_SInit_t* pParams);
bool     DEVICE_PROFILE_NVM_isWritePending(void);

/* Start-up read; defaults (marked changed) when the stored record is not valid.
 * A read that still fails after DEVICE_PROFILE_CFG_READ_TRIES tries gives the
 * defaults without marking them changed, so nothing is written until a change. */
bool     DEVICE_PROFILE_CFG_read(void);
/* Pushes the record into the adapter. A stored value the adapter refuses
 * brings back the defaults once; only refused defaults are fatal. */
uint32_t DEVICE_PROFILE_CFG_apply(EI_API_ADP_T* pAdapter);
/* Hooked on Set_Attribute_Single of the five objects. */
void     DEVICE_PROFILE_CFG_callback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                     uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);
/* True once per change; taking it clears it. */
bool     DEVICE_PROFILE_CFG_isChanged(void);
/* True from a change until a write that took it in has succeeded; reads only,
 * from any task (the changed flag stays as it is). */
bool     DEVICE_PROFILE_CFG_hasUnwrittenChange(void);
bool     DEVICE_PROFILE_CFG_write(void);
void     DEVICE_PROFILE_CFG_setDefault(void);
void     DEVICE_PROFILE_CFG_setDefaultWithoutComm(void);
uint32_t DEVICE_PROFILE_CFG_getLength(void);
void*    DEVICE_PROFILE_CFG_getRuntimeData(void);
bool     DEVICE_PROFILE_CFG_isValid(void);
void     DEVICE_PROFILE_CFG_setHeader(DEVICE_PROFILE_CFG_Header_t* pHeader);
uint8_t* DEVICE_PROFILE_CFG_getOUI(void);

/* Factory MAC address registers of the SoC. */
#define DEVICE_PROFILE_CFG_MAC_ID0_ADDR 0x43000200u
#define DEVICE_PROFILE_CFG_MAC_ID1_ADDR 0x43000204u

#endif
