/* Generic device configuration: record storage, configuration hooks,
 * registration, identity and clock description. */
#include <string.h>
#include "generic_device_cfg.h"
#include "generic_device.h"
#include "device_profile_intf.h"
#include "device_profile_reset.h"
#include "osal.h"

// Serves as the starting value in GENERIC_DEVICE_CFG_apply and as the code reported there.
#define GENERIC_DEVICE_CFG_ERR_CODE 0x120000u

// Working copy of the record. It starts as all zeros, and GENERIC_DEVICE_CFG_init does not fill
// it; other modules reach it through GENERIC_DEVICE_CFG_getRuntimeData.
static GENERIC_DEVICE_CFG_Data_t GENERIC_DEVICE_CFG_runtimeData;
static GENERIC_DEVICE_CFG_Data_t GENERIC_DEVICE_CFG_factoryResetData;
// An array without elements has size 0, so the two memcpy calls that take their length from it
// copy nothing. The size of the element type would not do, as an empty struct counts as 1 byte in
// C++.
static const GENERIC_DEVICE_CFG_ProfileData_t GENERIC_DEVICE_CFG_profileFactoryResetData[0] = {};

// Fills in the table through which the common code reaches this profile; a null table is refused
// before anything is written. The connection callback is not entered here but installed by
// GENERIC_DEVICE_CFG_init.
uint32_t DEVICE_PROFILE_register(DEVICE_PROFILE_INTF_Interface_t* pIntf)
{
    if (pIntf == NULL) {
        return DEVICE_PROFILE_REGISTER_ERR_NULL;
    }
    pIntf->task.init = GENERIC_DEVICE_init;
    pIntf->task.run = GENERIC_DEVICE_run;
    pIntf->cfg.init = GENERIC_DEVICE_CFG_init;
    pIntf->cfg.apply = GENERIC_DEVICE_CFG_apply;
    pIntf->cfg.callback = GENERIC_DEVICE_CFG_callback;
    pIntf->cfg.setHeader = GENERIC_DEVICE_CFG_setHeader;
    pIntf->cfg.setDefaultWithoutComm = GENERIC_DEVICE_CFG_setDefaultWithoutComm;
    pIntf->cfg.isValid = GENERIC_DEVICE_CFG_isValid;
    pIntf->cfg.getRuntimeData = GENERIC_DEVICE_CFG_getRuntimeData;
    pIntf->cfg.getFactoryResetData = GENERIC_DEVICE_CFG_getFactoryResetData;
    pIntf->cfg.getLength = GENERIC_DEVICE_CFG_getLength;
    return 0;
}

// Builds the factory-reset copy that GENERIC_DEVICE_CFG_getFactoryResetData hands out, so it has
// to run before that copy is used. A null adapter returns false and leaves the copy untouched.
bool GENERIC_DEVICE_CFG_init(EI_API_ADP_T* pAdapter)
{
    if (pAdapter == NULL) {
        return false;
    }
    // Clears padding as well as fields, before the header and adapter parts are laid over it.
    memset(&GENERIC_DEVICE_CFG_factoryResetData, 0, sizeof GENERIC_DEVICE_CFG_factoryResetData);
    GENERIC_DEVICE_CFG_factoryResetData.header.magicNumber = DEVICE_PROFILE_CFG_MAGIC_NUMBER;
    GENERIC_DEVICE_CFG_factoryResetData.header.version = DEVICE_PROFILE_CFG_VERSION;
    GENERIC_DEVICE_CFG_factoryResetData.header.checksum = DEVICE_PROFILE_CFG_CHECKSUM;
    memcpy(&GENERIC_DEVICE_CFG_factoryResetData.adapter, &DEVICE_PROFILE_RESET_adapterFactoryDefaultValues,
           sizeof GENERIC_DEVICE_CFG_factoryResetData.adapter);
    memcpy(GENERIC_DEVICE_CFG_factoryResetData.profile, GENERIC_DEVICE_CFG_profileFactoryResetData,
           sizeof GENERIC_DEVICE_CFG_profileFactoryResetData);

    (void)EI_API_ADP_setCmgrCb(pAdapter, GENERIC_DEVICE_cmgrCb);
    return true;
}

// Stops at the first setter that fails and returns its code; values set before that stay set.
// Returns 0 when all six were accepted.
uint32_t GENERIC_DEVICE_CFG_applyIdentity(EI_API_ADP_T* pAdapter)
{
    EI_API_ADP_SRevision revision;
    revision.major = GENERIC_DEVICE_CFG_REVISION_MAJOR;
    revision.minor = GENERIC_DEVICE_CFG_REVISION_MINOR;

    uint32_t err = EI_API_ADP_setVendorId(pAdapter, GENERIC_DEVICE_CFG_VENDOR_ID);
    if (err == 0u) err = EI_API_ADP_setDeviceType(pAdapter, GENERIC_DEVICE_CFG_DEVICE_TYPE);
    if (err == 0u) err = EI_API_ADP_setProductCode(pAdapter, GENERIC_DEVICE_CFG_PRODUCT_CODE);
    if (err == 0u) err = EI_API_ADP_setRevision(pAdapter, revision);
    if (err == 0u) err = EI_API_ADP_setSerialNumber(pAdapter, GENERIC_DEVICE_CFG_SERIAL_NUMBER);
    if (err == 0u) err = EI_API_ADP_setProductName(pAdapter, GENERIC_DEVICE_CFG_PRODUCT_NAME);
    return err;
}

uint32_t GENERIC_DEVICE_CFG_applyTimeSync(EI_API_ADP_T* pAdapter)
{
    uint32_t err = EI_API_ADP_setTimeSyncManufactureID(pAdapter, DEVICE_PROFILE_CFG_getOUI());
    if (err == 0u) err = EI_API_ADP_setTimeSyncRevisionData(pAdapter, GENERIC_DEVICE_CFG_TS_REVISION_DATA);
    if (err == 0u) err = EI_API_ADP_setTimeSyncProductDescription(pAdapter, GENERIC_DEVICE_CFG_TS_PRODUCT_DESCRIPTION);
    return err;
}

// Identity comes first, and the clock description is tried only if it succeeded.
void GENERIC_DEVICE_CFG_apply(EI_API_ADP_T* pAdapter)
{
    // Starting with an error value sends a null adapter down the same reporting path as a failed
    // setter.
    uint32_t err = GENERIC_DEVICE_CFG_ERR_CODE;
    if (pAdapter != NULL) {
        err = GENERIC_DEVICE_CFG_applyIdentity(pAdapter);
        if (err == 0u) {
            err = GENERIC_DEVICE_CFG_applyTimeSync(pAdapter);
        }
    }
    if (err != 0u) {
        // The report carries the fixed module code, not the code the failing setter returned.
        OSAL_error("GENERIC_DEVICE_CFG_apply", __LINE__, GENERIC_DEVICE_CFG_ERR_CODE, true, 0);
    }
}

bool GENERIC_DEVICE_CFG_callback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId, uint16_t attrId,
                                 EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag)
{
    (void)pCipNode;
    (void)classId;
    (void)instanceId;
    (void)attrId;
    (void)serviceCode;
    (void)serviceFlag;
    // No request is handled here, whatever its class, attribute or service.
    return false;
}

void GENERIC_DEVICE_CFG_setHeader(DEVICE_PROFILE_CFG_Header_t* pHeader)
{
    if (pHeader == NULL) {
        return;
    }
    pHeader->magicNumber = DEVICE_PROFILE_CFG_MAGIC_NUMBER;
    pHeader->version = DEVICE_PROFILE_CFG_VERSION;
    pHeader->checksum = DEVICE_PROFILE_CFG_CHECKSUM;
}

// With no profile settings the copy length is 0, so the working record, including its adapter
// part, stays as it is.
void GENERIC_DEVICE_CFG_setDefaultWithoutComm(void)
{
    memcpy(GENERIC_DEVICE_CFG_runtimeData.profile, GENERIC_DEVICE_CFG_factoryResetData.profile,
           sizeof GENERIC_DEVICE_CFG_profileFactoryResetData);
}

// Compares the working copy's header with the constants written by GENERIC_DEVICE_CFG_setHeader.
// All three must match; nothing is calculated over the adapter data.
bool GENERIC_DEVICE_CFG_isValid(void)
{
    const DEVICE_PROFILE_CFG_Header_t* pHeader = &GENERIC_DEVICE_CFG_runtimeData.header;
    return pHeader->magicNumber == DEVICE_PROFILE_CFG_MAGIC_NUMBER && pHeader->version == DEVICE_PROFILE_CFG_VERSION &&
           pHeader->checksum == DEVICE_PROFILE_CFG_CHECKSUM;
}

// Hands out the storage itself, not a copy, so writes through the pointer change the record that
// GENERIC_DEVICE_CFG_isValid checks.
void* GENERIC_DEVICE_CFG_getRuntimeData(void)
{
    return &GENERIC_DEVICE_CFG_runtimeData;
}

void* GENERIC_DEVICE_CFG_getFactoryResetData(void)
{
    return &GENERIC_DEVICE_CFG_factoryResetData;
}

uint32_t GENERIC_DEVICE_CFG_getLength(void)
{
    return (uint32_t)sizeof(GENERIC_DEVICE_CFG_Data_t);
}
