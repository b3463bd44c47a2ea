/* Identity reset and the adapter's factory defaults. */
#include "device_profile_reset.h"
#include "device_profile_cfg.h"
#include "osal.h"

const DEVICE_PROFILE_CFG_AdapterData_t DEVICE_PROFILE_RESET_adapterFactoryDefaultValues = {
    0xC0A8030Au,                                /* ipAddr 192.168.3.10 */
    0xFFFFFF00u,                                /* ipNwMask 255.255.255.0 */
    0xC0A80201u,                                /* ipGateway 192.168.2.1 */
    0u,                                         /* nameServer1 */
    0u,                                         /* nameServer2 */
    "",                                         /* aDomainName */
    0u,                                         /* configurationMethod: static */
    "",                                         /* aHostName */
    1u,                                         /* ttlValue */
    true,                                       /* acdActive */
    0u,                                         /* acdState */
    {0},                                        /* aAcdAddr */
    {0},                                        /* aAcdHdr */
    120u,                                       /* encapInactTimeout */
    {{0x03u}, {0x03u}},                         /* intfConfig: active, auto-negotiation */
    true,                                       /* ptpEnable */
    true,                                       /* portEnable */
    1u,                                         /* portLogAnnounceInterval */
    0,                                          /* portLogSyncInterval */
    0u,                                         /* domainNumber */
    "Zavir Azodazuvive;EthernetIP Adapter;",   /* aUserDescription */
    {0u, 59u, 47u, 55u, 47u, 43u, 31u, 27u},    /* qosParameter */
    {0u, 0u, 0u, 0u},                           /* mcastConfig */
    false,                                      /* quickConnectEnabled */
    {3u, {0x07u}, 30u, 4u},                     /* lldpParameter */
};

/* Shared between the stack task serving the request and the application task:
 * the service publishes time and type before the flag, the poll reads the flag
 * first, so it never sees a flag without its time. */
static bool     DEVICE_PROFILE_RESET_isRequired_s = false;
static uint32_t DEVICE_PROFILE_RESET_time_s = 0;
static int16_t  DEVICE_PROFILE_RESET_serviceFlag_s = DEVICE_PROFILE_RESET_NONE;

void DEVICE_PROFILE_RESET_service(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                  uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag)
{
    (void)pCipNode;
    (void)classId;
    (void)instanceId;
    (void)attrId;
    (void)serviceCode;

    if (serviceFlag == 1 || serviceFlag == 2) {
        DEVICE_PROFILE_RESET_execute(serviceFlag);
    }
    __atomic_store_n(&DEVICE_PROFILE_RESET_time_s, OSAL_getMsTick(), __ATOMIC_RELAXED);
    __atomic_store_n(&DEVICE_PROFILE_RESET_serviceFlag_s, serviceFlag, __ATOMIC_RELAXED);
    __atomic_store_n(&DEVICE_PROFILE_RESET_isRequired_s, true, __ATOMIC_RELEASE);
}

bool DEVICE_PROFILE_RESET_execute(int16_t serviceFlag)
{
    if (serviceFlag == 2) {
        DEVICE_PROFILE_CFG_setDefaultWithoutComm();
    } else if (serviceFlag == 1) {
        DEVICE_PROFILE_CFG_setDefault();
    }
    return false;
}

int16_t DEVICE_PROFILE_RESET_getServiceFlag(void)
{
    /* State first, tick after: a request landing in between can then only
     * look younger than it is, never older. */
    if (!__atomic_load_n(&DEVICE_PROFILE_RESET_isRequired_s, __ATOMIC_ACQUIRE)) {
        return DEVICE_PROFILE_RESET_NONE;
    }
    uint32_t requested = __atomic_load_n(&DEVICE_PROFILE_RESET_time_s, __ATOMIC_RELAXED);
    int16_t  type = __atomic_load_n(&DEVICE_PROFILE_RESET_serviceFlag_s, __ATOMIC_RELAXED);
    uint32_t now = OSAL_getMsTick();

    /* Unsigned difference: correct across a wrap of the tick. */
    if ((uint32_t)(now - requested) <= DEVICE_PROFILE_RESET_DELAY_MS) {
        return DEVICE_PROFILE_RESET_NONE;
    }
    if (DEVICE_PROFILE_NVM_isWritePending()) {
        return DEVICE_PROFILE_RESET_NONE;
    }

    __atomic_store_n(&DEVICE_PROFILE_RESET_isRequired_s, false, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&DEVICE_PROFILE_RESET_time_s, __ATOMIC_SEQ_CST) != requested) {
        /* A newer request came in meanwhile: it waits its own time. */
        __atomic_store_n(&DEVICE_PROFILE_RESET_isRequired_s, true, __ATOMIC_SEQ_CST);
        return DEVICE_PROFILE_RESET_NONE;
    }
    return type;
}
