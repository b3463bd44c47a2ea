/* Host-only face of the PRU support's PHY handling: runs the registered PHY
 * library's detection against the MDIO model as the PRU load does, keeps each
 * PHY's context and filled operations table, and routes ETHPHY instances to it. */
#ifndef CUST_PHY_SIM_H
#define CUST_PHY_SIM_H

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

#include "cust_phy.h"
#include "ethphy.h"

struct CUST_PHY_SIM_Phy {
    uint32_t mdioBase;
    uint32_t phyAddr;
    void*    pStackCtxt;  /* the context handed to the library's operations */
    uint32_t phyId;       /* identifier offered to the library (0 until read) */
    bool     recognised;
    CUST_PHY_SPhyDescriptor desc; /* filled by the library on recognition */
};

/* The registration made through CUST_PHY_CBregisterLibDetect (null before any). */
CUST_PHY_CBextPhyLibDetect_t CUST_PHY_SIM_registeredDetect();
void* CUST_PHY_SIM_registeredContext();
int   CUST_PHY_SIM_registerCount();

/* Detection as at PRU load: in up to maxPasses passes (10 ms apart on the sim clock),
 * for each PHY not yet recognised, read identifier registers 2 and 3 through
 * CUST_PHY_readReg, compose the identifier and offer it to the registered hook
 * with the registered context. Returns the number of PHYs recognised (0 without a
 * registered hook). The PHYs' tables are then reached through CUST_PHY_SIM_phy. */
int CUST_PHY_SIM_runDetection(uint32_t mdioBase, const uint32_t* phyAddrs, uint32_t count,
                              uint32_t maxPasses = 10);
/* The PHY's state after detection; null when it was never probed. */
const CUST_PHY_SIM_Phy* CUST_PHY_SIM_phy(uint32_t mdioBase, uint32_t phyAddr);
/* The PRU support's context for a PHY (created on first use; stable until SIM_reset). */
void* CUST_PHY_SIM_context(uint32_t mdioBase, uint32_t phyAddr);

/* Writes the PRU support's own open, close and command entries into an ETHPHY
 * operations table: they forward to the recognised PHY's openFxn, closeFxn and
 * commandFxn (found by the instance's MDIO base and PHY address); -1 for a PHY
 * not recognised. SIM_reset puts back what the table held before. */
void CUST_PHY_SIM_routeEthPhy(ETHPHY_Fxns* fxns);

/* The next n CUST_PHY_open calls fail. */
void CUST_PHY_SIM_failOpen(int n);

/* ---- calls into the library ----
 * Every call the PRU support makes into the library goes through here: one
 * operation per PHY at a time (a call for a busy PHY waits on the sim clock, as
 * on a mutex), recorded with the calling task, made with no lock of the PRU
 * support held. */
struct CUST_PHY_SIM_Call {
    std::string task; /* SIM_currentTaskName() of the caller ("" for a test's thread) */
    std::string op;   /* slot name of the operation table, or "detect" */
    uint32_t    phyAddr;
    uint64_t    timeUs;   /* SIM_nowUs() when the operation started */
};
void CUST_PHY_SIM_run(void* pStackCtxt, const char* op, const std::function<void()>& fn);
/* A null op holds the PHY for a sequence of operations (called within fn,
 * unrecorded itself): no other task's operation comes between them. */
/* The latest calls (the last 10000), oldest first. */
std::vector<CUST_PHY_SIM_Call> CUST_PHY_SIM_calls();
void CUST_PHY_SIM_clearCalls();
/* Called in the calling task before each operation, with no lock of the PRU support held. */
void CUST_PHY_SIM_setCallHook(std::function<void(const CUST_PHY_SIM_Call&)> hook);

/* ---- what the PRU support does with the board's two PHYs at PRU load ----
 * Detection (up to 10 passes); the library's openFxn on both (when openPhys);
 * softwareReset of both; setMiiMode of both, each followed by softwareRestart
 * when restartAfterMii; per port setLinkConfig, the MDI-X mode by the
 * program's rule, and setPowerMode (getPowerMode after it with
 * checkPower); then its own entries into the PHYs' shared ETHPHY table
 * (restored on SIM_reset). Then its tasks: "emac_link", the Ethernet MAC
 * driver's link handling, looks at each port's MDIO link flag every 10 ms and
 * sends command 12 through the ETHPHY layer whenever a link comes up; and,
 * with mdixTask, "phy_mdix" when both PHYs are DP83867s. */
struct CUST_PHY_SIM_PortConfig {
    bool     autoNeg;
    uint16_t linkSpeed; /* 10 or 100 when autoNeg is off */
    bool     fullDuplex;
};

enum CUST_PHY_SIM_MdixRule {
    /* a port without auto-negotiation gets fixed MDI at load when its mode reads
     * automatic; the MDI-X task then flips it while the link stays down */
    CUST_PHY_SIM_MDIX_BY_TASK = 0,
    /* port configuration: auto-negotiating ports 2, forced ports forcedMdix */
    CUST_PHY_SIM_MDIX_BY_PORT_CONFIG = 1
};

struct CUST_PHY_SIM_PruLoad {
    ETHPHY_Config*          phy[2];
    CUST_PHY_SIM_PortConfig port[2];
    bool                    powerDown[2];  /* port disabled */
    uint32_t                forcedMdix[2]; /* 0 or 1, MDIX_BY_PORT_CONFIG only */
    bool                    openPhys;
    bool                    restartAfterMii;
    bool                    checkPower;
    CUST_PHY_SIM_MdixRule   mdixRule;
    bool                    mdixTask;      /* start the MDI-X task (quick connect off) */
};

enum CUST_PHY_SIM_LoadResult {
    CUST_PHY_SIM_LOAD_OK = 0,
    CUST_PHY_SIM_LOAD_NO_PHY = -1,         /* a PHY configuration or its attributes missing */
    CUST_PHY_SIM_LOAD_NOT_RECOGNISED = -2, /* the PHY library did not accept both PHYs */
    CUST_PHY_SIM_LOAD_OPEN_FAILED = -3     /* the library's openFxn failed */
};

CUST_PHY_SIM_LoadResult CUST_PHY_SIM_pruLoadPhys(const CUST_PHY_SIM_PruLoad& load);

/* What the PRU support did on one port (0 or 1) since the last load. */
struct CUST_PHY_SIM_PortRecord {
    uint32_t linkConfigResult = 0xFFFFFFFFu; /* latest setLinkConfig's result */
    bool     linkUp = false;                 /* the MAC driver sees the link */
    bool     speedAsked = false;             /* command 12 sent */
    int      speedAsks = 0;                  /* how often (once per link-up) */
    int32_t  speedResult = -1;               /* latest result */
    uint32_t speedDuplex = 0xFFFFFFFFu;      /* and the value stored */
    int      mdixFlips = 0;                  /* MDI-X task changes on the port */
};
int CUST_PHY_SIM_pruLoadCount();
CUST_PHY_SIM_PortRecord CUST_PHY_SIM_port(uint32_t port);
/* True once the MDI-X task runs (since the last load). */
bool CUST_PHY_SIM_mdixTaskRunning();

/* The library's operations on a loaded port (0 or 1), in the calling task, as
 * the PRU support's own functions that the stacks call. False when no load has
 * set the port up. */
bool CUST_PHY_SIM_portSetLinkConfig(uint32_t port, const CUST_PHY_SIM_PortConfig& cfg, uint32_t* pResult);
bool CUST_PHY_SIM_portSetPowerMode(uint32_t port, bool powerDown);
bool CUST_PHY_SIM_portGetPowerMode(uint32_t port, bool* pPoweredDown);
bool CUST_PHY_SIM_portSetMdixMode(uint32_t port, uint32_t mode);
bool CUST_PHY_SIM_portSoftwareRestart(uint32_t port);

#endif
