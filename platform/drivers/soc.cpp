/* SoC clock and reset model. */
#include "soc.h"
#include "sim.h"
#include "uart.h"

#include <atomic>
#include <mutex>

namespace {

// Models setting a module's clock and the warm reset of the MCU domain. Clock requests are logged
// with their results under one mutex, and a countdown decides how many of the next ones fail; a
// simulation reset clears both. The warm reset runs apart from that state: hook first, then the
// UART cut-off, then the halt.
struct SocState {
    std::mutex m;
    std::vector<SOC_SIM_ClockSet> sets;
    int fail = 0;
};
SocState& st()
{
    static SocState s;
    return s;
}

const bool s_registered = [] {
    SIM_registerReset("soc", [] {
        std::lock_guard<std::mutex> lk(st().m);
        st().sets.clear();
        st().fail = 0;
    });
    return true;
}();

} // namespace

extern "C" int32_t SOC_moduleSetClockFrequency(uint32_t moduleId, uint32_t clkId, uint64_t clkRate)
{
    (void)s_registered;
    std::lock_guard<std::mutex> lk(st().m);
    int32_t result = SystemP_SUCCESS;
    // With fail at 2, two calls return SystemP_FAILURE and the third succeeds; failed calls are
    // logged too.
    if (st().fail > 0) {
        st().fail--;
        result = SystemP_FAILURE;
    }
    st().sets.push_back({moduleId, clkId, clkRate, result});
    return result;
}

namespace {
std::atomic<void (*)(void)> g_beforeWarmReset{nullptr};
}

extern "C" void SOC_generateSwWarmResetMcuDomain(void)
{
    // Must run before UART_SIM_warmReset, after which a finishing write drops its bytes.
    if (void (*send)(void) = g_beforeWarmReset.load())
        send();
    UART_SIM_warmReset();
    SIM_halt(SOC_SIM_HALT_WARM_RESET, "SoC warm reset of the MCU domain");
}

void SOC_SIM_setBeforeWarmReset(void (*send)(void))
{
    g_beforeWarmReset = send;
}

std::vector<SOC_SIM_ClockSet> SOC_SIM_clockSets()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().sets;
}

void SOC_SIM_failSetClock(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().fail = n;
}
