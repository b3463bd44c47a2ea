/* Scanner session played against the running adapter by the host program
 * (host only): Forward_Open, assembly I/O both ways with Linux process-data
 * requests, Set_Attribute_Single of the host name and of a QoS value that the
 * device must save, Forward_Close and an Identity Reset that restarts it. */
#ifndef EIP_SCANNER_SESSION_H
#define EIP_SCANNER_SESSION_H

#include <stdint.h>
#include <string>
#include <vector>

#include "eip_scanner_sim.h"

struct EIP_SESSION_Config {
    uint32_t    cycles = 10;          /* I/O cycles, each checked both ways */
    bool        forever = false;      /* cycle I/O until the program is interrupted */
    int         resetType = 0;        /* Identity Reset type at the end (0, 1 or 2) */
    std::string hostName = "coswenna-scanner";
    uint8_t     qosDscpHigh = 44;     /* QoS attribute 6 (DSCP High) */
    uint32_t    recordId = 0;         /* the configuration record Linux keeps */
    int         startTimeoutMs = 30000;
    int         stepTimeoutMs = 5000;
};

/* Starts the session in its own thread. A failure prints "scanner: FAILED: <reason>"
 * on standard error and stops the simulation with exit code 2; a session that went
 * as expected ends in the device's restart (the warm reset through the halt seam). */
void EIP_SESSION_start(const EIP_SESSION_Config& cfg);
/* Empty while nothing failed. */
std::string EIP_SESSION_failure();

/* A scanner connection to the adapter's assemblies 0x65 (consumed) and 0x64
 * (produced): its ids and the packet interval of both directions. */
struct EIP_SESSION_Connection {
    uint32_t o2tNwConId;
    uint32_t t2oNwConId;
    uint16_t conSerialNum;
    uint32_t orgSerialNum;
    uint32_t rpiUs;
};
/* Forward_Open or Forward_Close of that connection. */
EIP_SIM_Request EIP_SESSION_cmgrRequest(EIP_SIM_Kind kind, const EIP_SESSION_Connection& con);
/* The host name stored in a configuration record of EIP_SESSION_RECORD_SIZE bytes. */
std::string EIP_SESSION_hostNameOf(const std::vector<uint8_t>& rec);

/* Offsets of the configuration record the session checks. */
#define EIP_SESSION_RECORD_SIZE        352u
#define EIP_SESSION_HOST_NAME_OFFSET   81u   /* header 12 + 69 */
#define EIP_SESSION_HOST_NAME_LEN      64u
#define EIP_SESSION_QOS_OFFSET         321u  /* header 12 + 309 */

#endif
