/* GPIO input model: a level per module and pin, high unless a test sets it.
 * The core reaches the modules only at their translated addresses. */
#include "gpio.h"
#include "addr_translate.h"
#include "sim.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct GpioState {
    std::mutex m;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> levels;
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> untranslated{0};
};
GpioState& st()
{
    static GpioState s;
    return s;
}

const bool s_registered = [] {
    SIM_registerReset("gpio", [] {
        std::lock_guard<std::mutex> lk(st().m);
        st().levels.clear();
        st().reads = 0;
        st().untranslated = 0;
    });
    return true;
}();

} // namespace

extern "C" uint32_t GPIO_pinRead(uint32_t baseAddr, uint32_t pinNum)
{
    (void)s_registered;
    auto& s = st();
    s.reads++;
    uint32_t module = 0;
    if (!AddrTranslateP_SIM_toSystem(baseAddr, &module)) {
        /* No GPIO module there for this core: nothing reads low. */
        s.untranslated++;
        return GPIO_PIN_HIGH;
    }
    std::lock_guard<std::mutex> lk(s.m);
    auto it = s.levels.find({module, pinNum});
    return it == s.levels.end() ? GPIO_PIN_HIGH : it->second;
}

void GPIO_SIM_setPin(uint32_t baseAddr, uint32_t pinNum, uint32_t level)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().levels[{baseAddr, pinNum}] = level ? GPIO_PIN_HIGH : GPIO_PIN_LOW;
}

uint64_t GPIO_SIM_readCount()
{
    return st().reads.load();
}

uint64_t GPIO_SIM_untranslatedReads()
{
    return st().untranslated.load();
}
