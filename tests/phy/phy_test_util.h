/* Helpers for the PHY tests: console capture of OSAL_printf and a readable
 * view of the MDIO model's transaction log. */
#ifndef PHY_TEST_UTIL_H
#define PHY_TEST_UTIL_H

#include <stdio.h>

#include <string>
#include <vector>

#include "mdio_sim.h"
#include "osal.h"
#include "sim.h"
#include "test_helpers.h"

inline void PHY_TEST_capturePrints()
{
    OSAL_registerPrintOut(nullptr, TEST_consoleHook);
}

/* "w13=001f", "r14=00d0" (or "r14!" for a failed read), for one PHY address. */
inline std::vector<std::string> PHY_TEST_trace(uint32_t phyAddr)
{
    std::vector<std::string> out;
    char buf[32];
    for (const auto& a : MDIO_SIM_log()) {
        if (a.phyAddr != phyAddr)
            continue;
        if (a.write)
            snprintf(buf, sizeof buf, "w%u=%04x", static_cast<unsigned>(a.reg), a.value);
        else if (a.ok)
            snprintf(buf, sizeof buf, "r%u=%04x", static_cast<unsigned>(a.reg), a.value);
        else
            snprintf(buf, sizeof buf, "r%u!", static_cast<unsigned>(a.reg));
        out.push_back(buf);
    }
    return out;
}

struct PHY_TEST_Write {
    bool     ext;
    uint32_t reg;
    uint16_t value;
    bool operator==(const PHY_TEST_Write& o) const { return ext == o.ext && reg == o.reg && value == o.value; }
};

/* Register writes of one PHY as the PHY sees them: clause-22 writes, and
 * extended writes decoded from the register 13/14 protocol (13 and 14 themselves omitted). */
inline std::vector<PHY_TEST_Write> PHY_TEST_writes(uint32_t phyAddr)
{
    std::vector<PHY_TEST_Write> out;
    uint16_t regcr = 0, addr = 0;
    for (const auto& a : MDIO_SIM_log()) {
        if (a.phyAddr != phyAddr || !a.write)
            continue;
        if (a.reg == 13) {
            regcr = a.value;
        } else if (a.reg == 14) {
            if ((regcr >> 14) == 0)
                addr = a.value;
            else
                out.push_back({true, addr, a.value});
        } else {
            out.push_back({false, a.reg, a.value});
        }
    }
    return out;
}

inline int PHY_TEST_reads(uint32_t phyAddr, uint32_t reg)
{
    int n = 0;
    for (const auto& a : MDIO_SIM_log())
        if (a.phyAddr == phyAddr && !a.write && a.reg == reg)
            n++;
    return n;
}

#endif
