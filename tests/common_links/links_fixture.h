/* Fixture for the Linux links: a fresh simulation, the Linux side running over
 * a temporary data directory, and the links' shared start-up state cleared. */
#ifndef LINKS_FIXTURE_H
#define LINKS_FIXTURE_H

#include "linux_fixture.h"
#include "test_helpers.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

class LinksTest : public LinuxDirTest<> {
protected:
    LINUX_Config config() const
    {
        LINUX_Config cfg = linuxConfig();
        cfg.mac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};
        return cfg;
    }
    void startLinux() { LINUX_start(config()); }

    /* Polls (real time) until pred holds. */
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000)
    {
        return TEST_waitFor(pred, timeoutMs);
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
