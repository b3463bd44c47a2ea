/* PHY library entry that the applications register with the PRU support. */
#ifndef CUST_PHY_BASE_H
#define CUST_PHY_BASE_H

#include <stdint.h>

#include "cust_phy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offers phyId_p to the known PHY implementations in turn: 0 as soon as one
 * recognises it (pPhyLibDesc_p filled), else the refusal of the DP83867 entry (-6). */
int16_t CUST_PHY_detect(void* pPhyLibCtxt_p, uint32_t phyId_p, CUST_PHY_SPhyDescriptor* pPhyLibDesc_p);

#ifdef __cplusplus
}
#endif
#endif
