/* Host-only face of the EtherNet/IP stack stand-in: a scanner model whose
 * requests are queued and served by the stack's packet task (started by
 * EI_API_ADP_init, ended by EI_API_ADP_delete), the adapter's recorded state,
 * and fault injection. */
#ifndef EIP_SCANNER_SIM_H
#define EIP_SCANNER_SIM_H

#include <stdint.h>
#include <string>
#include <vector>
#include "ei_api_adp.h"
#include "ei_api_cip.h"

/* ---- CIP general status codes answered by the model ---- */
enum : uint8_t {
    EIP_SIM_GS_SUCCESS = 0x00,
    EIP_SIM_GS_PATH_DEST_UNKNOWN = 0x05,  /* no such class or instance */
    EIP_SIM_GS_SERVICE_NOT_SUPPORTED = 0x08,
    EIP_SIM_GS_INVALID_ATTR_VALUE = 0x09, /* the stack's setter refused the value */
    EIP_SIM_GS_ATTR_NOT_SETTABLE = 0x0E,
    EIP_SIM_GS_NOT_ENOUGH_DATA = 0x13,
    EIP_SIM_GS_ATTR_NOT_SUPPORTED = 0x14,
    EIP_SIM_GS_TOO_MUCH_DATA = 0x15,
    EIP_SIM_GS_INVALID_PARAMETER = 0x20,  /* e.g. a Reset type above 2 */
    EIP_SIM_GS_ATTR_NOT_GETTABLE = 0x2C
};

enum EIP_SIM_Kind {
    EIP_SIM_GET_SINGLE,          /* Get_Attribute_Single (0x0E) */
    EIP_SIM_SET_SINGLE,          /* Set_Attribute_Single (0x10) with data */
    EIP_SIM_RESET,               /* Identity Reset (0x05); resetType -1: request without data */
    EIP_SIM_FORWARD_OPEN,        /* 0x54, through the connection-manager callback */
    EIP_SIM_LARGE_FORWARD_OPEN,  /* 0x5B */
    EIP_SIM_FORWARD_CLOSE,       /* 0x4E */
    EIP_SIM_CMGR_OTHER,          /* any other service code (cmgrService) to the callback */
    EIP_SIM_IO_WRITE,            /* consumed data into an assembly (the scanner's output) */
    EIP_SIM_IO_READ              /* produced data of an assembly (the scanner's input) */
};

struct EIP_SIM_Request {
    EIP_SIM_Kind         kind = EIP_SIM_GET_SINGLE;
    uint16_t             classId = 0;
    uint16_t             instanceId = 0;      /* assembly id for I/O */
    uint16_t             attrId = 0;
    std::vector<uint8_t> data;                /* Set data, I/O data */
    int                  resetType = -1;
    uint32_t             cmgrService = 0;     /* EIP_SIM_CMGR_OTHER only */
    EI_API_ADP_UCmgrInfo cmgr{};              /* forward open / close */
};

struct EIP_SIM_Response {
    uint8_t               generalStatus = 0xFF;
    std::vector<uint16_t> extendedStatus;
    std::vector<uint8_t>  data;               /* Get data, I/O read data */
};

/* Queues a request; the ticket identifies its response. */
uint32_t EIP_SIM_submit(const EIP_SIM_Request& req);
/* Waits until the packet task served the request. False at once while the
 * stack is not running (never started, or deleted), and after timeoutUs of
 * real time: a bound for a stack that hangs, never a measure of the device.
 * The sim clock is not moved by this wait. A request not served is withdrawn. */
bool EIP_SIM_result(uint32_t ticket, EIP_SIM_Response& out, uint64_t timeoutUs = 30000000u);
/* submit + result. */
bool EIP_SIM_transact(const EIP_SIM_Request& req, EIP_SIM_Response& out, uint64_t timeoutUs = 30000000u);
size_t EIP_SIM_pendingRequests();

/* Shorthands (submit + result). */
EIP_SIM_Response EIP_SIM_get(uint16_t classId, uint16_t instanceId, uint16_t attrId);
EIP_SIM_Response EIP_SIM_set(uint16_t classId, uint16_t instanceId, uint16_t attrId,
                             const std::vector<uint8_t>& data);
EIP_SIM_Response EIP_SIM_reset(int resetType);
EIP_SIM_Response EIP_SIM_ioWrite(uint16_t assemblyId, const std::vector<uint8_t>& data);
EIP_SIM_Response EIP_SIM_ioRead(uint16_t assemblyId);

/* Little-endian encoding helpers for request data. */
std::vector<uint8_t> EIP_SIM_le(uint64_t value, size_t bytes);
uint64_t EIP_SIM_leValue(const std::vector<uint8_t>& data, size_t offset, size_t bytes);
std::vector<uint8_t> EIP_SIM_cipString(const std::string& text);      /* UINT length + chars (+ pad) */
std::vector<uint8_t> EIP_SIM_shortString(const std::string& text);    /* USINT length + chars */

/* ---- the adapter's recorded state ---- */
struct EIP_SIM_AdapterState {
    bool     created = false;
    bool     initDone = false;
    EI_API_ADP_SInit initParams{};
    bool     timeSyncSupported = false;
    bool     pruLoaded = false;
    bool     pruStarted = false;
    int      pruInitCalls = 0;
    EIP_SLoadParameter load{};
    bool     macValid = false;
    uint8_t  mac[6] = {0};
    uint16_t acdDelay = 0;
    bool     acdDelaySet = false;
    EI_API_ADP_CBCmgr cmgrCb = nullptr;
    EI_API_ADP_CBStackError_t errorHandler = nullptr;
    bool     hwSetting = false;
    /* identity */
    uint16_t vendorId = 0, deviceType = 0, productCode = 0;
    EI_API_ADP_SRevision revision{0, 0};
    uint32_t serialNumber = 0;
    std::string productName;
    int      revisionWarnings = 0;
    /* TCP/IP */
    uint32_t configurationControl = 0, ipAddr = 0, ipNwMask = 0, ipGateway = 0, nameServer1 = 0, nameServer2 = 0;
    std::string domainName, hostName;
    int      ipConfigPushed = 0;               /* setIpConfig calls with applyNow */
    uint8_t  ttl = 1;
    EI_API_ADP_SMcastConfig mcast{};
    bool     acdActive = true;
    uint8_t  acdState = 0;
    uint8_t  acdAddr[6] = {0};
    uint8_t  acdHdr[28] = {0};
    uint16_t encapInactTimeout = 120;
    bool     quickConnect = false;
    /* Ethernet link */
    EI_API_ADP_UIntfConf intf[2] = {{0x03}, {0x03}};
    int      intfApplied[2] = {0, 0};          /* new link configurations that reached the PHY */
    bool     portLed[2] = {false, false};      /* the LED-state handling's port LED: PHY powered up */
    int      ledPasses = 0;                    /* passes of the LED-state handling with the PRU loaded */
    /* QoS */
    EI_API_ADP_SQos qos{0, 59, 47, 55, 47, 43, 31, 27};
    /* Time Sync */
    bool     ptpEnable = true, portEnable = true;
    uint16_t portLogAnnounceInterval = 1;
    int16_t  portLogSyncInterval = 0;
    uint8_t  domainNumber = 0;
    std::string userDescription;
    uint8_t  manufactureId[3] = {0};
    std::string tsRevisionData, tsProductDescription;
    /* LLDP */
    EI_API_ADP_SLldp_Parameter lldp{3, {0x07}, 30, 4};
};
EIP_SIM_AdapterState EIP_SIM_adapter();
/* The IP settings are fixed by hardware (what EI_API_ADP_isHwSettingEnabled answers). */
void EIP_SIM_setHwSetting(bool on);

/* ---- the node's recorded content ---- */
struct EIP_SIM_Member {
    uint16_t classId, instanceId, attrId;
};
struct EIP_SIM_AssemblyInfo {
    EI_API_CIP_EAr              accessRule;
    std::vector<EIP_SIM_Member> members;
    size_t                      size;          /* bytes of data */
};
bool EIP_SIM_nodeExists();
bool EIP_SIM_assembly(uint16_t assemblyId, EIP_SIM_AssemblyInfo& out);
bool EIP_SIM_instanceExists(uint16_t classId, uint16_t instanceId);
/* Attribute ids of an instance in creation order (empty for the stack's own objects). */
std::vector<uint16_t> EIP_SIM_attributes(uint16_t classId, uint16_t instanceId);
/* Services of an instance (0: class services), and whether each has a hook. */
struct EIP_SIM_ServiceInfo {
    uint8_t code;
    bool    hooked;
};
std::vector<EIP_SIM_ServiceInfo> EIP_SIM_services(uint16_t classId, uint16_t instanceId);
uint32_t EIP_SIM_instanceCount();

/* ---- fault injection ---- */
/* EI_API_CIP_setInstanceServiceFunc fails for this (class, instance). */
void EIP_SIM_failServiceFunc(uint16_t classId, uint16_t instanceId);
/* The next EI_API_ADP_pruicssInit answers this error (after recording the record). */
void EIP_SIM_failPruicssInit(uint32_t errorCode);
/* EI_API_ADP_getEnipAcdAddr and EI_API_ADP_getEnipAcdHdr report these lengths
 * for their bytes (6 and 28 again after a reset). */
void EIP_SIM_setAcdLengths(uint32_t addrLen, uint32_t hdrLen);
/* The stack's packet task reports an error to the registered handler. */
void EIP_SIM_raiseStackError(uint32_t errorCode, bool fatal);

#endif
