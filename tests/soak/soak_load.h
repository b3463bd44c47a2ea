/* What the soak tests of both programs share: the load time of a phase, the
 * process-data words they tag, the load threads of a phase with their first
 * failure, and the fixture of a program started in a thread. */
#ifndef SOAK_LOAD_H
#define SOAK_LOAD_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim.h"
#include "sim_test.h"
#include "test_helpers.h"

namespace soak {

/* Load time of each phase: SOAK_PHASE_MS for longer runs by hand. */
inline std::chrono::milliseconds phaseTime(int defaultMs)
{
    const char* env = std::getenv("SOAK_PHASE_MS");
    int ms = env ? std::atoi(env) : 0;
    return std::chrono::milliseconds(ms > 0 ? ms : defaultMs);
}

/* Polls every 2 ms on the real clock until pred holds; false after timeoutMs. */
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return TEST_waitFor(pred, timeoutMs, 2);
}

/* Word k of update `tag`: the tag above, k in the low byte. */
inline uint32_t word(uint32_t tag, size_t k)
{
    return tag << 8 | static_cast<uint32_t>(k);
}

/* The first failure of a phase's load threads; the counters are each test's own. */
struct LoadFailure {
    std::mutex  m;
    std::string failure;
    void fail(const std::string& what)
    {
        std::lock_guard<std::mutex> lk(m);
        if (failure.empty())
            failure = what;
    }
    bool failed()
    {
        std::lock_guard<std::mutex> lk(m);
        return !failure.empty();
    }
};

using Load = std::function<void(const std::atomic<bool>& stop)>;

/* Runs each load in a thread of its own for `time` and on until enough()
 * says every load has done what the phase checks (however slow the host; a
 * minute at most), or until one fails; then stops and joins them all. */
inline void runLoads(const std::vector<Load>& loads, LoadFailure& f, std::chrono::milliseconds time,
                     const std::function<bool()>& enough)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const Load& l : loads)
        threads.emplace_back([&stop, &l] { l(stop); });
    const auto start = std::chrono::steady_clock::now();
    const auto guard = start + std::max<std::chrono::milliseconds>(time, std::chrono::milliseconds(60000));
    while (!f.failed()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= guard || (now >= start + time && enough()))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    for (auto& th : threads)
        th.join();
}

} // namespace soak

/* A program started in a thread (fw) on the real clock, over a fresh data
 * directory that is removed after the test unless the test adopted another. */
class SoakTest : public SimTest {
protected:
    std::string dir;
    bool        ownsDir = true;
    std::thread fw;

    void SetUp() override
    {
        SimTest::SetUp();
        SIM_setClockMode(SIM_CLOCK_REAL);
        char tmpl[] = "/tmp/soak_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        stopProgram();
        SimTest::TearDown();
        if (ownsDir)
            std::filesystem::remove_all(dir);
    }
    /* The program ends; its tasks are ended and the stand-ins reset, and the
     * clock stays the real one for the next start. */
    void stopProgram()
    {
        if (fw.joinable()) {
            SIM_requestStop(0);
            fw.join();
        }
        SIM_reset();
        SIM_setClockMode(SIM_CLOCK_REAL);
    }
};

#endif
