/* `exit` on the host: noted among the start-up calls, then the halt seam. */
#include <string>

#include "board_startup_sim.h"
#include "runtime_exit.h"
#include "sim.h"

/* noreturn comes from the header's declaration. */
extern "C" void RUNTIME_exit(int status)
{
    const std::string call = "exit(" + std::to_string(status) + ")";
    BOARD_STARTUP_SIM_note(call);
    SIM_halt(status, call);
}
