/* Inert application callbacks for tests that register only some of their own
 * with the stack model. */
#ifndef PN_RECORD_STUBS_H
#define PN_RECORD_STUBS_H

#include "pn_api_iod.h"

/* Returns a callback table whose entries are lambdas that ignore their arguments and touch no
   state. A test takes this table by value, overwrites the entries it wants to exercise and
   registers the result with the stack model, as the record tests do with recordRead and
   recordWrite. The lambdas capture nothing, which is what lets them convert to plain C function
   pointers. Entries with a result give a fixed one, and output parameters are left unwritten, so a
   caller has to rely on the returned value alone. */
inline PN_API_IOD_Callbacks_t PN_TEST_stubCallbacks()
{
    /* Value initialisation clears the table first, so an entry that no line below assigns is null
       and not stack garbage. */
    PN_API_IOD_Callbacks_t t{};
    t.arConnect = [](PN_API_IOD_CHandle_t, PN_API_IOD_ArType_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t,
                     uint32_t) {};
    t.arDisconn = [](PN_API_IOD_CHandle_t, uint16_t, uint16_t, PN_API_IOD_ArReason_t) {};
    t.reportNewIpAddr = [](PN_API_IOD_CHandle_t, uint32_t, uint32_t, uint32_t) {};
    t.resetToFactory = [](PN_API_IOD_CHandle_t, PN_API_IOD_RtfOption_t) -> uint32_t { return 0; };
    t.storeRemaMem = [](PN_API_IOD_CHandle_t, PN_API_IOD_RemaDataType_t, uint32_t, uint32_t,
                        const uint8_t*) -> uint32_t { return 0; };
    /* Returns 1 where the store and free entries return 0, and sets neither the data pointer nor
       the length. */
    t.restoreRemaMem = [](PN_API_IOD_CHandle_t, PN_API_IOD_RemaDataType_t, uint32_t, const uint8_t**,
                          uint32_t*) -> uint32_t { return 1; };
    t.freeRemaMem = [](PN_API_IOD_CHandle_t, const uint8_t*) -> uint32_t { return 0; };
    t.setLed = [](PN_API_IOD_CHandle_t, PN_API_IOD_Led_t, bool) -> uint32_t { return 0; };
    t.startLedBlink = [](PN_API_IOD_CHandle_t, uint32_t, uint32_t) -> uint32_t { return 0; };
    t.stopLedBlink = [](PN_API_IOD_CHandle_t, uint32_t) -> uint32_t { return 0; };
    t.arOwnership = [](PN_API_IOD_CHandle_t, uint32_t, PN_API_IOD_Exp_t*) {};
    t.paramEnd = [](PN_API_IOD_CHandle_t, uint16_t, uint16_t, uint32_t, uint16_t, uint16_t,
                    bool) -> PN_API_IOD_SubmodStatus_t { return PN_API_IOD_SubmodStatusRun; };
    t.readData = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint32_t, const uint8_t*,
                    uint8_t) -> uint8_t { return PN_API_IOD_IOXS_GOOD; };
    /* Reports GOOD without filling the buffer, so the bytes the caller had in it stay as they
       were. */
    t.writeData = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint32_t, uint8_t*, uint8_t) -> uint8_t {
        return PN_API_IOD_IOXS_GOOD;
    };
    /* Answers 1, the callback result that the record tests expect with a refusal, but leaves the
       error state and the length alone. A test that checks error codes has to replace this entry
       and recordWrite before it registers the table. */
    t.recordRead = [](PN_API_IOD_CHandle_t, uint32_t, uint16_t, uint16_t, uint32_t, const PN_API_IOD_DevAddr_t*,
                      uint32_t, uint32_t*, uint8_t*, PN_API_IOD_ErrState_t*) -> uint32_t { return 1; };
    t.arInData = [](PN_API_IOD_CHandle_t, uint16_t, uint16_t) {};
    t.reportArFsuRecord = [](PN_API_IOD_CHandle_t, uint8_t, uint8_t) {};
    t.recordWrite = [](PN_API_IOD_CHandle_t, uint32_t, uint16_t, uint16_t, uint32_t, const PN_API_IOD_DevAddr_t*,
                       uint32_t, const uint32_t*, const uint8_t*, PN_API_IOD_ErrState_t*) -> uint32_t { return 1; };
    t.newModPull = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*) {};
    t.readIOxSDataOnly = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint8_t) -> uint8_t {
        return PN_API_IOD_IOXS_GOOD;
    };
    t.writeIOxSDataOnly = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint8_t) -> uint8_t {
        return PN_API_IOD_IOXS_GOOD;
    };
    t.readyForInputUpdate = [](PN_API_IOD_CHandle_t, uint16_t, PN_API_IOD_InputUpdateState_t) {};
    t.newModPlug = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint32_t, uint32_t) {};
    t.asyncReqDone = [](PN_API_IOD_CHandle_t, uint32_t, PN_API_IOD_AlarmType_t, uint32_t,
                        const PN_API_IOD_DevAddr_t*, uint32_t, uint16_t) {};
    t.devAlarm = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAlarmData_t*) {};
    t.outSubmodSubstValRead = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint32_t, uint8_t*, uint16_t*,
                                 uint16_t*) -> uint8_t { return PN_API_IOD_IOXS_GOOD; };
    t.errorLog = [](PN_API_IOD_CHandle_t, uint32_t) {};
    t.updateAppCycle = [](PN_API_IOD_CHandle_t, uint32_t) -> uint32_t { return 0; };
    return t;
}

#endif
