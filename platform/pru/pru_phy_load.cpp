/* The PRU support's handling of the board's two PHYs when it loads the PRU
 * firmware: everything goes through the operations table that the registered
 * PHY library filled, as on the board, so the library's waits and lines run
 * at every start-up. Afterwards the shared ETHPHY table routes to the library,
 * and the MAC driver asks each port's speed (command 12) once its link is up. */
#include "cust_phy_sim.h"

#include <mutex>

#include "mdio.h"
#include "sim.h"

namespace {

constexpr uint32_t kPorts = 2;
constexpr uint32_t kLinkPolls = 10;
constexpr uint64_t kLinkPollPauseUs = 10000;

struct State {
    std::mutex m;
    int loads = 0;
    CUST_PHY_SIM_PortRecord port[kPorts];

    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        loads = 0;
        for (auto& p : port)
            p = CUST_PHY_SIM_PortRecord{};
    }
};

State& st()
{
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        SIM_registerReset("pru_phy_load", [] { st().reset(); });
        return p;
    }();
    return *s;
}

void setPort(uint32_t i, const CUST_PHY_SIM_PortRecord& r)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.port[i] = r;
}

} // namespace

CUST_PHY_SIM_LoadResult CUST_PHY_SIM_pruLoadPhys(const CUST_PHY_SIM_PruLoad& load)
{
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.loads++;
        for (auto& p : s.port)
            p = CUST_PHY_SIM_PortRecord{};
    }
    uint32_t addrs[kPorts] = {};
    uint32_t base = 0;
    for (uint32_t i = 0; i < kPorts; i++) {
        if (!load.phy[i] || !load.phy[i]->attrs)
            return CUST_PHY_SIM_LOAD_NO_PHY;
        base = load.phy[i]->attrs->mdioBaseAddress;
        addrs[i] = load.phy[i]->attrs->phyAddress;
    }
    if (CUST_PHY_SIM_runDetection(base, addrs, kPorts) != static_cast<int>(kPorts))
        return CUST_PHY_SIM_LOAD_NOT_RECOGNISED;

    void* app = CUST_PHY_SIM_registeredContext();
    CUST_PHY_SPhyDescriptor desc[kPorts];
    void* ctx[kPorts];
    for (uint32_t i = 0; i < kPorts; i++) {
        const CUST_PHY_SIM_Phy* phy = CUST_PHY_SIM_phy(base, addrs[i]);
        desc[i] = phy->desc;
        ctx[i] = phy->pStackCtxt;
    }
    if (load.openPhys) {
        for (uint32_t i = 0; i < kPorts; i++)
            if (!desc[i].openFxn || desc[i].openFxn(app, ctx[i], nullptr) != 0)
                return CUST_PHY_SIM_LOAD_OPEN_FAILED;
    }
    for (uint32_t i = 0; i < kPorts; i++)
        if (desc[i].softwareReset)
            desc[i].softwareReset(app, ctx[i]);
    for (uint32_t i = 0; i < kPorts; i++) {
        if (desc[i].setMiiMode)
            desc[i].setMiiMode(app, ctx[i]);
        if (load.restartAfterMii && desc[i].softwareRestart)
            desc[i].softwareRestart(app, ctx[i]);
    }
    CUST_PHY_SIM_PortRecord rec[kPorts];
    for (uint32_t i = 0; i < kPorts; i++) {
        const CUST_PHY_SIM_PortConfig& pc = load.port[i];
        if (desc[i].setLinkConfig)
            desc[i].setLinkConfig(app, ctx[i], pc.autoNeg, pc.linkSpeed, pc.fullDuplex, &rec[i].linkConfigResult);
        if (desc[i].setPowerMode)
            desc[i].setPowerMode(app, ctx[i], false); /* port enabled */
        setPort(i, rec[i]);
    }

    /* From here on the ETHPHY layer reaches the PHYs through the library. */
    CUST_PHY_SIM_routeEthPhy(load.phy[0]->fxns);
    if (load.phy[1]->fxns != load.phy[0]->fxns)
        CUST_PHY_SIM_routeEthPhy(load.phy[1]->fxns);

    /* The MAC driver: a port whose link comes up is asked its speed and duplex. */
    for (uint32_t i = 0; i < kPorts; i++) {
        for (uint32_t poll = 0; poll < kLinkPolls && !rec[i].linkUp; poll++) {
            if (poll != 0)
                SIM_sleepUs(kLinkPollPauseUs);
            rec[i].linkUp = MDIO_phyLinkStatus(base, addrs[i]) == 0;
        }
        if (rec[i].linkUp) {
            uint32_t value = 0xFFFFFFFFu;
            rec[i].speedAsked = true;
            rec[i].speedResult = ETHPHY_command(load.phy[i], 12u, &value, sizeof value);
            rec[i].speedDuplex = value;
        }
        setPort(i, rec[i]);
    }
    return CUST_PHY_SIM_LOAD_OK;
}

int CUST_PHY_SIM_pruLoadCount()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.loads;
}

CUST_PHY_SIM_PortRecord CUST_PHY_SIM_port(uint32_t port)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return port < kPorts ? s.port[port] : CUST_PHY_SIM_PortRecord{};
}
