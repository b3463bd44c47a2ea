/* Base (SimTest or a fixture built on it) plus the Linux side's data
 * directory: a fresh temporary directory for each test, removed after it, and
 * the links' shared start-up state cleared, so the first link opened waits for
 * Linux again. For tests that link the firmware's board layer. */
#ifndef LINUX_FIXTURE_H
#define LINUX_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipc_init.h"
#include "linux_side.h"
#include "sim_test.h"

template <class Base = SimTest>
class LinuxDirTest : public Base {
protected:
    std::string dir;

    void SetUp() override
    {
        Base::SetUp();
        char tmpl[] = "/tmp/fw_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ipc_init_reset();
    }
    void TearDown() override
    {
        Base::TearDown();
        std::filesystem::remove_all(dir);
    }
    /* The Linux side's settings over that directory (other settings default). */
    LINUX_Config linuxConfig() const
    {
        LINUX_Config cfg;
        cfg.dataDir = dir;
        return cfg;
    }
};

#endif
