/* DP83867 operations for the PRU support's PHY table. */
#ifndef CUST_PHY_DP83867_H
#define CUST_PHY_DP83867_H

#include <stdint.h>

#include "cust_phy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Identifier bits 31:4 of every DP83867 revision. */
#define CUST_PHY_DP83867_PHY_ID       (0x2000A23u)
#define CUST_PHY_DP83867_NOT_DETECTED ((int16_t)-6)

/* Bounds of the waits on the PHY: back-to-back reads of a self-clearing or
 * power-down bit (about 25 ms of MDIO traffic), and 100 ms pauses for the
 * link to come back after a restart. */
#define CUST_PHY_DP83867_POLL_READS_MAX  (1000u)
#define CUST_PHY_DP83867_LINK_WAIT_MAX   (50u)

/* 0 and the 28 operations stored in pPhyLibDesc_p for a DP83867 (any revision);
 * otherwise -6 and the table untouched. */
int16_t CUST_PHY_DP83867_detect(void* pPhyLibCtxt_p, uint32_t phyId_p, CUST_PHY_SPhyDescriptor* pPhyLibDesc_p);

#ifdef __cplusplus
}
#endif
#endif
