/* Host stand-in of the DPL debug log and assertions: log lines and assertion lines
 * reach the sim console; a failed assertion halts through the halt seam. */
#include "DebugP.h"
#include "sim.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Formats log lines and failed assertions for the sim console, and keeps their output apart with
// one mutex in a shared state. A log call is dropped in interrupt context, on a null format or
// when its zone is off, before any formatting is done. A failed assertion passes none of those
// filters: it writes its line if it has one and then goes to the halt seam.
constexpr uint32_t kDefaultZones = DebugP_LOG_ZONE_ALWAYS_ON;
/* Halt code of a failed assertion (the board stops with interrupts off). */
constexpr int kAssertHaltCode = 3;

struct State {
    std::mutex logMutex;
    std::atomic<uint32_t> zones{kDefaultZones};
};
// Built on first use and never freed, so static constructors and code running at process exit can
// still log.
State& st()
{
    static State* s = new State;
    return *s;
}

void resetDebug()
{
    st().zones = kDefaultZones;
}

struct Registrar {
    Registrar() { SIM_registerReset("DebugP", resetDebug); }
} registrar;

} // namespace

void _DebugP_logZone(uint32_t zone, const char* format, ...)
{
    if (SIM_inIsr() || !format || (st().zones.load() & zone) == 0)
        return;
    va_list ap;
    va_start(ap, format);
    // The text is formatted twice, first to measure and then to write, and vsnprintf uses up the
    // list it is given; the second pass needs its own copy.
    va_list ap2;
    va_copy(ap2, ap);
    int len = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (len > 0) {
        // The extra byte takes the terminator and the resize drops it: a line of 5 characters goes
        // out as 5 bytes.
        std::string text(static_cast<size_t>(len) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, ap2);
        text.resize(static_cast<size_t>(len));
        std::lock_guard<std::mutex> lk(st().logMutex);
        SIM_consoleWrite(text.data(), text.size());
    }
    va_end(ap2);
}

void _DebugP_assert(int expression, const char* file, const char* function, int line, const char* expressionString)
{
    if (expression)
        return;
    uint64_t now = SIM_nowUs();
    char buf[512];
    int len = std::snprintf(buf, sizeof buf, "ASSERT: %d.%ds: %s:%s:%d: %s failed !!!\r\n",
                            static_cast<int>(now / 1000000u), static_cast<int>(now % 1000000u), file ? file : "",
                            function ? function : "", line, expressionString ? expressionString : "");
    if (len > 0) {
        // snprintf returns the length of the uncut text, so an overlong line is clamped to the 511
        // characters that fit.
        size_t n = static_cast<size_t>(len) < sizeof buf ? static_cast<size_t>(len) : sizeof buf - 1;
        std::lock_guard<std::mutex> lk(st().logMutex);
        SIM_consoleWrite(buf, n);
    }
    SIM_halt(kAssertHaltCode, std::string("assertion failed: ") + (function ? function : "") + ":" +
                                  std::to_string(line) + ": " + (expressionString ? expressionString : ""));
}

void _DebugP_assertNoLog(int expression)
{
    if (expression)
        return;
    SIM_halt(kAssertHaltCode, "assertion failed (no log)");
}

