/* Board start-up face of the EtherNet/IP program. */
#include "eip_startup_sim.h"
#include "sim.h"

#include <mutex>

namespace {

// Keeps a count of board-driver opens and a budget of injected open failures, both guarded by one
// mutex. Counting an open and taking a failure are separate calls, so the count does not depend on
// the outcome. The sim's reset zeroes both.
struct State {
    std::mutex m;
    int failOpen = 0;
    int opens = 0;
};

State& st()
{
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        SIM_registerReset("eip_startup", [] {
            std::lock_guard<std::mutex> lk(st().m);
            st().failOpen = 0;
            st().opens = 0;
        });
        return p;
    }();
    return *s;
}

} // namespace

void EIP_STARTUP_SIM_failBoardDriversOpen(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failOpen = n;
}

bool EIP_STARTUP_SIM_takeBoardDriversOpenFailure()
{
    std::lock_guard<std::mutex> lk(st().m);
    // With a budget of 2, two calls return true and later ones false.
    if (st().failOpen <= 0)
        return false;
    st().failOpen--;
    return true;
}

int EIP_STARTUP_SIM_boardDriversOpenCount()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().opens;
}

void EIP_STARTUP_SIM_noteBoardDriversOpen()
{
    std::lock_guard<std::mutex> lk(st().m);
    st().opens++;
}
