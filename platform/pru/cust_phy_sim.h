/* Host-only face of the PRU support's PHY handling: runs the registered PHY
 * library's detection against the MDIO model as the PRU load does, keeps each
 * PHY's context and filled operations table, and routes ETHPHY instances to it. */
#ifndef CUST_PHY_SIM_H
#define CUST_PHY_SIM_H

#include <stdint.h>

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

/* ---- what the PRU support does with the board's two PHYs at PRU load ----
 * Detection (up to 10 passes); the library's openFxn on both (when openPhys);
 * softwareReset of both; setMiiMode of both, each followed by softwareRestart
 * when restartAfterMii; setLinkConfig and setPowerMode (up) per port; then its
 * own entries into the PHYs' shared ETHPHY table (restored on SIM_reset), and
 * the Ethernet MAC driver's link watch: each port's MDIO link flag polled up
 * to 10 times, 10 ms apart, and command 12 through the ETHPHY layer once the
 * link is up. */
struct CUST_PHY_SIM_PortConfig {
    bool     autoNeg;
    uint16_t linkSpeed; /* 10 or 100 when autoNeg is off */
    bool     fullDuplex;
};

struct CUST_PHY_SIM_PruLoad {
    ETHPHY_Config*          phy[2];
    CUST_PHY_SIM_PortConfig port[2];
    bool                    openPhys;
    bool                    restartAfterMii;
};

enum CUST_PHY_SIM_LoadResult {
    CUST_PHY_SIM_LOAD_OK = 0,
    CUST_PHY_SIM_LOAD_NO_PHY = -1,         /* a PHY configuration or its attributes missing */
    CUST_PHY_SIM_LOAD_NOT_RECOGNISED = -2, /* the PHY library did not accept both PHYs */
    CUST_PHY_SIM_LOAD_OPEN_FAILED = -3     /* the library's openFxn failed */
};

CUST_PHY_SIM_LoadResult CUST_PHY_SIM_pruLoadPhys(const CUST_PHY_SIM_PruLoad& load);

/* What the last load did on one port (0 or 1). */
struct CUST_PHY_SIM_PortRecord {
    uint32_t linkConfigResult = 0xFFFFFFFFu; /* setLinkConfig's result */
    bool     linkUp = false;                 /* the MAC driver saw the link */
    bool     speedAsked = false;             /* command 12 sent */
    int32_t  speedResult = -1;               /* its result */
    uint32_t speedDuplex = 0xFFFFFFFFu;      /* and the value stored */
};
int CUST_PHY_SIM_pruLoadCount();
CUST_PHY_SIM_PortRecord CUST_PHY_SIM_port(uint32_t port);

#endif
