/* MDIO driver of the MCU SDK (host stand-in): clause-22 register access to the
 * PHYs on one MDIO block, the DP83867 extended registers through the indirect
 * access of registers 13 and 14, and the block's own link-status flag. */
#ifndef MDIO_H
#define MDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* pUserGroup: the MDIO user-access group; null selects the default one. */

/* 0 when the PHY answered and *pData holds the value; -1 otherwise (*pData untouched). */
int32_t MDIO_phyRegRead(uint32_t mdioBaseAddress, void* pUserGroup, uint32_t phyAddr, uint32_t phyRegNum,
                        uint16_t* pData);
/* Writes the register; 0 (-1 only for a register or address out of range). */
int32_t MDIO_phyRegWrite(uint32_t mdioBaseAddress, void* pUserGroup, uint32_t phyAddr, uint32_t phyRegNum,
                         uint16_t phyData);
/* Register 13 := 0x001F, register 14 := regNum, register 13 := 0x401F, then
 * read register 14: the result of that final read. */
int32_t MDIO_phyExtRegRead(uint32_t mdioBaseAddress, void* pUserGroup, uint32_t phyAddr, uint32_t regNum,
                           uint16_t* pData);
/* The same access ending in a write of register 14; 0. */
int32_t MDIO_phyExtRegWrite(uint32_t mdioBaseAddress, void* pUserGroup, uint32_t phyAddr, uint32_t regNum,
                            uint16_t phyData);
/* 0 when the block's link-status register shows a link for phyAddr, -1 otherwise. */
int32_t MDIO_phyLinkStatus(uint32_t mdioBaseAddress, uint32_t phyAddr);
/* Enables the block's clock; 0. */
int32_t MDIO_initClock(uint32_t mdioBaseAddress);

#ifdef __cplusplus
}
#endif
#endif
