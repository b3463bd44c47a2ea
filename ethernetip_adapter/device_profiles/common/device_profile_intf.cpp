/* Dispatch to the hooks of the registered device profile. */
#include "device_profile_intf.h"
#include "osal.h"

/* Written once by the application task before the stack's tasks exist. */
static DEVICE_PROFILE_INTF_Interface_t DEVICE_PROFILE_INTF_intf_s;

// Until this has run, the table is all null because it has static storage, so a dispatcher called
// too early takes its missing-hook branch instead of jumping through a stray pointer.
uint32_t DEVICE_PROFILE_INTF_init(void)
{
    // The address passed is that of a static object and so never null; the profile's result goes
    // back unchanged.
    return DEVICE_PROFILE_register(&DEVICE_PROFILE_INTF_intf_s);
}

// False can mean a missing hook or a hook that returned false; only the printed line tells them
// apart.
bool DEVICE_PROFILE_INTF_taskInit(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode)
{
    if (DEVICE_PROFILE_INTF_intf_s.task.init == NULL) {
        OSAL_printf("Device profile task interface doesn't provide \"init\" function.\n");
        return false;
    }
    return DEVICE_PROFILE_INTF_intf_s.task.init(pAdapter, pCipNode);
}

// Runs the hook in the caller's own context. With no hook it prints on each call, so a caller that
// loops repeats the line.
void DEVICE_PROFILE_INTF_taskRun(EI_API_CIP_NODE_T* pCipNode)
{
    if (DEVICE_PROFILE_INTF_intf_s.task.run == NULL) {
        OSAL_printf("Device profile task interface doesn't provide \"run\" function.\n");
        return;
    }
    DEVICE_PROFILE_INTF_intf_s.task.run(pCipNode);
}

bool DEVICE_PROFILE_INTF_cfgInit(EI_API_ADP_T* pAdapter)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.init == NULL) {
        OSAL_printf("Device profile non volatile interface doesn't provide \"init\" function.\n");
        return false;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.init(pAdapter);
}

// There is no result, so the caller cannot tell a missing hook from an applied configuration.
void DEVICE_PROFILE_INTF_cfgApply(EI_API_ADP_T* pAdapter)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.apply == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"apply\" function.\n");
        return;
    }
    DEVICE_PROFILE_INTF_intf_s.cfg.apply(pAdapter);
}

bool DEVICE_PROFILE_INTF_cfgCallback(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                     uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.callback == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"callback\" function.\n");
        return false;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.callback(pCipNode, classId, instanceId, attrId, serviceCode,
                                                   serviceFlag);
}

// Without the hook the header is left untouched, so its fields keep whatever the caller had in
// them.
void DEVICE_PROFILE_INTF_cfgSetHeader(DEVICE_PROFILE_CFG_Header_t* pHeader)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.setHeader == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"setHeader\" function.\n");
        return;
    }
    DEVICE_PROFILE_INTF_intf_s.cfg.setHeader(pHeader);
}

void DEVICE_PROFILE_INTF_cfgSetDefaultWithoutComm(void)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.setDefaultWithoutComm == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"setDefaultWithoutComm\" function.\n");
        return;
    }
    DEVICE_PROFILE_INTF_intf_s.cfg.setDefaultWithoutComm();
}

// A missing hook reads the same as an invalid record.
bool DEVICE_PROFILE_INTF_cfgIsValid(void)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.isValid == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"isValid\" function.\n");
        return false;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.isValid();
}

// The pointer is untyped and may be null, so check it before use; the matching size comes from
// DEVICE_PROFILE_INTF_cfgGetLength.
void* DEVICE_PROFILE_INTF_cfgGetRuntimeData(void)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.getRuntimeData == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"getRuntimeData\" function.\n");
        return NULL;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.getRuntimeData();
}

void* DEVICE_PROFILE_INTF_cfgGetFactoryResetData(void)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.getFactoryResetData == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"getFactoryResetData\" function.\n");
        return NULL;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.getFactoryResetData();
}

// Zero stands for a missing hook, since a real record holds at least the common part: 12 header
// bytes + 340 adapter bytes = 352. That leaves a profile 160 bytes of its own under
// DEVICE_PROFILE_CFG_MAX_LENGTH (512), a limit not checked here.
uint32_t DEVICE_PROFILE_INTF_cfgGetLength(void)
{
    if (DEVICE_PROFILE_INTF_intf_s.cfg.getLength == NULL) {
        OSAL_printf("Device profile configuration interface doesn't provide \"getLength\" function.\n");
        return 0;
    }
    return DEVICE_PROFILE_INTF_intf_s.cfg.getLength();
}
