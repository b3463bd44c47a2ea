/* Generic device configuration: the profile's configuration record (RAM and
 * factory-reset copies), its configuration hooks, the registration, and the
 * fixed identity and clock description given to the adapter. */
#ifndef GENERIC_DEVICE_CFG_H
#define GENERIC_DEVICE_CFG_H

#include <stdint.h>
#include <stdbool.h>
#include <stddef.h>
#include "ei_api_adp.h"
#include "ei_api_cip.h"
#include "device_profile_cfg.h"

/* The generic device has no settings of its own. */
typedef struct GENERIC_DEVICE_CFG_ProfileData {
} GENERIC_DEVICE_CFG_ProfileData_t;

/* Layout shared by the working and the factory-reset copy. Its size is what
   GENERIC_DEVICE_CFG_getLength reports, so a new field changes that length too. */
typedef struct GENERIC_DEVICE_CFG_Data {
    DEVICE_PROFILE_CFG_Header_t      header;
    DEVICE_PROFILE_CFG_AdapterData_t adapter;
    GENERIC_DEVICE_CFG_ProfileData_t profile[0]; /* takes no room */
} GENERIC_DEVICE_CFG_Data_t;

#ifdef __cplusplus
/* Header and adapter data alone must make up the 352 bytes. A new field or different padding stops
   the build instead of silently shifting the record. */
static_assert(sizeof(GENERIC_DEVICE_CFG_Data_t) == 352, "stored layout");
/* The adapter part must start where it does in the common record type, so that code viewing this
   storage through that type finds the same fields. */
static_assert(offsetof(GENERIC_DEVICE_CFG_Data_t, adapter) == offsetof(DEVICE_PROFILE_CFG_Data_t, adapter),
              "stored layout");
#endif

/* Identity values are compiled in and passed on by GENERIC_DEVICE_CFG_applyIdentity. They are not
   part of the configuration record, so restoring defaults does not alter them. */
#define GENERIC_DEVICE_CFG_VENDOR_ID     806u
#define GENERIC_DEVICE_CFG_DEVICE_TYPE   43u
#define GENERIC_DEVICE_CFG_PRODUCT_CODE  51967u
#define GENERIC_DEVICE_CFG_REVISION_MAJOR 1u
#define GENERIC_DEVICE_CFG_REVISION_MINOR 1u
#define GENERIC_DEVICE_CFG_SERIAL_NUMBER 101u
#define GENERIC_DEVICE_CFG_PRODUCT_NAME  "Velmora-Saphine IndComms Demo"
#define GENERIC_DEVICE_CFG_TS_REVISION_DATA "1.0;1.0;1.00"
#define GENERIC_DEVICE_CFG_TS_PRODUCT_DESCRIPTION "Zavir Azodazuvive Ethernet/IP CIP Sync;buf_serial_number;"

bool     GENERIC_DEVICE_CFG_init(EI_API_ADP_T* pAdapter);
void     GENERIC_DEVICE_CFG_apply(EI_API_ADP_T* pAdapter);
bool     GENERIC_DEVICE_CFG_callback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                     uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);
void     GENERIC_DEVICE_CFG_setHeader(DEVICE_PROFILE_CFG_Header_t* pHeader);
void     GENERIC_DEVICE_CFG_setDefaultWithoutComm(void);
bool     GENERIC_DEVICE_CFG_isValid(void);
void*    GENERIC_DEVICE_CFG_getRuntimeData(void);
void*    GENERIC_DEVICE_CFG_getFactoryResetData(void);
uint32_t GENERIC_DEVICE_CFG_getLength(void);
/* Both apply steps return 0 or the first setter's error, and neither checks the adapter for null;
   GENERIC_DEVICE_CFG_apply does that first. */
uint32_t GENERIC_DEVICE_CFG_applyIdentity(EI_API_ADP_T* pAdapter);
uint32_t GENERIC_DEVICE_CFG_applyTimeSync(EI_API_ADP_T* pAdapter);

#endif
