/* Known PHY libraries, offered each identifier the PRU support reads. */
#include "CUST_PHY_base.h"

#include <stddef.h>

#include "CUST_PHY_dp83867.h"

// Walks a table of detection functions in order and stops at the first that returns 0, so the
// table order decides who gets the identifier first; NULL entries are skipped.
static const CUST_PHY_CBextPhyLibDetect_t CUST_PHY_knownImplementation_s[] = {
    CUST_PHY_DP83867_detect,
    NULL,
};

int16_t CUST_PHY_detect(void* pPhyLibCtxt_p, uint32_t phyId_p, CUST_PHY_SPhyDescriptor* pPhyLibDesc_p)
{
    int16_t result = CUST_PHY_DP83867_NOT_DETECTED;
    for (size_t i = 0; i < sizeof(CUST_PHY_knownImplementation_s) / sizeof(CUST_PHY_knownImplementation_s[0]); ++i) {
        if (CUST_PHY_knownImplementation_s[i] == NULL)
            continue;
        const int16_t r = CUST_PHY_knownImplementation_s[i](pPhyLibCtxt_p, phyId_p, pPhyLibDesc_p);
        if (r == 0)
            return 0;
        // Entry 0 alone sets the refusal code; later refusals are dropped.
        if (i == 0)
            result = r;
    }
    return result;
}
