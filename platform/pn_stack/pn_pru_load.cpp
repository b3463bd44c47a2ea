/* PRU load of the PROFINET program on the host: each load is recorded; the PRU
 * support's PHY handling runs the registered PHY library against the MDIO model
 * and routes the board's PHY instances to it. */
#include "pn_pru_load.h"
#include "pn_pru_load_sim.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "board_startup_sim.h"
#include "cust_phy_sim.h"
#include "sim.h"

namespace {

struct PortRequest {
    uint32_t port;
    bool     power;   /* a power request, else a configuration */
    bool     on;
    CUST_PHY_SIM_PortConfig cfg;
    uint32_t mdix;
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    uint32_t epoch = 0; /* one per successful load: the port task of an older one ends */
    bool portTask = false;
    std::deque<PortRequest> requests;
    int requestsDone = 0;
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
        epoch++;
        portTask = false;
        requests.clear();
        requestsDone = 0;
    }
};

State& st()
{
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        SIM_registerReset("pn_startup", [] {
            st().reset();
            st().cv.notify_all();
        });
        return p;
    }();
    return *s;
}

/* The PROFINET driver's port task: one request at a time, through the PRU
 * support's operations on the port. */
void portTask(uint32_t epoch)
{
    auto& s = st();
    bool autoNeg[PRU_PN_ETH_PHY_COUNT] = {true, true}; /* as the load configured them */
    while (true) {
        PortRequest r;
        {
            std::unique_lock<std::mutex> lk(s.m);
            SIM_waitUntil(lk, s.cv, UINT64_MAX, [&] { return s.epoch != epoch || !s.requests.empty(); });
            if (s.epoch != epoch)
                return;
            r = s.requests.front();
            s.requests.pop_front();
        }
        if (r.power) {
            CUST_PHY_SIM_portSetPowerMode(r.port, !r.on);
        } else {
            CUST_PHY_SIM_portSetLinkConfig(r.port, r.cfg, nullptr);
            CUST_PHY_SIM_portSetMdixMode(r.port, r.cfg.autoNeg ? 2u : r.mdix);
            if (r.cfg.autoNeg && !autoNeg[r.port])
                CUST_PHY_SIM_portSoftwareRestart(r.port);
            autoNeg[r.port] = r.cfg.autoNeg;
        }
        std::lock_guard<std::mutex> lk(s.m);
        if (s.epoch == epoch)
            s.requestsDone++;
    }
}

bool queuePortRequest(const PortRequest& r)
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.portTask || r.port >= PRU_PN_ETH_PHY_COUNT)
            return false;
        s.requests.push_back(r);
    }
    s.cv.notify_all();
    return true;
}

} // namespace

bool PN_PRU_SIM_configurePort(uint32_t port, bool autoNeg, uint16_t speed, bool fullDuplex, uint32_t mdix)
{
    return queuePortRequest(PortRequest{port, false, false, CUST_PHY_SIM_PortConfig{autoNeg, speed, fullDuplex}, mdix});
}

bool PN_PRU_SIM_setPortPower(uint32_t port, bool on)
{
    return queuePortRequest(PortRequest{port, true, on, CUST_PHY_SIM_PortConfig{true, 100u, true}, 0});
}

int PN_PRU_SIM_portRequestsDone()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.requestsDone;
}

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
        s.epoch++;
        s.portTask = false;
        s.requests.clear();
        s.havePru = pParam != nullptr;
        if (pParam)
            s.lastPru = *pParam;
        injected = s.failPru;
        s.failPru = 0;
    }
    st().cv.notify_all();
    if (!pParam)
        return PRU_PN_ERR_PARAM;
    if (injected)
        return injected;

    /* The PHYs of the load parameters, recognised, opened and set up through the
     * registered PHY library; the MII set-up is followed by a restart of both,
     * and the PROFINET driver configures both ports for auto-negotiation with
     * automatic crossover and switches them on. */
    CUST_PHY_SIM_PruLoad load{};
    for (uint32_t i = 0; i < PRU_PN_ETH_PHY_COUNT; i++) {
        load.phy[i] = pParam->ethPhys.instance[i].pCfg;
        load.port[i] = CUST_PHY_SIM_PortConfig{true, 100u, true};
    }
    load.openPhys = true;
    load.restartAfterMii = true;
    load.mdixRule = CUST_PHY_SIM_MDIX_BY_PORT_CONFIG;
    switch (CUST_PHY_SIM_pruLoadPhys(load)) {
    case CUST_PHY_SIM_LOAD_OK:
        break;
    case CUST_PHY_SIM_LOAD_OPEN_FAILED:
        return PRU_PN_ERR_PHY_OPEN;
    default:
        return PRU_PN_ERR_PHY_DETECT;
    }
    uint32_t epoch;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.physOpened = static_cast<int>(PRU_PN_ETH_PHY_COUNT);
        epoch = ++s.epoch;
        s.portTask = true;
        s.requests.clear();
        s.requestsDone = 0;
    }
    SIM_startThread("pn_port", [epoch] { portTask(epoch); });
    return 0;
}
