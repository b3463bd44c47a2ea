/* Fixtures of the device-profile tests: a fresh simulation, and on demand the
 * Linux side over a temporary data directory with the non-volatile access open. */
#ifndef EIP_PROFILE_FIXTURE_H
#define EIP_PROFILE_FIXTURE_H

#include "linux_fixture.h"
#include "nvm_app.h"
#include "osal.h"
#include "test_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<uint8_t> bytesOf(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

/* A fresh simulation with a console print hook as the application registers
 * one: OSAL_printf text reaches the captured console. */
class ProfileTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    }
};

class ProfileLinuxTest : public LinuxDirTest<ProfileTest> {
protected:
    /* Linux up, handshake answered, non-volatile access open. */
    void openLinux()
    {
        LINUX_start(linuxConfig());
        ASSERT_EQ(NVM_APP_init(OSAL_TASK_Prio_2), 0u);
    }
    /* A power cycle: everything stops, then Linux and the access come back
     * over the same data directory. */
    void restartLinux()
    {
        SIM_reset();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        ipc_init_reset();
        openLinux();
    }
};

#endif
