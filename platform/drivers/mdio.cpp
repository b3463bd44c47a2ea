/* MDIO driver calls on the bus model of mdio_sim.cpp. */
#include "mdio.h"

#include "mdio_sim.h"

namespace {

// Turns driver calls into transactions on the bus model and its results into 0 or -1. Plain
// accesses are one transaction each, while extended ones first select the register through
// registers 13 and 14. No state is kept here; the selected address lives in the PHY model.
constexpr uint32_t REGCR = 13;
constexpr uint32_t ADDAR = 14;
constexpr uint16_t REGCR_ADDRESS_DEVAD31 = 0x001F;
constexpr uint16_t REGCR_DATA_DEVAD31 = 0x401F;

bool inRange(uint32_t phyAddr, uint32_t reg)
{
    return phyAddr < 32 && reg < 32;
}

// Leaves register 14 as the data window of extended register regNum, cut to 16 bits. For 0x32 the
// writes are 0x001F, 0x0032 and 0x401F. The bus locks each write separately, so callers must keep
// other users of registers 13 and 14 out until the data access.
void selectExt(uint32_t base, uint32_t phyAddr, uint32_t regNum)
{
    MDIO_SIM_busWrite(base, phyAddr, REGCR, REGCR_ADDRESS_DEVAD31);
    MDIO_SIM_busWrite(base, phyAddr, ADDAR, static_cast<uint16_t>(regNum));
    MDIO_SIM_busWrite(base, phyAddr, REGCR, REGCR_DATA_DEVAD31);
}

} // namespace

extern "C" int32_t MDIO_phyRegRead(uint32_t mdioBaseAddress, void* /*pUserGroup*/, uint32_t phyAddr,
                                   uint32_t phyRegNum, uint16_t* pData)
{
    if (!pData || !inRange(phyAddr, phyRegNum))
        return -1;
    return MDIO_SIM_busRead(mdioBaseAddress, phyAddr, phyRegNum, pData) ? 0 : -1;
}

extern "C" int32_t MDIO_phyRegWrite(uint32_t mdioBaseAddress, void* /*pUserGroup*/, uint32_t phyAddr,
                                    uint32_t phyRegNum, uint16_t phyData)
{
    if (!inRange(phyAddr, phyRegNum))
        return -1;
    // The bus write reports nothing, so 0 does not prove that a PHY took the value.
    MDIO_SIM_busWrite(mdioBaseAddress, phyAddr, phyRegNum, phyData);
    return 0;
}

extern "C" int32_t MDIO_phyExtRegRead(uint32_t mdioBaseAddress, void* /*pUserGroup*/, uint32_t phyAddr,
                                      uint32_t regNum, uint16_t* pData)
{
    if (!pData || phyAddr >= 32)
        return -1;
    selectExt(mdioBaseAddress, phyAddr, regNum);
    return MDIO_SIM_busRead(mdioBaseAddress, phyAddr, ADDAR, pData) ? 0 : -1;
}

extern "C" int32_t MDIO_phyExtRegWrite(uint32_t mdioBaseAddress, void* /*pUserGroup*/, uint32_t phyAddr,
                                       uint32_t regNum, uint16_t phyData)
{
    if (phyAddr >= 32)
        return -1;
    selectExt(mdioBaseAddress, phyAddr, regNum);
    MDIO_SIM_busWrite(mdioBaseAddress, phyAddr, ADDAR, phyData);
    return 0;
}

extern "C" int32_t MDIO_phyLinkStatus(uint32_t mdioBaseAddress, uint32_t phyAddr)
{
    // The query itself advances link training by one poll.
    return MDIO_SIM_blockLinkUp(mdioBaseAddress, phyAddr) ? 0 : -1;
}

extern "C" int32_t MDIO_initClock(uint32_t mdioBaseAddress)
{
    MDIO_SIM_noteClockStart(mdioBaseAddress);
    return 0;
}
