/* Board start-up, hardware abstraction, PRU load and `exit` of the PROFINET
 * program on the host: each call is recorded; the PRU load runs the PHY
 * library's detection against the MDIO model and opens the PHYs it found. */
#define PN_STARTUP_NO_EXIT_SEAM /* defines the seam itself */
#include "pn_startup_board.h"
#include "pn_startup_sim.h"

#include <mutex>
#include <string>

#include "SystemP.h"
#include "cust_phy_sim.h"
#include "sim.h"

namespace {

// The mutex m covers every field. The call functions and the test functions may run in different
// tasks, so each takes it before it reads or writes.
struct State {
    std::mutex m;
    std::vector<std::string> calls;
    // failHwal and failBoardOpen count the calls still to be refused, while failPru is a code that
    // one load uses up.
    int failHwal = 0;
    int failBoardOpen = 0;
    uint32_t failPru = 0;
    int pruLoads = 0;
    bool havePru = false;
    PRU_PN_TPruLoadParameter lastPru{};
    int physOpened = 0;

    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        calls.clear();
        failHwal = failBoardOpen = 0;
        failPru = 0;
        pruLoads = 0;
        havePru = false;
        lastPru = {};
        physOpened = 0;
    }
};

State& st()
{
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        // The reset lambda calls st() again, so it may run only once this initialiser has
        // returned.
        SIM_registerReset("pn_startup", [] { st().reset(); });
        return p;
    }();
    return *s;
}

// Uses up one injected failure; the caller holds the lock. With a counter of 2, two calls return
// true and later ones false. Zero or a negative count never fails.
bool take(int& counter)
{
    if (counter <= 0)
        return false;
    --counter;
    return true;
}

} // namespace

void PN_STARTUP_SIM_note(const std::string& call)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.calls.push_back(call);
}

std::vector<std::string> PN_STARTUP_SIM_calls()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.calls;
}

void PN_STARTUP_SIM_failHwalInit(int n)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failHwal = n;
}

void PN_STARTUP_SIM_failBoardDriversOpen(int n)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failBoardOpen = n;
}

bool PN_STARTUP_SIM_takeBoardDriversOpenFailure()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return take(s.failBoardOpen);
}

void PN_STARTUP_SIM_failPruLoad(uint32_t code)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failPru = code;
}

int PN_STARTUP_SIM_pruLoadCount()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.pruLoads;
}

// Returns whether the latest load carried parameters, so it is false again after a load with a
// null pointer. out may be null and is then left alone.
bool PN_STARTUP_SIM_lastPruLoad(PRU_PN_TPruLoadParameter* out)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.havePru && out)
        *out = s.lastPru;
    return s.havePru;
}

// Stays 0 while a load runs and after one that failed, because the count is stored only at the
// very end of a load.
int PN_STARTUP_SIM_pruPhysOpened()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.physOpened;
}

/* ---------------------------------------------------------------- the calls */

extern "C" void System_init(void)
{
    PN_STARTUP_SIM_note("System_init");
}

extern "C" void Board_init(void)
{
    PN_STARTUP_SIM_note("Board_init");
}

extern "C" int32_t Drivers_open(void)
{
    PN_STARTUP_SIM_note("Drivers_open");
    return SystemP_SUCCESS;
}

extern "C" uint32_t HWAL_init(void)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Written to the list directly: PN_STARTUP_SIM_note would lock the same non-recursive mutex
    // again and hang.
    s.calls.push_back("HWAL_init");
    return take(s.failHwal) ? 1u : 0u;
}

extern "C" uint32_t PRU_PN_loadPru(const PRU_PN_TPruLoadParameter* pParam)
{
    uint32_t injected;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.calls.push_back("PRU_PN_loadPru");
        s.pruLoads++;
        s.physOpened = 0;
        s.havePru = pParam != nullptr;
        if (pParam)
            s.lastPru = *pParam;
        // The injected code is taken before the parameter check, so a load with a null pointer
        // uses it up too.
        injected = s.failPru;
        s.failPru = 0;
    }
    if (!pParam)
        return PRU_PN_ERR_PARAM;
    if (injected)
        return injected;

    /* The PHYs of the load parameters, probed on their MDIO block through the
     * registered PHY library, then opened through the operations it filled in. */
    uint32_t addrs[PRU_PN_ETH_PHY_COUNT] = {};
    uint32_t base = 0;
    uint32_t count = 0;
    for (const auto& inst : pParam->ethPhys.instance) {
        if (!inst.pCfg || !inst.pCfg->attrs)
            return PRU_PN_ERR_PHY_DETECT;
        // Only the last instance's base is kept and used for the whole probe, so the instances
        // have to share one MDIO block.
        base = inst.pCfg->attrs->mdioBaseAddress;
        addrs[count++] = inst.pCfg->attrs->phyAddress;
    }
    // A partial result counts as failure: with two PHYs configured and one recognised, 1 != 2 ends
    // the load before any PHY is opened.
    if (CUST_PHY_SIM_runDetection(base, addrs, count) != static_cast<int>(count))
        return PRU_PN_ERR_PHY_DETECT;
    int opened = 0;
    for (uint32_t i = 0; i < count; i++) {
        const CUST_PHY_SIM_Phy* phy = CUST_PHY_SIM_phy(base, addrs[i]);
        if (!phy || !phy->desc.openFxn ||
            phy->desc.openFxn(CUST_PHY_SIM_registeredContext(), phy->pStackCtxt, nullptr) != 0)
            return PRU_PN_ERR_PHY_OPEN;
        opened++;
    }
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.physOpened = opened;
    return 0;
}

// The call is noted before the halt, because nothing after SIM_halt runs. Status 3 is recorded as
// "exit(3)".
extern "C" [[noreturn]] void PN_STARTUP_exit(int status)
{
    PN_STARTUP_SIM_note("exit(" + std::to_string(status) + ")");
    SIM_halt(status, "exit(" + std::to_string(status) + ")");
}
