/* Inside of the PROFINET device stack model, shared by the stack and the
 * controller model (host only). */
#ifndef PN_STACK_INTERNAL_H
#define PN_STACK_INTERNAL_H

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include "pn_stack_sim.h"

#define PN_SIM_REAL_TABLE_SIZE 91u

struct PN_API_IOD_Handle {
    uint32_t magic;
};

/* One expected submodule of an AR with its cyclic-data state. */
struct PnArSubmod {
    PN_API_IOD_ExpSubmod_t exp{};
    bool                   owned = false;
    /* output direction: controller -> device */
    std::vector<uint8_t>   outData;
    uint8_t                ops = PN_API_IOD_IOXS_BAD;        /* controller's provider status */
    uint8_t                deviceIocs = PN_API_IOD_IOXS_BAD; /* returned by readData */
    bool                   outRead = false;
    /* input direction: device -> controller */
    std::vector<uint8_t>   inData;
    uint8_t                deviceIops = PN_API_IOD_IOXS_BAD; /* returned by writeData */
    uint8_t                ics = PN_API_IOD_IOXS_GOOD;       /* controller's consumer status */
    bool                   inWritten = false;
    bool                   pulled = false;                   /* last pass saw no real submodule */
};

struct PnAr {
    uint32_t                arNum = 0;
    PN_API_IOD_ArType_t     type = PN_API_IOD_ArTypeSingle;
    uint16_t                sessionKey = 0;
    uint16_t                sendClock = 0;
    uint16_t                redRatioIn = 0;
    uint16_t                redRatioOut = 0;
    uint32_t                hostIp = 0;
    bool                    dataExchange = false;
    std::vector<PnArSubmod> subs;
};

/* A record request from the controller. */
struct PnRecordReq {
    uint32_t              id = 0;
    bool                  isRead = true;
    bool                  pending = false;  /* kept open by the application */
    bool                  answered = false;
    std::vector<uint8_t>  data;             /* read answer */
    uint32_t              length = 0;       /* answer length / written length */
    PN_API_IOD_ErrState_t errState{};
};

/* What the stack keeps of a real submodule beyond the entry it hands out. */
struct PnRealState {
    uint32_t                      inDataLen = 0;
    uint32_t                      outDataLen = 0;
    uint8_t                       im0Support = 0;
    uint8_t                       iops = 0;
    PN_API_IOD_RealSubmodStatus_t status = PN_API_IOD_RealSubmodStatusStop;
};

/* The stack's lock guards its own state only: it is never held while the
 * application is called back. */
struct PnStack {
    std::mutex m;
    /* device */
    std::vector<std::unique_ptr<PN_API_IOD_Handle>> handles;
    PN_API_IOD_Handle*       dev = nullptr;
    bool                     registered = false;
    PN_API_IOD_Callbacks_t   cb{};
    bool                     started = false;
    bool                     stopped = false;
    bool                     cyclicActive = false;
    PN_API_IOD_IodInstance_t instance{};
    PN_API_IOD_DevAnnotation_t annotation{};
    std::array<uint8_t, 6>   mac{};
    std::string              stationName;
    PN_API_IOD_IpSuite_t     ipSuite{};
    /* Remanent items the PNO task keeps and stores when they change. */
    std::vector<uint8_t>     snmpName, snmpContact, snmpLocation, pdev;
    PN_SIM_BoardHooks        hooks;
    std::function<void(bool)> cyclicSwitchHook;
    int                      failNew = 0;
    uint32_t                 failStartup = 0;
    uint32_t                 failRegister = 0;
    int                      failRecordResponse = 0;
    /* real configuration */
    bool                     realUsed[PN_SIM_REAL_TABLE_SIZE] = {};
    PN_API_IOD_RealSubmod_t  real[PN_SIM_REAL_TABLE_SIZE] = {};
    PnRealState              realState[PN_SIM_REAL_TABLE_SIZE] = {};
    PN_API_IOD_Im0Data_t     im0[PN_SIM_REAL_TABLE_SIZE] = {};
    PN_API_IOD_RealSubmod_t  realList[PN_SIM_REAL_TABLE_SIZE] = {};
    /* ARs by number */
    std::map<uint32_t, PnAr> ars;
    /* records */
    uint32_t                 nextReqId = 1;
    uint32_t                 sequenceNum = 0;
    PnRecordReq*             currentReq = nullptr;  /* request inside a record callback */
    std::map<uint32_t, std::shared_ptr<PnRecordReq>> openReqs;
    std::vector<uint32_t>    storeCompletes;
    std::function<void(uint32_t)> storeCompleteHook;
    std::vector<PN_SIM_IsoObj> iso;
    std::vector<std::unique_ptr<uint32_t>> isoHandles;
    /* One ownership decision at a time, whichever task runs it: the
     * application's ownership record relies on it. Under m. */
    bool                     deciding = false;
    std::condition_variable  decidedCv;
    /* counters */
    std::mutex               cm;
    std::condition_variable  ccv;
    PN_SIM_Counters          counters{};
    uint64_t                 lastWriteAfterRead = 0; /* read-pass number before the latest write pass */
};

PnStack& PN_STACK();

/* The stack's own tasks, which call the application: the peripheral-bridge
 * task (AR start-up, records, I&M data, alarm confirmations), its
 * post-processing task (disconnects, later ownership decisions), the PNO task
 * (DCP, IP suite, station name, SNMP texts, PDEV data, error log), the
 * Ethernet-driver task (PRU set-up at start-up, application cycle, DCP
 * signal) and the device-layer task (LEDs). All at priority 25. */
enum PnTaskId {
    PN_TASK_PNPB = 0,
    PN_TASK_PNPB_POST = 1,
    PN_TASK_PNO = 2,
    PN_TASK_ETH = 3,
    PN_TASK_DEVLAYER = 4,
    PN_TASK_COUNT = 5
};
/* Runs job in that task and waits until it has run; false (job not run or
 * cut short) once a job has halted the task, which then stays parked. */
bool PN_STACK_runIn(PnTaskId task, const std::function<void()>& job);
/* Queues job in that task and returns at once (also from that task itself:
 * the job then runs after the current one). */
void PN_STACK_post(PnTaskId task, std::function<void()> job);
/* Valid handle of the current device; caller holds the lock. */
bool PN_STACK_valid(const PN_API_IOD_Handle_t* h);
/* Sets dataExchangeEvent (when it exists) and counts it. */
void PN_STACK_setEvent();
/* Real-table entry at a place, or -1. Caller holds the lock. */
int PN_STACK_findReal(uint32_t api, uint32_t slot, uint32_t subslot);

#endif
