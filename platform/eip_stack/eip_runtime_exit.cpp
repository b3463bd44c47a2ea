/* `exit` of the EtherNet/IP program on the host: through the halt seam. */
#include <string>

#include "eip_runtime_exit.h"
#include "sim.h"

/* noreturn comes from the header's declaration. */
extern "C" void EIP_RUNTIME_exit(int status)
{
    SIM_halt(status, "exit(" + std::to_string(status) + ")");
}
