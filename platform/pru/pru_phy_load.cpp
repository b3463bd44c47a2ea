/* The PRU support's handling of the board's two PHYs when it loads the PRU
 * firmware, and afterwards: everything goes through the operations table that
 * the registered PHY library filled, as on the board, so the library's waits
 * and lines run at every start-up and its operations come from the tasks the
 * board calls them from (the loading task, the MAC driver's link handling, the
 * MDI-X task and whichever stack task changes a port). */
#include "cust_phy_sim.h"

#include <mutex>

#include "mdio.h"
#include "sim.h"

namespace {

// Brings up two PHYs in a fixed sequence through the registered library's operations table, then
// leaves background tasks to watch them. A load retires the previous one by raising a shared
// epoch, configures the PHYs from local copies, and publishes those copies under the mutex only
// once every step has passed. The link task, the crossover task and the per-port functions then
// work on snapshots of the published ports. Tasks compare their epoch with the shared one to learn
// that they should end, and library calls are made with the mutex released.
constexpr uint32_t kPorts = 2;
constexpr uint64_t kLinkPollUs = 10000;
constexpr uint64_t kMdixPeriodUs = 2500000;
// Compared with the identifier shifted right by 4, so the low four bits don't matter: 0x2000A231
// and 0x2000A23F both give 0x2000A23.
constexpr uint32_t kDp83867Id = 0x2000A23u; /* identifier bits 31:4 */
constexpr uint32_t kMdixFixedMdi = 0;
constexpr uint32_t kMdixFixedMdiX = 1;
constexpr uint32_t kMdixAuto = 2;

// Self-contained copy of what is needed to call the library for one PHY. While valid is false,
// portOf refuses the port and the other fields mean nothing.
struct Port {
    bool                    valid = false;
    ETHPHY_Config*          cfg = nullptr;
    uint32_t                base = 0;
    uint32_t                addr = 0;
    void*                   ctx = nullptr;
    CUST_PHY_SPhyDescriptor desc{};
};

struct State {
    std::mutex m;
    int loads = 0;
    uint32_t epoch = 0; /* one per load: the tasks of an older load end */
    bool mdixRunning = false;
    Port port[kPorts];
    CUST_PHY_SIM_PortRecord rec[kPorts];

    // The epoch moves on instead of returning to 0; otherwise a task still sleeping from an
    // earlier load could find its number current again after the next load.
    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        loads = 0;
        epoch++;
        mdixRunning = false;
        for (uint32_t i = 0; i < kPorts; i++) {
            port[i] = Port{};
            rec[i] = CUST_PHY_SIM_PortRecord{};
        }
    }
};

State& st()
{
    // Registration happens once, inside the static's initialiser. The reset callback calls st()
    // itself, so it may run only after this initialiser has finished.
    static State* s = [] {
        auto* p = new State; /* never destroyed: task threads may outlive statics */
        SIM_registerReset("pru_phy_load", [] { st().reset(); });
        return p;
    }();
    return *s;
}

bool live(uint32_t epoch)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.epoch == epoch;
}

// Copies the port out under the lock, so callers can make slow library calls without holding the
// mutex. An unpublished port and an index of 2 or more both give false, with *out untouched.
bool portOf(uint32_t i, Port* out)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (i >= kPorts || !s.port[i].valid)
        return false;
    *out = s.port[i];
    return true;
}

// Check and write share one lock, so a task of an older load can't alter the records of a newer
// one. f runs with the mutex held and must not call live, portOf or anything else that takes it.
template <typename F>
void updateRecord(uint32_t i, uint32_t epoch, F f)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.epoch == epoch)
        f(s.rec[i]);
}

/* Library calls on one PHY (app: the registered context). */
bool getAutoNeg(const Port& p, void* app)
{
    // A table without this slot reads as auto-negotiation off, which sends the port down the
    // fixed-crossover paths.
    bool an = false;
    if (p.desc.getAutoNegotiation)
        CUST_PHY_SIM_run(p.ctx, "getAutoNegotiation", [&] { an = p.desc.getAutoNegotiation(app, p.ctx); });
    return an;
}

uint32_t getMdix(const Port& p, void* app)
{
    // The default for an empty slot equals kMdixFixedMdi.
    uint32_t m = 0;
    if (p.desc.getMdixMode)
        CUST_PHY_SIM_run(p.ctx, "getMdixMode", [&] { m = p.desc.getMdixMode(app, p.ctx); });
    return m;
}

void setMdix(const Port& p, void* app, uint32_t mode)
{
    if (p.desc.setMdixMode)
        CUST_PHY_SIM_run(p.ctx, "setMdixMode", [&] { p.desc.setMdixMode(app, p.ctx, mode); });
}

void setPower(const Port& p, void* app, bool down)
{
    if (p.desc.setPowerMode)
        CUST_PHY_SIM_run(p.ctx, "setPowerMode", [&] { p.desc.setPowerMode(app, p.ctx, down); });
}

bool getPower(const Port& p, void* app)
{
    bool down = false;
    if (p.desc.getPowerMode)
        CUST_PHY_SIM_run(p.ctx, "getPowerMode", [&] { down = p.desc.getPowerMode(app, p.ctx); });
    return down;
}

uint32_t setLinkConfig(const Port& p, void* app, const CUST_PHY_SIM_PortConfig& c)
{
    // All ones stays as the result when the slot is empty or the library stores nothing.
    uint32_t result = 0xFFFFFFFFu;
    if (p.desc.setLinkConfig)
        CUST_PHY_SIM_run(p.ctx, "setLinkConfig",
                         [&] { p.desc.setLinkConfig(app, p.ctx, c.autoNeg, c.linkSpeed, c.fullDuplex, &result); });
    return result;
}

/* The Ethernet MAC driver's link handling: command 12 whenever a port's link
 * comes up, however long after the load. */
void linkTask(uint32_t epoch)
{
    // Starting from false makes a link that is already up on the first pass count as coming up, so
    // its speed is asked too.
    bool wasUp[kPorts] = {};
    while (live(epoch)) {
        for (uint32_t i = 0; i < kPorts; i++) {
            Port p;
            if (!portOf(i, &p))
                continue;
            const bool up = MDIO_phyLinkStatus(p.base, p.addr) == 0;
            // Only the change from down to up sends the command: up, up, down, up over four passes
            // asks twice.
            if (up && !wasUp[i]) {
                uint32_t value = 0xFFFFFFFFu;
                // Goes through the ETHPHY table, which the load routes to the library before this
                // task starts.
                const int32_t r = ETHPHY_command(p.cfg, CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG, &value,
                                                 sizeof value);
                updateRecord(i, epoch, [&](CUST_PHY_SIM_PortRecord& rec) {
                    rec.speedAsked = true;
                    rec.speedAsks++;
                    rec.speedResult = r;
                    rec.speedDuplex = value;
                });
            }
            // Written after the command's outcome, so a reader who sees linkUp turn true also
            // finds the speed result for that link-up.
            updateRecord(i, epoch, [&](CUST_PHY_SIM_PortRecord& rec) { rec.linkUp = up; });
            wasUp[i] = up;
        }
        SIM_sleepUs(kLinkPollUs);
    }
}

/* The MDI-X task: one port every 2500 ms, the two in turn; a port without link
 * and without auto-negotiation tries the other fixed crossover. */
void mdixTask(uint32_t epoch)
{
    uint32_t i = 0;
    while (true) {
        // Sleeping first gives the link time to come up before any flip. Port 0 is looked at after
        // 2.5 s, port 1 after 5 s, port 0 again after 7.5 s, plus the time the calls take.
        SIM_sleepUs(kMdixPeriodUs);
        if (!live(epoch))
            return;
        // The turn passes on before the checks below, so a skipped port doesn't hold up the other
        // one.
        const uint32_t cur = i;
        i = (i + 1) % kPorts;
        Port p;
        if (!portOf(cur, &p) || MDIO_phyLinkStatus(p.base, p.addr) == 0)
            continue;
        void* app = CUST_PHY_SIM_registeredContext();
        bool flipped = false;
        // The calls inside name the same PHY again and run within this hold. Returning early
        // leaves only the lambda, with flipped still false.
        CUST_PHY_SIM_run(p.ctx, nullptr, [&] { /* a port's change between look and flip waits */
            if (getAutoNeg(p, app))
                return;
            // Mode 0 becomes 1; any other reading, automatic included, becomes 0.
            setMdix(p, app, getMdix(p, app) == kMdixFixedMdi ? kMdixFixedMdiX : kMdixFixedMdi);
            flipped = true;
        });
        if (flipped)
            updateRecord(cur, epoch, [](CUST_PHY_SIM_PortRecord& rec) { rec.mdixFlips++; });
    }
}

} // namespace

CUST_PHY_SIM_LoadResult CUST_PHY_SIM_pruLoadPhys(const CUST_PHY_SIM_PruLoad& load)
{
    uint32_t epoch;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.loads++;
        // Raising the epoch and clearing the ports before any PHY is touched ends the older tasks
        // and makes the port functions return false until the new ports are published. A load that
        // fails later leaves it that way.
        epoch = ++s.epoch;
        s.mdixRunning = false;
        for (uint32_t i = 0; i < kPorts; i++) {
            s.port[i] = Port{};
            s.rec[i] = CUST_PHY_SIM_PortRecord{};
        }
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
    Port port[kPorts];
    bool allDp83867 = true;
    for (uint32_t i = 0; i < kPorts; i++) {
        const CUST_PHY_SIM_Phy* phy = CUST_PHY_SIM_phy(base, addrs[i]);
        port[i].valid = true;
        port[i].cfg = load.phy[i];
        port[i].base = base;
        port[i].addr = addrs[i];
        port[i].desc = phy->desc;
        port[i].ctx = phy->pStackCtxt;
        allDp83867 = allDp83867 && (phy->phyId >> 4) == kDp83867Id;
    }
    if (load.openPhys) {
        for (uint32_t i = 0; i < kPorts; i++) {
            // Starts as a failure, so a table without openFxn fails the load when opening is
            // requested.
            uint32_t r = 0xFFFFFFFFu;
            if (port[i].desc.openFxn)
                CUST_PHY_SIM_run(port[i].ctx, "openFxn",
                                 [&] { r = port[i].desc.openFxn(app, port[i].ctx, nullptr); });
            if (r != 0)
                return CUST_PHY_SIM_LOAD_OPEN_FAILED;
        }
    }
    // A loop of its own, so both PHYs have been reset before either gets its MII mode.
    for (uint32_t i = 0; i < kPorts; i++)
        if (port[i].desc.softwareReset)
            CUST_PHY_SIM_run(port[i].ctx, "softwareReset", [&] { port[i].desc.softwareReset(app, port[i].ctx); });
    for (uint32_t i = 0; i < kPorts; i++) {
        if (port[i].desc.setMiiMode)
            CUST_PHY_SIM_run(port[i].ctx, "setMiiMode", [&] { port[i].desc.setMiiMode(app, port[i].ctx); });
        if (load.restartAfterMii && port[i].desc.softwareRestart)
            CUST_PHY_SIM_run(port[i].ctx, "softwareRestart",
                             [&] { port[i].desc.softwareRestart(app, port[i].ctx); });
    }
    for (uint32_t i = 0; i < kPorts; i++) {
        const CUST_PHY_SIM_PortConfig& pc = load.port[i];
        // Must come before the crossover choice, because the by-task rule reads auto-negotiation
        // back from the PHY.
        const uint32_t result = setLinkConfig(port[i], app, pc);
        updateRecord(i, epoch, [&](CUST_PHY_SIM_PortRecord& rec) { rec.linkConfigResult = result; });
        if (load.mdixRule == CUST_PHY_SIM_MDIX_BY_PORT_CONFIG) {
            // With forcedMdix 1, a forced port gets mode 1, while an auto-negotiating port gets 2
            // and its forcedMdix is ignored.
            setMdix(port[i], app, pc.autoNeg ? kMdixAuto : load.forcedMdix[i]);
        } else if (!getAutoNeg(port[i], app)) {
            /* automatic crossover needs auto-negotiation: start from fixed MDI */
            if (getMdix(port[i], app) == kMdixAuto)
                setMdix(port[i], app, kMdixFixedMdi);
        }
        setPower(port[i], app, load.powerDown[i]);
        // The value is dropped; the read is made for the library call itself.
        if (load.checkPower)
            (void)getPower(port[i], app);
    }

    /* From here on the ETHPHY layer reaches the PHYs through the library. */
    CUST_PHY_SIM_routeEthPhy(load.phy[0]->fxns);
    // A table shared by both PHYs is routed once.
    if (load.phy[1]->fxns != load.phy[0]->fxns)
        CUST_PHY_SIM_routeEthPhy(load.phy[1]->fxns);

    const bool mdix = load.mdixTask && allDp83867;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        // A newer load or a reset took over during the configuration: nothing is published and no
        // task starts, yet the result is still OK. Testing and publishing under one lock leaves no
        // gap between them.
        if (s.epoch != epoch)
            return CUST_PHY_SIM_LOAD_OK;
        for (uint32_t i = 0; i < kPorts; i++)
            s.port[i] = port[i];
        s.mdixRunning = mdix;
    }
    // The epoch is captured by value because the task outlives this call.
    SIM_startThread("emac_link", [epoch] { linkTask(epoch); });
    if (mdix)
        SIM_startThread("phy_mdix", [epoch] { mdixTask(epoch); });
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
    // An index out of range gives a default record, the same as a port with nothing recorded yet.
    return port < kPorts ? s.rec[port] : CUST_PHY_SIM_PortRecord{};
}

bool CUST_PHY_SIM_mdixTaskRunning()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.mdixRunning;
}

bool CUST_PHY_SIM_portSetLinkConfig(uint32_t i, const CUST_PHY_SIM_PortConfig& cfg, uint32_t* pResult)
{
    Port p;
    if (!portOf(i, &p))
        return false;
    const uint32_t result = setLinkConfig(p, CUST_PHY_SIM_registeredContext(), cfg);
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.rec[i].linkConfigResult = result;
    }
    // The result is optional for the caller and is kept in the port's record either way.
    if (pResult)
        *pResult = result;
    return true;
}

// True means the port is loaded; it is also returned when the library left the slot empty and
// nothing was called.
bool CUST_PHY_SIM_portSetPowerMode(uint32_t i, bool powerDown)
{
    Port p;
    if (!portOf(i, &p))
        return false;
    setPower(p, CUST_PHY_SIM_registeredContext(), powerDown);
    return true;
}

// A null pPoweredDown gives false without calling the library. An empty slot reports the port as
// powered up.
bool CUST_PHY_SIM_portGetPowerMode(uint32_t i, bool* pPoweredDown)
{
    Port p;
    if (!portOf(i, &p) || !pPoweredDown)
        return false;
    *pPoweredDown = getPower(p, CUST_PHY_SIM_registeredContext());
    return true;
}

// The mode is handed to the library unchanged, without a range check here.
bool CUST_PHY_SIM_portSetMdixMode(uint32_t i, uint32_t mode)
{
    Port p;
    if (!portOf(i, &p))
        return false;
    setMdix(p, CUST_PHY_SIM_registeredContext(), mode);
    return true;
}

bool CUST_PHY_SIM_portSoftwareRestart(uint32_t i)
{
    Port p;
    if (!portOf(i, &p))
        return false;
    // An empty slot is skipped and still reported as true, as in the other port functions.
    if (p.desc.softwareRestart)
        CUST_PHY_SIM_run(p.ctx, "softwareRestart",
                         [&] { p.desc.softwareRestart(CUST_PHY_SIM_registeredContext(), p.ctx); });
    return true;
}
