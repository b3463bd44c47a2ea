/* Shared fixtures of the PROFINET application tests: a console print hook, the
 * Linux side over a temporary directory, and a device brought up on the stack
 * model with the application's callbacks where they exist and stubs elsewhere. */
#ifndef PN_TEST_SUPPORT_H
#define PN_TEST_SUPPORT_H

#include "linux_fixture.h"
#include "test_helpers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "osal.h"
#include "pn_api_iod.h"
#include "pn_stack_sim.h"
#include "pn_controller.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_alarm.h"
#include "pn_app_iod_utils.h"
#include "pn_app_iod_settings.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_mod_cfg.h"

namespace pntest {

/* Stubs for the slots of Parts that the tests do not exercise. */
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

/* A device started on the stack model with the default submodules and the
 * callbacks above. */
inline void startDevice(PN_API_IOD_Handle_t*& h)
{
    h = PN_API_IOD_new();
    ASSERT_NE(h, nullptr);
    PN_API_IOD_Callbacks_t cb = callbacks();
    ASSERT_EQ(PN_API_IOD_registerCallbacks(h, &cb), 0u);
    const PN_API_IOD_SubmodListEntry_t* list = nullptr;
    uint32_t n = 0;
    PN_APP_IOD_getDefaultIoSubmodList(&list, &n);
    PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, PN_API_IOD_DEV_TYPE, 90, 64, 180};
    PN_API_IOD_DevAnnotation_t ann{};
    ASSERT_EQ(PN_API_IOD_startup(h, &inst, &ann, list, n, nullptr, 0), 0u);
}

/* Ten words as they stand big-endian in a 40-byte image. */
inline std::array<uint32_t, 10> wordsOf(const uint8_t* bytes)
{
    std::array<uint32_t, 10> w{};
    for (int i = 0; i < 10; i++)
        w[i] = (uint32_t(bytes[4 * i]) << 24) | (uint32_t(bytes[4 * i + 1]) << 16) |
               (uint32_t(bytes[4 * i + 2]) << 8) | bytes[4 * i + 3];
    return w;
}

} // namespace pntest

/* Fresh simulation with the console hook registered. */
class PnTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        PN_APP_IOD_initAppData(); /* the cyclic event of an earlier run is gone */
    }
};

/* PnTest plus the Linux side and the application's process-data link. */
class PnLinuxTest : public LinuxDirTest<PnTest> {
protected:
    void SetUp() override
    {
        LinuxDirTest<PnTest>::SetUp();
        LINUX_start(linuxConfig());
    }
    static LINUX_PdoAnswer exchange(const std::array<uint32_t, 10>& words)
    {
        LINUX_PdoAnswer a;
        EXPECT_TRUE(LINUX_pdoExchange(words, a));
        return a;
    }
};

/* A device up on the stack model, with the cyclic task running and AR 1 in data
 * exchange with the default expected configuration. */
class PnDeviceTest : public PnLinuxTest {
protected:
    PN_API_IOD_Handle_t* h = nullptr;

    void SetUp() override
    {
        PnLinuxTest::SetUp();
        ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
        PN_APP_IOD_ledInit();
        PN_APP_IOD_GpioInit();
        PN_APP_IOD_adcInit(PN_APP_IOD_ADC_BASE);
        PN_APP_IOD_initAppData();
        ASSERT_EQ(PN_API_IOD_initStack(), 0u);
        ASSERT_NO_FATAL_FAILURE(pntest::startDevice(h));
        ASSERT_EQ(PN_APP_IOD_initCyclicDataExchange(h), 0u);
        PNC_ArParams p;
        p.expected = PNC_defaultExpected();
        ASSERT_TRUE(PNC_connect(p).ok);
        ASSERT_TRUE(PNC_waitPass()) << "the ready-for-input pass";
    }
    static std::vector<uint8_t> input(uint32_t slot = 1, uint32_t subslot = 2)
    {
        PNC_Input in;
        EXPECT_TRUE(PNC_getInput(1, slot, subslot, &in));
        return in.data;
    }
};

#endif
