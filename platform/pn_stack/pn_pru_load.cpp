/* PRU load of the PROFINET program on the host: each load is recorded; the PRU
 * support's PHY handling runs the registered PHY library against the MDIO model
 * and routes the board's PHY instances to it. */
#include "pn_pru_load.h"
#include "pn_pru_load_sim.h"

#include <mutex>

#include "board_startup_sim.h"
#include "cust_phy_sim.h"
#include "sim.h"

namespace {

struct State {
    std::mutex m;
    uint32_t failPru = 0;
    int pruLoads = 0;
    bool havePru = false;
    PRU_PN_TPruLoadParameter lastPru{};
    int physOpened = 0;

    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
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
        SIM_registerReset("pn_startup", [] { st().reset(); });
        return p;
    }();
    return *s;
}

} // namespace

void PN_PRU_SIM_failLoad(uint32_t code)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.failPru = code;
}

int PN_PRU_SIM_loadCount()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.pruLoads;
}

bool PN_PRU_SIM_lastLoad(PRU_PN_TPruLoadParameter* out)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.havePru && out)
        *out = s.lastPru;
    return s.havePru;
}

int PN_PRU_SIM_physOpened()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.physOpened;
}

/* ---------------------------------------------------------------- the load */

extern "C" uint32_t PRU_PN_loadPru(const PRU_PN_TPruLoadParameter* pParam)
{
    uint32_t injected;
    BOARD_STARTUP_SIM_note("PRU_PN_loadPru");
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.pruLoads++;
        s.physOpened = 0;
        s.havePru = pParam != nullptr;
        if (pParam)
            s.lastPru = *pParam;
        injected = s.failPru;
        s.failPru = 0;
    }
    if (!pParam)
        return PRU_PN_ERR_PARAM;
    if (injected)
        return injected;

    /* The PHYs of the load parameters, recognised, opened and set up through the
     * registered PHY library; the PROFINET driver runs both ports with
     * auto-negotiation, and the MII set-up is followed by a restart of both. */
    CUST_PHY_SIM_PruLoad load{};
    for (uint32_t i = 0; i < PRU_PN_ETH_PHY_COUNT; i++) {
        load.phy[i] = pParam->ethPhys.instance[i].pCfg;
        load.port[i] = CUST_PHY_SIM_PortConfig{true, 100u, true};
    }
    load.openPhys = true;
    load.restartAfterMii = true;
    switch (CUST_PHY_SIM_pruLoadPhys(load)) {
    case CUST_PHY_SIM_LOAD_OK:
        break;
    case CUST_PHY_SIM_LOAD_OPEN_FAILED:
        return PRU_PN_ERR_PHY_OPEN;
    default:
        return PRU_PN_ERR_PHY_DETECT;
    }
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.physOpened = static_cast<int>(PRU_PN_ETH_PHY_COUNT);
    return 0;
}
