/* Saved-data record: everything the device keeps across power cycles, stored
 * as a whole by Linux as non-volatile record 14. The memory image is the
 * stored form (little-endian, no padding beyond the reserved bytes). */
#ifndef PN_APP_IOD_NVDATA_H
#define PN_APP_IOD_NVDATA_H

#include <stddef.h>
#include <stdint.h>
#include "pn_api_iod_types.h"

#define PN_APP_IOD_NVDATA_RECORD_ID   14u
#define PN_APP_IOD_NVDATA_SIZE        19924u
#define PN_APP_IOD_NVDATA_VERSION     1u
#define PN_APP_IOD_NVDATA_CHECK_SEED  0x55555555u
#define PN_APP_IOD_NVDATA_IM_ENTRIES  90u
#define PN_APP_IOD_NVDATA_SUBMODS     90u
/* I&M area (im1 to im4): spaces after a reset. */
#define PN_APP_IOD_NVDATA_IM_START    22u
#define PN_APP_IOD_NVDATA_IM_END      16042u
/* First byte after the I&M area that a communication reset clears. */
#define PN_APP_IOD_NVDATA_COMM_START  16042u

typedef struct PN_APP_IOD_Nvdata {
    uint32_t                           checkSum;
    uint32_t                           version;
    uint16_t                           ipSuiteLen;
    PN_API_IOD_IpSuite_t               ipSuite;
    PN_API_IOD_Im1Data_t               im1[PN_APP_IOD_NVDATA_IM_ENTRIES];
    PN_API_IOD_Im2Data_t               im2[PN_APP_IOD_NVDATA_IM_ENTRIES];
    PN_API_IOD_Im3Data_t               im3[PN_APP_IOD_NVDATA_IM_ENTRIES];
    PN_API_IOD_Im4Data_t               im4[PN_APP_IOD_NVDATA_IM_ENTRIES];
    uint16_t                           snmpSysNameLen;
    uint8_t                            snmpSysName[255];
    uint8_t                            reserved1;
    uint16_t                           snmpSysContLen;
    uint8_t                            snmpSysCont[255];
    uint8_t                            reserved2;
    uint16_t                           snmpSysLocLen;
    uint8_t                            snmpSysLoc[255];
    uint8_t                            reserved3;
    uint16_t                           devNameLen;
    uint8_t                            devName[256];
    uint16_t                           pdevLen;
    uint8_t                            pdev[1024];
    uint16_t                           arfsuLen;
    uint8_t                            arfsu[20];
    uint16_t                           subCfgLen;
    PN_API_IOD_RemaDataSubmodCfgInfo_t subCfgList[PN_APP_IOD_NVDATA_SUBMODS];
} PN_APP_IOD_Nvdata_t;

static_assert(sizeof(PN_APP_IOD_Nvdata_t) == PN_APP_IOD_NVDATA_SIZE, "saved-data record size");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, ipSuite) == 10u, "ipSuite offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, im1) == PN_APP_IOD_NVDATA_IM_START, "im1 offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, im2) == 4882u, "im2 offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, im3) == 6322u, "im3 offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, im4) == 11182u, "im4 offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, snmpSysNameLen) == PN_APP_IOD_NVDATA_IM_END, "snmp offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, snmpSysContLen) == 16300u, "snmpSysCont offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, snmpSysLocLen) == 16558u, "snmpSysLoc offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, devNameLen) == 16816u, "devName offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, pdevLen) == 17074u, "pdev offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, arfsuLen) == 18100u, "arfsu offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, subCfgLen) == 18122u, "subCfg offset");
static_assert(offsetof(PN_APP_IOD_Nvdata_t, subCfgList) == 18124u, "subCfgList offset");

/* Checksum over bytes 4 to 19923 (every word but checkSum). */
uint32_t PN_APP_IOD_nvdataChecksum(const PN_APP_IOD_Nvdata_t* pData);
/* Reset state: zeros, I&M area spaces, version 1 (checkSum left 0). */
void     PN_APP_IOD_nvdataReset(PN_APP_IOD_Nvdata_t* pData);
/* True when the checksum and version match and every stored length fits its field. */
bool     PN_APP_IOD_nvdataValid(const PN_APP_IOD_Nvdata_t* pData);

#endif
