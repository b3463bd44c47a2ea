/* DP83867 operations behind the PRU support's PHY table. The library keeps no
 * state: everything lives in the PHY's registers, reached through the PRU
 * support's register access. A register whose read failed is never written
 * from a guessed value, and every wait on the PHY is bounded. */
#include "CUST_PHY_dp83867.h"

#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include "dp83867_regs.h"
#include "osal.h"

// Fills the PRU support's function table for a DP83867 and carries out the operations stored in
// it. Detection matches the identifier and stores the pointers; later calls arrive through that
// table with a stack context, which every register access needs to reach the PHY. Direct registers
// go through modifyReg and pollBits, extended ones through a REGCR/ADDAR sequence that must not be
// interleaved with another. Write failures are dropped, so success means that the read before a
// write worked and, where a wait follows, that the awaited bit arrived.
#define ANEG_WAIT_READS   (1000u)
// Shared by link setup, the crossover query, open and command. With all bits set it cannot be
// confused with 0 for success or with the crossover modes 0 to 2.
#define RESULT_FAILURE    (0xFFFFFFFFu)

// The cast to unsigned long matches the %lu in the log lines, whatever width the address getter
// returns.
static unsigned long phyAddr(void* pStackCtxt_p)
{
    return (unsigned long)CUST_PHY_getPhyAddr(pStackCtxt_p);
}

// Reduces the status to a bool. Nothing here sets the value on failure, so callers initialise it
// first.
static bool readReg(void* pStackCtxt_p, uint32_t reg, uint16_t* pValue)
{
    return CUST_PHY_readReg(pStackCtxt_p, reg, pValue) == 0;
}

// The write status is discarded; a caller that must know whether a write took effect has to read
// the register back, as pollBits does.
static void writeReg(void* pStackCtxt_p, uint32_t reg, uint16_t value)
{
    (void)CUST_PHY_writeReg(pStackCtxt_p, reg, value);
}

/* Read, clear, set, write; nothing is written when the read fails. */
static bool modifyReg(void* pStackCtxt_p, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    if (!readReg(pStackCtxt_p, reg, &value))
        return false;
    // Bits in both masks end up set, because set is applied last. With value 0x1140, clear 0x0040
    // and set 0x0800 the result is 0x1900. The cast drops the upper bits that ~clear gains by
    // promotion to int.
    writeReg(pStackCtxt_p, reg, (uint16_t)((value & ~clear) | set));
    // True says that the read worked and a write was issued, not that the PHY accepted it.
    return true;
}

/* Back-to-back reads until the bits of mask read as wanted; a failed read
 * counts as not yet. False when the bound runs out. */
static bool pollBits(void* pStackCtxt_p, uint32_t reg, uint16_t mask, bool set)
{
    for (uint32_t i = 0; i < CUST_PHY_DP83867_POLL_READS_MAX; ++i) {
        uint16_t value = 0;
        // With several bits in mask, one set bit is enough to count as set, while waiting for
        // clear needs all of them at 0.
        if (readReg(pStackCtxt_p, reg, &value) && (((value & mask) != 0) == set))
            return true;
    }
    return false;
}

/* Indirect access to the extended registers (MMD device 31). */
static uint16_t CUST_PHY_DP83867_readExtendedRegister(void* pStackCtxt_p, uint16_t reg, bool* pOk)
{
    uint16_t value = 0;
    // The order is fixed: select the address function, put the register number in ADDAR, then
    // switch REGCR to the data function so that the next ADDAR access reaches the register's
    // content. Without the switch, ADDAR would still hold the address.
    writeReg(pStackCtxt_p, DP83867_REGCR, DP83867_REGCR_ADDRESS_DEVAD31);
    writeReg(pStackCtxt_p, DP83867_ADDAR, reg);
    writeReg(pStackCtxt_p, DP83867_REGCR, DP83867_REGCR_DATA_DEVAD31);
    *pOk = readReg(pStackCtxt_p, DP83867_ADDAR, &value);
    // Stays at its initial 0 if the read fails without storing, so a caller must look at pOk
    // before using it. pOk covers the final read, not the three writes ahead of it.
    return value;
}

static void CUST_PHY_DP83867_writeExtendedRegister(void* pStackCtxt_p, uint16_t reg, uint16_t value)
{
    // Same selection sequence as for reading, but the last ADDAR access carries the value. It
    // selects the register afresh and does not rely on an earlier read having left REGCR and ADDAR
    // set up.
    writeReg(pStackCtxt_p, DP83867_REGCR, DP83867_REGCR_ADDRESS_DEVAD31);
    writeReg(pStackCtxt_p, DP83867_ADDAR, reg);
    writeReg(pStackCtxt_p, DP83867_REGCR, DP83867_REGCR_DATA_DEVAD31);
    writeReg(pStackCtxt_p, DP83867_ADDAR, value);
}

// Extended counterpart of modifyReg, without a result: when the read fails the register is left
// alone and the caller is not told.
static void modifyExtendedRegister(void* pStackCtxt_p, uint16_t reg, uint16_t clear, uint16_t set)
{
    bool ok = false;
    const uint16_t value = CUST_PHY_DP83867_readExtendedRegister(pStackCtxt_p, reg, &ok);
    if (ok)
        CUST_PHY_DP83867_writeExtendedRegister(pStackCtxt_p, reg, (uint16_t)((value & ~clear) | set));
}

/* Power down or up and wait for the bit; one line when it does not get there. */
static bool setPowerDown(void* pStackCtxt_p, bool powerDown_p)
{
    // The same bit moves between the clear and the set mask depending on the direction. A failed
    // read short-circuits the condition, so no time is spent polling for a change that was never
    // requested.
    if (!modifyReg(pStackCtxt_p, DP83867_BMCR, powerDown_p ? 0u : DP83867_BMCR_PDOWN, powerDown_p ? DP83867_BMCR_PDOWN : 0u) ||
        !pollBits(pStackCtxt_p, DP83867_BMCR, DP83867_BMCR_PDOWN, powerDown_p)) {
        OSAL_printf("Phy %lu : Power mode change failed\r\n", phyAddr(pStackCtxt_p));
        return false;
    }
    return true;
}

/* Decoded speed and duplex; false (and the invalid value) when the status read failed. */
static bool readSpeedDuplex(void* pStackCtxt_p, uint32_t* pConfig)
{
    uint16_t value = 0;
    if (!readReg(pStackCtxt_p, DP83867_PHYSTS, &value)) {
        *pConfig = CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID;
        return false;
    }
    // Bit 13 is the duplex flag and bits 15:14 are the speed code. A status of 0x6000 gives full
    // duplex and code 1, hence 100 Mbit/s full duplex.
    const bool full = (value & 0x2000u) != 0;
    switch ((value >> 14) & 0x3u) {
    case 0:
        *pConfig = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_10FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_10HD;
        break;
    case 1:
        *pConfig = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_100HD;
        break;
    case 3:
        *pConfig = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_1000FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_1000HD;
        break;
    default:
        *pConfig = CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID;
        break;
    }
    return true;
}

/* Stores the value only into a buffer that holds it; true when a valid reading was stored. */
static bool storeSpeedDuplex(void* pStackCtxt_p, void* pData_p, uint32_t dataSize_p)
{
    // A larger buffer is accepted and its first four bytes are filled; the ETHPHY driver insists
    // on the exact size instead.
    if (pData_p == NULL || dataSize_p < sizeof(uint32_t))
        return false;
    uint32_t config = CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID;
    const bool ok = readSpeedDuplex(pStackCtxt_p, &config);
    // Runs after a failed read too, so the caller finds the invalid value and no stale
    // configuration. Copying bytewise puts no alignment demand on the caller's buffer.
    memcpy(pData_p, &config, sizeof(config));
    return ok;
}

/* ---- the 28 operations ---- */

static void CUST_PHY_DP83867_softwareReset(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    // The reset bit clears itself when the PHY is done, so the poll waits for 0. If the register
    // could not be read, no reset is requested and the same line is logged.
    if (!modifyReg(pStackCtxt_p, DP83867_CTRL, 0u, DP83867_CTRL_SW_RESET) ||
        !pollBits(pStackCtxt_p, DP83867_CTRL, DP83867_CTRL_SW_RESET, false))
        OSAL_printf("Phy %lu : Software reset failed\r\n", phyAddr(pStackCtxt_p));
}

static void CUST_PHY_DP83867_configLed(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    uint16_t value = 0;
    (void)readReg(pStackCtxt_p, DP83867_LEDCR1, &value);
    // Replaces all four 4-bit LED fields at once: LED 0 gets 0x0, LED 1 gets 0x5, LED 2 gets 0xB
    // and LED 3 gets 0x8. Earlier LED sources are not preserved.
    writeReg(pStackCtxt_p, DP83867_LEDCR1, 0x8B50u);
}

// Sets the LED sources, notes whether a link exists, enables auto-negotiation and restarts the
// PHY. The link state has to be sampled before the restart, because it decides whether the end of
// the method waits for a link.
static void CUST_PHY_DP83867_softwareRestart(void* pAppCtxt_p, void* pStackCtxt_p)
{
    bool linkWasUp = false;
    uint16_t status = 0;

    CUST_PHY_DP83867_configLed(pAppCtxt_p, pStackCtxt_p);

    /* the link bit latches low: a second reading confirms a link */
    if (readReg(pStackCtxt_p, DP83867_BMSR, &status) && (status & DP83867_BMSR_LINK)) {
        // Cleared so that a failing second read cannot pass off the first reading as confirmation.
        status = 0;
        if (readReg(pStackCtxt_p, DP83867_BMSR, &status) && (status & DP83867_BMSR_LINK)) {
            OSAL_printf("0x%x:Link up\r\n", (unsigned int)CUST_PHY_getPhyAddr(pStackCtxt_p));
            linkWasUp = true;
        }
    }

    (void)modifyReg(pStackCtxt_p, DP83867_BMCR, 0u, DP83867_BMCR_ANEG_EN);

    // The restart bit clears itself. A failure is logged but does not end the method: the pause,
    // the link wait and the last LED write still follow.
    if (!modifyReg(pStackCtxt_p, DP83867_CTRL, 0u, DP83867_CTRL_SW_RESTART) ||
        !pollBits(pStackCtxt_p, DP83867_CTRL, DP83867_CTRL_SW_RESTART, false)) {
        OSAL_printf("Phy %lu : Software restart failed\r\n", phyAddr(pStackCtxt_p));
    }

    OSAL_SCHED_sleep(10);

    // Without a link beforehand, perhaps because no cable is plugged in, waiting would use up the
    // whole bound for nothing.
    if (linkWasUp) {
        uint32_t pauses = 0;
        while (true) {
            status = 0;
            if (readReg(pStackCtxt_p, DP83867_BMSR, &status) && (status & DP83867_BMSR_LINK))
                break;
            // Tested after the read, so the link gets one more look after the last pause: up to 51
            // reads and 50 pauses of 100 ms, about 5 seconds.
            if (pauses == CUST_PHY_DP83867_LINK_WAIT_MAX) {
                OSAL_printf("Phy %lu : No link after restart\r\n", phyAddr(pStackCtxt_p));
                break;
            }
            OSAL_SCHED_sleep(100);
            pauses++;
        }
    }

    writeReg(pStackCtxt_p, DP83867_LEDCR2, 0u);
}

// Works through BMCR alone: it enables auto-negotiation, restarts it and waits for completion. The
// crossover bits in PHYCR are left to setMdixMode.
static void CUST_PHY_DP83867_enableAutoMDIX(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    uint16_t status = 0;
    uint16_t control = 0;

    // Sampled before negotiation restarts, since the restart takes the link down. The result picks
    // the pause length in the wait below.
    const bool linkWasUp = readReg(pStackCtxt_p, DP83867_BMSR, &status) && (status & DP83867_BMSR_LINK);

    OSAL_printf("Phy %lu : Enable AutoMDIX\r\n", phyAddr(pStackCtxt_p));
    if (!readReg(pStackCtxt_p, DP83867_BMCR, &control))
        return;
    control = (uint16_t)(control | DP83867_BMCR_ANEG_EN);
    writeReg(pStackCtxt_p, DP83867_BMCR, control);

    OSAL_printf("Phy %lu : Restart ANEG\r\n", phyAddr(pStackCtxt_p));
    // Built from the value already read, so the enable bit goes out again together with the
    // restart request.
    writeReg(pStackCtxt_p, DP83867_BMCR, (uint16_t)(control | DP83867_BMCR_ANEG_RESTART));
    if (!pollBits(pStackCtxt_p, DP83867_BMCR, DP83867_BMCR_ANEG_RESTART, false)) {
        OSAL_printf("Phy %lu : ANEG restart failed\r\n", phyAddr(pStackCtxt_p));
        return;
    }

    // This reading is thrown away. The link bit latches low, so it uses up the drop caused by the
    // restart and lets the loop see the current state.
    status = 0;
    (void)readReg(pStackCtxt_p, DP83867_BMSR, &status);

    // At most 1000 readings, with 10 ms pauses if a link existed before and 1 ms otherwise: about
    // 10 seconds or 1 second in the worst case.
    for (uint32_t i = 0; i < ANEG_WAIT_READS; ++i) {
        // Reset on each pass so that the line logged at the end shows the last reading and not
        // bits left over from an earlier one.
        status = 0;
        (void)readReg(pStackCtxt_p, DP83867_BMSR, &status);
        if (status & DP83867_BMSR_ANEG_DONE)
            break;
        OSAL_SCHED_sleep(linkWasUp ? 10u : 1u);
    }

    OSAL_printf("Phy %lu: BMSR post ANEG: %x ANEG:%s Link:%s\r\n", phyAddr(pStackCtxt_p), (unsigned int)status,
                (status & DP83867_BMSR_ANEG_DONE) ? "Complete" : "NComplete", (status & DP83867_BMSR_LINK) ? "Yes" : "No");
}

static void CUST_PHY_DP83867_setMIIMode(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    OSAL_printf("Phy %lu : Disable RGMII mode\r\n", phyAddr(pStackCtxt_p));
    // Clears bit 7, which turns RGMII off, and sets bit 0, keeping the other bits. A failed read
    // skips this step silently and the delay is still set.
    modifyExtendedRegister(pStackCtxt_p, DP83867_RGMIICTL, 0x0080u, 0x0001u);
    OSAL_printf("Phy %lu : Set RX Delay\r\n", phyAddr(pStackCtxt_p));
    // Replaces the low four bits and keeps the rest: 0x00A3 becomes 0x00A7.
    modifyExtendedRegister(pStackCtxt_p, DP83867_RGMIIDCTL, 0x000Fu, 0x0007u);
}

static void CUST_PHY_DP83867_setPowerMode(void* pAppCtxt_p, void* pStackCtxt_p, bool powerDown_p)
{
    (void)pAppCtxt_p;
    (void)setPowerDown(pStackCtxt_p, powerDown_p);
}

// Reports the power-down bit as it stands in BMCR. Value starts at 0, so a read that fails without
// storing looks like a powered-up PHY.
static bool CUST_PHY_DP83867_getPowerMode(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    uint16_t value = 0;
    (void)readReg(pStackCtxt_p, DP83867_BMCR, &value);
    return (value & DP83867_BMCR_PDOWN) != 0;
}

// Does nothing, yet gives the table slot a callable function.
static void CUST_PHY_DP83867_configMLED(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)pStackCtxt_p;
}

static void CUST_PHY_DP83867_enableExtFD(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)modifyReg(pStackCtxt_p, DP83867_CFG2, 0u, 0x0800u);
}

static void CUST_PHY_DP83867_enableODDNibbleDet(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    // Shares RXFCFG with enableFastRXDVDet. Both just add their own bit, so they can be called in
    // either order.
    modifyExtendedRegister(pStackCtxt_p, DP83867_RXFCFG, 0u, 0x0002u);
}

static void CUST_PHY_DP83867_enableRxErrIdle(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)pStackCtxt_p;
}

// Clears the low three bits of LEDCR3 and so fixes the blink rate at code 0; the ETHPHY driver
// takes the rate from its caller.
static void CUST_PHY_DP83867_configLedBlink(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)modifyReg(pStackCtxt_p, DP83867_LEDCR3, 0x0007u, 0u);
}

static void CUST_PHY_DP83867_enableFastLinkDownDet(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    // Adds bits 0 and 3 to the detection modes already enabled. The ETHPHY driver replaces the
    // whole five-bit field.
    modifyExtendedRegister(pStackCtxt_p, DP83867_FLD, 0u, 0x0009u);
}

static void CUST_PHY_DP83867_enableFastRXDVDet(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    modifyExtendedRegister(pStackCtxt_p, DP83867_RXFCFG, 0u, 0x0001u);
}

static void CUST_PHY_DP83867_cofigSwStrapDone(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)pStackCtxt_p;
}

// Powers the PHY down, changes advertisement or forced mode, and powers it up again. A failed step
// marks the result but does not stop the sequence, so power-up is attempted whatever went wrong
// before.
static void CUST_PHY_DP83867_setLinkConfig(void* pAppCtxt_p, void* pStackCtxt_p, bool autoNeg_p, uint16_t linkSpeed_p,
                                           bool fullDuplex_p, uint32_t* pResult_p)
{
    (void)pAppCtxt_p;
    uint32_t result = 0;

    if (!setPowerDown(pStackCtxt_p, true))
        result = RESULT_FAILURE;

    // Removes both gigabit advertisements, also for a forced mode, leaving 10 and 100 Mbit/s as
    // the speeds this setup deals with.
    if (!modifyReg(pStackCtxt_p, DP83867_CFG1, 0x0300u, 0u))
        result = RESULT_FAILURE;

    if (autoNeg_p) {
        // Bits 8:5 advertise 100 and 10 Mbit/s, full and half duplex. linkSpeed_p and fullDuplex_p
        // are not looked at in this branch.
        if (!modifyReg(pStackCtxt_p, DP83867_ANAR, 0u, 0x01E0u))
            result = RESULT_FAILURE;
        if (!modifyReg(pStackCtxt_p, DP83867_BMCR, 0u, DP83867_BMCR_ANEG_EN | DP83867_BMCR_ANEG_RESTART))
            result = RESULT_FAILURE;
    } else {
        uint16_t control = 0;
        if (!readReg(pStackCtxt_p, DP83867_BMCR, &control)) {
            result = RESULT_FAILURE;
        } else {
            // Clears speed, negotiation and duplex but keeps the power-down bit, so the PHY stays
            // down until the end. From 0x1940 the mask leaves 0x0800; full duplex makes it 0x0900
            // and 100 Mbit/s 0x2900.
            control = (uint16_t)(control & DP83867_BMCR_FORCED_MASK);
            if (fullDuplex_p)
                control = (uint16_t)(control | DP83867_BMCR_DUPLEX);
            if (linkSpeed_p == 100u) {
                writeReg(pStackCtxt_p, DP83867_BMCR, (uint16_t)(control | DP83867_BMCR_SPEED_LSB));
            } else if (linkSpeed_p == 10u) {
                // 10 Mbit/s is the code with both speed bits at 0, which the mask has already
                // produced.
                writeReg(pStackCtxt_p, DP83867_BMCR, control);
            } else {
                // Another speed, such as 1000, writes nothing to BMCR. The PHY comes back up with
                // its former mode and the caller gets the failure value.
                result = RESULT_FAILURE;
            }
        }
    }

    OSAL_waitTimerUs(10);

    if (!setPowerDown(pStackCtxt_p, false))
        result = RESULT_FAILURE;

    // A caller with no interest in the outcome may pass NULL.
    if (pResult_p != NULL)
        *pResult_p = result;
}

// Tells whether negotiation is enabled, not whether it has completed.
static bool CUST_PHY_DP83867_getAutoNegotiation(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    uint16_t value = 0;
    (void)readReg(pStackCtxt_p, DP83867_BMCR, &value);
    return (value & DP83867_BMCR_ANEG_EN) != 0;
}

// Adds the 100 and 10 Mbit/s full-duplex advertisements. Half-duplex bits already set stay, and
// negotiation is not restarted here, so the link partner learns of the change at the next one.
static void CUST_PHY_DP83867_setAutoNegotiation(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)modifyReg(pStackCtxt_p, DP83867_ANAR, 0u, 0x0140u);
}

static void CUST_PHY_DP83867_setMdixMode(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t mdixMode_p)
{
    (void)pAppCtxt_p;
    // Automatic is the result for mode 2 and for any value above it. With mode 1, a PHYCR of
    // 0x5048 loses bits 6:5 and becomes 0x5028.
    uint16_t bits = 0x0040u; /* automatic crossover */
    if (mdixMode_p == 0u)
        bits = 0u;
    else if (mdixMode_p == 1u)
        bits = 0x0020u;
    (void)modifyReg(pStackCtxt_p, DP83867_PHYCR, 0x0060u, bits);
}

/* 0 fixed MDI, 1 fixed MDI-X, 2 automatic; 0xFFFFFFFF when the PHY did not answer. */
static uint32_t CUST_PHY_DP83867_getMdixMode(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    uint16_t value = 0;
    if (!readReg(pStackCtxt_p, DP83867_PHYCR, &value))
        return RESULT_FAILURE;
    switch ((value >> 5) & 0x3u) {
    case 0:
        return 0u;
    case 1:
        return 1u;
    // Codes 2 and 3 both have bit 6 set, and both count as automatic.
    default:
        return 2u;
    }
}

// Clears the gigabit bits without restarting negotiation, so an existing link keeps its speed
// until the next one.
static void CUST_PHY_DP83867_disable1GbAdver(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    OSAL_printf("Phy %lu : Disable GBit ANEG\r\n", phyAddr(pStackCtxt_p));
    (void)modifyReg(pStackCtxt_p, DP83867_CFG1, 0x0300u, 0u);
}

static void CUST_PHY_DP83867_rgmiiLowLatencyEnable(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)pStackCtxt_p;
}

static void CUST_PHY_DP83867_rgmiiTxHalfFullThreshold(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t threshold_p)
{
    (void)pAppCtxt_p;
    OSAL_printf("Phy %lu : RGMII set TX Half/Full Threshold: %d\r\n", phyAddr(pStackCtxt_p), (int)threshold_p);
    (void)modifyReg(pStackCtxt_p, DP83867_RGMIICTL, 0x0018u, (uint16_t)((threshold_p & 3u) << 3));
}

static void CUST_PHY_DP83867_rgmiiRxHalfFullThreshold(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t threshold_p)
{
    (void)pAppCtxt_p;
    OSAL_printf("Phy %lu : RGMII set RX Half/Full Threshold: %d\r\n", phyAddr(pStackCtxt_p), (int)threshold_p);
    (void)modifyReg(pStackCtxt_p, DP83867_RGMIICTL, 0x0060u, (uint16_t)((threshold_p & 3u) << 5));
}

static void CUST_PHY_DP83867_getSpeedDuplex(void* pAppCtxt_p, void* pStackCtxt_p, void* pData_p, uint32_t dataSize_p)
{
    (void)pAppCtxt_p;
    (void)storeSpeedDuplex(pStackCtxt_p, pData_p, dataSize_p);
}

// Passes the work to the PRU support's own open and folds a nonzero status into the single failure
// value.
static uint32_t CUST_PHY_DP83867_openFxn(void* pAppCtxt_p, void* pStackCtxt_p, void* pParam_p)
{
    (void)pAppCtxt_p;
    (void)pParam_p;
    return CUST_PHY_open(pStackCtxt_p) == 0 ? 0u : RESULT_FAILURE;
}

// Knows one command, which needs a buffer of at least four bytes. Unlike getSpeedDuplex it tells
// the caller whether the status read worked.
static uint32_t CUST_PHY_DP83867_commandFxn(void* pAppCtxt_p, void* pStackCtxt_p, uint32_t command_p, void* pData_p,
                                            uint32_t dataSize_p)
{
    (void)pAppCtxt_p;
    if (command_p != CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG)
        return RESULT_FAILURE;
    return storeSpeedDuplex(pStackCtxt_p, pData_p, dataSize_p) ? 0u : RESULT_FAILURE;
}

static void CUST_PHY_DP83867_closeFxn(void* pAppCtxt_p, void* pStackCtxt_p)
{
    (void)pAppCtxt_p;
    (void)pStackCtxt_p;
}

int16_t CUST_PHY_DP83867_detect(void* pPhyLibCtxt_p, uint32_t phyId_p, CUST_PHY_SPhyDescriptor* pPhyLibDesc_p)
{
    (void)pPhyLibCtxt_p;
    // The shift drops the revision in bits 3:0: 0x2000A231 becomes 0x2000A23 and matches. A NULL
    // table gets the same refusal as a foreign PHY, before anything is logged or stored.
    if ((phyId_p >> 4) != CUST_PHY_DP83867_PHY_ID || pPhyLibDesc_p == NULL)
        return CUST_PHY_DP83867_NOT_DETECTED;

    OSAL_printf("DP83867 detected\r\n");

    // The operations are static, so these pointers are the way in for the PRU support. An
    // operation added to the table type needs its own assignment here, since the table is not
    // cleared first.
    pPhyLibDesc_p->softwareReset = CUST_PHY_DP83867_softwareReset;
    pPhyLibDesc_p->softwareRestart = CUST_PHY_DP83867_softwareRestart;
    pPhyLibDesc_p->enableAutoMDIX = CUST_PHY_DP83867_enableAutoMDIX;
    pPhyLibDesc_p->setMiiMode = CUST_PHY_DP83867_setMIIMode;
    pPhyLibDesc_p->setPowerMode = CUST_PHY_DP83867_setPowerMode;
    pPhyLibDesc_p->getPowerMode = CUST_PHY_DP83867_getPowerMode;
    pPhyLibDesc_p->configMLED = CUST_PHY_DP83867_configMLED;
    pPhyLibDesc_p->enableExtFD = CUST_PHY_DP83867_enableExtFD;
    pPhyLibDesc_p->enableODDNibbleDet = CUST_PHY_DP83867_enableODDNibbleDet;
    pPhyLibDesc_p->enableRxErrIdle = CUST_PHY_DP83867_enableRxErrIdle;
    pPhyLibDesc_p->configLed = CUST_PHY_DP83867_configLed;
    pPhyLibDesc_p->configLedBlink = CUST_PHY_DP83867_configLedBlink;
    pPhyLibDesc_p->enableFastLinkDownDet = CUST_PHY_DP83867_enableFastLinkDownDet;
    pPhyLibDesc_p->enableFastRXDVDet = CUST_PHY_DP83867_enableFastRXDVDet;
    pPhyLibDesc_p->configSwStrapDone = CUST_PHY_DP83867_cofigSwStrapDone;
    pPhyLibDesc_p->setLinkConfig = CUST_PHY_DP83867_setLinkConfig;
    pPhyLibDesc_p->getAutoNegotiation = CUST_PHY_DP83867_getAutoNegotiation;
    pPhyLibDesc_p->setAutoNegotiation = CUST_PHY_DP83867_setAutoNegotiation;
    pPhyLibDesc_p->setMdixMode = CUST_PHY_DP83867_setMdixMode;
    pPhyLibDesc_p->getMdixMode = CUST_PHY_DP83867_getMdixMode;
    pPhyLibDesc_p->disable1GbAdver = CUST_PHY_DP83867_disable1GbAdver;
    pPhyLibDesc_p->rgmiiLowLatencyEnable = CUST_PHY_DP83867_rgmiiLowLatencyEnable;
    pPhyLibDesc_p->rgmiiTxHalfFullThreshold = CUST_PHY_DP83867_rgmiiTxHalfFullThreshold;
    pPhyLibDesc_p->rgmiiRxHalfFullThreshold = CUST_PHY_DP83867_rgmiiRxHalfFullThreshold;
    pPhyLibDesc_p->getSpeedDuplex = CUST_PHY_DP83867_getSpeedDuplex;
    pPhyLibDesc_p->openFxn = CUST_PHY_DP83867_openFxn;
    pPhyLibDesc_p->commandFxn = CUST_PHY_DP83867_commandFxn;
    pPhyLibDesc_p->closeFxn = CUST_PHY_DP83867_closeFxn;
    return 0;
}
