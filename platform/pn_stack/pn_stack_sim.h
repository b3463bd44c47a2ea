/* Test face of the PROFINET device stack model (host only). What the stack
 * did, what it holds, and the board hooks it calls during start-up. The
 * network side (ARs, frames, alarms, records) is driven by the controller model
 * in pn_controller.h. */
#ifndef PN_STACK_SIM_H
#define PN_STACK_SIM_H

#include <array>
#include <functional>
#include <string>
#include <vector>
#include "pn_api_iod.h"

/* Board hooks the stack calls in PN_API_IOD_startup: the board-information
 * reading (returns 0 and fills the MAC address on success) and the PRU set-up
 * of its Ethernet driver (0 = loaded). Unset hooks are skipped. */
struct PN_SIM_BoardHooks {
    std::function<uint32_t(uint8_t mac[6])> boardInfoRead;
    std::function<uint32_t()>               pruInit;
};
void PN_SIM_setBoardHooks(const PN_SIM_BoardHooks& hooks);

/* Runs at the start of every PN_API_IOD_activateCyclicDataExchange (true) and
 * PN_API_IOD_deactivateCyclicDataExchange (false), in the caller's task and
 * before the switch takes effect: a test makes the call wait on other tasks
 * there, as the real stack's call may. */
void PN_SIM_setCyclicSwitchHook(std::function<void(bool on)> hook);

/* The stack's device layer switches an LED (setLed in its own task), as it
 * does for the link and run LEDs; returns once the callback has run, false
 * when no device is started. */
bool PN_SIM_deviceLayerSetLed(PN_API_IOD_Led_t led, bool on);

/* The device created last by PN_API_IOD_new (null before). */
PN_API_IOD_Handle_t* PN_SIM_device();
bool PN_SIM_callbacksRegistered();
PN_API_IOD_Callbacks_t PN_SIM_callbacks();
bool PN_SIM_isStarted();
bool PN_SIM_isStopped();
bool PN_SIM_cyclicActive();
/* What start-up took over. */
PN_API_IOD_IodInstance_t PN_SIM_instance();
PN_API_IOD_DevAnnotation_t PN_SIM_annotation();
std::array<uint8_t, 6> PN_SIM_macAddress();
std::string PN_SIM_stationName();
PN_API_IOD_IpSuite_t PN_SIM_ipSuite();

/* A real submodule as the stack holds it: the entry it hands out, and the
 * lengths, I&M support, IOPS and status it keeps inside. */
struct PN_SIM_RealSubmod {
    uint32_t                      api;
    uint32_t                      slot;
    uint32_t                      subslot;
    uint32_t                      modId;
    uint32_t                      submodId;
    uint32_t                      index;
    uint32_t                      dataDirection;
    uint32_t                      inDataLen;
    uint32_t                      outDataLen;
    uint8_t                       im0Support;
    uint8_t                       iops; /* as set through PN_API_IOD_plugSubmod / PN_API_IOD_setIops */
    PN_API_IOD_RealSubmodStatus_t status;
};
/* Real configuration in table order (used entries only). */
std::vector<PN_SIM_RealSubmod> PN_SIM_realConfig();
/* The I&M0 data the stack holds for a plugged submodule; false if none. */
bool PN_SIM_im0Data(uint32_t api, uint32_t slot, uint32_t subslot, PN_API_IOD_Im0Data_t* out);

/* The entry of a plugged submodule carries this index from now on, as a
 * faulty stack might hand it out (until the submodule is pulled); false when
 * nothing is plugged there. */
bool PN_SIM_setRealIndex(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index);

/* Failure injection: the next n PN_API_IOD_new calls return null; the next
 * PN_API_IOD_startup returns code (0: no injection). */
void PN_SIM_failNew(int n);
void PN_SIM_failStartup(uint32_t code);
/* The next PN_API_IOD_registerCallbacks of a full table returns code. */
void PN_SIM_failRegisterCallbacks(uint32_t code);
/* The next n record answers (PN_API_IOD_recordReadResponse / WriteResponse)
 * are refused with PN_API_IOD_NOT_OK, as for a request the stack has dropped. */
void PN_SIM_failRecordResponse(int n);

struct PN_SIM_Counters {
    uint64_t readPasses;   /* PN_API_IOD_initiateDataRead calls */
    uint64_t writePasses;  /* PN_API_IOD_initiateDataWrite calls */
    uint64_t frames;       /* cyclic frames received */
    uint64_t eventSets;    /* times the stack set dataExchangeEvent */
};
PN_SIM_Counters PN_SIM_counters();

/* PN_API_IOD_dataStoreComplete calls: byte counts, in order. */
std::vector<uint32_t> PN_SIM_dataStoreCompletes();
/* Runs in the caller's task at each valid PN_API_IOD_dataStoreComplete, without
 * the stack's lock and before the call counts (and answers a waiting I&M
 * write): a test looks at what Linux holds at the moment of the answer. */
void PN_SIM_setDataStoreCompleteHook(std::function<void(uint32_t byteCount)> hook);

/* Isochronous-mode GPIO events created and not freed. */
struct PN_SIM_IsoObj {
    uint32_t time;
    uint32_t duration;
    bool     freed;
};
std::vector<PN_SIM_IsoObj> PN_SIM_isoObjects();

#endif
