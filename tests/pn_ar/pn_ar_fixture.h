/* A started device on the stack model with the application's AR callbacks. */
#ifndef PN_AR_FIXTURE_H
#define PN_AR_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include "osal.h"
#include "pn_api_iod.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_device.h"
#include "pn_app_iod_nvdata.h"
#include "pn_app_iod_record.h"
#include "pn_app_iod_rema.h"
#include "pn_stack_sim.h"
#include "sim_test.h"
#include "test_helpers.h"

/* Runs after the application's pull indication, still inside the stack's pull. */
inline std::function<void(const PN_API_IOD_DevAddr_t*)>& arAfterPull()
{
    /* A local static of an inline function is one object for the whole program, and the returned
       reference lets a test assign to it. Empty means no hook; calling an empty std::function
       throws, so callers test it first. */
    static std::function<void(const PN_API_IOD_DevAddr_t*)> f;
    return f;
}

/* Connects the stack model to the application's own handlers. Indications the tests do not look at
   get empty lambdas, which return 0 where a result is expected; having no captures, they convert
   to the plain function pointers the table holds. */
inline PN_API_IOD_Callbacks_t arCallbacks()
{
    PN_API_IOD_Callbacks_t cb{};
    cb.arConnect = PN_APP_IOD_cbArConnectInd;
    cb.arDisconn = PN_APP_IOD_cbArDisconn;
    cb.reportNewIpAddr = [](PN_API_IOD_CHandle_t, uint32_t, uint32_t, uint32_t) {};
    cb.resetToFactory = [](PN_API_IOD_CHandle_t, PN_API_IOD_RtfOption_t) -> uint32_t { return 0; };
    cb.storeRemaMem = PN_APP_IOD_cbStoreRemaMem;
    cb.restoreRemaMem = PN_APP_IOD_cbRestoreRemaMem;
    cb.freeRemaMem = PN_APP_IOD_cbFreeRemaMem;
    cb.setLed = [](PN_API_IOD_CHandle_t, PN_API_IOD_Led_t, bool) -> uint32_t { return 0; };
    cb.startLedBlink = [](PN_API_IOD_CHandle_t, uint32_t, uint32_t) -> uint32_t { return 0; };
    cb.stopLedBlink = [](PN_API_IOD_CHandle_t, uint32_t) -> uint32_t { return 0; };
    cb.arOwnership = PN_APP_IOD_cbArOwnershipInd;
    cb.paramEnd = PN_APP_IOD_cbParamEnd;
    cb.readData = PN_APP_IOD_cbDataRead;
    cb.writeData = PN_APP_IOD_cbDataWrite;
    cb.recordRead = PN_APP_IOD_cbRecordRead;
    cb.arInData = [](PN_API_IOD_CHandle_t, uint16_t, uint16_t) {};
    cb.reportArFsuRecord = PN_APP_IOD_cbReportArFSURecord;
    cb.recordWrite = PN_APP_IOD_cbRecordWrite;
    /* The application's handler goes first, so a hook finds its pull work done. The hook is looked
       up at call time, so a test can set it after startDevice. */
    cb.newModPull = [](PN_API_IOD_CHandle_t h, const PN_API_IOD_DevAddr_t* addr) {
        PN_APP_IOD_cbNewModPull(h, addr);
        if (arAfterPull())
            arAfterPull()(addr);
    };
    cb.readIOxSDataOnly = PN_APP_IOD_cbDataReadIOxSOnly;
    cb.writeIOxSDataOnly = PN_APP_IOD_cbDataWriteIOxSOnly;
    cb.readyForInputUpdate = PN_APP_IOD_cbReadyForInputUpdate;
    cb.newModPlug = PN_APP_IOD_cbNewModPlug;
    cb.asyncReqDone = [](PN_API_IOD_CHandle_t, uint32_t, PN_API_IOD_AlarmType_t, uint32_t,
                         const PN_API_IOD_DevAddr_t*, uint32_t, uint16_t) {};
    cb.devAlarm = [](PN_API_IOD_CHandle_t, const PN_API_IOD_DevAlarmData_t*) {};
    cb.outSubmodSubstValRead = PN_APP_IOD_cbOutSubmodSubstValRead;
    cb.errorLog = [](PN_API_IOD_CHandle_t, uint32_t) {};
    cb.updateAppCycle = [](PN_API_IOD_CHandle_t, uint32_t) -> uint32_t { return 0; };
    return cb;
}

inline PN_API_IOD_ExpSubmod_t expSub(uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId,
                                  uint8_t ioProp = 0, uint16_t in = 0, uint16_t out = 0, uint32_t api = 0)
{
    PN_API_IOD_ExpSubmod_t e{};
    e.api = api;
    e.slot = slot;
    e.subslot = subslot;
    e.modId = modId;
    e.submodId = submodId;
    e.ioProp = ioProp;
    e.in.dataLen = in;
    e.out.dataLen = out;
    /* Starts as accepted with session key 7. A refusal shows as isWrongSubmod 1 and key 0, while
       an accepted entry keeps the 7. */
    e.isWrongSubmod = 0;
    e.ownSessionKey = 7;
    return e;
}

/* Tests work on the application's global state as well as on the stack model, so the fixture
   resets both. h stays null until a test calls startDevice. */
class ArTest : public SimTest {
protected:
    PN_API_IOD_Handle_t* h = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        arAfterPull() = nullptr;
        /* The application keeps its state in globals that outlive a test, among them the saved
           configuration in ramNvData. Without clearing it here, startDevice would plug what an
           earlier test had saved. */
        PN_APP_IOD_nvdataReset(&ramNvData);
        std::memset(&remaContext, 0, sizeof remaContext);
        PN_APP_IOD_initArInfo();
        PN_APP_IOD_initAppData();
        PN_APP_IOD_initRecordInfo(false, false);
        PN_APP_IOD_resetOwnershipHandle();
    }
    void TearDown() override
    {
        /* A hook may have captured this fixture, which is about to be destroyed. */
        arAfterPull() = nullptr;
        SimTest::TearDown();
    }

    /* Creates the device, loads the start-up list and starts the stack. */
    void startDevice()
    {
        /* The order matters: the submodule list is loaded and the callbacks registered before
           PN_API_IOD_startup, which needs both. ramNvData decides the list, so a second start
           plugs the saved configuration. */
        h = PN_API_IOD_new();
        ASSERT_NE(h, nullptr);
        PN_API_IOD_setDeviceType(h, "Velmora-Saphine");
        PN_API_IOD_setDeviceOrderId(h, "Orbisco Velmora");
        PN_API_IOD_setDeviceSerialNumber(h, "0123456789");
        PN_API_IOD_setDeviceHWRevision(h, 201);
        PN_API_IOD_setDeviceVersionNumber(h, "V", 4, 1, 1, 0);
        const PN_API_IOD_SubmodListEntry_t* list = nullptr;
        uint32_t n = 0, m = 0;
        PN_API_IOD_Im0ListEntry_t* im0 = nullptr;
        ASSERT_EQ(PN_APP_IOD_loadSubmodConfig(h, &list, &n, &im0, &m, true), 0u);
        PN_API_IOD_Callbacks_t cb = arCallbacks();
        ASSERT_EQ(PN_API_IOD_registerCallbacks(h, &cb), 0u);
        PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, PN_API_IOD_DEV_TYPE, 90, 64, 180};
        PN_API_IOD_DevAnnotation_t ann;
        std::memset(&ann, ' ', sizeof ann);
        ASSERT_EQ(PN_API_IOD_startup(h, &inst, &ann, list, n, im0, m), 0u);
        /* The list is either the built-in table, which did not come from the heap, or an allocated
           one that belongs to the caller and is released after the start. */
        if (list != defaultIoSubmodList)
            OSAL_MEMORY_free(const_cast<PN_API_IOD_SubmodListEntry_t*>(list));
    }

    /* The IOPS the application gives a place (a data write without a buffer
     * only reads it). */
    uint8_t appIops(uint32_t slot, uint32_t subslot)
    {
        /* This is the application's own value. The stack keeps another one, seen as iops in
           findReal, and tests check both because they are set separately. */
        PN_API_IOD_DevAddr_t a{slot, subslot};
        return PN_APP_IOD_cbDataWrite(h, &a, 0, nullptr, 0x80);
    }

    const PN_SIM_RealSubmod* findReal(uint32_t slot, uint32_t subslot)
    {
        /* The hit is copied so the pointer stays valid after the loop. Every call shares this
           copy: a later hit overwrites it, and it does not follow later changes in the device, so
           call again after an action. The API number is not compared. */
        static PN_SIM_RealSubmod found;
        for (const auto& r : PN_SIM_realConfig())
            if (r.slot == slot && r.subslot == subslot) {
                found = r;
                return &found;
            }
        return nullptr;
    }
};

#endif
