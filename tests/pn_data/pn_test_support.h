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
#include "SystemP.h"
#include "board_startup.h"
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
#include "pn_stub_callbacks.h"

namespace pntest {

/* A device started on the stack model with the default submodules and the
 * callbacks above. */
inline void startDevice(PN_API_IOD_Handle_t*& h)
{
    h = PN_API_IOD_new();
    ASSERT_NE(h, nullptr);
    PN_API_IOD_Callbacks_t cb = callbacks();
    ASSERT_EQ(PN_API_IOD_registerCallbacks(h, &cb), 0u);
    ASSERT_EQ(startupDefault(h), 0u);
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
        ASSERT_EQ(Board_driversOpen(), SystemP_SUCCESS); /* the LED handles, as the main task opens them */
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
        /* The application and the stack both set the cyclic event at ready for
         * input, from the stack's task and as it goes, so a second pass may
         * follow the first: one frame's pass comes after any of them. */
        ASSERT_TRUE(PNC_cycle(1)) << "the passes the connect set off";
    }
    static std::vector<uint8_t> input(uint32_t slot = 1, uint32_t subslot = 2)
    {
        PNC_Input in;
        EXPECT_TRUE(PNC_getInput(1, slot, subslot, &in));
        return in.data;
    }
};

#endif
