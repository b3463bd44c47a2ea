/* Fixtures of the device-profile tests: a fresh simulation, and on demand the
 * Linux side over a temporary data directory with the non-volatile access open. */
#ifndef EIP_PROFILE_FIXTURE_H
#define EIP_PROFILE_FIXTURE_H

#include "sim_test.h"
#include "ipc_init.h"
#include "linux_side.h"
#include "nvm_app.h"
#include "osal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<uint8_t> bytesOf(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

/* Console print hook as the application registers one: OSAL_printf text
 * reaches the captured console. */
inline void PROFILE_consoleHook(void* pContext, const char* pFormat, va_list arg)
{
    (void)pContext;
    char buf[512];
    int  n = std::vsnprintf(buf, sizeof buf, pFormat, arg);
    if (n > 0)
        SIM_consoleWrite(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

class ProfileTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        OSAL_registerPrintOut(nullptr, PROFILE_consoleHook);
    }
};

class ProfileLinuxTest : public ProfileTest {
protected:
    std::string dir;

    void SetUp() override
    {
        ProfileTest::SetUp();
        char tmpl[] = "/tmp/eip_profile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ipc_init_reset();
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    /* Linux up, handshake answered, non-volatile access open. */
    void openLinux()
    {
        LINUX_Config cfg;
        cfg.dataDir = dir;
        LINUX_start(cfg);
        ASSERT_EQ(NVM_APP_init(OSAL_TASK_Prio_2), 0u);
    }
    /* A power cycle: everything stops, then Linux and the access come back
     * over the same data directory. */
    void restartLinux()
    {
        SIM_reset();
        OSAL_registerPrintOut(nullptr, PROFILE_consoleHook);
        ipc_init_reset();
        openLinux();
    }
};

#endif
