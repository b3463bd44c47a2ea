/* Host-only face of the MDIO bus model: two DP83867 PHYs at MDIO addresses 1
 * and 2. Both the MDIO driver (mdio.h) and the PRU support's register access
 * (cust_phy.h) reach the same model. Every clause-22 transaction is logged, so
 * an extended access shows as its four steps on registers 13 and 14. */
#ifndef MDIO_SIM_H
#define MDIO_SIM_H

#include <stdint.h>
#include <vector>

/* A count that never runs out: a bit that never clears, a link that never comes. */
#define MDIO_SIM_NEVER (-1)

/* Environment variable naming the PHY addresses (digits, e.g. "2" or "12") whose
 * software reset never finishes, from every reset of the model on: for runs of
 * the host programs. */
#define MDIO_SIM_STUCK_RESET_ENV "SIM_PHY_STUCK_RESET"

#define MDIO_SIM_PHY_ID1 0x2000u
#define MDIO_SIM_PHY_ID2 0xA231u

struct MDIO_SIM_PhyConfig {
    /* Reads of the register for which a self-clearing bit still reads 1
     * (0: done at once; MDIO_SIM_NEVER: stuck). */
    int resetBusyReads = 2;     /* 0x1F bit 15 and Control bit 15 */
    int restartBusyReads = 2;   /* 0x1F bit 14 */
    int anRestartBusyReads = 1; /* Control bit 9 */
    /* Status reads (or MDIO block polls) after link training starts until
     * auto-negotiation completes and until the link is up; MDIO_SIM_NEVER: never. */
    int anCompleteReads = 3;
    int linkUpReads = 3;
    bool cable = true;          /* link partner connected */
    bool partnerAutoNeg = true; /* partner can auto-negotiate (register 6 bit 0) */
};

struct MDIO_SIM_Access {
    uint32_t base;
    uint32_t phyAddr;
    uint32_t reg;   /* 0 to 31 */
    bool     write;
    uint16_t value; /* written, or read (0 for a failed read) */
    bool     ok;    /* false: no PHY answered */
};

/* Configuration of one PHY (address 1 or 2). A link that is up stays up (unless the
 * cable is out); the counts apply from the next training (reset, restart, power-up). */
void MDIO_SIM_configure(uint32_t phyAddr, const MDIO_SIM_PhyConfig& cfg);
MDIO_SIM_PhyConfig MDIO_SIM_config(uint32_t phyAddr);
/* Plug or pull the cable: pulling drops the link at once, plugging restarts training. */
void MDIO_SIM_setCable(uint32_t phyAddr, bool connected);
/* A dead PHY answers no read and takes no write. */
void MDIO_SIM_setDead(uint32_t phyAddr, bool dead);
/* Skip `skip` reads of the register, then fail the next `count` (MDIO_SIM_NEVER: all). */
void MDIO_SIM_failReads(uint32_t phyAddr, uint32_t reg, int count, int skip = 0);
/* The same for the data read (register 14) of an extended register (device 31). */
void MDIO_SIM_failExtReads(uint32_t phyAddr, uint32_t extReg, int count, int skip = 0);

/* Back door: register contents without side effects and without a log entry. */
uint16_t MDIO_SIM_reg(uint32_t phyAddr, uint32_t reg);
void     MDIO_SIM_setReg(uint32_t phyAddr, uint32_t reg, uint16_t value);
uint16_t MDIO_SIM_extReg(uint32_t phyAddr, uint32_t extReg);
void     MDIO_SIM_setExtReg(uint32_t phyAddr, uint32_t extReg, uint16_t value);
bool     MDIO_SIM_linkUp(uint32_t phyAddr);
bool     MDIO_SIM_poweredDown(uint32_t phyAddr);
/* Completed software resets (0x1F bit 15 or Control bit 15) and restarts (0x1F bit 14). */
int      MDIO_SIM_resetCount(uint32_t phyAddr);
int      MDIO_SIM_restartCount(uint32_t phyAddr);

/* The latest accesses (at least the last 100000), oldest first. */
std::vector<MDIO_SIM_Access> MDIO_SIM_log();
void MDIO_SIM_clearLog();
/* MDIO block link-status queries (MDIO_phyLinkStatus) and clock starts, by base. */
int MDIO_SIM_linkStatusQueries();
std::vector<uint32_t> MDIO_SIM_clockStarts();

/* Used by the MDIO driver and the PRU register access. */
bool MDIO_SIM_busRead(uint32_t base, uint32_t phyAddr, uint32_t reg, uint16_t* pValue);
void MDIO_SIM_busWrite(uint32_t base, uint32_t phyAddr, uint32_t reg, uint16_t value);
bool MDIO_SIM_blockLinkUp(uint32_t base, uint32_t phyAddr);
void MDIO_SIM_noteClockStart(uint32_t base);

#endif
