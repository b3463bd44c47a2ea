/* EtherNet/IP stack stand-in: the scanner model. Requests wait in a queue and
 * are carried out by the stack's packet task: attribute services on the application's
 * classes, on the assemblies and on the stack's own objects (whose Set goes
 * through the same setters and checks as the API), Identity Reset, the
 * connection-manager services and assembly I/O. A hooked service callback runs
 * after its service succeeded. */
#include <chrono>
#include <cstring>

#include "cust_phy_sim.h"
#include "eip_stack_internal.h"
#include "sim.h"

namespace eipsim {

namespace {

// Turns a scanner request into a response against the shared state behind st(). EIP_SIM_submit
// gives the request a ticket and queues it, serve picks a handler by the request kind, and
// EIP_SIM_result collects the response filed under that ticket in done. One mutex guards the node,
// the adapter settings, the queue and the finished responses. Handlers let go of it before they
// run a service hook, the connection-manager callback or an API setter, and look the node up again
// if they need it afterwards. Values travel as little-endian byte vectors, built and read by the
// small helpers at the top.
typedef std::vector<uint8_t> Bytes;

// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 adds 34 12. Higher bytes are
// dropped silently, and n may be at most 8.
void putLe(Bytes& b, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reverse of putLe. It does not check bounds, so callers must first make sure that off + n bytes
// are present.
uint64_t getLe(const Bytes& b, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++)
        v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
    return v;
}

// Demands an exact length and tells too short from too long. Success counts as 0 throughout, which
// is why callers can write "if ((ls = lenStatus(...)))" to leave on an error.
uint8_t lenStatus(size_t got, size_t want)
{
    if (got < want)
        return EIP_SIM_GS_NOT_ENOUGH_DATA;
    if (got > want)
        return EIP_SIM_GS_TOO_MUCH_DATA;
    return EIP_SIM_GS_SUCCESS;
}

// Folds every setter error into one status, so the scanner learns that the value was refused but
// not which check refused it.
uint8_t setterStatus(uint32_t err)
{
    return err == EI_API_ADP_eERR_OK ? EIP_SIM_GS_SUCCESS : EIP_SIM_GS_INVALID_ATTR_VALUE;
}

/* CIP STRING: UINT length, characters, a pad byte for an odd length. */
uint8_t parseCipString(const Bytes& d, size_t off, std::string& out)
{
    if (d.size() < off + 2)
        return EIP_SIM_GS_NOT_ENOUGH_DATA;
    size_t n = static_cast<size_t>(getLe(d, off, 2));
    // The string must be the last field, since the data has to end right after it. With off = 0,
    // "abc" needs 2 + 3 + 1 = 6 bytes and "ab" needs 2 + 2 = 4. The pad byte must be there, but
    // its value is not looked at.
    uint8_t ls = lenStatus(d.size(), off + 2 + n + (n & 1u));
    if (ls != EIP_SIM_GS_SUCCESS)
        return ls;
    out.assign(reinterpret_cast<const char*>(d.data()) + off + 2, n);
    return EIP_SIM_GS_SUCCESS;
}

/* SHORT_STRING: USINT length, characters. */
uint8_t parseShortString(const Bytes& d, std::string& out)
{
    if (d.empty())
        return EIP_SIM_GS_NOT_ENOUGH_DATA;
    size_t n = d[0];
    // The length byte counts only the characters, so a first byte of 3 needs exactly 4 bytes in
    // all.
    uint8_t ls = lenStatus(d.size(), 1 + n);
    if (ls != EIP_SIM_GS_SUCCESS)
        return ls;
    out.assign(reinterpret_cast<const char*>(d.data()) + 1, n);
    return EIP_SIM_GS_SUCCESS;
}

// Text beyond 255 characters is cut, because the count has to fit in one byte: 300 characters go
// out as a count of 255 and the first 255 characters.
void putShortString(Bytes& b, const std::string& s)
{
    size_t n = s.size() > 255 ? 255 : s.size();
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<long>(n));
}

// Accepts exactly one byte holding 0 or 1; a 2 is an invalid value rather than "true". out is
// written only on success.
uint8_t boolValue(const Bytes& d, bool& out)
{
    uint8_t ls = lenStatus(d.size(), 1);
    if (ls != EIP_SIM_GS_SUCCESS)
        return ls;
    if (d[0] > 1)
        return EIP_SIM_GS_INVALID_ATTR_VALUE;
    out = d[0] != 0;
    return EIP_SIM_GS_SUCCESS;
}

/* ---- the stack's own objects: Get ---- */

/* Caller holds the lock. Returns the status; fills out on success. */
uint8_t builtinGet(const EIP_SIM_AdapterState& a, uint16_t c, uint16_t inst, uint16_t attr, Bytes& out)
{
    // A case returns as soon as it has filled out. An attribute or class without a case breaks out
    // to the common "not supported" at the end.
    switch (c) {
    case kClassIdentity:
        switch (attr) {
        case 1: putLe(out, a.vendorId, 2); return 0;
        case 2: putLe(out, a.deviceType, 2); return 0;
        case 3: putLe(out, a.productCode, 2); return 0;
        case 4: putLe(out, a.revision.major, 1); putLe(out, a.revision.minor, 1); return 0;
        case 5: putLe(out, 0, 2); return 0;
        case 6: putLe(out, a.serialNumber, 4); return 0;
        case 7: putShortString(out, a.productName); return 0;
        }
        break;
    case kClassTcpIp:
        switch (attr) {
        case 1: putLe(out, a.ipAddr != 0 ? 1u : 0u, 4); return 0;
        case 2: putLe(out, 0x95u, 4); return 0;   /* BOOTP, DHCP, settable, ACD capable */
        case 3: putLe(out, a.configurationControl, 4); return 0;
        // The path length counts 16-bit words, so 2 stands for the four path bytes that follow:
        // class 0xF6, instance 1.
        case 4: putLe(out, 2, 2); out.insert(out.end(), {0x20, 0xF6, 0x24, 0x01}); return 0;
        case 5: {
            // Five addresses of 4 bytes each put the domain name at offset 20, which is where Set
            // of this attribute starts to parse it. Keep the two orders the same.
            for (uint32_t v : {a.ipAddr, a.ipNwMask, a.ipGateway, a.nameServer1, a.nameServer2})
                putLe(out, v, 4);
            Bytes s = EIP_SIM_cipString(a.domainName);
            out.insert(out.end(), s.begin(), s.end());
            return 0;
        }
        case 6: out = EIP_SIM_cipString(a.hostName); return 0;
        case 8: putLe(out, a.ttl, 1); return 0;
        case 9:
            putLe(out, a.mcast.allocControl, 1);
            putLe(out, a.mcast.reserved, 1);
            putLe(out, a.mcast.numMcast, 2);
            putLe(out, a.mcast.mcastStartAddr, 4);
            return 0;
        case 10: putLe(out, a.acdActive, 1); return 0;
        case 11:
            // State, address, header: Set of attribute 11 takes the fields apart in this same
            // order.
            putLe(out, a.acdState, 1);
            out.insert(out.end(), a.acdAddr, a.acdAddr + sizeof a.acdAddr);
            out.insert(out.end(), a.acdHdr, a.acdHdr + sizeof a.acdHdr);
            return 0;
        case 12: putLe(out, a.quickConnect, 1); return 0;
        case 13: putLe(out, a.encapInactTimeout, 2); return 0;
        }
        break;
    case kClassEthLink: {
        // Instances count from 1 and the interface array from 0, so the caller must already have
        // ruled out instance 0.
        EI_API_ADP_UIntfConf conf = a.intf[inst - 1];
        switch (attr) {
        // An auto-negotiating port reports 100 whatever its speed bit says; only a forced 10
        // Mbit/s port reports 10.
        case 1: putLe(out, conf.bit.ETHIntf100MB || conf.bit.ETHIntfAutoNeg ? 100u : 10u, 4); return 0;
        case 2: putLe(out, (conf.bit.ETHIntfActive ? 1u : 0u) | (conf.bit.ETHIntfFDuplex ? 2u : 0u), 4); return 0;
        case 3: out.insert(out.end(), a.mac, a.mac + sizeof a.mac); return 0;
        // Control word, then forced speed. A port forced to 100 Mbit/s full duplex gives 02 00 64
        // 00; with auto-negotiation the speed word is 0.
        case 6:
            putLe(out, (conf.bit.ETHIntfAutoNeg ? 1u : 0u) | (conf.bit.ETHIntfFDuplex ? 2u : 0u), 2);
            putLe(out, conf.bit.ETHIntfAutoNeg ? 0u : (conf.bit.ETHIntf100MB ? 100u : 10u), 2);
            return 0;
        case 9: putLe(out, conf.bit.ETHIntfActive ? 1u : 2u, 1); return 0;
        }
        break;
    }
    case kClassTimeSync:
        switch (attr) {
        case 1: putLe(out, a.ptpEnable, 1); return 0;
        case 13: putLe(out, a.portEnable, 1); return 0;
        case 14: putLe(out, a.portLogAnnounceInterval, 2); return 0;
        // A negative interval keeps its two's complement form: -3 goes out as FD FF, and Set casts
        // it back to a signed value.
        case 15: putLe(out, static_cast<uint16_t>(a.portLogSyncInterval), 2); return 0;
        case 18: putLe(out, a.domainNumber, 1); return 0;
        case 21: out.insert(out.end(), a.manufactureId, a.manufactureId + 3); out.push_back(0); return 0;
        case 22: putShortString(out, a.tsProductDescription); return 0;
        case 23: putShortString(out, a.userDescription); return 0;
        case 24: putShortString(out, a.tsRevisionData); return 0;
        }
        break;
    case kClassQos:
        if (attr >= 1 && attr <= 8) {
            // Attribute n is the nth byte counted from Q_Tag_Enable. This depends on the eight QoS
            // fields being single bytes, placed in attribute order; builtinSet relies on the same
            // layout.
            const uint8_t* q = &a.qos.Q_Tag_Enable;
            putLe(out, q[attr - 1], 1);
            return 0;
        }
        break;
    case kClassLldpMgmt:
        switch (attr) {
        case 1: putLe(out, a.lldp.enableArrayLength, 2); putLe(out, a.lldp.enableArray.allBits, 1); return 0;
        case 2: putLe(out, a.lldp.msgTxInterval, 2); return 0;
        case 3: putLe(out, a.lldp.msgTxHold, 1); return 0;
        case 4: putLe(out, 0, 2); return 0;
        case 5: putLe(out, 0, 4); return 0;
        }
        break;
    }
    return EIP_SIM_GS_ATTR_NOT_SUPPORTED;
}

/* ---- the stack's own objects: Set, through the API's setters ---- */

uint8_t builtinSet(uint16_t c, uint16_t inst, uint16_t attr, const Bytes& d)
{
    // The caller must not hold the state lock: this function takes it itself, and the mutex is not
    // recursive.
    EI_API_ADP_T* p = adapterObj();
    EIP_SIM_AdapterState a;
    {
        std::lock_guard<std::mutex> lk(st().m);
        // The copy supplies the values a request does not carry. Setting only the configuration
        // control, for example, hands the present addresses and names back to the setter
        // unchanged.
        a = st().adp;
    }
    uint8_t ls;
    switch (c) {
    case kClassIdentity:
        // Known identity attributes are reported as read-only, others as unknown. The other
        // classes make the same distinction.
        return attr >= 1 && attr <= 7 ? EIP_SIM_GS_ATTR_NOT_SETTABLE : EIP_SIM_GS_ATTR_NOT_SUPPORTED;
    case kClassTcpIp:
        switch (attr) {
        case 1: case 2: case 4:
            return EIP_SIM_GS_ATTR_NOT_SETTABLE;
        case 3: {
            if ((ls = lenStatus(d.size(), 4)))
                return ls;
            uint32_t v = static_cast<uint32_t>(getLe(d, 0, 4));
            // The attribute is 4 bytes wide but the setter takes one. Without this check 0x102
            // would be cut to 2 and accepted.
            if (v > 0xFFu)
                return EIP_SIM_GS_INVALID_ATTR_VALUE;
            return setterStatus(EI_API_ADP_setIpConfig(p, static_cast<uint8_t>(v), a.ipAddr, a.ipNwMask,
                                                       a.ipGateway, a.nameServer1, a.nameServer2,
                                                       a.domainName.c_str(), true));
        }
        case 5: {
            // The fixed part is five 4-byte addresses. It is checked by itself because
            // parseCipString only judges the data from offset 20 on.
            if (d.size() < 20)
                return EIP_SIM_GS_NOT_ENOUGH_DATA;
            std::string domain;
            if ((ls = parseCipString(d, 20, domain)))
                return ls;
            return setterStatus(EI_API_ADP_setIpConfig(
                p, static_cast<uint8_t>(a.configurationControl), static_cast<uint32_t>(getLe(d, 0, 4)),
                static_cast<uint32_t>(getLe(d, 4, 4)), static_cast<uint32_t>(getLe(d, 8, 4)),
                static_cast<uint32_t>(getLe(d, 12, 4)), static_cast<uint32_t>(getLe(d, 16, 4)), domain.c_str(), true));
        }
        case 6: {
            std::string host;
            if ((ls = parseCipString(d, 0, host)))
                return ls;
            return setterStatus(EI_API_ADP_setHostName(p, host.c_str()));
        }
        case 8:
            if ((ls = lenStatus(d.size(), 1)))
                return ls;
            return setterStatus(EI_API_ADP_setIpTTL(p, d[0]));
        case 9: {
            if ((ls = lenStatus(d.size(), 8)))
                return ls;
            EI_API_ADP_SMcastConfig m;
            m.allocControl = d[0];
            m.reserved = d[1];
            m.numMcast = static_cast<uint16_t>(getLe(d, 2, 2));
            m.mcastStartAddr = static_cast<uint32_t>(getLe(d, 4, 4));
            return setterStatus(EI_API_ADP_setMcastConfiguration(p, &m));
        }
        case 10: {
            bool on;
            if ((ls = boolValue(d, on)))
                return ls;
            return setterStatus(EI_API_ADP_setACD(p, on));
        }
        case 11: {
            // 1 state byte + 6 address bytes + 28 header bytes = 35, so the address starts at
            // offset 1 and the header at offset 7.
            if ((ls = lenStatus(d.size(), 35)))
                return ls;
            uint8_t addr[6], hdr[28];
            std::memcpy(addr, d.data() + 1, sizeof addr);
            std::memcpy(hdr, d.data() + 7, sizeof hdr);
            EI_API_ADP_SParam pa{sizeof addr, addr}, ph{sizeof hdr, hdr};
            // The setters run in turn; the first error skips those after it and decides the
            // status.
            uint32_t err = EI_API_ADP_setEnipAcdState(p, d[0]);
            if (!err)
                err = EI_API_ADP_setEnipAcdAddr(p, &pa);
            if (!err)
                err = EI_API_ADP_setEnipAcdHdr(p, &ph);
            return setterStatus(err);
        }
        case 12: {
            bool on;
            if ((ls = boolValue(d, on)))
                return ls;
            // This value is stored directly instead of through a setter, so the lock has to be
            // taken here.
            std::lock_guard<std::mutex> lk(st().m);
            st().adp.quickConnect = on;
            return EIP_SIM_GS_SUCCESS;
        }
        case 13:
            if ((ls = lenStatus(d.size(), 2)))
                return ls;
            return setterStatus(EI_API_ADP_setEncapInactTimeout(p, static_cast<uint16_t>(getLe(d, 0, 2))));
        }
        break;
    case kClassEthLink: {
        uint8_t port = static_cast<uint8_t>(inst - 1);
        // A working copy of the port's settings. Each attribute changes only its own bits, so
        // setting the admin state keeps speed and duplex, and the reverse.
        EI_API_ADP_UIntfConf conf = a.intf[port];
        switch (attr) {
        case 1: case 2: case 3:
            return EIP_SIM_GS_ATTR_NOT_SETTABLE;
        case 6: {
            if ((ls = lenStatus(d.size(), 4)))
                return ls;
            uint16_t ctrl = static_cast<uint16_t>(getLe(d, 0, 2));
            uint16_t speed = static_cast<uint16_t>(getLe(d, 2, 2));
            // Bit 0 is auto-negotiation and bit 1 full duplex; any other bit refuses the request.
            if (ctrl & ~0x3u)
                return EIP_SIM_GS_INVALID_ATTR_VALUE;
            // Auto-negotiation overrides the rest: the duplex and speed bits are cleared and the
            // speed word is not examined.
            if (ctrl & 1u) {
                conf.bit.ETHIntfAutoNeg = 1;
                conf.bit.ETHIntfFDuplex = 0;
                conf.bit.ETHIntf100MB = 0;
            } else {
                // A forced port needs a speed of exactly 10 or 100. The bytes 02 00 64 00 give
                // control 2 and speed 100, hence 100 Mbit/s full duplex.
                if (speed != 10 && speed != 100)
                    return EIP_SIM_GS_INVALID_ATTR_VALUE;
                conf.bit.ETHIntfAutoNeg = 0;
                conf.bit.ETHIntfFDuplex = (ctrl & 2u) ? 1 : 0;
                conf.bit.ETHIntf100MB = speed == 100 ? 1 : 0;
            }
            return setterStatus(EI_API_ADP_setIntfConfig(p, port, conf));
        }
        case 9:
            if ((ls = lenStatus(d.size(), 1)))
                return ls;
            // 1 enables the port and 2 disables it, the same coding that Get returns; 0 is
            // refused.
            if (d[0] != 1 && d[0] != 2)
                return EIP_SIM_GS_INVALID_ATTR_VALUE;
            conf.bit.ETHIntfActive = d[0] == 1 ? 1 : 0;
            return setterStatus(EI_API_ADP_setIntfConfig(p, port, conf));
        }
        break;
    }
    case kClassTimeSync:
        switch (attr) {
        case 1: case 13: {
            bool on;
            if ((ls = boolValue(d, on)))
                return ls;
            return setterStatus(attr == 1 ? EI_API_ADP_setPtpEnable(p, on) : EI_API_ADP_setPortEnable(p, on));
        }
        case 14:
            if ((ls = lenStatus(d.size(), 2)))
                return ls;
            return setterStatus(EI_API_ADP_setPortLogAnnounceInterval(p, static_cast<uint16_t>(getLe(d, 0, 2))));
        case 15:
            if ((ls = lenStatus(d.size(), 2)))
                return ls;
            return setterStatus(EI_API_ADP_setPortLogSyncInterval(p, static_cast<int16_t>(getLe(d, 0, 2))));
        case 18:
            if ((ls = lenStatus(d.size(), 1)))
                return ls;
            return setterStatus(EI_API_ADP_setDomainNumber(p, d[0]));
        case 21: case 22: case 24:
            return EIP_SIM_GS_ATTR_NOT_SETTABLE;
        case 23: {
            std::string text;
            if ((ls = parseShortString(d, text)))
                return ls;
            return setterStatus(EI_API_ADP_setTimeSyncUserDescription(p, text.c_str()));
        }
        }
        break;
    case kClassQos:
        if (attr >= 1 && attr <= 8) {
            if ((ls = lenStatus(d.size(), 1)))
                return ls;
            // The setter takes the whole QoS block, so one byte is replaced in a copy and the
            // other seven keep their values.
            EI_API_ADP_SQos q = a.qos;
            (&q.Q_Tag_Enable)[attr - 1] = d[0];
            return setterStatus(EI_API_ADP_setQoS(p, &q));
        }
        break;
    case kClassLldpMgmt:
        switch (attr) {
        case 1: {
            if (d.size() < 2)
                return EIP_SIM_GS_NOT_ENOUGH_DATA;
            uint16_t bits = static_cast<uint16_t>(getLe(d, 0, 2));
            // The length field counts bits, rounded up to whole bytes: 3 bits need 2 + 1 = 3 bytes
            // of data, 9 bits need 4.
            if ((ls = lenStatus(d.size(), 2u + (bits + 7u) / 8u)))
                return ls;
            // Nine or more bits can pass the length check but do not fit the single byte stored.
            // Refusing 0 also guarantees that d[2] exists below.
            if (bits == 0 || bits > 8)
                return EIP_SIM_GS_INVALID_ATTR_VALUE;
            EI_API_ADP_SLldp_Parameter l = a.lldp;
            l.enableArrayLength = bits;
            // Clears the bits beyond the stated length: for 3 bits the mask is (1 << 3) - 1 = 7,
            // so FF is stored as 07.
            l.enableArray.allBits = static_cast<uint8_t>(d[2] & ((1u << bits) - 1u));
            return setterStatus(EI_API_ADP_setLldpParameter(p, l));
        }
        case 2: {
            if ((ls = lenStatus(d.size(), 2)))
                return ls;
            EI_API_ADP_SLldp_Parameter l = a.lldp;
            l.msgTxInterval = static_cast<uint16_t>(getLe(d, 0, 2));
            return setterStatus(EI_API_ADP_setLldpParameter(p, l));
        }
        case 3: {
            if ((ls = lenStatus(d.size(), 1)))
                return ls;
            EI_API_ADP_SLldp_Parameter l = a.lldp;
            l.msgTxHold = d[0];
            return setterStatus(EI_API_ADP_setLldpParameter(p, l));
        }
        case 4: case 5:
            return EIP_SIM_GS_ATTR_NOT_SETTABLE;
        }
        break;
    }
    return EIP_SIM_GS_ATTR_NOT_SUPPORTED;
}

/* ---- assemblies (caller holds the lock) ---- */

size_t assemblySize(Node& n, const Assembly& as)
{
    size_t size = 0;
    uint32_t err = 0;
    // A member whose attribute is not found adds nothing. assemblyData and assemblyWrite skip it
    // too, so size and offsets agree among the three.
    for (const auto& m : as.members)
        if (Attr* a = findAttr(n, m.classId, m.instanceId, m.attrId, &err))
            size += a->value.size();
    return size;
}

// Joins the member values in list order without padding: members of 2, 1 and 4 bytes give 7 bytes,
// the third starting at offset 3.
Bytes assemblyData(Node& n, const Assembly& as)
{
    Bytes out;
    uint32_t err = 0;
    for (const auto& m : as.members)
        if (Attr* a = findAttr(n, m.classId, m.instanceId, m.attrId, &err))
            out.insert(out.end(), a->value.begin(), a->value.end());
    return out;
}

uint8_t assemblyWrite(Node& n, const Assembly& as, const Bytes& d)
{
    if (!(as.ar & EI_API_CIP_eAR_SET))
        return EIP_SIM_GS_ATTR_NOT_SETTABLE;
    // The length is checked before the first copy, so data of the wrong size changes no member.
    uint8_t ls = lenStatus(d.size(), assemblySize(n, as));
    if (ls)
        return ls;
    size_t off = 0;
    uint32_t err = 0;
    for (const auto& m : as.members)
        if (Attr* a = findAttr(n, m.classId, m.instanceId, m.attrId, &err)) {
            // Copies into the existing value and never resizes it; that keeps the assembly's size,
            // and the offsets of later members, constant.
            std::memcpy(a->value.data(), d.data() + off, a->value.size());
            off += a->value.size();
        }
    return EIP_SIM_GS_SUCCESS;
}

/* ---- attribute services ---- */

const std::vector<Service>* serviceList(Node& n, uint16_t c, uint16_t i, uint8_t* pStatus)
{
    // The returned pointer refers into the node, so it is good only while the caller holds the
    // lock. pStatus is written only when null is returned.
    auto cl = n.classes.find(c);
    if (cl == n.classes.end()) {
        *pStatus = EIP_SIM_GS_PATH_DEST_UNKNOWN;
        return nullptr;
    }
    // Instance 0 addresses the class itself, which has a service list separate from those of its
    // instances.
    if (i == 0)
        return &cl->second.services;
    auto in = cl->second.instances.find(i);
    if (in == cl->second.instances.end()) {
        *pStatus = EIP_SIM_GS_PATH_DEST_UNKNOWN;
        return nullptr;
    }
    return &in->second.services;
}

EIP_SIM_Response serveAttr(const EIP_SIM_Request& req)
{
    const bool isGet = req.kind == EIP_SIM_GET_SINGLE;
    const uint8_t code = isGet ? EI_API_CIP_eSC_GETATTRSINGLE : EI_API_CIP_eSC_SETATTRSINGLE;
    const uint16_t c = req.classId, i = req.instanceId, a = req.attrId;
    EIP_SIM_Response r;
    auto& s = st();
    // A unique_lock, because the lock is dropped and retaken around PHY access and the setters.
    std::unique_lock<std::mutex> lk(s.m);
    if (!s.nodeExists) {
        r.generalStatus = EIP_SIM_GS_PATH_DEST_UNKNOWN;
        return r;
    }
    uint8_t status = EIP_SIM_GS_SUCCESS;
    const std::vector<Service>* services = serviceList(s.node, c, i, &status);
    if (!services) {
        r.generalStatus = status;
        return r;
    }
    bool offered = false;
    // The service must be in the list of the addressed class or instance. This is checked before
    // the attribute, so a service that is not offered hides whether the attribute exists.
    for (const auto& sv : *services)
        offered = offered || sv.code == code;
    if (!offered) {
        r.generalStatus = EIP_SIM_GS_SERVICE_NOT_SUPPORTED;
        return r;
    }
    // Indexing cannot add a class here, since serviceList has just found this one.
    Class& cl = s.node.classes[c];
    if (i == 0) {
        /* class attributes: revision, highest instance id, number of instances */
        if (a < 1 || a > 3)
            status = EIP_SIM_GS_ATTR_NOT_SUPPORTED;
        else if (!isGet)
            status = EIP_SIM_GS_ATTR_NOT_SETTABLE;
        else if (a == 1)
            putLe(r.data, 1, 2);
        else if (a == 2)
            putLe(r.data, cl.instances.empty() ? 0 : cl.instances.rbegin()->first, 2);
        else
            putLe(r.data, cl.instances.size(), 2);
    } else if (c == kClassAssembly) {
        Assembly& as = s.node.assemblies[i];
        // Attribute 3 is the data and attribute 4 its size in bytes. The comma expressions fill
        // r.data and then yield 0 as the status.
        if (a == 3)
            status = isGet ? ((as.ar & EI_API_CIP_eAR_GET) ? (r.data = assemblyData(s.node, as), 0)
                                                           : EIP_SIM_GS_ATTR_NOT_GETTABLE)
                           : assemblyWrite(s.node, as, req.data);
        else if (a == 4)
            status = isGet ? (putLe(r.data, assemblySize(s.node, as), 2), 0) : EIP_SIM_GS_ATTR_NOT_SETTABLE;
        else
            status = EIP_SIM_GS_ATTR_NOT_SUPPORTED;
    } else if (cl.builtin) {
        if (isGet && c == kClassEthLink && a == 9 && (i == 1 || i == 2) && s.adp.pruLoaded) {
            /* the admin state as the port's PHY has it */
            const int port = i - 1;
            // The port is claimed before the lock is dropped, so the claim covers the PHY read
            // that runs unlocked. It is released once the lock is held again, and waiters are then
            // woken.
            claimPorts(lk, port);
            lk.unlock();
            bool down = false;
            const bool known = CUST_PHY_SIM_portGetPowerMode(static_cast<uint32_t>(port), &down);
            lk.lock();
            releasePorts(port);
            s.cv.notify_all();
            // 2 means powered down and 1 powered up. If the PHY's mode cannot be read, the
            // configured state is reported instead.
            if (known)
                putLe(r.data, down ? 2u : 1u, 1);
            else
                status = builtinGet(s.adp, c, i, a, r.data);
        } else if (isGet) {
            status = builtinGet(s.adp, c, i, a, r.data);
        } else {
            // builtinSet takes the same mutex, so calling it with the lock held would deadlock.
            lk.unlock();
            status = builtinSet(c, i, a, req.data);
            lk.lock();
        }
    } else {
        // Application attributes keep their size: a write must match the present value's length
        // exactly, and access rights are checked before length.
        uint32_t err = 0;
        Attr* attr = findAttr(s.node, c, i, a, &err);
        if (!attr)
            status = EIP_SIM_GS_ATTR_NOT_SUPPORTED;
        else if (isGet)
            status = (attr->ar & EI_API_CIP_eAR_GET) ? (r.data = attr->value, 0) : EIP_SIM_GS_ATTR_NOT_GETTABLE;
        else if (!(attr->ar & EI_API_CIP_eAR_SET))
            status = EIP_SIM_GS_ATTR_NOT_SETTABLE;
        else if ((status = lenStatus(req.data.size(), attr->value.size())) == 0)
            attr->value = req.data;
    }
    r.generalStatus = status;
    // A failed service returns no data and does not reach the hook.
    if (status != EIP_SIM_GS_SUCCESS) {
        r.data.clear();
        return r;
    }
    /* The hook runs after the service, without the lock (it calls the API). */
    EI_API_CIP_CBService cb = nullptr;
    // The lock may have been dropped during the service, so the node and its list are looked up
    // afresh instead of using the earlier pointer. The hook is copied out while the lock is held;
    // if a code is listed twice, the last entry counts.
    if (s.nodeExists)
        if (const std::vector<Service>* list = serviceList(s.node, c, i, &status))
            for (const auto& sv : *list)
                if (sv.code == code)
                    cb = sv.cb;
    lk.unlock();
    if (cb)
        cb(nodeObj(), c, i, a, static_cast<EI_API_CIP_ESc_t>(code), 0);
    return r;
}

// Only checks the request and passes the reset type to the hook; nothing is reset here. With no
// hook registered the answer is still success.
EIP_SIM_Response serveReset(const EIP_SIM_Request& req)
{
    EIP_SIM_Response r;
    EI_API_CIP_CBService cb = nullptr;
    {
        // The inner block ends before the hook is called, so the hook runs without the lock and
        // may itself use functions that take it.
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        uint8_t status = EIP_SIM_GS_SUCCESS;
        const std::vector<Service>* list =
            s.nodeExists ? serviceList(s.node, kClassIdentity, 1, &status) : nullptr;
        if (!list) {
            r.generalStatus = EIP_SIM_GS_PATH_DEST_UNKNOWN;
            return r;
        }
        bool offered = false;
        for (const auto& sv : *list)
            if (sv.code == EI_API_CIP_eSC_RESET) {
                offered = true;
                cb = sv.cb;
            }
        if (!offered) {
            r.generalStatus = EIP_SIM_GS_SERVICE_NOT_SUPPORTED;
            return r;
        }
    }
    /* A request without data is type 0; types above 2 are refused here. */
    if (req.resetType < -1 || req.resetType > 2) {
        r.generalStatus = EIP_SIM_GS_INVALID_PARAMETER;
        return r;
    }
    int16_t type = static_cast<int16_t>(req.resetType < 0 ? 0 : req.resetType);
    r.generalStatus = EIP_SIM_GS_SUCCESS;
    if (cb)
        cb(nodeObj(), kClassIdentity, 1, 0, EI_API_CIP_eSC_RESET, type);
    return r;
}

// The three open and close kinds set their own service code; any other kind passes on cmgrService
// as given. Without a registered callback the answer is success.
EIP_SIM_Response serveCmgr(const EIP_SIM_Request& req)
{
    uint32_t code = req.cmgrService;
    if (req.kind == EIP_SIM_FORWARD_OPEN)
        code = EI_API_ADP_CMGR_SC_FORWARD_OPEN;
    else if (req.kind == EIP_SIM_LARGE_FORWARD_OPEN)
        code = EI_API_ADP_CMGR_SC_LARGE_FORWARD_OPEN;
    else if (req.kind == EIP_SIM_FORWARD_CLOSE)
        code = EI_API_ADP_CMGR_SC_FORWARD_CLOSE;
    EI_API_ADP_CBCmgr cb;
    {
        // Only the pointer is copied under the lock; the callback itself runs unlocked.
        std::lock_guard<std::mutex> lk(st().m);
        cb = st().adp.cmgrCb;
    }
    EIP_SIM_Response r;
    r.generalStatus = EIP_SIM_GS_SUCCESS;
    if (!cb)
        return r;
    EI_API_ADP_SEipStatus answer = cb(code, req.cmgr);
    r.generalStatus = answer.gen_status;
    // A null array means no extended status, whatever the size field says. The words are copied,
    // so the response does not depend on the callback's array.
    if (answer.extended_status_arr)
        for (uint8_t k = 0; k < answer.extended_status_size; k++)
            r.extendedStatus.push_back(answer.extended_status_arr[k]);
    return r;
}

// Reaches the assembly directly by number, without looking at service lists or running hooks. The
// lock is held throughout, so all members are read or written as one step.
EIP_SIM_Response serveIo(const EIP_SIM_Request& req)
{
    EIP_SIM_Response r;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    auto it = s.node.assemblies.find(req.instanceId);
    if (!s.nodeExists || it == s.node.assemblies.end()) {
        r.generalStatus = EIP_SIM_GS_PATH_DEST_UNKNOWN;
        return r;
    }
    if (req.kind == EIP_SIM_IO_WRITE) {
        r.generalStatus = assemblyWrite(s.node, it->second, req.data);
    } else if (it->second.ar & EI_API_CIP_eAR_GET) {
        r.generalStatus = EIP_SIM_GS_SUCCESS;
        r.data = assemblyData(s.node, it->second);
    } else {
        r.generalStatus = EIP_SIM_GS_ATTR_NOT_GETTABLE;
    }
    return r;
}

} // namespace

// Call without the state lock, since each handler takes it.
EIP_SIM_Response serve(const EIP_SIM_Request& req)
{
    switch (req.kind) {
    case EIP_SIM_GET_SINGLE:
    case EIP_SIM_SET_SINGLE:
        return serveAttr(req);
    case EIP_SIM_RESET:
        return serveReset(req);
    case EIP_SIM_FORWARD_OPEN:
    case EIP_SIM_LARGE_FORWARD_OPEN:
    case EIP_SIM_FORWARD_CLOSE:
    case EIP_SIM_CMGR_OTHER:
        return serveCmgr(req);
    case EIP_SIM_IO_WRITE:
    case EIP_SIM_IO_READ:
        return serveIo(req);
    }
    // Reached only by a kind that has no case above.
    EIP_SIM_Response r;
    r.generalStatus = EIP_SIM_GS_SERVICE_NOT_SUPPORTED;
    return r;
}

} // namespace eipsim

using namespace eipsim;

// Returns at once and does not check that the stack is running. The ticket is drawn and the
// request queued under one lock, so queue order is ticket order.
uint32_t EIP_SIM_submit(const EIP_SIM_Request& req)
{
    auto& s = st();
    uint32_t ticket;
    {
        std::lock_guard<std::mutex> lk(s.m);
        ticket = s.nextTicket++;
        s.queue.push_back({ticket, req});
    }
    s.cv.notify_all();
    return ticket;
}

// Waits for the response to one ticket. false means that time ran out or the stack is not running;
// out is then left as it was.
bool EIP_SIM_result(uint32_t ticket, EIP_SIM_Response& out, uint64_t timeoutUs)
{
    auto& s = st();
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
    std::unique_lock<std::mutex> lk(s.m);
    // The finished responses are looked at first, so one that is already there is delivered even
    // after the stack stopped or with a timeout of 0.
    while (s.done.count(ticket) == 0) {
        if (!s.stackRunning || std::chrono::steady_clock::now() >= end) {
            // A request still waiting is withdrawn, so it is not carried out after its sender gave
            // up.
            for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
                if (it->ticket == ticket) {
                    s.queue.erase(it);
                    break;
                }
            return false;
        }
        // The short wait limits how long a stopped stack, the deadline or a kill goes unnoticed
        // when no notification comes.
        s.cv.wait_for(lk, std::chrono::milliseconds(2));
        if (SIM_isTaskThread()) {
            // The kill check runs without the lock, so other threads are not held up by it.
            lk.unlock();
            SIM_checkKilled();
            lk.lock();
        }
    }
    // A response can be collected once: it is moved out and its entry removed, so a second call
    // with the same ticket finds nothing.
    out = std::move(s.done[ticket]);
    s.done.erase(ticket);
    return true;
}

bool EIP_SIM_transact(const EIP_SIM_Request& req, EIP_SIM_Response& out, uint64_t timeoutUs)
{
    return EIP_SIM_result(EIP_SIM_submit(req), out, timeoutUs);
}

// Counts requests still in the queue, not responses waiting to be collected.
size_t EIP_SIM_pendingRequests()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().queue.size();
}

// Drops the success flag: when no answer arrives in time the caller gets a default-constructed
// response.
static EIP_SIM_Response shorthand(const EIP_SIM_Request& req)
{
    EIP_SIM_Response r;
    EIP_SIM_transact(req, r);
    return r;
}

/* A request to one path; I/O requests name the assembly as the instance. */
static EIP_SIM_Request addressed(EIP_SIM_Kind kind, uint16_t classId, uint16_t instanceId, uint16_t attrId = 0)
{
    EIP_SIM_Request q;
    q.kind = kind;
    q.classId = classId;
    q.instanceId = instanceId;
    q.attrId = attrId;
    return q;
}

EIP_SIM_Response EIP_SIM_get(uint16_t classId, uint16_t instanceId, uint16_t attrId)
{
    return shorthand(addressed(EIP_SIM_GET_SINGLE, classId, instanceId, attrId));
}

// data is the raw attribute value as it travels, so numbers must be little-endian; EIP_SIM_le
// builds them.
EIP_SIM_Response EIP_SIM_set(uint16_t classId, uint16_t instanceId, uint16_t attrId, const std::vector<uint8_t>& data)
{
    EIP_SIM_Request q = addressed(EIP_SIM_SET_SINGLE, classId, instanceId, attrId);
    q.data = data;
    return shorthand(q);
}

// A negative type stands for a request without data; serveReset treats -1 as type 0 and refuses
// anything lower.
EIP_SIM_Response EIP_SIM_reset(int resetType)
{
    EIP_SIM_Request q = addressed(EIP_SIM_RESET, kClassIdentity, 1);
    q.resetType = resetType;
    return shorthand(q);
}

EIP_SIM_Response EIP_SIM_ioWrite(uint16_t assemblyId, const std::vector<uint8_t>& data)
{
    EIP_SIM_Request q = addressed(EIP_SIM_IO_WRITE, 0, assemblyId);
    q.data = data;
    return shorthand(q);
}

EIP_SIM_Response EIP_SIM_ioRead(uint16_t assemblyId)
{
    return shorthand(addressed(EIP_SIM_IO_READ, 0, assemblyId));
}

// For building request data: value 100 in 2 bytes gives 64 00.
std::vector<uint8_t> EIP_SIM_le(uint64_t value, size_t bytes)
{
    std::vector<uint8_t> b;
    putLe(b, value, bytes);
    return b;
}

// Returns 0 when the field would run past the end of the data, so check the size first where 0 is
// also a valid value.
uint64_t EIP_SIM_leValue(const std::vector<uint8_t>& data, size_t offset, size_t bytes)
{
    if (offset + bytes > data.size())
        return 0;
    return getLe(data, offset, bytes);
}

// Writes the form parseCipString reads: "abc" becomes 03 00 61 62 63 00, while "ab" needs no pad.
// The pad is not counted in the length.
std::vector<uint8_t> EIP_SIM_cipString(const std::string& text)
{
    std::vector<uint8_t> b;
    b.reserve(text.size() + 3); /* keeps GCC's -O3 array-bounds check quiet */
    putLe(b, text.size(), 2);
    b.insert(b.end(), text.begin(), text.end());
    if (text.size() & 1u)
        b.push_back(0);
    return b;
}

std::vector<uint8_t> EIP_SIM_shortString(const std::string& text)
{
    std::vector<uint8_t> b;
    putShortString(b, text);
    return b;
}
