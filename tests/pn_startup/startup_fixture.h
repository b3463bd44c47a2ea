/* Fixture of the start-up tests: a fresh simulation, the Linux side over a
 * temporary data directory, a console hook, and helpers to wait in real time. */
#ifndef STARTUP_FIXTURE_H
#define STARTUP_FIXTURE_H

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

#include "osal.h"

class StartupTest : public LinuxDirTest<> {
protected:
    const std::array<uint8_t, 6> kMac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};

    LINUX_Config linuxConfig() const
    {
        LINUX_Config cfg = LinuxDirTest<>::linuxConfig();
        cfg.mac = kMac;
        return cfg;
    }
};

#endif
