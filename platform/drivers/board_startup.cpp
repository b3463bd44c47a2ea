/* Board start-up calls on the host: each call is recorded; HWAL_init and the
 * programs' Board_driversOpen can be made to fail. */
#include "board_startup.h"
#include "board_startup_sim.h"

#include <mutex>

#include "DebugP.h"
#include "SystemP.h"
#include "board_ethphy.h"
#include "led.h"
#include "sim.h"

namespace {

// One instance serves the whole program; m guards the call list and both failure counters.
struct State {
    std::mutex m;
    std::vector<std::string> calls;
    int failHwal = 0;
    int failBoardOpen = 0;

    // Takes m itself, so it must not be called with the lock held.
    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        calls.clear();
        failHwal = failBoardOpen = 0;
    }
};

// The first use creates the state and registers its reset, so a program that makes none of these
// calls registers nothing.
State& st()
{
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        SIM_registerReset("board_startup", [] { st().reset(); });
        return p;
    }();
    return *s;
}

/* Consumes one injected failure; caller holds the lock. */
bool take(int& counter)
{
    if (counter <= 0)
        return false;
    --counter;
    return true;
}

} // namespace

void BOARD_STARTUP_SIM_note(const std::string& call)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.calls.push_back(call);
}

// Returns a copy made under the lock, so later calls do not alter the caller's list.
std::vector<std::string> BOARD_STARTUP_SIM_calls()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.calls;
}

void BOARD_STARTUP_SIM_failHwalInit(int n)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failHwal = n;
}

void BOARD_STARTUP_SIM_failBoardDriversOpen(int n)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failBoardOpen = n;
}

// Each call uses up one injected failure: after a count of 2, two calls return true and the third
// false. A zero or negative count injects nothing.
bool BOARD_STARTUP_SIM_takeBoardDriversOpenFailure()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return take(s.failBoardOpen);
}

/* ---------------------------------------------------------------- the calls */

extern "C" void System_init(void)
{
    BOARD_STARTUP_SIM_note("System_init");
}

extern "C" void Board_init(void)
{
    BOARD_STARTUP_SIM_note("Board_init");
}

extern "C" int32_t Drivers_open(void)
{
    // Noted before the instances open, so anything the program's hook notes comes after it in the
    // list.
    BOARD_STARTUP_SIM_note("Drivers_open");
    Drivers_openInstances();
    return SystemP_SUCCESS;
}

extern "C" uint32_t HWAL_init(void)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Pushes directly because BOARD_STARTUP_SIM_note would lock m again, and std::mutex is not
    // recursive.
    s.calls.push_back("HWAL_init");
    return take(s.failHwal) ? 1u : 0u;
}

int32_t BOARD_STARTUP_openEthPhys(bool forceFail)
{
    for (uint32_t i = 0; i < CONFIG_ETHPHY_NUM_INSTANCES; i++) {
        ETHPHY_Params params;
        ETHPHY_Params_init(&params);
        // With forceFail the loop stops at instance 0, before ETHPHY_open is called and with
        // nothing to close.
        gEthPhyHandle[i] = forceFail ? nullptr : ETHPHY_open(i, &params);
        if (gEthPhyHandle[i] == nullptr) {
            DebugP_logError("ETHPHY open failed for instance %u !!!\r\n", static_cast<unsigned>(i));
            // Undoes only the earlier instances: if instance 1 fails, instance 0 is closed and its
            // handle cleared, while slot 1 already holds null.
            for (uint32_t j = 0; j < i; j++) {
                ETHPHY_close(gEthPhyHandle[j]);
                gEthPhyHandle[j] = nullptr;
            }
            return SystemP_FAILURE;
        }
    }
    return SystemP_SUCCESS;
}

// Only empties the table slots; no LED driver call is made.
static void closeLeds(void* handles[], uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        handles[i] = nullptr;
}

static int32_t openLeds(void* handles[], uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        LED_Params params;
        LED_Params_init(&params);
        handles[i] = LED_open(i, &params);
        if (handles[i] == nullptr) {
            DebugP_logError("LED open failed for instance %u !!!\r\n", static_cast<unsigned>(i));
            // Passing i as the count clears the slots before the failed one, which is already
            // null.
            closeLeds(handles, i);
            return SystemP_FAILURE;
        }
    }
    return SystemP_SUCCESS;
}

int32_t BOARD_STARTUP_openBoardDrivers(void* ledHandles[], uint32_t ledCount)
{
    if (openLeds(ledHandles, ledCount) != SystemP_SUCCESS)
        return SystemP_FAILURE;
    // The injected failure is taken only once the LEDs are open, so a failed LED open leaves it
    // pending for the next attempt. openEthPhys undoes its own PHYs, which leaves just the LED
    // handles to clear here.
    if (BOARD_STARTUP_openEthPhys(BOARD_STARTUP_SIM_takeBoardDriversOpenFailure()) != SystemP_SUCCESS) {
        closeLeds(ledHandles, ledCount);
        return SystemP_FAILURE;
    }
    return SystemP_SUCCESS;
}
