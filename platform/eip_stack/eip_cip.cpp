/* EtherNet/IP stack stand-in: the CIP node with classes, instances, typed
 * attributes, services and assemblies. */
#include <cstring>

#include "eip_stack_internal.h"

/* Takes the lock and checks the handle; the body runs with s = state. */
#define NODE_GUARD(p)                       \
    auto& s = eipsim::st();                 \
    std::lock_guard<std::mutex> lk(s.m);    \
    if (!eipsim::validNode(p))              \
        return EI_API_CIP_eERR_GENERAL;
// A bad handle and a null argument give the same error code, so the caller cannot tell them apart.
#define NODE_GET(p, arg)                    \
    NODE_GUARD(p)                           \
    if (!(arg))                             \
        return EI_API_CIP_eERR_GENERAL;

namespace eipsim {

// The lock must be held. The node's address never changes, so nodeExists decides whether a handle
// kept from earlier is valid.
bool validNode(const EI_API_CIP_NODE_T* p)
{
    return p == nodeObj() && st().nodeExists;
}

// The stack's own objects and the assemblies count too. A new node without Time Sync starts at 6:
// one instance each for identity, TCP/IP, QoS and LLDP management, and two for the Ethernet link.
// A limit of N therefore leaves N - 6 for the application.
uint32_t instanceCount(const Node& n)
{
    uint32_t count = 0;
    for (const auto& c : n.classes)
        count += static_cast<uint32_t>(c.second.instances.size());
    return count;
}

// Builds one of the stack's own classes and replaces any entry under the same id. The builtin mark
// makes userClass refuse it, so the application cannot add instances, attributes or services to
// it.
void addBuiltinClass(Node& n, uint16_t classId, std::vector<uint16_t> instances, bool settable)
{
    Class c;
    c.builtin = true;
    // Services start without a callback; EI_API_CIP_setInstanceServiceFunc can put one in later.
    c.services.push_back({EI_API_CIP_eSC_GETATTRSINGLE, nullptr});
    for (uint16_t id : instances) {
        Instance inst;
        inst.services.push_back({EI_API_CIP_eSC_GETATTRSINGLE, nullptr});
        if (settable)
            inst.services.push_back({EI_API_CIP_eSC_SETATTRSINGLE, nullptr});
        if (classId == kClassIdentity)
            inst.services.push_back({EI_API_CIP_eSC_RESET, nullptr});
        c.instances[id] = inst;
    }
    n.classes[classId] = c;
}

size_t edtSize(EI_API_CIP_EEdt edt)
{
    switch (edt) {
    case EI_API_CIP_eEDT_UINT:
        return 2;
    case EI_API_CIP_eEDT_UDINT:
        return 4;
    }
    // A size of 0 marks an element type that is not supported, and EI_API_CIP_addInstanceAttr
    // relies on it to refuse the attribute.
    return 0;
}

namespace {

/* A class the application created (the stack's own objects take no content). */
Class* userClass(Node& n, uint16_t classId, uint32_t* pErr)
{
    // A missing class and one of the stack's own give the same error. *pErr is written only on
    // failure, so callers set it to OK beforehand.
    auto it = n.classes.find(classId);
    if (it == n.classes.end() || it->second.builtin) {
        *pErr = EI_API_CIP_eERR_GENERAL;
        return nullptr;
    }
    return &it->second;
}

Instance* userInstance(Node& n, uint16_t classId, uint16_t instanceId, uint32_t* pErr)
{
    // On failure userClass has already filled in the error, so the null result is simply passed
    // on.
    Class* c = userClass(n, classId, pErr);
    if (!c)
        return nullptr;
    auto it = c->instances.find(instanceId);
    if (it == c->instances.end()) {
        *pErr = EI_API_CIP_eERR_GENERAL;
        return nullptr;
    }
    return &it->second;
}

bool modelledService(uint8_t code)
{
    return code == EI_API_CIP_eSC_GETATTRSINGLE || code == EI_API_CIP_eSC_SETATTRSINGLE;
}

uint32_t addService(std::vector<Service>& list, const EI_API_CIP_SService* pService)
{
    // Only the two single-attribute services can be added, so a reset service exists only where
    // addBuiltinClass put it.
    if (!modelledService(static_cast<uint8_t>(pService->code)))
        return EI_API_CIP_eERR_GENERAL;
    // Each code appears once in a list, so a lookup by code has one answer. To change the callback
    // of an existing service, EI_API_CIP_setInstanceServiceFunc is the way.
    for (const auto& sv : list)
        if (sv.code == pService->code)
            return EI_API_CIP_eERR_GENERAL;
    list.push_back({static_cast<uint8_t>(pService->code), pService->callback});
    return EI_API_CIP_eERR_OK;
}

/* The attribute, when it holds the element type asked for. */
Attr* typedAttr(Node& n, uint16_t c, uint16_t i, uint16_t a, EI_API_CIP_EEdt edt, uint32_t* pErr)
{
    Attr* attr = findAttr(n, c, i, a, pErr);
    // The type must match exactly, with no widening: reading a UINT attribute as UDINT is an
    // error. This also ensures that the copies in typedGet and typedSet fit the stored bytes.
    if (attr && attr->edt != edt) {
        *pErr = EI_API_CIP_eERR_GENERAL;
        return nullptr;
    }
    return attr;
}

template <typename T>
uint32_t typedGet(EI_API_CIP_NODE_T* node, uint16_t c, uint16_t i, uint16_t a, EI_API_CIP_EEdt edt, T* pValue)
{
    NODE_GET(node, pValue)
    uint32_t err = EI_API_CIP_eERR_OK;
    Attr* attr = typedAttr(s.node, c, i, a, edt, &err);
    if (!attr)
        return err;
    // The value holds edtSize bytes in the processor's own byte order, and EI_API_CIP_TYPED_IMPL
    // pairs each type T with the matching size. *pValue is untouched on every error path.
    std::memcpy(pValue, attr->value.data(), sizeof(T));
    return EI_API_CIP_eERR_OK;
}

template <typename T>
uint32_t typedSet(EI_API_CIP_NODE_T* node, uint16_t c, uint16_t i, uint16_t a, EI_API_CIP_EEdt edt, T value)
{
    // The attribute's access rule is not consulted, so the application can also write an attribute
    // marked as get only.
    NODE_GUARD(node)
    uint32_t err = EI_API_CIP_eERR_OK;
    Attr* attr = typedAttr(s.node, c, i, a, edt, &err);
    if (!attr)
        return err;
    std::memcpy(attr->value.data(), &value, sizeof(T));
    return EI_API_CIP_eERR_OK;
}

/* The services of a class (instance 0) or of one of its instances. */
std::vector<Service>* serviceList(Node& n, uint16_t classId, uint16_t instanceId, uint32_t* pErr)
{
    // In contrast to userClass, this also finds the stack's own classes, which is what allows
    // callbacks to be attached to their services.
    auto c = n.classes.find(classId);
    if (c == n.classes.end()) {
        *pErr = EI_API_CIP_eERR_GENERAL;
        return nullptr;
    }
    if (instanceId == 0)
        return &c->second.services;
    auto i = c->second.instances.find(instanceId);
    if (i == c->second.instances.end()) {
        *pErr = EI_API_CIP_eERR_GENERAL;
        return nullptr;
    }
    return &i->second.services;
}

} // namespace

Attr* findAttr(Node& n, uint16_t classId, uint16_t instanceId, uint16_t attrId, uint32_t* pErr)
{
    // The search goes through userInstance, so the stack's own objects never yield an attribute.
    // The pointer returned leads into a vector that may move when an attribute is added, so it is
    // to be used under the same hold of the lock.
    Instance* inst = userInstance(n, classId, instanceId, pErr);
    if (!inst)
        return nullptr;
    for (auto& a : inst->attrs)
        if (a.id == attrId)
            return &a;
    *pErr = EI_API_CIP_eERR_GENERAL;
    return nullptr;
}

} // namespace eipsim

using namespace eipsim;

EI_API_CIP_NODE_T* EI_API_CIP_NODE_new(const EI_API_CIP_NODE_InitParams* pParams)
{
    if (!pParams || pParams->maxInstanceNum < EI_API_CIP_NODE_MIN_INSTANCES)
        return nullptr;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // A second call returns the existing node with its contents and ignores the new instance
    // limit.
    if (s.nodeExists)
        return nodeObj();
    s.node = Node{};
    s.node.maxInstances = pParams->maxInstanceNum;
    addBuiltinClass(s.node, kClassIdentity, {1}, false);
    addBuiltinClass(s.node, kClassTcpIp, {1}, true);
    addBuiltinClass(s.node, kClassEthLink, {1, 2}, true);
    addBuiltinClass(s.node, kClassQos, {1}, true);
    addBuiltinClass(s.node, kClassLldpMgmt, {1}, true);
    // Time Sync is present only if it was announced before this point;
    // EI_API_ADP_setTimeSyncSupported adds it to a node that already exists.
    if (s.adp.timeSyncSupported)
        addBuiltinClass(s.node, kClassTimeSync, {1}, true);
    // The assembly class starts without instances. Being built in, it is closed to
    // EI_API_CIP_createInstance, and EI_API_CIP_createAssembly fills it.
    addBuiltinClass(s.node, kClassAssembly, {}, true);
    s.nodeExists = true;
    return nodeObj();
}

uint32_t EI_API_CIP_NODE_delete(EI_API_CIP_NODE_T* pCipNode)
{
    NODE_GUARD(pCipNode)
    s.nodeExists = false;
    // This frees classes, attributes and assemblies together. The handle is refused until
    // EI_API_CIP_NODE_new is called again.
    s.node = Node{};
    return EI_API_CIP_eERR_OK;
}

uint32_t EI_API_CIP_createClass(EI_API_CIP_NODE_T* pCipNode, uint16_t classId)
{
    NODE_GUARD(pCipNode)
    if (classId == 0)
        return EI_API_CIP_eERR_GENERAL;
    // The stack's own classes are in the same map, so their ids cannot be taken over either.
    if (s.node.classes.count(classId))
        return EI_API_CIP_eERR_GENERAL;
    s.node.classes[classId] = Class{};
    return EI_API_CIP_eERR_OK;
}

uint32_t EI_API_CIP_addClassService(EI_API_CIP_NODE_T* pCipNode, uint16_t classId,
                                    const EI_API_CIP_SService* pService)
{
    NODE_GET(pCipNode, pService)
    uint32_t err = EI_API_CIP_eERR_OK;
    Class* c = userClass(s.node, classId, &err);
    if (!c)
        return err;
    return addService(c->services, pService);
}

uint32_t EI_API_CIP_createInstance(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId)
{
    NODE_GUARD(pCipNode)
    uint32_t err = EI_API_CIP_eERR_OK;
    Class* c = userClass(s.node, classId, &err);
    if (!c)
        return err;
    // Number 0 is reserved, because serviceList takes it to mean the class itself.
    if (instanceId == 0)
        return EI_API_CIP_eERR_GENERAL;
    if (c->instances.count(instanceId))
        return EI_API_CIP_eERR_GENERAL;
    // The limit covers the whole node, not one class. With a limit of 10 and 10 instances present,
    // the next one is refused.
    if (instanceCount(s.node) >= s.node.maxInstances)
        return EI_API_CIP_eERR_GENERAL;
    c->instances[instanceId] = Instance{};
    return EI_API_CIP_eERR_OK;
}

uint32_t EI_API_CIP_addInstanceService(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                       const EI_API_CIP_SService* pService)
{
    NODE_GET(pCipNode, pService)
    uint32_t err = EI_API_CIP_eERR_OK;
    Instance* inst = userInstance(s.node, classId, instanceId, &err);
    if (!inst)
        return err;
    return addService(inst->services, pService);
}

uint32_t EI_API_CIP_addInstanceAttr(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                    const EI_API_CIP_SAttr* pAttr)
{
    NODE_GET(pCipNode, pAttr)
    uint32_t err = EI_API_CIP_eERR_OK;
    Instance* inst = userInstance(s.node, classId, instanceId, &err);
    if (!inst)
        return err;
    for (const auto& a : inst->attrs)
        if (a.id == pAttr->id)
            return EI_API_CIP_eERR_GENERAL;
    // Only UINT and UDINT have a size. Any other element type, and any attribute with a cdt other
    // than EI_API_CIP_eCDT_NO, is turned away.
    size_t size = edtSize(pAttr->edt);
    if (size == 0 || pAttr->cdt != EI_API_CIP_eCDT_NO)
        return EI_API_CIP_eERR_GENERAL;
    if (pAttr->accessRule < EI_API_CIP_eAR_SET || pAttr->accessRule > EI_API_CIP_eAR_GET_AND_SET)
        return EI_API_CIP_eERR_GENERAL;
    // Attributes are plain stored values here, so one that brings its own callbacks is refused
    // instead of having them ignored.
    if (pAttr->get_callback || pAttr->get_callback_routed || pAttr->set_callback || pAttr->set_callback_routed)
        return EI_API_CIP_eERR_GENERAL;
    // The value starts as zeros and keeps them if no initial value is given. Otherwise 2 or 4
    // bytes are copied from pvValue, so the caller's variable is not linked to the attribute
    // afterwards.
    Attr a{pAttr->id, pAttr->edt, pAttr->accessRule, std::vector<uint8_t>(size, 0)};
    if (pAttr->pvValue)
        std::memcpy(a.value.data(), pAttr->pvValue, size);
    inst->attrs.push_back(std::move(a));
    return EI_API_CIP_eERR_OK;
}

uint32_t EI_API_CIP_setInstanceServiceFunc(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,
                                           const EI_API_CIP_SService* pService)
{
    NODE_GET(pCipNode, pService)
    if (s.failServiceFunc.count({classId, instanceId}))
        return EI_API_CIP_eERR_GENERAL;
    // Instance 0 selects the services of the class, because serviceList does the lookup.
    uint32_t err = EI_API_CIP_eERR_OK;
    std::vector<Service>* list = serviceList(s.node, classId, instanceId, &err);
    if (!list)
        return err;
    // Only the callback of a service already in the list is replaced. A code that is not there is
    // an error and is not added.
    for (auto& sv : *list)
        if (sv.code == pService->code) {
            sv.cb = pService->callback;
            return EI_API_CIP_eERR_OK;
        }
    return EI_API_CIP_eERR_GENERAL;
}

uint32_t EI_API_CIP_createAssembly(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, EI_API_CIP_EAr accessRule)
{
    NODE_GUARD(pCipNode)
    if (assemblyId == 0 || accessRule < EI_API_CIP_eAR_SET || accessRule > EI_API_CIP_eAR_GET_AND_SET)
        return EI_API_CIP_eERR_GENERAL;
    if (s.node.assemblies.count(assemblyId))
        return EI_API_CIP_eERR_GENERAL;
    // Assemblies draw on the same instance limit as the application's other objects.
    if (instanceCount(s.node) >= s.node.maxInstances)
        return EI_API_CIP_eERR_GENERAL;
    Instance inst;
    inst.services.push_back({EI_API_CIP_eSC_GETATTRSINGLE, nullptr});
    inst.services.push_back({EI_API_CIP_eSC_SETATTRSINGLE, nullptr});
    // An assembly is entered twice: as an instance, which gives it services and a place in the
    // count, and in assemblies, which holds its access rule and members. Both entries must be kept
    // in step.
    s.node.classes[kClassAssembly].instances[assemblyId] = inst;
    s.node.assemblies[assemblyId] = Assembly{accessRule, {}};
    return EI_API_CIP_eERR_OK;
}

uint32_t EI_API_CIP_addAssemblyMember(EI_API_CIP_NODE_T* pCipNode, uint16_t assemblyId, uint16_t classId,
                                      uint16_t instanceId, uint16_t attrId)
{
    NODE_GUARD(pCipNode)
    auto it = s.node.assemblies.find(assemblyId);
    if (it == s.node.assemblies.end())
        return EI_API_CIP_eERR_GENERAL;
    uint32_t err = EI_API_CIP_eERR_OK;
    // The attribute must already exist in a class the application created, so attributes have to
    // be added before the assembly is put together.
    if (!findAttr(s.node, classId, instanceId, attrId, &err))
        return err;
    // Members keep the order of the calls, and the same attribute may be entered more than once.
    it->second.members.push_back({classId, instanceId, attrId});
    return EI_API_CIP_eERR_OK;
}

// Generates the getter and setter for one type. The C type and the element type given here must
// have the same size, since the copies use sizeof of the one on storage sized by the other.
#define EI_API_CIP_TYPED_IMPL(suffix, ctype, edt)                                                              \
    uint32_t EI_API_CIP_getAttr_##suffix(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,   \
                                         uint16_t attrId, ctype* pValue)                                       \
    {                                                                                                          \
        return typedGet<ctype>(pCipNode, classId, instanceId, attrId, edt, pValue);                            \
    }                                                                                                          \
    uint32_t EI_API_CIP_setAttr_##suffix(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId,   \
                                         uint16_t attrId, ctype value)                                         \
    {                                                                                                          \
        return typedSet<ctype>(pCipNode, classId, instanceId, attrId, edt, value);                             \
    }

EI_API_CIP_TYPED_IMPL(uint, uint16_t, EI_API_CIP_eEDT_UINT)
EI_API_CIP_TYPED_IMPL(udint, uint32_t, EI_API_CIP_eEDT_UDINT)

/* ---------------------------------------------------------------- test face */

bool EIP_SIM_nodeExists()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().nodeExists;
}

bool EIP_SIM_assembly(uint16_t assemblyId, EIP_SIM_AssemblyInfo& out)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // On a false result out is left as it was.
    if (!s.nodeExists)
        return false;
    auto it = s.node.assemblies.find(assemblyId);
    if (it == s.node.assemblies.end())
        return false;
    out.accessRule = it->second.ar;
    out.members = it->second.members;
    // The size is added up from the attributes on each call: one UINT and one UDINT member give 2
    // + 4 = 6 bytes.
    out.size = 0;
    for (const auto& m : out.members) {
        uint32_t err = 0;
        if (Attr* a = findAttr(s.node, m.classId, m.instanceId, m.attrId, &err))
            out.size += a->value.size();
    }
    return true;
}

bool EIP_SIM_instanceExists(uint16_t classId, uint16_t instanceId)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.nodeExists)
        return false;
    auto c = s.node.classes.find(classId);
    // The stack's own classes are included, and instance 0 is never found, as no instance can have
    // that number.
    return c != s.node.classes.end() && c->second.instances.count(instanceId) != 0;
}

std::vector<uint16_t> EIP_SIM_attributes(uint16_t classId, uint16_t instanceId)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // The list stays empty without a node, for an unknown instance and for the stack's own
    // objects, so an empty result does not prove that the instance is missing.
    std::vector<uint16_t> ids;
    uint32_t err = 0;
    if (s.nodeExists)
        if (Instance* inst = userInstance(s.node, classId, instanceId, &err))
            for (const auto& a : inst->attrs)
                ids.push_back(a.id);
    return ids;
}

std::vector<EIP_SIM_ServiceInfo> EIP_SIM_services(uint16_t classId, uint16_t instanceId)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    std::vector<EIP_SIM_ServiceInfo> out;
    if (!s.nodeExists)
        return out;
    uint32_t err = 0;
    const std::vector<Service>* list = serviceList(s.node, classId, instanceId, &err);
    if (!list)
        return out;
    // The callback itself is not handed out, only whether one is set.
    for (const auto& sv : *list)
        out.push_back({sv.code, sv.cb != nullptr});
    return out;
}

uint32_t EIP_SIM_instanceCount()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().nodeExists ? instanceCount(st().node) : 0;
}

void EIP_SIM_failServiceFunc(uint16_t classId, uint16_t instanceId)
{
    std::lock_guard<std::mutex> lk(st().m);
    // The failure lasts for every later EI_API_CIP_setInstanceServiceFunc call on this pair until
    // a reset clears it. It can be arranged before the node exists.
    st().failServiceFunc.insert({classId, instanceId});
}
