/* Fixture for the Linux links: a fresh simulation, the Linux side running over
 * a temporary data directory, and the links' shared start-up state cleared. */
#ifndef LINKS_FIXTURE_H
#define LINKS_FIXTURE_H

#include "sim_test.h"
#include "ipc_init.h"
#include "linux_side.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

class LinksTest : public SimTest {
protected:
    std::string dir;

    void SetUp() override
    {
        SimTest::SetUp();
        char tmpl[] = "/tmp/common_links_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ipc_init_reset();
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    LINUX_Config config() const
    {
        LINUX_Config cfg;
        cfg.dataDir = dir;
        cfg.mac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};
        return cfg;
    }
    void startLinux() { LINUX_start(config()); }

    /* Polls (real time) until pred holds. */
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return v;
    }
};

#endif
