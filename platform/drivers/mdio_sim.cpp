/* MDIO bus model: two DP83867 PHYs (addresses 1 and 2) with their clause-22
 * registers, the extended registers behind registers 13 and 14, self-clearing
 * reset and restart bits, link training counted in Status reads, power-down
 * and injected read failures. */
#include "mdio_sim.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "sim.h"

namespace {

// Simulates register access to two PHYs. A bus read or write takes the model's mutex, finds the
// PHY, applies the dead flag and, for reads, the failure rules, then goes through Phy::read or
// Phy::write and is logged. Time is counted in accesses, not clock ticks: Status reads and block
// link queries advance training, and reads of a busy register run down its self-clearing bits. The
// back-door register functions take the same mutex but bypass that path, so they leave the
// counters and the log alone.
constexpr uint32_t kFirstPhy = 1;
constexpr uint32_t kPhyCount = 2;
constexpr uint32_t kDevAdVendor = 31;

constexpr uint16_t BMCR_RESET = 0x8000;
constexpr uint16_t BMCR_SPEED_LSB = 0x2000;
constexpr uint16_t BMCR_ANEG_EN = 0x1000;
constexpr uint16_t BMCR_PDOWN = 0x0800;
constexpr uint16_t BMCR_ANEG_RESTART = 0x0200;
constexpr uint16_t BMCR_DUPLEX = 0x0100;
constexpr uint16_t BMCR_SPEED_MSB = 0x0040;
constexpr uint16_t CTRL_SW_RESET = 0x8000;
constexpr uint16_t CTRL_SW_RESTART = 0x4000;

enum BusyKind { BUSY_SW_RESET, BUSY_BMCR_RESET, BUSY_RESTART, BUSY_ANEG_RESTART, BUSY_COUNT };
// Indexed by BusyKind together with kBusyBit, so the enum and both tables must keep the same
// order. Kinds that share a register are told apart by their bit.
constexpr uint32_t kBusyReg[BUSY_COUNT] = {0x1F, 0x00, 0x1F, 0x00};
constexpr uint16_t kBusyBit[BUSY_COUNT] = {CTRL_SW_RESET, BMCR_RESET, CTRL_SW_RESTART, BMCR_ANEG_RESTART};

// skip is used up first, then count. With skip 1 and count 2 the first read passes, the next two
// fail and later ones pass; a negative count never runs out.
struct FailRule {
    int skip = 0;
    int count = 0;
};

/* True when this read is to fail; consumes the rule. */
bool consume(std::map<uint32_t, FailRule>& rules, uint32_t key)
{
    auto it = rules.find(key);
    if (it == rules.end())
        return false;
    FailRule& r = it->second;
    if (r.skip > 0) {
        r.skip--;
        return false;
    }
    if (r.count == 0)
        return false;
    if (r.count > 0)
        r.count--;
    return true;
}

// The methods take no lock: the caller holds Model::m. The configuration, failure rules, dead flag
// and the resets and restarts counters survive a simulated reset, because powerOn() does not touch
// them.
struct Phy {
    MDIO_SIM_PhyConfig cfg;
    uint16_t reg[32] = {};
    // Device 31, address 0x32 has the key 0x1F0032.
    std::map<uint32_t, uint16_t> mmd; /* devad << 16 | address */
    uint16_t mmdAddr[32] = {};
    int busy[BUSY_COUNT] = {};        /* reads left; MDIO_SIM_NEVER stuck */
    // Kept apart from busy, because a stuck bit has a negative count and is still active.
    bool busyActive[BUSY_COUNT] = {};
    int trainingReads = 0;
    bool anComplete = false;
    bool linkUp = false;
    bool dead = false;
    int resets = 0;
    int restarts = 0;
    std::map<uint32_t, FailRule> failRead;
    std::map<uint32_t, FailRule> failExtRead;

    // Registers not listed become 0. Extended registers not listed leave the map, and read()
    // reports those as 0 too.
    void defaults()
    {
        for (auto& r : reg)
            r = 0;
        reg[0x00] = 0x1140;
        reg[0x01] = 0x7949;
        reg[0x02] = MDIO_SIM_PHY_ID1;
        reg[0x03] = MDIO_SIM_PHY_ID2;
        reg[0x04] = 0x01E1;
        reg[0x06] = 0x0064;
        reg[0x09] = 0x0300;
        reg[0x0F] = 0x3000;
        reg[0x10] = 0x5048;
        reg[0x11] = 0x0002;
        reg[0x18] = 0x6150;
        reg[0x19] = 0x4444;
        reg[0x1A] = 0x0002;
        reg[0x1E] = 0x0002;
        mmd.clear();
        const uint32_t v = kDevAdVendor << 16;
        mmd[v | 0x2D] = 0x0000;
        mmd[v | 0x32] = 0x00D0;
        mmd[v | 0x33] = 0x0000;
        mmd[v | 0x43] = 0x0000;
        mmd[v | 0x86] = 0x0077;
        for (auto& a : mmdAddr)
            a = 0;
    }

    // Also runs at the end of either kind of reset. The busy flags must be cleared before training
    // starts, since an active BUSY_ANEG_RESTART makes evaluate() return early.
    void powerOn()
    {
        defaults();
        for (int k = 0; k < BUSY_COUNT; ++k) {
            busy[k] = 0;
            busyActive[k] = false;
        }
        startTraining();
    }

    bool poweredDown() const { return (reg[0] & BMCR_PDOWN) != 0; }

    // Undoes what evaluate() set, except the speed and duplex bits of register 0x11, which keep
    // their last values until the next link.
    void linkDown()
    {
        linkUp = false;
        anComplete = false;
        reg[0x11] &= static_cast<uint16_t>(~0x0C00);
        reg[0x05] = 0;
        reg[0x06] &= static_cast<uint16_t>(~0x0001);
    }

    // The closing evaluate() lets a link configured with zero reads come up at once, without a
    // poll.
    void startTraining()
    {
        trainingReads = 0;
        linkDown();
        evaluate();
    }

    /* Speed code of the status register (bits 15:14: 00 10, 01 100, 11 1000) and duplex;
     * false when no common mode exists. */
    bool resolve(uint16_t* speedCode, bool* full) const
    {
        const uint16_t c = reg[0];
        if (!(c & BMCR_ANEG_EN)) {
            // Without auto-negotiation the partner's abilities are not consulted, and the MSB wins
            // when both speed bits are set.
            const bool msb = c & BMCR_SPEED_MSB, lsb = c & BMCR_SPEED_LSB;
            *speedCode = msb ? 3 : (lsb ? 1 : 0);
            *full = c & BMCR_DUPLEX;
            return true;
        }
        const uint16_t adv = reg[4], gig = reg[9];
        if (!cfg.partnerAutoNeg) {
            /* parallel detection: half duplex at the partner's forced speed (100) */
            if (adv & 0x0180) { *speedCode = 1; *full = false; return true; }
            if (adv & 0x0060) { *speedCode = 0; *full = false; return true; }
            return false;
        }
        // Tried from fastest to slowest, full duplex before half, so the first match is the best
        // mode. The default register 9, 0x0300, matches here and gives code 3 with full duplex.
        if (gig & 0x0200) { *speedCode = 3; *full = true; return true; }
        if (gig & 0x0100) { *speedCode = 3; *full = false; return true; }
        if (adv & 0x0100) { *speedCode = 1; *full = true; return true; }
        if (adv & 0x0080) { *speedCode = 1; *full = false; return true; }
        if (adv & 0x0040) { *speedCode = 0; *full = true; return true; }
        if (adv & 0x0020) { *speedCode = 0; *full = false; return true; }
        return false;
    }

    // Moves training on as far as the read count allows; anComplete and linkUp keep a finished
    // step from running twice. With the default counts of 3, the third poll completes negotiation
    // and raises the link in the same call.
    void evaluate()
    {
        if (poweredDown() || !cfg.cable || busyActive[BUSY_ANEG_RESTART])
            return;
        const bool anEnabled = reg[0] & BMCR_ANEG_EN;
        if (anEnabled && !anComplete && cfg.anCompleteReads != MDIO_SIM_NEVER &&
            trainingReads >= cfg.anCompleteReads) {
            anComplete = true;
            if (cfg.partnerAutoNeg) {
                reg[0x05] = 0xC1E1;
                reg[0x06] |= 0x0001;
            }
        }
        if (!linkUp && cfg.linkUpReads != MDIO_SIM_NEVER && trainingReads >= cfg.linkUpReads &&
            (!anEnabled || anComplete)) {
            uint16_t speed;
            bool full;
            // Without a common mode negotiation stays complete but the link stays down.
            if (!resolve(&speed, &full))
                return;
            linkUp = true;
            // For 1000 full duplex this is 0xC000 | 0x2000 | 0x0C00, and with the default low bits
            // 0x0002 the register reads 0xEC02.
            reg[0x11] = static_cast<uint16_t>((speed << 14) | (full ? 0x2000 : 0) | 0x0C00 | (reg[0x11] & 0x03FF));
        }
    }

    /* One Status poll, by the firmware or the MDIO block. */
    void poll()
    {
        // Capped so that endless polling cannot overflow the counter; a configured count above
        // 1000000 is therefore never reached.
        if (trainingReads < 1000000)
            trainingReads++;
        evaluate();
    }

    // A count of 0 finishes within the write itself. A negative count is never run down by read(),
    // so the bit stays set.
    void startBusy(int kind, int reads)
    {
        busyActive[kind] = true;
        busy[kind] = reads;
        if (reads == 0)
            finishBusy(kind);
    }

    // A reset takes effect only here: until its busy reads are used up, the PHY keeps its old
    // registers and link.
    void finishBusy(int kind)
    {
        busyActive[kind] = false;
        busy[kind] = 0;
        switch (kind) {
        case BUSY_SW_RESET:
        case BUSY_BMCR_RESET:
            resets++;
            powerOn();
            break;
        case BUSY_RESTART:
            restarts++;
            break;
        case BUSY_ANEG_RESTART:
            // The flag that held evaluate() back is now clear, and polls made in the meantime
            // count towards training.
            evaluate();
            break;
        default:
            break;
        }
    }

    // Reading has side effects: Status polls, register 14 may move its address pointer, and active
    // busy bits count down.
    uint16_t read(uint32_t r)
    {
        uint16_t v = reg[r];
        if (r == 1) {
            poll();
            // The poll comes first, so the read that completes training already reports it: 0x7949
            // becomes 0x796D.
            v = static_cast<uint16_t>((reg[1] & ~0x0024) | (anComplete ? 0x0020 : 0) | (linkUp ? 0x0004 : 0));
        } else if (r == 14) {
            const uint16_t ctl = reg[13];
            const uint32_t devad = ctl & 0x1F;
            const uint32_t fn = ctl >> 14;
            if (fn == 0) {
                v = mmdAddr[devad];
            } else {
                auto it = mmd.find(devad << 16 | mmdAddr[devad]);
                v = it == mmd.end() ? 0 : it->second;
                // Function 2 advances the address after reads and writes, function 3 after writes
                // only, hence the wider test in write().
                if (fn == 2)
                    mmdAddr[devad]++;
            }
        }
        for (int k = 0; k < BUSY_COUNT; ++k) {
            if (kBusyReg[k] != r || !busyActive[k])
                continue;
            // Set before the countdown, so a count of 2 gives two reads with the bit and a third
            // without. The last busy read still returns the value from before a reset, because v
            // was fetched earlier.
            v |= kBusyBit[k];
            if (busy[k] > 0 && --busy[k] == 0)
                finishBusy(k);
        }
        return v;
    }

    void write(uint32_t r, uint16_t v)
    {
        switch (r) {
        case 0x00: {
            // The other bits of a reset write are dropped; powerOn() reloads the register when the
            // reset ends.
            if (v & BMCR_RESET) {
                startBusy(BUSY_BMCR_RESET, cfg.resetBusyReads);
                return;
            }
            const uint16_t old = reg[0];
            // The restart bit is never stored; read() adds it while its busy flag is active.
            reg[0] = static_cast<uint16_t>(v & ~BMCR_ANEG_RESTART);
            // Only changed bits matter below, so rewriting the same value keeps the link up.
            const uint16_t changed = old ^ reg[0];
            if (changed & BMCR_PDOWN) {
                if (poweredDown())
                    linkDown();
                else
                    startTraining();
            }
            if ((v & BMCR_ANEG_RESTART) && (v & BMCR_ANEG_EN) && !poweredDown()) {
                busyActive[BUSY_ANEG_RESTART] = true; /* before training: holds the link down */
                startTraining();
                startBusy(BUSY_ANEG_RESTART, cfg.anRestartBusyReads);
            } else if (changed & (BMCR_SPEED_LSB | BMCR_ANEG_EN | BMCR_DUPLEX | BMCR_SPEED_MSB)) {
                startTraining();
            }
            return;
        }
        case 0x01: case 0x02: case 0x03: case 0x05: case 0x06: case 0x0A: case 0x0F: case 0x11:
            return; /* read-only */
        case 0x0E: {
            const uint16_t ctl = reg[13];
            const uint32_t devad = ctl & 0x1F;
            const uint32_t fn = ctl >> 14;
            if (fn == 0) {
                mmdAddr[devad] = v;
            } else {
                mmd[devad << 16 | mmdAddr[devad]] = v;
                if (fn >= 2)
                    mmdAddr[devad]++;
            }
            return;
        }
        case 0x1F:
            reg[0x1F] = static_cast<uint16_t>(v & ~(CTRL_SW_RESET | CTRL_SW_RESTART));
            // Reset wins when both bits are written together.
            if (v & CTRL_SW_RESET) {
                startBusy(BUSY_SW_RESET, cfg.resetBusyReads);
            } else if (v & CTRL_SW_RESTART) {
                // Unlike an auto-negotiation restart, this one does not hold training back while
                // its bit reads busy.
                startTraining();
                startBusy(BUSY_RESTART, cfg.restartBusyReads);
            }
            return;
        default:
            reg[r] = v;
            return;
        }
    }
};

struct Model {
    std::mutex m;
    Phy phy[kPhyCount];
    std::vector<MDIO_SIM_Access> log;
    std::vector<uint32_t> clockStarts;
    int linkQueries = 0;

    void reset()
    {
        std::lock_guard<std::mutex> lk(m);
        for (auto& p : phy) {
            // A new Phy also brings back the default configuration, failure rules and counters,
            // which powerOn() alone would keep.
            p = Phy();
            p.powerOn();
        }
        /* The host programs' way to a PHY whose software reset never finishes. */
        if (const char* env = std::getenv(MDIO_SIM_STUCK_RESET_ENV)) {
            // Each character is one address: "12" marks both PHYs, and characters that match no
            // PHY are skipped.
            for (const char* c = env; *c; ++c)
                if (Phy* p = find(static_cast<uint32_t>(*c - '0')))
                    p->cfg.resetBusyReads = MDIO_SIM_NEVER;
        }
        log.clear();
        clockStarts.clear();
        linkQueries = 0;
    }

    Phy* find(uint32_t addr)
    {
        if (addr < kFirstPhy || addr >= kFirstPhy + kPhyCount)
            return nullptr;
        return &phy[addr - kFirstPhy];
    }
};

Model& model()
{
    static Model* m = [] {
        auto* p = new Model;
        // Called on p directly, because model() must not be entered again while its static is
        // being initialised. The callback below does go through model(), so it may run only after
        // that.
        p->reset();
        SIM_registerReset("mdio_model", [] { model().reset(); });
        return p;
    }();
    return *m;
}

/* Back-door access: a missing PHY reads as a fresh one so tests fail loudly elsewhere. */
Phy& phyOrDie(Model& md, uint32_t addr)
{
    Phy* p = md.find(addr);
    if (!p)
        SIM_halt(90, "MDIO model: no PHY at address " + std::to_string(addr));
    return *p;
}

/* The PRU support's tasks poll for as long as a program runs: the log keeps
 * the latest accesses only. Caller holds md.m. */
void logAccess(Model& md, const MDIO_SIM_Access& a)
{
    constexpr size_t kKept = 100000;
    // Trimming at 200000 entries drops the oldest 100000 in one go, which spreads the cost of the
    // erase over many accesses.
    if (md.log.size() >= 2 * kKept)
        md.log.erase(md.log.begin(), md.log.begin() + static_cast<long>(kKept));
    md.log.push_back(a);
}

} // namespace

bool MDIO_SIM_busRead(uint32_t base, uint32_t phyAddr, uint32_t reg, uint16_t* pValue)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy* p = md.find(phyAddr);
    // The order matters: an absent or dead PHY fails without using up a failure rule.
    bool ok = p && !p->dead && reg < 32 && !consume(p->failRead, reg);
    // Checked before read(), because a post-increment there would move the address that the rule
    // is keyed on.
    if (ok && reg == 14 && (p->reg[13] >> 14) != 0 && (p->reg[13] & 0x1F) == kDevAdVendor)
        ok = !consume(p->failExtRead, p->mmdAddr[kDevAdVendor]);
    uint16_t v = 0;
    // A failed read skips read(), so it advances neither training nor a busy countdown.
    if (ok)
        v = p->read(reg);
    logAccess(md, {base, phyAddr, reg, false, v, ok});
    if (ok && pValue)
        *pValue = v;
    return ok;
}

void MDIO_SIM_busWrite(uint32_t base, uint32_t phyAddr, uint32_t reg, uint16_t value)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy* p = md.find(phyAddr);
    // The caller gets no result; a write that no PHY took shows only as ok false in the log.
    const bool ok = p && !p->dead && reg < 32;
    if (ok)
        p->write(reg, value);
    logAccess(md, {base, phyAddr, reg, true, value, ok});
}

bool MDIO_SIM_blockLinkUp(uint32_t /*base*/, uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Counted even when the PHY is absent or dead.
    md.linkQueries++;
    Phy* p = md.find(phyAddr);
    if (!p || p->dead)
        return false;
    p->poll(); /* the block polls Status by itself */
    return p->linkUp;
}

void MDIO_SIM_noteClockStart(uint32_t base)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    md.clockStarts.push_back(base);
}

void MDIO_SIM_configure(uint32_t phyAddr, const MDIO_SIM_PhyConfig& cfg)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy& p = phyOrDie(md, phyAddr);
    p.cfg = cfg;
    if (!cfg.cable)
        p.linkDown();
    // Reads already counted still apply, so lower counts can complete training here without
    // another poll.
    p.evaluate();
}

MDIO_SIM_PhyConfig MDIO_SIM_config(uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return phyOrDie(md, phyAddr).cfg;
}

void MDIO_SIM_setCable(uint32_t phyAddr, bool connected)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy& p = phyOrDie(md, phyAddr);
    p.cfg.cable = connected;
    // Serves both directions: the link drops first, and evaluate() then goes no further if the
    // cable is out.
    p.startTraining();
}

void MDIO_SIM_setDead(uint32_t phyAddr, bool dead)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Registers and training state are kept, so a revived PHY carries on where it stopped.
    phyOrDie(md, phyAddr).dead = dead;
}

void MDIO_SIM_failReads(uint32_t phyAddr, uint32_t reg, int count, int skip)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Replaces an earlier rule for the same register; a count of 0 cancels it.
    phyOrDie(md, phyAddr).failRead[reg] = FailRule{skip, count};
}

void MDIO_SIM_failExtReads(uint32_t phyAddr, uint32_t extReg, int count, int skip)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // The rule is matched against a 16-bit address, so an extReg above 0xFFFF never applies.
    phyOrDie(md, phyAddr).failExtRead[extReg] = FailRule{skip, count};
}

uint16_t MDIO_SIM_reg(uint32_t phyAddr, uint32_t reg)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy& p = phyOrDie(md, phyAddr);
    // The same value as a bus read but without the poll, so looking does not advance training.
    if (reg == 1)
        return static_cast<uint16_t>((p.reg[1] & ~0x0024) | (p.anComplete ? 0x0020 : 0) | (p.linkUp ? 0x0004 : 0));
    uint16_t v = reg < 32 ? p.reg[reg] : 0;
    // Shows active busy bits without counting them down.
    for (int k = 0; k < BUSY_COUNT; ++k)
        if (kBusyReg[k] == reg && p.busyActive[k])
            v |= kBusyBit[k];
    return v;
}

void MDIO_SIM_setReg(uint32_t phyAddr, uint32_t reg, uint16_t value)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Stored directly, with no read-only check and no retraining. In register 1 the bits 0x0024
    // still come from the training state when read.
    if (reg < 32)
        phyOrDie(md, phyAddr).reg[reg] = value;
}

uint16_t MDIO_SIM_extReg(uint32_t phyAddr, uint32_t extReg)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    Phy& p = phyOrDie(md, phyAddr);
    // Uses find() so that looking at an absent register does not create it.
    auto it = p.mmd.find(kDevAdVendor << 16 | (extReg & 0xFFFF));
    return it == p.mmd.end() ? 0 : it->second;
}

void MDIO_SIM_setExtReg(uint32_t phyAddr, uint32_t extReg, uint16_t value)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    phyOrDie(md, phyAddr).mmd[kDevAdVendor << 16 | (extReg & 0xFFFF)] = value;
}

bool MDIO_SIM_linkUp(uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return phyOrDie(md, phyAddr).linkUp;
}

bool MDIO_SIM_poweredDown(uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return phyOrDie(md, phyAddr).poweredDown();
}

int MDIO_SIM_resetCount(uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Goes up when the reset finishes, not when it is requested, so a stuck reset is never
    // counted.
    return phyOrDie(md, phyAddr).resets;
}

int MDIO_SIM_restartCount(uint32_t phyAddr)
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return phyOrDie(md, phyAddr).restarts;
}

std::vector<MDIO_SIM_Access> MDIO_SIM_log()
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    // Copied under the mutex, so the caller's list stays fixed while others go on logging.
    return md.log;
}

void MDIO_SIM_clearLog()
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    md.log.clear();
}

int MDIO_SIM_linkStatusQueries()
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return md.linkQueries;
}

std::vector<uint32_t> MDIO_SIM_clockStarts()
{
    auto& md = model();
    std::lock_guard<std::mutex> lk(md.m);
    return md.clockStarts;
}
