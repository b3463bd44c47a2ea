/* PROFINET IO controller model (host only): plays the network side of the
 * device stack model. It connects ARs with an expected configuration, sends
 * cyclic frames with output data and provider status, reads back the input
 * data and statuses the device returned, and sends alarms, DCP signal
 * requests, new IP addresses, stack error-log entries and record requests.
 * Each call hands its work to the stack task that serves it on the board and
 * waits until that task is done: AR start-up, records, alarms and I&M data in
 * the peripheral-bridge task, disconnects in its post-processing task, DCP
 * sets, IP suites, SNMP texts, PDEV data and error-log entries in the PNO
 * task, the application cycle and DCP signal requests in the Ethernet-driver
 * task. The device layer's LED changes (run LED) follow in their own task,
 * and so do the confirmations of plug and pull alarms (peripheral-bridge
 * task). Frames only set the cyclic event. */
#ifndef PN_CONTROLLER_H
#define PN_CONTROLLER_H

#include <stdint.h>
#include <string>
#include <vector>
#include "pn_api_iod.h"

/* One submodule the controller expects. */
struct PNC_ExpSubmod {
    uint32_t api = 0;
    uint32_t slot = 0;
    uint32_t subslot = 0;
    uint32_t modId = 0;
    uint32_t submodId = 0;
    uint16_t inLen = 0;  /* input bytes (device -> controller) */
    uint16_t outLen = 0; /* output bytes (controller -> device) */
    int      ioProp = -1; /* submodule properties as sent; -1: from the lengths */
};

struct PNC_ArParams {
    uint32_t            arNum = 1;
    PN_API_IOD_ArType_t arType = PN_API_IOD_ArTypeSingle;
    uint16_t            sessionKey = 1;
    uint16_t            sendClock = 32;   /* send clock factor, 31.25 us units */
    uint16_t            redRatioIn = 1;
    uint16_t            redRatioOut = 1;
    uint32_t            hostIp = 0x0100A8C0u; /* 192.168.0.1, first octet lowest */
    std::vector<PNC_ExpSubmod> expected;
    /* paramEnd once per owned submodule (else once for all, with subslot 0) */
    bool                paramEndPerSubmodule = true;
};

struct PNC_ConnectResult {
    bool ok = false;                                /* AR is in data exchange */
    std::vector<PN_API_IOD_ExpSubmod_t> decided;   /* after arOwnership */
    std::vector<PN_API_IOD_SubmodStatus_t> paramEnd;
};

/* The default expected configuration: the device access point, its interface
 * and ports, and slot 1 with its head submodule and a 44-in/42-out submodule. */
std::vector<PNC_ExpSubmod> PNC_defaultExpected();

/* Connect sequence: arConnect, updateAppCycle, arOwnership, paramEnd,
 * readyForInputUpdate (the AR is then in data exchange and the stack sets the
 * cyclic event), arInData. Fails when the device is not started, is stopped,
 * or the AR number (1 to 5) is in use. */
PNC_ConnectResult PNC_connect(const PNC_ArParams& params);
/* Submodules the controller adds to a running AR: the stack's post-processing
 * task hands them to arOwnership (only these, after any decision under way),
 * then the peripheral-bridge task ends their parameterisation and reports
 * readyForInputUpdate during the submodule update. The decided entries are
 * returned; false when the AR is not in data exchange. */
bool PNC_addSubmodules(uint32_t arNum, const std::vector<PNC_ExpSubmod>& expected, PNC_ConnectResult* out);
/* A DCP reset to factory settings (resetToFactory in the PNO task); the
 * callback's result, or 0x1003 when the device does not serve. */
uint32_t PNC_resetToFactory(PN_API_IOD_RtfOption_t option);
/* The AR ends: arDisconn with the reason. */
bool PNC_disconnect(uint32_t arNum, PN_API_IOD_ArReason_t reason = PN_API_IOD_ArReasonReleased);
bool PNC_isConnected(uint32_t arNum);

/* What the next frames carry towards the device. Data longer than the
 * submodule's output length is cut, shorter is padded with 0. */
bool PNC_setOutput(uint32_t arNum, uint32_t slot, uint32_t subslot, const std::vector<uint8_t>& data,
                   uint8_t iops = PN_API_IOD_IOXS_GOOD);
/* Consumer status the controller gives an input submodule's data. */
bool PNC_setInputIocs(uint32_t arNum, uint32_t slot, uint32_t subslot, uint8_t iocs);

/* One cyclic frame from the controller: the device stores the outputs and, with
 * cyclic exchange on, sets the cyclic event. False when the AR is not in data
 * exchange or the device is stopped. */
bool PNC_sendFrame(uint32_t arNum);
/* Waits (on the one clock) until a write pass that followed a read pass started after
 * the call (or after the last frame, see PNC_cycle) has ended. */
bool PNC_waitPass(int timeoutMs = 5000);
/* Frame plus the device's next read and write pass. */
bool PNC_cycle(uint32_t arNum, int timeoutMs = 5000);

/* What the device returned. */
struct PNC_Input {
    bool                 written = false; /* the device has filled it at least once */
    std::vector<uint8_t> data;
    uint8_t              iops = PN_API_IOD_IOXS_BAD;
};
bool    PNC_getInput(uint32_t arNum, uint32_t slot, uint32_t subslot, PNC_Input* out);
/* The device's consumer status for an output submodule (0 before any read). */
uint8_t PNC_getOutputIocs(uint32_t arNum, uint32_t slot, uint32_t subslot);

/* Alarm from the controller to the device (devAlarm). */
struct PNC_Alarm {
    uint32_t api = 0;
    uint16_t slot = 0;
    uint16_t subslot = 0;
    uint16_t priority = 1;
    uint16_t type = PN_API_IOD_AlarmProc;
    uint16_t sequence = 0;
    uint32_t modId = 0;
    uint32_t submodId = 0;
    uint16_t userStructId = 0;
    std::vector<uint8_t> userData; /* sent without terminator */
};
bool PNC_sendAlarm(uint32_t arNum, const PNC_Alarm& alarm);

/* DCP signal request on a port, and its end. */
bool PNC_dcpSignal(uint32_t portNum, uint32_t frequency = 1);
bool PNC_dcpSignalStop(uint32_t portNum);
/* DCP set of a new IP suite (values network byte order, first octet lowest);
 * the stack stores it (remanent kind 2) when it changed. */
bool PNC_setIpSuite(uint32_t ipAddr, uint32_t subnetMask, uint32_t defaultGw);
/* SNMP set of the system name, contact or location (remanent kind 8, 9 or
 * 10; at most 255 bytes), and a write of physical-device record data (kind 3,
 * at most 1024 bytes): the stack stores each when it changed. False when the
 * device does not serve or the value does not fit. */
#define PNC_SNMP_TEXT_MAX 255u
#define PNC_PDEV_MAX      1024u
bool PNC_setSnmpText(PN_API_IOD_RemaDataType_t kind, const std::string& text);
bool PNC_writePdev(const std::vector<uint8_t>& data);
/* An error the stack logs (errorLog); the stack's fatal path uses level 2. */
bool PNC_stackError(uint32_t level);

/* Records. Status of a request. */
enum PNC_RecordStatus { PNC_REC_DONE, PNC_REC_REFUSED, PNC_REC_PENDING, PNC_REC_FAILED };
struct PNC_RecordResult {
    PNC_RecordStatus      status = PNC_REC_FAILED;
    uint32_t              callbackResult = 0;
    uint32_t              requestId = 0;   /* for PNC_recordAnswer when pending */
    std::vector<uint8_t>  data;            /* read answer */
    uint32_t              length = 0;      /* answer or written length */
    PN_API_IOD_ErrState_t errState{};
};
/* Record read or write through the recordRead / recordWrite callback. A request
 * the application keeps open is PNC_REC_PENDING until it answers. */
PNC_RecordResult PNC_readRecord(uint32_t arNum, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                                uint32_t maxLen);
PNC_RecordResult PNC_writeRecord(uint32_t arNum, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                                 const std::vector<uint8_t>& data);
/* The answer of a pending request once the application has given it. */
bool PNC_recordAnswer(uint32_t requestId, PNC_RecordResult* out);
/* Read of the input-data (0x8028) or output-data (0x8029) record of a submodule:
 * sets the cyclic event and waits for the next pass before it answers. 0x8028
 * answers the input data and the device's IOPS; 0x8029 the substitute values of
 * outSubmodSubstValRead. */
struct PNC_IoRecord {
    bool                 ok = false;
    std::vector<uint8_t> data;
    uint8_t              iops = 0;
    uint16_t             substMode = 0;
    uint16_t             substActive = 0;
};
PNC_IoRecord PNC_readIoDataRecord(uint32_t arNum, uint32_t index, uint32_t slot, uint32_t subslot,
                                  int timeoutMs = 5000);

/* I&M1 to I&M4 (0xAFF1 to 0xAFF4), answered by the stack itself (pn_record_im.cpp).
 * A write hands the whole block (54, 16, 54, 54 bytes) to storeRemaMem as kind 4
 * to 7 with the submodule's real-configuration index as instance, then waits
 * (up to timeoutMs on the one clock) for PN_API_IOD_dataStoreComplete before it
 * answers: DONE once confirmed, PENDING when no confirmation came, REFUSED
 * (0xDF 0x80 and 0xB1 wrong length, 0xB0 other index, 0xC3 nothing plugged or
 * store refused). A read answers what restoreRemaMem hands out. */
PNC_RecordResult PNC_writeIm(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                             const std::vector<uint8_t>& data, int timeoutMs = 5000);
PNC_RecordResult PNC_readIm(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index);

#endif
