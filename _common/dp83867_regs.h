/* DP83867 register map, shared by the ETHPHY driver and the PRU support's PHY
 * library. Addresses below 0x20 are direct MDIO registers; the others are
 * extended registers reached through REGCR/ADDAR. */
#ifndef DP83867_REGS_H
#define DP83867_REGS_H

#define DP83867_BMCR      (0x00u)
#define DP83867_BMSR      (0x01u)
#define DP83867_PHYIDR1   (0x02u)
#define DP83867_PHYIDR2   (0x03u)
#define DP83867_ANAR      (0x04u)
#define DP83867_ANER      (0x06u)
#define DP83867_CFG1      (0x09u)
#define DP83867_REGCR     (0x0Du)
#define DP83867_ADDAR     (0x0Eu)
#define DP83867_PHYCR     (0x10u)
#define DP83867_PHYSTS    (0x11u)
#define DP83867_LEDCR1    (0x18u)
#define DP83867_LEDCR2    (0x19u)
#define DP83867_LEDCR3    (0x1Au)
#define DP83867_CFG2      (0x1Eu)
#define DP83867_CTRL      (0x1Fu)
#define DP83867_FLD       (0x2Du)
#define DP83867_RGMIICTL  (0x32u)
#define DP83867_RGMIICTL2 (0x33u)
#define DP83867_RXFCFG    (0x43u)
#define DP83867_RGMIIDCTL (0x86u)

#define DP83867_BMCR_SPEED_LSB    (0x2000u)
#define DP83867_BMCR_ANEG_EN      (0x1000u)
#define DP83867_BMCR_PDOWN        (0x0800u)
#define DP83867_BMCR_ANEG_RESTART (0x0200u)
#define DP83867_BMCR_DUPLEX       (0x0100u)
#define DP83867_BMCR_FORCED_MASK  (0xCEBFu) /* clears speed, auto-negotiation and duplex */
#define DP83867_BMSR_ANEG_DONE    (0x0020u)
#define DP83867_BMSR_LINK         (0x0004u)
#define DP83867_CTRL_SW_RESET     (0x8000u)
#define DP83867_CTRL_SW_RESTART   (0x4000u)

/* REGCR values: select extended register address / data, device address 31. */
#define DP83867_REGCR_ADDRESS_DEVAD31 (0x001Fu)
#define DP83867_REGCR_DATA_DEVAD31    (0x401Fu)

#endif
