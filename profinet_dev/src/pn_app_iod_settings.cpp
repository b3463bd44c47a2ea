/* Device settings applied by the stack: IP address. */
#include "pn_app_iod_settings.h"

#include "osal.h"

/* Octet n of a value in network byte order (first octet in the lowest byte). */
#define PN_APP_IOD_OCTET(v, n) ((int)(((v) >> (8u * (n))) & 0xFFu))

void PN_APP_IOD_cbReportipAddr(const PN_API_IOD_Handle_t* pnHandle, uint32_t ipAddr, uint32_t subnetMask,
                               uint32_t defaultGw)
{
    (void)pnHandle;
    OSAL_printf("IP address = %d.%d.%d.%d, Subnet mask = %d.%d.%d.%d, Default router = %d.%d.%d.%d\r\n",
                PN_APP_IOD_OCTET(ipAddr, 0), PN_APP_IOD_OCTET(ipAddr, 1), PN_APP_IOD_OCTET(ipAddr, 2),
                PN_APP_IOD_OCTET(ipAddr, 3), PN_APP_IOD_OCTET(subnetMask, 0), PN_APP_IOD_OCTET(subnetMask, 1),
                PN_APP_IOD_OCTET(subnetMask, 2), PN_APP_IOD_OCTET(subnetMask, 3), PN_APP_IOD_OCTET(defaultGw, 0),
                PN_APP_IOD_OCTET(defaultGw, 1), PN_APP_IOD_OCTET(defaultGw, 2), PN_APP_IOD_OCTET(defaultGw, 3));
}
