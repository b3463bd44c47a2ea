/* Hardware timer model: records every call and keeps each timer's state. */
#include "timer.h"
#include "sim.h"

#include <map>
#include <mutex>

namespace {

// Logs timer calls and keeps the latest state for each base address. Setup, start and stop all go
// through record, which appends to the log and updates the timer's entry under one mutex, and the
// queries return copies taken under the same lock. Clearing the log leaves the timer states alone,
// while a simulation reset empties both.
struct TimerState {
    std::mutex m;
    std::vector<TimerP_SIM_Call> calls;
    std::map<uint32_t, TimerP_SIM_State> timers;
};
TimerState& st()
{
    static TimerState s;
    return s;
}

const bool s_registered = [] {
    SIM_registerReset("timerp", [] {
        std::lock_guard<std::mutex> lk(st().m);
        st().calls.clear();
        st().timers.clear();
    });
    return true;
}();

void record(TimerP_SIM_Op op, uint32_t baseAddr, const TimerP_Params* params)
{
    (void)s_registered;
    // The empty braces zero params, which stay zero for start, stop and a setup with a null
    // pointer.
    TimerP_SIM_Call call{op, baseAddr, {}};
    if (params)
        call.params = *params;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.calls.push_back(call);
    // The first call for an address creates a zeroed entry, so a start without a setup gives
    // running true and configured false.
    auto& t = s.timers[baseAddr];
    switch (op) {
    case TIMERP_SIM_SETUP:
        t.configured = true;
        t.params = call.params;
        break;
    case TIMERP_SIM_START:
        t.running = true;
        break;
    case TIMERP_SIM_STOP:
        // configured and params survive a stop, so a later start needs no new setup here.
        t.running = false;
        break;
    }
}

} // namespace

extern "C" void TimerP_Params_init(TimerP_Params* params)
{
    if (!params)
        return;
    params->inputPreScaler = 1;
    params->inputClkHz = 25000000u;
    params->periodInUsec = 1000u;
    params->periodInNsec = 0;
    params->oneshotMode = 0;
    params->enableOverflowInt = 1;
    params->enableDmaTrigger = 0;
}

extern "C" void TimerP_setup(uint32_t baseAddr, TimerP_Params* params)
{
    record(TIMERP_SIM_SETUP, baseAddr, params);
}

extern "C" void TimerP_start(uint32_t baseAddr)
{
    record(TIMERP_SIM_START, baseAddr, nullptr);
}

extern "C" void TimerP_stop(uint32_t baseAddr)
{
    record(TIMERP_SIM_STOP, baseAddr, nullptr);
}

std::vector<TimerP_SIM_Call> TimerP_SIM_calls()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().calls;
}

void TimerP_SIM_clearCalls()
{
    std::lock_guard<std::mutex> lk(st().m);
    st().calls.clear();
}

TimerP_SIM_State TimerP_SIM_state(uint32_t baseAddr)
{
    std::lock_guard<std::mutex> lk(st().m);
    // find, unlike operator[], adds no entry when the address is unknown.
    auto it = st().timers.find(baseAddr);
    return it == st().timers.end() ? TimerP_SIM_State{false, false, {}} : it->second;
}
