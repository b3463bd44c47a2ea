/* EtherNet/IP adapter stack: adapter API (host stand-in).
 * One adapter exists; every call checks the handle it is given. Results are
 * EI_API_ADP_EError values, 0 for success. */
#ifndef EI_API_ADP_H
#define EI_API_ADP_H

#include <stdint.h>
#include <stdbool.h>
#include <stdarg.h>
#include "osal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EI_API_ADP EI_API_ADP_T;

typedef enum {
    EI_API_ADP_eERR_OK = 0,
    EI_API_ADP_eERR_GENERAL = 0x38020001u,
    EI_API_ADP_eERR_INVALID_ADAPTER,   /* null or unknown adapter handle */
    EI_API_ADP_eERR_NULL_POINTER,      /* a pointer argument is null */
    EI_API_ADP_eERR_INVALID_VALUE,     /* value outside its allowed range */
    EI_API_ADP_eERR_LENGTH,            /* text or data too long (or a wrong length) */
    EI_API_ADP_eERR_FORMAT,            /* text without its required separators */
    EI_API_ADP_eERR_WRONG_STATE,       /* call not allowed in the current state */
    EI_API_ADP_eERR_PRU_LOAD           /* the PRU firmware could not be loaded */
} EI_API_ADP_EError;

/* ---- start record ---- */
typedef struct {
    OSAL_TASK_Priority taskPrioTsDelayRqTx;
    OSAL_TASK_Priority taskPrioTxTimeStamp;
    OSAL_TASK_Priority taskPrioNRT;
    OSAL_TASK_Priority taskPrioBackground;
    uint32_t           timeSyncRxPhyLatency;
    uint32_t           timeSyncTxPhyLatency;
    uint32_t           timeSyncIEPClkFreq;   /* Hz */
} EI_API_ADP_SPtpInit;

typedef struct {
    OSAL_TASK_Priority taskPrioReceive;
    uint16_t           maxNeighborDevices;
} EI_API_ADP_SLldpInit;

typedef struct {
    EI_API_ADP_SPtpInit  ptp;
    EI_API_ADP_SLldpInit lldp;
} EI_API_ADP_SDllInit;

typedef struct {
    OSAL_TASK_Priority  taskPrioCyclicIo;
    OSAL_TASK_Priority  taskPrioPacket;
    OSAL_TASK_Priority  taskPrioStatistic;
    EI_API_ADP_SDllInit dll;
} EI_API_ADP_SInit;

/* ---- PRU-ICSS load record ----
 * The PRU-ICSS and PHY configurations and the PHY handles are the platform's
 * driver objects; the stack passes them through. */
typedef struct {
    uint8_t            ai8uMacAddr[6];
    uint32_t           pruIcssCfgId;
    const void*        pPruIcssCfg;
    const uint32_t*    pPru0Firmware;
    uint32_t           pPru0FirmwareLength;
    const uint32_t*    pPru1Firmware;
    uint32_t           pPru1FirmwareLength;
    const void*        pEthPhyCfg[2];
    void*              ethPhyHandle[2];
    bool               mdioManualMode;
    uint32_t           mdioManualModeBaseAddress;
    const uint32_t*    pMdioManualModeFirmware;
    uint32_t           mdioManualModeFirmwareLength;
    uint32_t           mdioManualModeFirmwareConfig;
    OSAL_TASK_Priority taskPrioPhyMdixTask;
} EIP_SLoadParameter;

/* ---- setting types (their layout is stored by the application) ---- */
typedef struct {
    uint32_t len;
    uint8_t* data;
} EI_API_ADP_SParam;

typedef struct {
    uint8_t major;
    uint8_t minor;
} EI_API_ADP_SRevision;

typedef struct {
    uint8_t ETHIntfActive : 1;
    uint8_t ETHIntfAutoNeg : 1;
    uint8_t ETHIntfFDuplex : 1;
    uint8_t ETHIntf100MB : 1;
    uint8_t rsvd : 4;
} EI_API_ADP_SIntfConfBits;

typedef union {
    uint8_t                  all;
    EI_API_ADP_SIntfConfBits bit;
} EI_API_ADP_UIntfConf;

typedef struct {
    uint8_t Q_Tag_Enable;
    uint8_t DSCP_PTP_Event;
    uint8_t DSCP_PTP_General;
    uint8_t DSCP_Urgent;
    uint8_t DSCP_Scheduled;
    uint8_t DSCP_High;
    uint8_t DSCP_Low;
    uint8_t DSCP_Explicit;
} EI_API_ADP_SQos;

typedef struct {
    uint8_t  allocControl;
    uint8_t  reserved;
    uint16_t numMcast;
    uint32_t mcastStartAddr;
} EI_API_ADP_SMcastConfig;

typedef struct {
    uint8_t global_enable : 1;
    uint8_t port1_tx_enable : 1;
    uint8_t port2_tx_enable : 1;
    uint8_t rsvd : 5;
} EI_API_ADP_SLldpEnableBits;

typedef union {
    uint8_t                    allBits;
    EI_API_ADP_SLldpEnableBits bit;
} EI_API_ADP_ULldpEnable;

typedef struct {
    uint16_t               enableArrayLength; /* number of enable bits */
    EI_API_ADP_ULldpEnable enableArray;
    uint16_t               msgTxInterval;     /* s */
    uint8_t                msgTxHold;
} EI_API_ADP_SLldp_Parameter;

/* ---- connection manager ---- */
#define EI_API_ADP_CMGR_CONPATH_SIZE 510u

typedef struct {
    uint8_t  prioTimeTick;
    uint8_t  timeOutTicks;
    uint32_t o2tNwConId;
    uint32_t t2oNwConId;
    uint16_t conSerialNum;
    uint16_t orgVendorId;
    uint32_t orgSerialNum;
    uint8_t  timeOutMulti;
    uint32_t o2tRPI;
    uint32_t o2tConPara;
    uint32_t t2oRPI;
    uint32_t t2oConPara;
    uint8_t  typeTrigger;
    uint8_t  conPathSize;               /* 16-bit words */
    uint8_t  conPath[EI_API_ADP_CMGR_CONPATH_SIZE];
} EI_API_ADP_SCmgrForwardOpenInfo;

typedef struct {
    uint8_t  prioTimeTick;
    uint8_t  timeOutTicks;
    uint16_t conSerialNum;
    uint16_t orgVendorId;
    uint32_t orgSerialNum;
    uint8_t  conPathSize;               /* 16-bit words */
    uint8_t  conPath[EI_API_ADP_CMGR_CONPATH_SIZE];
} EI_API_ADP_SCmgrForwardCloseInfo;

typedef union {
    EI_API_ADP_SCmgrForwardOpenInfo  forwardOpenInfo;
    EI_API_ADP_SCmgrForwardCloseInfo forwardCloseInfo;
} EI_API_ADP_UCmgrInfo;

typedef struct {
    uint8_t   gen_status;
    uint8_t   extended_status_size;     /* 16-bit words */
    uint16_t* extended_status_arr;
} EI_API_ADP_SEipStatus;

#define EI_API_ADP_CMGR_SC_FORWARD_CLOSE      0x4Eu
#define EI_API_ADP_CMGR_SC_FORWARD_OPEN       0x54u
#define EI_API_ADP_CMGR_SC_LARGE_FORWARD_OPEN 0x5Bu

typedef EI_API_ADP_SEipStatus (*EI_API_ADP_CBCmgr)(uint32_t serviceCode, EI_API_ADP_UCmgrInfo cmgrInfo);
typedef void (*EI_API_ADP_CBStackError_t)(uint32_t errorCode, uint8_t fatal, uint8_t numOfPara, va_list argPtr);

/* ---- life cycle ---- */
/* Only 1 is accepted; every call returns the same adapter. */
EI_API_ADP_T* EI_API_ADP_new(uint8_t numInterfaces);
uint32_t EI_API_ADP_delete(EI_API_ADP_T* pAdapter);
/* Starts the stack's tasks and the CIP core: from here on the stack's packet
 * task serves scanners and calls the application's hooks and callbacks. */
uint32_t EI_API_ADP_init(EI_API_ADP_T* pAdapter, EI_API_ADP_SInit initParams);
/* Periodic work in the calling task; waits 1 ms for the IP stack's events. */
void     EI_API_ADP_run(void);
uint32_t EI_API_ADP_pruicssInit(EIP_SLoadParameter* pParam);
uint32_t EI_API_ADP_pruicssStart(void);
uint32_t EI_API_ADP_setErrorHandlerFunc(EI_API_ADP_CBStackError_t cbErrorHandler);
uint32_t EI_API_ADP_setCmgrCb(EI_API_ADP_T* pAdapter, EI_API_ADP_CBCmgr cbCmgr);
uint32_t EI_API_ADP_setTimeSyncSupported(EI_API_ADP_T* pAdapter);
uint32_t EI_API_ADP_setAcdDelay(EI_API_ADP_T* pAdapter, uint16_t delayMs);
/* len 6 and data pointing at the adapter's MAC address (null before the PRU load). */
uint32_t EI_API_ADP_getMacAddr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pMac);

/* ---- identity ---- */
uint32_t EI_API_ADP_setVendorId(EI_API_ADP_T* pAdapter, uint16_t vendorId);        /* 0 refused */
uint32_t EI_API_ADP_setDeviceType(EI_API_ADP_T* pAdapter, uint16_t deviceType);    /* 0, 200 refused */
uint32_t EI_API_ADP_setProductCode(EI_API_ADP_T* pAdapter, uint16_t productCode);  /* 0 refused */
/* Warns, but accepts, a 0 value or a major value with bit 7 set. */
uint32_t EI_API_ADP_setRevision(EI_API_ADP_T* pAdapter, EI_API_ADP_SRevision revision);
uint32_t EI_API_ADP_setSerialNumber(EI_API_ADP_T* pAdapter, uint32_t serialNumber); /* 0 refused */
/* At most 32 characters: a longer name is cut and answered with a length error. */
uint32_t EI_API_ADP_setProductName(EI_API_ADP_T* pAdapter, const char* pName);

/* ---- TCP/IP interface ---- */
uint32_t EI_API_ADP_isHwSettingEnabled(EI_API_ADP_T* pAdapter, bool* pEnabled);
uint32_t EI_API_ADP_getIpAddr(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getIpNwMask(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getIpGateway(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getIpPriNameServer(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getIpSecNameServer(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getConfigurationControl(EI_API_ADP_T* pAdapter, uint32_t* pValue);
uint32_t EI_API_ADP_getDomainName(EI_API_ADP_T* pAdapter, char* pBuf49);   /* up to 48 chars + 0 */
uint32_t EI_API_ADP_getHostName(EI_API_ADP_T* pAdapter, char* pBuf65);     /* up to 64 chars + 0 */
uint32_t EI_API_ADP_getIpTTL(EI_API_ADP_T* pAdapter, uint8_t* pValue);
uint32_t EI_API_ADP_getMcastConfiguration(EI_API_ADP_T* pAdapter, EI_API_ADP_SMcastConfig* pValue);
uint32_t EI_API_ADP_getACD(EI_API_ADP_T* pAdapter, bool* pValue);
uint32_t EI_API_ADP_getEnipAcdState(EI_API_ADP_T* pAdapter, uint8_t* pValue);
uint32_t EI_API_ADP_getEnipAcdAddr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pValue);  /* len 6 */
uint32_t EI_API_ADP_getEnipAcdHdr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pValue);   /* len 28 */
uint32_t EI_API_ADP_getEncapInactTimeout(EI_API_ADP_T* pAdapter, uint16_t* pValue);

/* Configuration control bits 0..3 must be 0 (static), 1 (BOOTP) or 2 (DHCP).
 * Refuses 127.0.0.1 as address or gateway, a null domain name and one over 48
 * characters. applyNow false: stored without being pushed to the IP stack. */
uint32_t EI_API_ADP_setIpConfig(EI_API_ADP_T* pAdapter, uint8_t configurationControl, uint32_t ipAddr,
                                uint32_t ipNwMask, uint32_t ipGateway, uint32_t nameServer1,
                                uint32_t nameServer2, const char* pDomainName, bool applyNow);
uint32_t EI_API_ADP_setHostName(EI_API_ADP_T* pAdapter, const char* pHostName);   /* at most 64 chars */
uint32_t EI_API_ADP_setIpTTL(EI_API_ADP_T* pAdapter, uint8_t ttl);                /* 0 refused */
uint32_t EI_API_ADP_setMcastConfiguration(EI_API_ADP_T* pAdapter, const EI_API_ADP_SMcastConfig* pValue);
uint32_t EI_API_ADP_setACD(EI_API_ADP_T* pAdapter, bool acdActive);
uint32_t EI_API_ADP_setEnipAcdState(EI_API_ADP_T* pAdapter, uint8_t state);       /* above 3 refused */
uint32_t EI_API_ADP_setEnipAcdAddr(EI_API_ADP_T* pAdapter, const EI_API_ADP_SParam* pValue); /* len 6 */
uint32_t EI_API_ADP_setEnipAcdHdr(EI_API_ADP_T* pAdapter, const EI_API_ADP_SParam* pValue);  /* len 28 */
uint32_t EI_API_ADP_setEncapInactTimeout(EI_API_ADP_T* pAdapter, uint16_t seconds); /* above 3600 refused */

/* ---- Ethernet link ---- */
uint32_t EI_API_ADP_getIntfConfig(EI_API_ADP_T* pAdapter, uint8_t portIndex, EI_API_ADP_UIntfConf* pValue);
/* Reserved bits refused. */
uint32_t EI_API_ADP_setIntfConfig(EI_API_ADP_T* pAdapter, uint8_t portIndex, EI_API_ADP_UIntfConf value);

/* ---- QoS ---- */
uint32_t EI_API_ADP_getQoS(EI_API_ADP_T* pAdapter, EI_API_ADP_SQos* pValue);
/* Q_Tag_Enable must be 0 and every DSCP value below 64. */
uint32_t EI_API_ADP_setQoS(EI_API_ADP_T* pAdapter, const EI_API_ADP_SQos* pValue);

/* ---- Time Sync ---- */
uint32_t EI_API_ADP_getPtpEnable(EI_API_ADP_T* pAdapter, bool* pValue);
uint32_t EI_API_ADP_getPortEnable(EI_API_ADP_T* pAdapter, bool* pValue);
uint32_t EI_API_ADP_getPortLogAnnounceInterval(EI_API_ADP_T* pAdapter, uint16_t* pValue);
uint32_t EI_API_ADP_getPortLogSyncInterval(EI_API_ADP_T* pAdapter, int16_t* pValue);
uint32_t EI_API_ADP_getDomainNumber(EI_API_ADP_T* pAdapter, uint8_t* pValue);
/* Copies the description's characters only (at most 128), no terminator. */
uint32_t EI_API_ADP_getTimeSyncUserDescription(EI_API_ADP_T* pAdapter, char* pBuf128);
uint32_t EI_API_ADP_setPtpEnable(EI_API_ADP_T* pAdapter, bool value);
uint32_t EI_API_ADP_setPortEnable(EI_API_ADP_T* pAdapter, bool value);
uint32_t EI_API_ADP_setPortLogAnnounceInterval(EI_API_ADP_T* pAdapter, uint16_t value);
uint32_t EI_API_ADP_setPortLogSyncInterval(EI_API_ADP_T* pAdapter, int16_t value);
uint32_t EI_API_ADP_setDomainNumber(EI_API_ADP_T* pAdapter, uint8_t value);
/* At most 128 characters and at least one ';'. */
uint32_t EI_API_ADP_setTimeSyncUserDescription(EI_API_ADP_T* pAdapter, const char* pText);
/* Copies 3 bytes. */
uint32_t EI_API_ADP_setTimeSyncManufactureID(EI_API_ADP_T* pAdapter, const uint8_t* pOui);
/* At most 32 characters and at least two ';'. */
uint32_t EI_API_ADP_setTimeSyncRevisionData(EI_API_ADP_T* pAdapter, const char* pText);
/* At most 64 characters and at least two ';'. */
uint32_t EI_API_ADP_setTimeSyncProductDescription(EI_API_ADP_T* pAdapter, const char* pText);

/* ---- LLDP management ---- */
uint32_t EI_API_ADP_getLldpParameter(EI_API_ADP_T* pAdapter, EI_API_ADP_SLldp_Parameter* pValue);
/* Refuses 0 or more than 8 enable bits, a bit beyond them, a transmit interval
 * outside 1..3600 and a hold multiplier outside 1..100. */
uint32_t EI_API_ADP_setLldpParameter(EI_API_ADP_T* pAdapter, EI_API_ADP_SLldp_Parameter value);

#ifdef __cplusplus
}
static_assert(sizeof(EI_API_ADP_UIntfConf) == 1, "stored layout");
static_assert(sizeof(EI_API_ADP_SQos) == 8, "stored layout");
static_assert(sizeof(EI_API_ADP_SMcastConfig) == 8, "stored layout");
static_assert(sizeof(EI_API_ADP_SLldp_Parameter) == 8, "stored layout");
#endif
#endif
