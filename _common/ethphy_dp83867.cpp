/* DP83867 ETHPHY driver: each command is a read-modify-write (or a read) through
 * the MDIO driver. A command stops at its first failing MDIO call and returns
 * its status; a register whose read failed is never written. */
#include "ethphy_dp83867.h"

#include <stddef.h>
#include <string.h>

#include "cust_phy.h"
#include "dp83867_regs.h"
#include "mdio.h"

// Runs DP83867 commands for the ETHPHY layer. Its function table leads to open, which starts the
// MDIO clock and has to come first, and to command, which checks the configuration and dispatches
// to one handler. Handlers that take data check its size before touching the PHY, then go through
// the small register helpers, using the MDIO base and PHY address from the attributes. The driver
// keeps no record of PHY settings; they live in the PHY's registers. Unlike the PRU library, it
// does not wait for a requested change to take effect.
#define ETHPHY_DP83867_COMMAND_MAX (20u)

// The entries are matched by position, so they must follow the field order of ETHPHY_Fxns. The
// second slot has no function.
ETHPHY_Fxns gEthPhyFxns_DP83867 = {
    ETHPHY_DP83867_open,
    NULL,
    ETHPHY_DP83867_command,
};

static int32_t readReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t* pValue)
{
    return MDIO_phyRegRead(pAttrs->mdioBaseAddress, NULL, pAttrs->phyAddress, reg, pValue);
}

static int32_t writeReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t value)
{
    return MDIO_phyRegWrite(pAttrs->mdioBaseAddress, NULL, pAttrs->phyAddress, reg, value);
}

// For registers at 0x20 and above, which need the indirect MDIO access; readReg is for the direct
// ones. The choice rests with the caller, as the address is not checked here.
static int32_t readExtReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t* pValue)
{
    return MDIO_phyExtRegRead(pAttrs->mdioBaseAddress, NULL, pAttrs->phyAddress, reg, pValue);
}

static int32_t writeExtReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t value)
{
    return MDIO_phyExtRegWrite(pAttrs->mdioBaseAddress, NULL, pAttrs->phyAddress, reg, value);
}

// Direct registers only; modifyExtReg is its extended twin. The result is the read status if that
// failed, else the write status, so 0 means that both MDIO calls succeeded.
static int32_t modifyReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    const int32_t status = readReg(pAttrs, reg, &value);
    if (status != 0)
        return status;
    // Clear is applied before set, which lets a field be replaced: value 0x0003, clear 0x0003 and
    // set 0x0002 give 0x0002.
    return writeReg(pAttrs, reg, (uint16_t)((value & ~clear) | set));
}

static int32_t modifyExtReg(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    const int32_t status = readExtReg(pAttrs, reg, &value);
    if (status != 0)
        return status;
    return writeExtReg(pAttrs, reg, (uint16_t)((value & ~clear) | set));
}

// The size must match exactly, so a caller that passes the structure of another command is turned
// away even when its buffer is larger.
static bool dataOk(const void* data, uint32_t dataSize, uint32_t expected)
{
    return data != NULL && dataSize == expected;
}

// If the second step fails, the first stays applied; calling again is harmless because both steps
// set fixed bits.
static int32_t ETHPHY_DP83867_enableMii(const ETHPHY_Attrs* pAttrs)
{
    const int32_t status = modifyExtReg(pAttrs, DP83867_RGMIICTL, 0x0080u, 0x0001u);
    if (status != 0)
        return status;
    return modifyExtReg(pAttrs, DP83867_RGMIIDCTL, 0x000Fu, 0x0007u);
}

// Returns once the request is written. The bit clears itself later, and the caller has to allow
// for the restart before relying on the PHY.
static int32_t ETHPHY_DP83867_softRestart(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_CTRL, 0u, 0x4000u);
}

// Sets bit 6 and leaves bit 5 as it was. The PRU library's getMdixMode reads either combination as
// automatic.
static int32_t ETHPHY_DP83867_enableAutoMdix(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_PHYCR, 0u, 0x0040u);
}

/* Exactly identifier 0x2000 / 0xA231: another revision is refused. Register 3 is
 * read also after a failed read of register 2, whose 0 then fails the match. */
static int32_t ETHPHY_DP83867_verifyIdentifierRegister(const ETHPHY_Attrs* pAttrs)
{
    uint16_t id1 = 0;
    uint16_t id2 = 0;
    (void)readReg(pAttrs, DP83867_PHYIDR1, &id1);
    const int32_t status = readReg(pAttrs, DP83867_PHYIDR2, &id2);
    if (status != 0)
        return status;
    // A readable PHY with another identifier gives -1, whereas a failed read of register 3 gives
    // the MDIO status. The PRU library is less strict and ignores the revision digit.
    return (id1 == 0x2000u && id2 == 0xA231u) ? 0 : -1;
}

// Clears the full- and half-duplex gigabit bits. Negotiation is not restarted, so a running link
// is unaffected until the next one.
static int32_t ETHPHY_DP83867_disable1000mAdvertisement(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_CFG1, 0x0300u, 0u);
}

static int32_t ETHPHY_DP83867_enableFastLinkDownDetection(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(ETHPHY_DP83867_FastLinkDownDetectionConfig)))
        return -1;
    const ETHPHY_DP83867_FastLinkDownDetectionConfig* pCfg = (const ETHPHY_DP83867_FastLinkDownDetectionConfig*)data;
    // Replaces the whole five-bit field, so modes left out of the new value are switched off.
    // Higher bits of mode are cut away: 0x29 is stored as 0x09.
    return modifyExtReg(pAttrs, DP83867_FLD, 0x001Fu, (uint16_t)(pCfg->mode & 0x001Fu));
}

static int32_t ETHPHY_DP83867_configureLedSource(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(ETHPHY_DP83867_LedSourceConfig)))
        return -1;
    const ETHPHY_DP83867_LedSourceConfig* pCfg = (const ETHPHY_DP83867_LedSourceConfig*)data;
    uint16_t value = 0;
    int32_t status = readReg(pAttrs, DP83867_LEDCR1, &value);
    if (status != 0)
        return status;
    if (pCfg->ledNum <= 3u) {
        // Each LED owns four bits. For LED 2 and mode 0xB the shift is 8, and 0x1234 becomes
        // 0x1B34.
        const uint32_t shift = pCfg->ledNum * 4u;
        value = (uint16_t)((value & ~(0x000Fu << shift)) | ((pCfg->mode & 0x000Fu) << shift));
    }
    status = writeReg(pAttrs, DP83867_LEDCR1, value);
    if (status != 0)
        return status;
    // Clears bit 2 in the four-bit group of all four LEDs, not just the one being configured. It
    // runs last, so a failure here leaves the new source already in place.
    return modifyReg(pAttrs, DP83867_LEDCR2, 0x4444u, 0u);
}

static int32_t ETHPHY_DP83867_configureLedBlinkRate(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(ETHPHY_DP83867_LedBlinkRateConfig)))
        return -1;
    const ETHPHY_DP83867_LedBlinkRateConfig* pCfg = (const ETHPHY_DP83867_LedBlinkRateConfig*)data;
    // Keeps the two low bits of rate, so 5 is stored as 1.
    return modifyReg(pAttrs, DP83867_LEDCR3, 0x0003u, (uint16_t)(pCfg->rate & 0x0003u));
}

static int32_t ETHPHY_DP83867_enableExtendedFdAbility(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_CFG2, 0u, 0x0800u);
}

// Sets bit 1 of RXFCFG. The enhanced IPG detection uses bit 4 of the same register, and as both
// only add bits they do not disturb one another.
static int32_t ETHPHY_DP83867_enableOddNibbleDetection(const ETHPHY_Attrs* pAttrs)
{
    return modifyExtReg(pAttrs, DP83867_RXFCFG, 0u, 0x0002u);
}

static int32_t ETHPHY_DP83867_enableEnhancedIpgDetection(const ETHPHY_Attrs* pAttrs)
{
    return modifyExtReg(pAttrs, DP83867_RXFCFG, 0u, 0x0010u);
}

static int32_t ETHPHY_DP83867_getSpeedDuplex(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(ETHPHY_SpeedDuplexConfig)))
        return -1;
    uint16_t value = 0;
    const int32_t status = readReg(pAttrs, DP83867_PHYSTS, &value);
    // On a failed read the caller's data keeps its old content; the PRU library stores the invalid
    // value instead.
    if (status != 0)
        return status;
    // Bit 13 carries the duplex and bits 15:14 the speed code, so 0x4000 means 100 Mbit/s half
    // duplex and 0x6000 full duplex.
    const bool full = (value & 0x2000u) != 0;
    uint32_t config;
    switch ((value >> 14) & 0x3u) {
    case 0:
        config = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_10FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_10HD;
        break;
    case 1:
        config = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_100HD;
        break;
    case 3:
        config = full ? CUST_PHY_SPEED_DUPLEX_eCONFIG_1000FD : CUST_PHY_SPEED_DUPLEX_eCONFIG_1000HD;
        break;
    default:
        config = CUST_PHY_SPEED_DUPLEX_eCONFIG_INVALID;
        break;
    }
    // The value is written as raw bytes, after dataOk has made sure of the buffer.
    memcpy(data, &config, sizeof(config));
    return 0;
}

// Translates a configuration into BMCR bits with a single write, so the PHY never sees a
// half-changed mode. The bits outside speed, negotiation and duplex, power-down among them, are
// carried over.
static int32_t ETHPHY_DP83867_setSpeedDuplex(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(ETHPHY_SpeedDuplexConfig)))
        return -1;
    const ETHPHY_SpeedDuplexConfig* pCfg = (const ETHPHY_SpeedDuplexConfig*)data;
    uint16_t value = 0;
    const int32_t status = readReg(pAttrs, DP83867_BMCR, &value);
    if (status != 0)
        return status;
    // Clears bits 13, 12, 8 and 6, so neither an old speed nor enabled negotiation survives into a
    // forced mode. From 0x1140 this leaves 0, and 100 Mbit/s full duplex then writes 0x2100.
    const uint16_t forced = (uint16_t)(value & 0xCEBFu);
    switch (pCfg->config) {
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_AUTONEG:
        // Starts from the value as read, because the speed and duplex bits have no effect while
        // negotiation is enabled. The restart bit is not set here.
        value = (uint16_t)(value | 0x1000u);
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_10FD:
        value = (uint16_t)(forced | 0x0100u);
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_100FD:
        value = (uint16_t)(forced | 0x2100u);
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_1000FD:
        // The speed code is split over two bits: bit 6 alone stands for 1000 Mbit/s, bit 13 alone
        // for 100, and neither for 10. Bit 8 adds full duplex.
        value = (uint16_t)(forced | 0x0140u);
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_10HD:
        value = forced;
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_100HD:
        value = (uint16_t)(forced | 0x2000u);
        break;
    case CUST_PHY_SPEED_DUPLEX_eCONFIG_1000HD:
        value = (uint16_t)(forced | 0x0040u);
        break;
    default:
        // Leaves before the write, so an unknown configuration does not change the PHY.
        return -1;
    }
    return writeReg(pAttrs, DP83867_BMCR, value);
}

// Uses bit 2 of the second RGMII control register, next to bits 0 and 1, which hold the top bits
// of the half-full thresholds.
static int32_t ETHPHY_DP83867_enableLowLatencyRgmii(const ETHPHY_Attrs* pAttrs)
{
    return modifyExtReg(pAttrs, DP83867_RGMIICTL2, 0u, 0x0004u);
}

/* Threshold t (3 bits): bits 1:0 into the RGMII control field at fieldShift, bit 2
 * into the second RGMII control register at msbBit. Both registers are read first. */
static int32_t setHalfFullThreshold(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize, uint32_t fieldShift,
                                    uint16_t msbBit)
{
    if (!dataOk(data, dataSize, sizeof(uint8_t)))
        return -1;
    const uint8_t t = *(const uint8_t*)data;
    uint16_t ctl = 0;
    uint16_t ctl2 = 0;
    int32_t status = readExtReg(pAttrs, DP83867_RGMIICTL, &ctl);
    if (status != 0)
        return status;
    // Reading both before writing either means that a failed read leaves the threshold whole. Only
    // a failing second write can leave the two parts out of step.
    status = readExtReg(pAttrs, DP83867_RGMIICTL2, &ctl2);
    if (status != 0)
        return status;
    // Receive threshold 5, binary 101, puts 01 at bit 5, giving 0x0020 here, and its top bit sets
    // 0x0002 in the second register. Bits of t above bit 2 are ignored.
    ctl = (uint16_t)((ctl & ~(0x0003u << fieldShift)) | ((uint16_t)(t & 0x3u) << fieldShift));
    ctl2 = (uint16_t)((t & 0x4u) ? (ctl2 | msbBit) : (ctl2 & ~msbBit));
    status = writeExtReg(pAttrs, DP83867_RGMIICTL, ctl);
    if (status != 0)
        return status;
    return writeExtReg(pAttrs, DP83867_RGMIICTL2, ctl2);
}

static int32_t ETHPHY_DP83867_setRxHalfFullThresholdRgmii(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    // Receive uses bits 6:5 of the first register and bit 1 of the second.
    return setHalfFullThreshold(pAttrs, data, dataSize, 5u, 0x0002u);
}

static int32_t ETHPHY_DP83867_setTxHalfFullThresholdRgmii(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    // Transmit uses bits 4:3 and bit 0, so setting one direction keeps the other. Threshold 6
    // gives 0x0010 and 0x0001.
    return setHalfFullThreshold(pAttrs, data, dataSize, 3u, 0x0001u);
}

// Reduces one register bit to a byte of 0 or 1. The byte is written after a successful read and is
// otherwise left alone, so the caller must check the status before using it.
static int32_t readBitToByte(const ETHPHY_Attrs* pAttrs, uint32_t reg, uint16_t bit, void* data, uint32_t dataSize)
{
    if (!dataOk(data, dataSize, sizeof(uint8_t)))
        return -1;
    uint16_t value = 0;
    const int32_t status = readReg(pAttrs, reg, &value);
    if (status != 0)
        return status;
    *(uint8_t*)data = (value & bit) ? 1u : 0u;
    return 0;
}

static int32_t ETHPHY_DP83867_getAutonegCompleteStatus(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    // Reading BMSR also releases its latched link bit, so a link drop recorded there is no longer
    // visible to the next reader.
    return readBitToByte(pAttrs, DP83867_BMSR, 0x0020u, data, dataSize);
}

static int32_t ETHPHY_DP83867_getLinkPartnerAutonegAbility(const ETHPHY_Attrs* pAttrs, void* data, uint32_t dataSize)
{
    // Bit 0 tells whether the partner can negotiate at all, and has meaning once negotiation has
    // run.
    return readBitToByte(pAttrs, DP83867_ANER, 0x0001u, data, dataSize);
}

// Requests power-down without confirming it; the PRU library's setPowerDown polls the same bit
// until it follows.
static int32_t ETHPHY_DP83867_enableIeeePowerDownMode(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_BMCR, 0u, 0x0800u);
}

static int32_t ETHPHY_DP83867_disableIeeePowerDownMode(const ETHPHY_Attrs* pAttrs)
{
    return modifyReg(pAttrs, DP83867_BMCR, 0x0800u, 0u);
}

// Prepares the MDIO clock and does not touch the PHY, so success says nothing about whether one
// answers. params must not be NULL, though none of its content is used.
int32_t ETHPHY_DP83867_open(ETHPHY_Config* config, ETHPHY_Params* params)
{
    if (config == NULL || params == NULL || config->attrs == NULL)
        return -1;
    return MDIO_initClock(config->attrs->mdioBaseAddress);
}

int32_t ETHPHY_DP83867_command(ETHPHY_Config* config, uint32_t command, void* data, uint32_t dataSize)
{
    // Checks what all commands need. data and dataSize are left to the handlers, so commands
    // without data may pass NULL and 0.
    if (config == NULL || config->attrs == NULL || command > ETHPHY_DP83867_COMMAND_MAX)
        return -1;
    const ETHPHY_Attrs* pAttrs = config->attrs;

    switch (command) {
    case CUST_PHY_eCOMMAND_ENABLE_MII:
        return ETHPHY_DP83867_enableMii(pAttrs);
    case CUST_PHY_eCOMMAND_SOFT_RESTART:
        return ETHPHY_DP83867_softRestart(pAttrs);
    case CUST_PHY_eCOMMAND_ENABLE_AUTO_MDIX:
        return ETHPHY_DP83867_enableAutoMdix(pAttrs);
    case CUST_PHY_eCOMMAND_VERIFY_IDENTIFIER_REGISTER:
        return ETHPHY_DP83867_verifyIdentifierRegister(pAttrs);
    case CUST_PHY_eCOMMAND_DISABLE_1000M_ADVERTISEMENT:
        return ETHPHY_DP83867_disable1000mAdvertisement(pAttrs);
    case CUST_PHY_eCOMMAND_ENABLE_FAST_LINK_DOWN_DETECTION:
        return ETHPHY_DP83867_enableFastLinkDownDetection(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_CONFIGURE_LED_SOURCE:
        return ETHPHY_DP83867_configureLedSource(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_CONFIGURE_LED_BLINK_RATE:
        return ETHPHY_DP83867_configureLedBlinkRate(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_ENABLE_EXTENDED_FD_ABILITY:
        return ETHPHY_DP83867_enableExtendedFdAbility(pAttrs);
    case CUST_PHY_eCOMMAND_ENABLE_ODD_NIBBLE_DETECTION:
        return ETHPHY_DP83867_enableOddNibbleDetection(pAttrs);
    case CUST_PHY_eCOMMAND_ENABLE_ENHANCED_IPG_DETECTION:
        return ETHPHY_DP83867_enableEnhancedIpgDetection(pAttrs);
    case CUST_PHY_eCOMMAND_GET_LINK_STATUS:
        // The link status comes back as the return value and not through data, so this result must
        // be read differently from the 0 for success of the other commands.
        return MDIO_phyLinkStatus(pAttrs->mdioBaseAddress, pAttrs->phyAddress);
    case CUST_PHY_eCOMMAND_GET_SPEED_AND_DUPLEX_CONFIG:
        return ETHPHY_DP83867_getSpeedDuplex(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_SET_SPEED_AND_DUPLEX_CONFIG:
        return ETHPHY_DP83867_setSpeedDuplex(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_ENABLE_LOW_LATENCY_10M_100M_RGMII:
        return ETHPHY_DP83867_enableLowLatencyRgmii(pAttrs);
    case CUST_PHY_eCOMMAND_SET_RX_HALF_FULL_THRESHOLD_RGMII:
        return ETHPHY_DP83867_setRxHalfFullThresholdRgmii(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_SET_TX_HALF_FULL_THRESHOLD_RGMII:
        return ETHPHY_DP83867_setTxHalfFullThresholdRgmii(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_GET_AUTONEG_COMPLETE_STATUS:
        return ETHPHY_DP83867_getAutonegCompleteStatus(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_GET_LINK_PARTNER_AUTONEG_ABILITY:
        return ETHPHY_DP83867_getLinkPartnerAutonegAbility(pAttrs, data, dataSize);
    case CUST_PHY_eCOMMAND_ENABLE_IEEE_POWER_DOWN:
        return ETHPHY_DP83867_enableIeeePowerDownMode(pAttrs);
    case CUST_PHY_eCOMMAND_DISABLE_IEEE_POWER_DOWN:
        return ETHPHY_DP83867_disableIeeePowerDownMode(pAttrs);
    default:
        // Catches numbers that are within the limit but have no handler. A new command needs a
        // case above and, if its number is past the limit, a higher limit too.
        return -1;
    }
}
