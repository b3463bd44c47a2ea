/* EtherNet/IP adapter stack: CIP object model API (host stand-in).
 * One CIP node exists. Classes hold instances with typed attributes and
 * services; assemblies map attributes into I/O data. Results are
 * EI_API_CIP_EError values, 0 for success. */
#ifndef EI_API_CIP_H
#define EI_API_CIP_H

#include <stdint.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EI_API_CIP_NODE EI_API_CIP_NODE_T;

typedef enum {
    EI_API_CIP_eERR_OK = 0,
    EI_API_CIP_eERR_GENERAL = 0x38010001u /* any failure */
} EI_API_CIP_EError;

/* Elementary data types. */
typedef enum {
    EI_API_CIP_eEDT_UINT = 7,
    EI_API_CIP_eEDT_UDINT = 8
} EI_API_CIP_EEdt;

/* Constructed data types: none is modelled. */
typedef enum {
    EI_API_CIP_eCDT_NO = 0
} EI_API_CIP_ECdt;

typedef enum {
    EI_API_CIP_eAR_SET = 1,
    EI_API_CIP_eAR_GET = 2,
    EI_API_CIP_eAR_GET_AND_SET = 3
} EI_API_CIP_EAr;

typedef enum {
    EI_API_CIP_eSC_RESET = 5,
    EI_API_CIP_eSC_GETATTRSINGLE = 14,
    EI_API_CIP_eSC_SETATTRSINGLE = 16
} EI_API_CIP_ESc;
typedef EI_API_CIP_ESc EI_API_CIP_ESc_t;

/* Called after the stack has carried out the service successfully. serviceFlag:
 * 0 for attribute services, the reset type for Reset. */
typedef void (*EI_API_CIP_CBService)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                     uint16_t attrId, EI_API_CIP_ESc_t serviceCode, int16_t serviceFlag);

typedef struct {
    EI_API_CIP_ESc       code;
    uint16_t             getAttrAllResponseCnt;
    uint16_t*            getAttrAllResponse;
    EI_API_CIP_CBService callback;
} EI_API_CIP_SService;

/* Attribute callbacks (not modelled: a record that sets one is refused). */
typedef uint32_t (*EI_API_CIP_CBGetAttr)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                         uint16_t attrId, uint16_t* pLen, void* pvValue);
typedef uint32_t (*EI_API_CIP_CBSetAttr)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                         uint16_t attrId, uint16_t len, void* pvValue);
typedef uint32_t (*EI_API_CIP_CBGetAttrRouted)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId,
                                               uint16_t instanceId, uint16_t attrId, uint16_t* pLen,
                                               void* pvValue, uint8_t linkAddr);
typedef uint32_t (*EI_API_CIP_CBSetAttrRouted)(EI_API_CIP_NODE_T* pCipNode, uint16_t classId,
                                               uint16_t instanceId, uint16_t attrId, uint16_t len,
                                               void* pvValue, uint8_t linkAddr);

typedef struct {
    uint16_t                   id;
    EI_API_CIP_EEdt            edt;
    EI_API_CIP_ECdt            cdt;
    EI_API_CIP_EAr             accessRule;
    uint16_t                   edtSize;
    uint16_t                   cdtSize;
    uint16_t                   index;
    void*                      pvValue;      /* initial value, or null for zero */
    EI_API_CIP_CBGetAttr       get_callback;
    EI_API_CIP_CBGetAttrRouted get_callback_routed;
    EI_API_CIP_CBSetAttr       set_callback;
    EI_API_CIP_CBSetAttrRouted set_callback_routed;
} EI_API_CIP_SAttr;

typedef struct {
    uint16_t maxInstanceNum;
} EI_API_CIP_NODE_InitParams;

#define EI_API_CIP_NODE_MIN_INSTANCES 70u

/* The single node; null for a null record or fewer than 70 instances. The node
 * starts with the stack's own objects (Identity, TCP/IP, Ethernet Link 1 and 2,
 * QoS, LLDP Management, and Time Sync when supported), which count towards the
 * instance limit. */
EI_API_CIP_NODE_T* EI_API_CIP_NODE_new(const EI_API_CIP_NODE_InitParams* pParams);
uint32_t EI_API_CIP_NODE_delete(EI_API_CIP_NODE_T* pCipNode);

uint32_t EI_API_CIP_createClass(EI_API_CIP_NODE_T* pCipNode, uint16_t classId);
uint32_t EI_API_CIP_addClassService(EI_API_CIP_NODE_T* pCipNode, uint16_t classId,
                                    const EI_API_CIP_SService* pService);
uint32_t EI_API_CIP_createInstance(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId);
uint32_t EI_API_CIP_addInstanceService(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                       const EI_API_CIP_SService* pService);
/* The attribute gets storage of its type's size: pvValue's bytes, or zeros. */
uint32_t EI_API_CIP_addInstanceAttr(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                    const EI_API_CIP_SAttr* pAttr);
/* Hooks pService->callback on the instance's service pService->code (instance 0:
 * the class service); fails when the instance does not have that service. */
uint32_t EI_API_CIP_setInstanceServiceFunc(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                           const EI_API_CIP_SService* pService);

/* Assemblies are instances of the Assembly class (4); their data is the
 * members' values, in member order. */
uint32_t EI_API_CIP_createAssembly(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, EI_API_CIP_EAr accessRule);
uint32_t EI_API_CIP_addAssemblyMember(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, uint16_t classId,
                                      uint16_t instanceId, uint16_t attrId);

/* Typed access by the application: fails on a missing attribute or another type. */
#define EI_API_CIP_TYPED_ACCESS(suffix, ctype)                                                          \
    uint32_t EI_API_CIP_getAttr_##suffix(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId, \
                                         uint16_t attrId, ctype* pValue);                              \
    uint32_t EI_API_CIP_setAttr_##suffix(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId, \
                                         uint16_t attrId, ctype value);
EI_API_CIP_TYPED_ACCESS(uint, uint16_t)
EI_API_CIP_TYPED_ACCESS(udint, uint32_t)
#undef EI_API_CIP_TYPED_ACCESS

#ifdef __cplusplus
}
#endif
#endif
