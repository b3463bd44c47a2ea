/* LED driver model: two GPIO LED instances with one LED each. */
#include "led.h"
#include "sim.h"

#include <map>
#include <mutex>

namespace {

// Models the LEDs as one flag per instance plus a list of calls. LED_open hands out the address of
// a driver object, and LED_on and LED_off pass it to set(), which finds the instance again by
// comparing addresses. One mutex guards the flags, the call list and the count of failures still
// to inject, and the registered reset clears all three.
struct LedState {
    std::mutex m;
    bool on[CONFIG_LED_NUM_INSTANCES] = {};
    std::vector<LED_SIM_Call> calls;
    int failCalls = 0;
};
LedState& st()
{
    static LedState s;
    return s;
}

// Callers get a writable pointer to these entries from LED_getAttrs, and the reset does not
// restore them. set() checks the index against numLedPerGroup, so a change there also changes
// which calls succeed.
LED_Attrs s_attrs[CONFIG_LED_NUM_INSTANCES] = {
    {1u, 0x04201000u, 5u},  /* MCU-domain GPIO, pin 5 */
    {1u, 0x00600000u, 15u}, /* main-domain GPIO, pin 15 */
};

const bool s_registered = [] {
    SIM_registerReset("led", [] {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        for (auto& o : s.on)
            o = false;
        s.calls.clear();
        s.failCalls = 0;
    });
    return true;
}();

int32_t set(LED_Handle handle, uint32_t index, bool on)
{
    (void)s_registered;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Stays UINT32_MAX for an unknown handle and is logged as such.
    uint32_t instance = UINT32_MAX;
    for (uint32_t i = 0; i < CONFIG_LED_NUM_INSTANCES; i++)
        if (handle == &gLedObject[i])
            instance = i;
    int32_t result = SystemP_SUCCESS;
    if (instance == UINT32_MAX || index >= s_attrs[instance].numLedPerGroup) {
        result = SystemP_FAILURE;
    } else if (s.failCalls > 0) {
        // Only a call with a valid handle and index uses up an injected failure.
        s.failCalls--;
        result = SystemP_FAILURE;
    } else {
        s.on[instance] = on;
    }
    // Logged after the outcome is known, so failed calls appear with their result.
    s.calls.push_back({instance, index, on, result});
    return result;
}

} // namespace

LED_Object gLedObject[CONFIG_LED_NUM_INSTANCES] = {{0u}, {1u}};

extern "C" void LED_Params_init(LED_Params* params)
{
    if (params)
        params->reserved = 0;
}

extern "C" LED_Handle LED_open(uint32_t instance, const LED_Params* params)
{
    (void)params;
    if (instance >= CONFIG_LED_NUM_INSTANCES)
        return nullptr;
    return &gLedObject[instance];
}

extern "C" int32_t LED_on(LED_Handle handle, uint32_t index)
{
    return set(handle, index, true);
}

extern "C" int32_t LED_off(LED_Handle handle, uint32_t index)
{
    return set(handle, index, false);
}

extern "C" LED_Attrs* LED_getAttrs(uint32_t instance)
{
    if (instance >= CONFIG_LED_NUM_INSTANCES)
        return nullptr;
    return &s_attrs[instance];
}

std::vector<LED_SIM_Call> LED_SIM_calls()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().calls;
}

void LED_SIM_clearCalls()
{
    std::lock_guard<std::mutex> lk(st().m);
    st().calls.clear();
}

bool LED_SIM_isOn(uint32_t instance, uint32_t index)
{
    std::lock_guard<std::mutex> lk(st().m);
    return instance < CONFIG_LED_NUM_INSTANCES && index == 0 && st().on[instance];
}

void LED_SIM_failCalls(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failCalls = n;
}
