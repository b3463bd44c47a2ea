/* Generic device: object dictionary, run step and connection callback. */
#include <string.h>
#include "generic_device.h"
#include "osal.h"
#include "DebugP.h"
#include "ei_app_ipc.h"
#include "drv_led.h"
#include "ei_app_adc.h"
#include "ei_app_gpio.h"

/* Answer of the connection callback: success, no extended status. */
static uint16_t GENERIC_DEVICE_extendedStatus_s[GENERIC_DEVICE_EXT_STATUS_WORDS];

/* True once class 0x70 with all its attributes exists; the run step stays idle
 * until then, so a failed creation is reported at start-up instead of halting
 * the run loop. A missing assembly or member does not stop the run step: the
 * attributes still serve explicit messages. */
static bool GENERIC_DEVICE_ready_s = false;

/* Every access of the run step must succeed: the attributes exist with these
 * types, so a failure is an internal fault. */
#define GENERIC_DEVICE_RUN_ASSERT(errCode)                                                             \
    _DebugP_assert((int)((errCode) == EI_API_CIP_eERR_OK),                                            \
                   "ethernetip_adapter/device_profiles/generic_device/generic_device.cpp",             \
                   "GENERIC_DEVICE_run", __LINE__, "errCode == EI_API_CIP_eERR_OK")

// Returns false after printing the ids and the stack's error code, so the caller can carry on with
// the next attribute and still know that one is missing.
static bool GENERIC_DEVICE_addAttr(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                   uint16_t attrId, EI_API_CIP_EEdt edt)
{
    EI_API_CIP_SAttr attr;
    // Fields that are not assigned below reach the stack as zero instead of as leftover stack
    // contents.
    memset(&attr, 0, sizeof attr);
    attr.id = attrId;
    attr.edt = edt;
    // Input words get the same rule as outputs. A value written to one by an explicit message
    // lasts until a run pass replaces it.
    attr.accessRule = EI_API_CIP_eAR_GET_AND_SET;
    uint32_t err = EI_API_CIP_addInstanceAttr(pCipNode, classId, instanceId, &attr);
    if (err != EI_API_CIP_eERR_OK) {
        OSAL_printf("Failed to add Class ID %#x, Instance ID %#x, Attribute ID %#x:  Error code: 0x%08x\n",
                    (unsigned)classId, (unsigned)instanceId, (unsigned)attrId, (unsigned)err);
        return false;
    }
    return true;
}

// Goes on after a failure, so the start-up log shows every step that failed and not just the
// first. The result covers the class, the instance and the 23 attributes (10 + 2 + 10 + 1); the
// results of the service registrations are discarded and do not affect it.
bool GENERIC_DEVICE_cipGenerateContent(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId)
{
    bool                ok = true;
    EI_API_CIP_SService service;
    memset(&service, 0, sizeof service);

    uint32_t err = EI_API_CIP_createClass(pCipNode, classId);
    if (err != EI_API_CIP_eERR_OK) {
        OSAL_printf("Failed to create Class ID %#x:  Error code: 0x%08x\n", (unsigned)classId, (unsigned)err);
        ok = false;
    }
    // One service record serves all four registrations; only its code changes, and the other
    // fields stay zero from the memset.
    service.code = EI_API_CIP_eSC_GETATTRSINGLE;
    (void)EI_API_CIP_addClassService(pCipNode, classId, &service);
    service.code = EI_API_CIP_eSC_SETATTRSINGLE;
    (void)EI_API_CIP_addClassService(pCipNode, classId, &service);

    err = EI_API_CIP_createInstance(pCipNode, classId, instanceId);
    if (err != EI_API_CIP_eERR_OK) {
        OSAL_printf("Failed to create Class ID %#x, Instance ID %#x:  Error code: 0x%08x\n", (unsigned)classId,
                    (unsigned)instanceId, (unsigned)err);
        ok = false;
    }
    service.code = EI_API_CIP_eSC_GETATTRSINGLE;
    (void)EI_API_CIP_addInstanceService(pCipNode, classId, instanceId, &service);
    service.code = EI_API_CIP_eSC_SETATTRSINGLE;
    (void)EI_API_CIP_addInstanceService(pCipNode, classId, instanceId, &service);

    // With ten words, i = 0 gives 0x310 and i = 9 gives 0x319. The sum is computed as unsigned
    // int, hence the cast back to 16 bits.
    for (uint16_t i = 0; i < GENERIC_DEVICE_WORDS; i++) {
        // The &= operator always evaluates its right side, so later attributes are still added
        // once ok is false; a short-circuit && would skip them.
        ok &= GENERIC_DEVICE_addAttr(pCipNode, classId, instanceId, (uint16_t)(GENERIC_DEVICE_ATTR_INPUT0 + i),
                                     EI_API_CIP_eEDT_UDINT);
    }
    ok &= GENERIC_DEVICE_addAttr(pCipNode, classId, instanceId, GENERIC_DEVICE_ATTR_ADC, EI_API_CIP_eEDT_UINT);
    ok &= GENERIC_DEVICE_addAttr(pCipNode, classId, instanceId, GENERIC_DEVICE_ATTR_KEY, EI_API_CIP_eEDT_UINT);
    for (uint16_t i = 0; i < GENERIC_DEVICE_WORDS; i++) {
        // Outputs take 0x320 to 0x329. The types chosen here must match the run step, which uses
        // the udint calls for words and the uint calls for ADC, key and LED.
        ok &= GENERIC_DEVICE_addAttr(pCipNode, classId, instanceId, (uint16_t)(GENERIC_DEVICE_ATTR_OUTPUT0 + i),
                                     EI_API_CIP_eEDT_UDINT);
    }
    ok &= GENERIC_DEVICE_addAttr(pCipNode, classId, instanceId, GENERIC_DEVICE_ATTR_LED, EI_API_CIP_eEDT_UINT);
    return ok;
}

static bool GENERIC_DEVICE_createAssembly(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, EI_API_CIP_EAr rule)
{
    uint32_t err = EI_API_CIP_createAssembly(pCipNode, assemblyId, rule);
    if (err != EI_API_CIP_eERR_OK) {
        OSAL_printf("Failed to create Assembly Instance %#x:  Error code: 0x%08x\n", (unsigned)assemblyId,
                    (unsigned)err);
        return false;
    }
    return true;
}

// Returns nothing on purpose: a missing member is only printed and does not change the result of
// GENERIC_DEVICE_cipSetup.
static void GENERIC_DEVICE_addMember(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, uint16_t attrId)
{
    uint32_t err =
        EI_API_CIP_addAssemblyMember(pCipNode, assemblyId, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID, attrId);
    if (err == EI_API_CIP_eERR_OK) {
        return;
    }
    // The assembly number is part of the message text, so this choice has to follow the two
    // assemblies that are given members.
    if (assemblyId == GENERIC_DEVICE_ASM_CONSUMED) {
        OSAL_printf("Failed to add Class ID %#x, Instance ID %#x, Attribute ID %#x to Assembly Instance 0x65:  "
                    "Error code: 0x%08x\n",
                    GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID, (unsigned)attrId, (unsigned)err);
    } else {
        OSAL_printf("Failed to add Class ID %#x, Instance ID %#x, Attribute ID %#x to Assembly Instance 0x64:  "
                    "Error code: 0x%08x\n",
                    GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID, (unsigned)attrId, (unsigned)err);
    }
}

// Attributes come first, then assemblies, then members, because a member refers to an attribute
// and an assembly that must both exist.
bool GENERIC_DEVICE_cipSetup(EI_API_CIP_NODE_T* pCipNode)
{
    // The flag takes the class result alone, before the assemblies are tried. If only an assembly
    // fails, the caller gets false but the run step still works.
    GENERIC_DEVICE_ready_s =
        GENERIC_DEVICE_cipGenerateContent(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID);
    bool ok = GENERIC_DEVICE_ready_s;

    // These two are created readable only, and no members are added to them below.
    ok &= GENERIC_DEVICE_createAssembly(pCipNode, GENERIC_DEVICE_ASM_FE, EI_API_CIP_eAR_GET);
    ok &= GENERIC_DEVICE_createAssembly(pCipNode, GENERIC_DEVICE_ASM_FF, EI_API_CIP_eAR_GET);
    ok &= GENERIC_DEVICE_createAssembly(pCipNode, GENERIC_DEVICE_ASM_PRODUCED, EI_API_CIP_eAR_GET_AND_SET);
    ok &= GENERIC_DEVICE_createAssembly(pCipNode, GENERIC_DEVICE_ASM_CONSUMED, EI_API_CIP_eAR_GET_AND_SET);

    /* A member that cannot be added is printed and skipped. */
    for (uint16_t i = 0; i < GENERIC_DEVICE_WORDS; i++) {
        // The order of these calls sets the order of the data: ten 4-byte words and then the
        // 2-byte LED value, 42 bytes in all. Reordering them changes what a scanner has to send.
        GENERIC_DEVICE_addMember(pCipNode, GENERIC_DEVICE_ASM_CONSUMED, (uint16_t)(GENERIC_DEVICE_ATTR_OUTPUT0 + i));
    }
    GENERIC_DEVICE_addMember(pCipNode, GENERIC_DEVICE_ASM_CONSUMED, GENERIC_DEVICE_ATTR_LED);

    for (uint16_t i = 0; i < GENERIC_DEVICE_WORDS; i++) {
        // Produced data follows the same pattern: 40 bytes of input words, then ADC and key with 2
        // bytes each, 44 bytes in all.
        GENERIC_DEVICE_addMember(pCipNode, GENERIC_DEVICE_ASM_PRODUCED, (uint16_t)(GENERIC_DEVICE_ATTR_INPUT0 + i));
    }
    GENERIC_DEVICE_addMember(pCipNode, GENERIC_DEVICE_ASM_PRODUCED, GENERIC_DEVICE_ATTR_ADC);
    GENERIC_DEVICE_addMember(pCipNode, GENERIC_DEVICE_ASM_PRODUCED, GENERIC_DEVICE_ATTR_KEY);
    return ok;
}

bool GENERIC_DEVICE_init(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode)
{
    (void)pAdapter;
    return GENERIC_DEVICE_cipSetup(pCipNode);
}

// Moves data between the attributes and the hardware or Linux side. Outputs travel from attribute
// to driver, inputs from driver to attribute; the assemblies refer to these same attributes.
void GENERIC_DEVICE_run(EI_API_CIP_NODE_T* pCipNode)
{
    if (!GENERIC_DEVICE_ready_s) {
        return;
    }
    uint32_t value = 0;
    uint16_t small = 0;

    // The LED attribute is a UINT, so it is read into a 16-bit variable and widened afterwards for
    // the driver call.
    uint32_t errCode = EI_API_CIP_getAttr_uint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                               GENERIC_DEVICE_ATTR_LED, &small);
    GENERIC_DEVICE_RUN_ASSERT(errCode);
    value = small;
    DRV_LED_industrialSet(value);

    // Each turn handles a pair with the same index: for i = 3, output 0x323 goes to Linux and
    // input 0x313 is refreshed from it.
    for (uint8_t i = 0; i < GENERIC_DEVICE_WORDS; i++) {
        errCode = EI_API_CIP_getAttr_udint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                           (uint16_t)(GENERIC_DEVICE_ATTR_OUTPUT0 + i), &value);
        GENERIC_DEVICE_RUN_ASSERT(errCode);
        (void)EI_APP_IPC_industrialSet(i, value);
        /* A get that cannot take the process-data lock leaves the word as it
         * was: start from the input attribute, never from the output just
         * read, so the scanner is not shown its own outputs as Linux's. */
        errCode = EI_API_CIP_getAttr_udint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                           (uint16_t)(GENERIC_DEVICE_ATTR_INPUT0 + i), &value);
        GENERIC_DEVICE_RUN_ASSERT(errCode);
        EI_APP_IPC_industrialGet(i, &value);
        // If no new word was delivered, this writes back the value just read from the same
        // attribute.
        errCode = EI_API_CIP_setAttr_udint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                           (uint16_t)(GENERIC_DEVICE_ATTR_INPUT0 + i), value);
        GENERIC_DEVICE_RUN_ASSERT(errCode);
    }

    EI_APP_ADC_run();
    // The variable still holds the LED value from above. Clearing it keeps that value out of the
    // ADC attribute should the get store nothing.
    small = 0;
    EI_APP_ADC_industrialGet(0, &small);
    errCode = EI_API_CIP_setAttr_uint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                      GENERIC_DEVICE_ATTR_ADC, small);
    GENERIC_DEVICE_RUN_ASSERT(errCode);

    uint8_t key = EI_APP_Gpio_industrialGet();
    // The key state is 8 bits wide and is widened to fit the UINT attribute.
    errCode = EI_API_CIP_setAttr_uint(pCipNode, GENERIC_DEVICE_CLASS_ID, GENERIC_DEVICE_INSTANCE_ID,
                                      GENERIC_DEVICE_ATTR_KEY, key);
    GENERIC_DEVICE_RUN_ASSERT(errCode);
}

// Every request gets the same success answer. The switch only decides whether a line is printed,
// so an unknown service code is logged but not refused.
EI_API_ADP_SEipStatus GENERIC_DEVICE_cmgrCb(uint32_t serviceCode, EI_API_ADP_UCmgrInfo cmgrInfo)
{
    (void)cmgrInfo;
    switch (serviceCode) {
    case EI_API_ADP_CMGR_SC_FORWARD_CLOSE:
    case EI_API_ADP_CMGR_SC_FORWARD_OPEN:
    case EI_API_ADP_CMGR_SC_LARGE_FORWARD_OPEN:
        break;
    default:
        OSAL_printf("unknown service code %x\r\n", (unsigned)serviceCode);
        break;
    }
    EI_API_ADP_SEipStatus status;
    status.gen_status = 0u;
    status.extended_status_size = 0u;
    // The array is static, so the pointer stays valid after the return. With a size of 0, none of
    // its words belong to the answer.
    status.extended_status_arr = GENERIC_DEVICE_extendedStatus_s;
    return status;
}
