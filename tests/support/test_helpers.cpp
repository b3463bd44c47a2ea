/*
 * Feeds formatted output into the simulation's captured console and searches it there, and lets a
 * test thread wait for the simulated tasks. The waits go by the simulation's clock; TEST_runFor
 * adds a real-time limit, and TEST_waitBlocked is built on TEST_waitFor.
 */
#include "test_helpers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "sim.h"

void TEST_consoleHook(void* pContext, const char* pFormat, va_list arg)
{
    (void)pContext;
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, pFormat, arg);
    // vsnprintf returns the untruncated length, so 600 is cut to the 511 characters buf holds; an
    // error or empty text writes nothing.
    if (n > 0)
        SIM_consoleWrite(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

size_t TEST_consoleCount(const std::string& needle)
{
    std::string t = SIM_consoleText();
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" stands twice in "aaa".
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1))
        n++;
    return n;
}

bool TEST_waitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs)
{
    return SIM_pollUntil(pred, timeoutMs, pollMs);
}

void TEST_runFor(uint64_t us, int giveUpMs)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    uint64_t end = SIM_nowUs() + us;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    /* Only the real time ends the wait early: the clock's deadline ends it otherwise. */
    SIM_waitUntil(lk, cv, end, [&] { return std::chrono::steady_clock::now() >= giveUp; });
    // Judged by the clock, not by what ended the wait, so reaching end just as real time runs out
    // still passes.
    if (SIM_nowUs() < end)
        ADD_FAILURE() << "TEST_runFor: the clock did not move on by " << us << " us in " << giveUpMs
                      << " ms of real time; a task that never blocks holds it";
}

bool TEST_waitBlocked(const std::string& name, const std::function<bool()>& stop)
{
    bool blocked = false;
    // blocked keeps the last look at the task, so it stays false when stop or the 20 s timeout
    // ends the wait.
    TEST_waitFor([&] { return (blocked = SIM_taskWaiting(name)) || stop(); }, 20000);
    return blocked;
}
