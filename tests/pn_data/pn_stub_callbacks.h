/* The callback table of the PROFINET application tests and benchmarks: the
 * application's own callbacks where they exist, inert stubs for the
 * connection handshake and the record slots, which they do not exercise;
 * the startup with the default submodules.
 * Free of the test framework, so the benchmarks use it too. */
#ifndef PN_STUB_CALLBACKS_H
#define PN_STUB_CALLBACKS_H

#include <stdint.h>

#include "pn_api_iod.h"
#include "pn_app_iod_alarm.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_mod_cfg.h"
#include "pn_app_iod_utils.h"

namespace pntest {

/* Stubs for the slots the tests do not exercise. */
inline void stArConnect(PN_API_IOD_CHandle_t, PN_API_IOD_ArType_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint32_t) {}
inline void stArDisconn(PN_API_IOD_CHandle_t h, uint16_t, uint16_t, PN_API_IOD_ArReason_t)
{
    PN_API_IOD_deactivateCyclicDataExchange(h);
}
inline uint32_t stResetToFactory(PN_API_IOD_CHandle_t, PN_API_IOD_RtfOption_t) { return 0; }
inline uint32_t stStore(PN_API_IOD_CHandle_t, PN_API_IOD_RemaDataType_t, uint32_t, uint32_t, const uint8_t*) { return 0; }
inline uint32_t stRestore(PN_API_IOD_CHandle_t, PN_API_IOD_RemaDataType_t, uint32_t, const uint8_t**, uint32_t*)
{
    return 1;
}
inline uint32_t stFree(PN_API_IOD_CHandle_t, const uint8_t*) { return 0; }
inline void stOwnership(PN_API_IOD_CHandle_t, uint32_t, PN_API_IOD_Exp_t*) {}
inline PN_API_IOD_SubmodStatus_t stParamEnd(PN_API_IOD_CHandle_t, uint16_t, uint16_t, uint32_t, uint16_t, uint16_t, bool)
{
    return PN_API_IOD_SubmodStatusRun;
}
inline uint32_t stRecRead(PN_API_IOD_CHandle_t, uint32_t, uint16_t, uint16_t, uint32_t, const PN_API_IOD_DevAddr_t*,
                          uint32_t, uint32_t*, uint8_t*, PN_API_IOD_ErrState_t*)
{
    return 1;
}
inline uint32_t stRecWrite(PN_API_IOD_CHandle_t, uint32_t, uint16_t, uint16_t, uint32_t, const PN_API_IOD_DevAddr_t*,
                           uint32_t, const uint32_t*, const uint8_t*, PN_API_IOD_ErrState_t*)
{
    return 1;
}
inline void stArFsu(PN_API_IOD_CHandle_t, uint8_t, uint8_t) {}
inline void stPull(PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*) {}
inline void stPlug(PN_API_IOD_CHandle_t, const PN_API_IOD_DevAddr_t*, uint32_t, uint32_t) {}

inline PN_API_IOD_Callbacks_t callbacks()
{
    PN_API_IOD_Callbacks_t cb{};
    cb.arConnect = stArConnect;
    cb.arDisconn = stArDisconn;
    cb.reportNewIpAddr = PN_APP_IOD_cbReportipAddr;
    cb.resetToFactory = stResetToFactory;
    cb.storeRemaMem = stStore;
    cb.restoreRemaMem = stRestore;
    cb.freeRemaMem = stFree;
    cb.setLed = PN_APP_IOD_cbSetLed;
    cb.startLedBlink = PN_APP_IOD_cbStartLedBlink;
    cb.stopLedBlink = PN_APP_IOD_cbStopLedBlink;
    cb.arOwnership = stOwnership;
    cb.paramEnd = stParamEnd;
    cb.readData = PN_APP_IOD_cbDataRead;
    cb.writeData = PN_APP_IOD_cbDataWrite;
    cb.recordRead = stRecRead;
    cb.arInData = PN_APP_IOD_cbArInData;
    cb.reportArFsuRecord = stArFsu;
    cb.recordWrite = stRecWrite;
    cb.newModPull = stPull;
    cb.readIOxSDataOnly = PN_APP_IOD_cbDataReadIOxSOnly;
    cb.writeIOxSDataOnly = PN_APP_IOD_cbDataWriteIOxSOnly;
    cb.readyForInputUpdate = PN_APP_IOD_cbReadyForInputUpdate;
    cb.newModPlug = stPlug;
    cb.asyncReqDone = PN_APP_IOD_cbAsyncReqDone;
    cb.devAlarm = PN_APP_IOD_cbDevAlarm;
    cb.outSubmodSubstValRead = PN_APP_IOD_cbOutSubmodSubstValRead;
    cb.errorLog = PN_APP_IOD_cbErrorLog;
    cb.updateAppCycle = PN_APP_IOD_updateAppCycle;
    return cb;
}

/* Startup of a device with the default submodules and the tests' identity. */
inline uint32_t startupDefault(PN_API_IOD_Handle_t* h)
{
    const PN_API_IOD_SubmodListEntry_t* list = nullptr;
    uint32_t n = 0;
    PN_APP_IOD_getDefaultIoSubmodList(&list, &n);
    PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, PN_API_IOD_DEV_TYPE, 90, 64, 180};
    PN_API_IOD_DevAnnotation_t ann{};
    return PN_API_IOD_startup(h, &inst, &ann, list, n, nullptr, 0);
}

} // namespace pntest

#endif
