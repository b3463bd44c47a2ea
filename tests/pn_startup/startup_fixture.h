/* Fixture of the start-up tests: a fresh simulation, the Linux side over a
 * temporary data directory, a console hook, and helpers to wait in real time. */
#ifndef STARTUP_FIXTURE_H
#define STARTUP_FIXTURE_H

#include "sim_test.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "ipc_init.h"
#include "linux_side.h"
#include "osal.h"

class StartupTest : public SimTest {
protected:
    std::string dir;
    const std::array<uint8_t, 6> kMac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};

    void SetUp() override
    {
        SimTest::SetUp();
        char tmpl[] = "/tmp/pn_startup_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ipc_init_reset();
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    LINUX_Config linuxConfig() const
    {
        LINUX_Config cfg;
        cfg.dataDir = dir;
        cfg.mac = kMac;
        return cfg;
    }
    static void consoleHook(void*, const char* fmt, va_list ap)
    {
        char buf[512];
        int n = vsnprintf(buf, sizeof buf, fmt, ap);
        if (n > 0)
            SIM_consoleWrite(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    }
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static size_t count(const std::string& needle)
    {
        std::string t = SIM_consoleText();
        size_t n = 0;
        for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1))
            n++;
        return n;
    }
};

#endif
