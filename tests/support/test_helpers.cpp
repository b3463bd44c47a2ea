#include "test_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "sim.h"

void TEST_consoleHook(void* pContext, const char* pFormat, va_list arg)
{
    (void)pContext;
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, pFormat, arg);
    if (n > 0)
        SIM_consoleWrite(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

size_t TEST_consoleCount(const std::string& needle)
{
    std::string t = SIM_consoleText();
    size_t n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1))
        n++;
    return n;
}

bool TEST_waitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs)
{
    return SIM_pollUntil(pred, timeoutMs, pollMs);
}

void TEST_runFor(uint64_t us)
{
    SIM_sleepUs(us);
}

bool TEST_waitBlocked(const std::string& name, const std::function<bool()>& stop)
{
    bool blocked = false;
    TEST_waitFor([&] { return (blocked = SIM_taskWaiting(name)) || stop(); }, 20000);
    return blocked;
}
