/* Shared state of the EtherNet/IP stack stand-in (adapter, CIP node, scanner
 * queue). One lock guards it all; hooks and callbacks of the application are
 * always called without it, since they call back into the API. The stack's
 * "packet" task, started by EI_API_ADP_init, serves the queue and reports the
 * stack's errors. */
#ifndef EIP_STACK_INTERNAL_H
#define EIP_STACK_INTERNAL_H

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "eip_scanner_sim.h"

struct EI_API_ADP {
    uint8_t unused;
};
struct EI_API_CIP_NODE {
    uint8_t unused;
};

namespace eipsim {

constexpr uint16_t kClassIdentity = 0x01;
constexpr uint16_t kClassAssembly = 0x04;
constexpr uint16_t kClassTimeSync = 0x43;
constexpr uint16_t kClassQos = 0x48;
constexpr uint16_t kClassTcpIp = 0xF5;
constexpr uint16_t kClassEthLink = 0xF6;
constexpr uint16_t kClassLldpMgmt = 0x109;

struct Attr {
    uint16_t             id;
    EI_API_CIP_EEdt      edt;
    EI_API_CIP_EAr       ar;
    std::vector<uint8_t> value;
};

struct Service {
    uint8_t              code;
    EI_API_CIP_CBService cb;
};

struct Instance {
    std::vector<Attr>    attrs;     /* creation order */
    std::vector<Service> services;
};

struct Class {
    bool                        builtin = false;
    std::vector<Service>        services;     /* class-level (instance 0) */
    std::map<uint16_t, Instance> instances;
};

struct Assembly {
    EI_API_CIP_EAr              ar;
    std::vector<EIP_SIM_Member> members;
};

struct Node {
    uint16_t                     maxInstances = 0;
    std::map<uint16_t, Class>    classes;
    std::map<uint16_t, Assembly> assemblies;
};

struct Pending {
    uint32_t        ticket;
    EIP_SIM_Request req;
};

struct State {
    std::mutex              m;
    std::condition_variable cv;
    EIP_SIM_AdapterState    adp;
    bool                    nodeExists = false;
    Node                    node;
    std::deque<Pending>     queue;
    std::map<uint32_t, EIP_SIM_Response> done;
    uint32_t                nextTicket = 1;
    std::set<std::pair<uint16_t, uint16_t>> failServiceFunc;
    bool                    failPru = false;
    uint32_t                failPruCode = 0;
    uint32_t                acdAddrLen = 6;        /* lengths the ACD getters report */
    uint32_t                acdHdrLen = 28;
    std::deque<std::pair<uint32_t, bool>> errors;
    bool                    portBusy[2] = {false, false}; /* a port's PHY is being set up or changed */
    bool                    stackRunning = false;  /* the packet task serves requests */
    uint32_t                stackEpoch = 0;        /* one per start, so a stale task ends */
};

State& st();
EI_API_ADP_T* adapterObj();
EI_API_CIP_NODE_T* nodeObj();

/* Caller holds st().m. */
bool validAdapter(const EI_API_ADP_T* p);
bool validNode(const EI_API_CIP_NODE_T* p);
uint32_t instanceCount(const Node& n);
void addBuiltinClass(Node& n, uint16_t classId, std::vector<uint16_t> instances, bool settable);
size_t edtSize(EI_API_CIP_EEdt edt);
Attr* findAttr(Node& n, uint16_t classId, uint16_t instanceId, uint16_t attrId, uint32_t* pErr);

/* Claims both ports, or one (port 0 or 1), for a change of their PHYs: waits, on
 * the sim clock, while another task changes them. Caller holds lk. */
void claimPorts(std::unique_lock<std::mutex>& lk, int port);
/* Gives the claimed ports back. Caller holds st().m; notify afterwards. */
void releasePorts(int port);

/* Serves one scanner request (lock not held). */
EIP_SIM_Response serve(const EIP_SIM_Request& req);

} // namespace eipsim

#endif
