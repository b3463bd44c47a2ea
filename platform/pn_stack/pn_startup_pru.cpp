/* PRU load of the PROFINET program on the host: each load is recorded; it runs
 * the PHY library's detection against the MDIO model and opens the PHYs it
 * found. */
#include "pn_startup_pru.h"
#include "pn_startup_sim.h"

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

bool PN_STARTUP_SIM_lastPruLoad(PRU_PN_TPruLoadParameter* out)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.havePru && out)
        *out = s.lastPru;
    return s.havePru;
}

int PN_STARTUP_SIM_pruPhysOpened()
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

    /* The PHYs of the load parameters, probed on their MDIO block through the
     * registered PHY library, then opened through the operations it filled in. */
    uint32_t addrs[PRU_PN_ETH_PHY_COUNT] = {};
    uint32_t base = 0;
    uint32_t count = 0;
    for (const auto& inst : pParam->ethPhys.instance) {
        if (!inst.pCfg || !inst.pCfg->attrs)
            return PRU_PN_ERR_PHY_DETECT;
        base = inst.pCfg->attrs->mdioBaseAddress;
        addrs[count++] = inst.pCfg->attrs->phyAddress;
    }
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
