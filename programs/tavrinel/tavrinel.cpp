/* Host program tavrinel: the PROFINET device firmware's own main on the host
 * platform, with the Linux side in the same process and a controller model
 * that plays a session against it. Wiring only. */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linux_side.h"
#include "osal.h"
#include "pn_app_iod_nvdata.h"
#include "pn_controller_session.h"
#include "program_common.h"
#include "sim.h"
#include "tavrinel_hooks.h"

// Sets up one simulated run and turns its outcome into the exit code. Settings come from defaults,
// then the environment, then the options, and are settled before the data directory is taken and
// the simulation starts. The Linux side, its fault and the board hooks are in place before the
// controller thread starts, and the firmware's main then runs on the calling thread. The
// controller's result and the firmware's return value meet only after the join, where the exit
// code is chosen.
int fw_tavrinel_main(void);

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: tavrinel [--data-dir DIR] [--mac ADDR] [--cycles N] [--forever]\n"
                 "                [--linux-mac-fault silent|short|long|wrong-type]\n"
                 "Runs the PROFINET device firmware with Linux and a controller session.\n");
    std::fprintf(to, program::kCommonHelp, "tavrinel", 20u);
    std::fprintf(to,
                 "  --linux-mac-fault KIND  Linux answers every MAC request wrongly\n"
                 "                   (also: environment TAVRINEL_LINUX_MAC_FAULT)\n"
                 "  --help           this text\n");
    std::fprintf(to, program::kExitHelp, program::kEndBudgetMs, program::kEndBudgetMs - program::kLastLinesMs);
}

// Matches whole words, case included. An unknown word returns false and leaves fault as it was, so
// a rejected value cannot disturb an earlier choice.
bool parseFault(const std::string& text, LINUX_Fault& fault)
{
    if (text == "silent")
        fault = LINUX_FAULT_SILENT;
    else if (text == "short")
        fault = LINUX_FAULT_SHORT;
    else if (text == "long")
        fault = LINUX_FAULT_LONG;
    else if (text == "wrong-type")
        fault = LINUX_FAULT_WRONG_TYPE;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    program::begin("tavrinel");
    LINUX_Config linuxCfg;
    linuxCfg.dataDir = "tavrinel-data";
    PN_SESSION_Options session;
    LINUX_Fault macFault = LINUX_FAULT_NONE;
    /* Read before the options, which override it; refused only once --help had its turn. */
    const char* faultEnv = std::getenv("TAVRINEL_LINUX_MAC_FAULT");
    // An empty variable counts as unset. With "bogus" the flag becomes true while macFault stays
    // LINUX_FAULT_NONE.
    const bool  badFaultEnv = faultEnv != nullptr && *faultEnv != '\0' && !parseFault(faultEnv, macFault);
    uint32_t cycles = static_cast<uint32_t>(session.cycles);
    std::vector<program::Option> options = program::commonOptions(linuxCfg, cycles);
    options.push_back({"--linux-mac-fault", "KIND", "fault kind", "silent, short, long or wrong-type",
                       [&macFault](const char* v) { return parseFault(v, macFault); }});
    int parsed = program::parseArgs(argc, argv, options, usage);
    // Zero or more is an exit code to return at once; a negative value means carry on. takeDataDir
    // below follows the same convention.
    if (parsed >= 0)
        return parsed;
    if (badFaultEnv) {
        std::fprintf(stderr, "tavrinel: bad fault kind \"%s\" in TAVRINEL_LINUX_MAC_FAULT (expected silent, short, long or wrong-type)\n", faultEnv);
        return program::EXIT_USAGE;
    }
    session.cycles = static_cast<int>(cycles);
    session.forever = program::state().forever;
    if (int r = program::takeDataDir(linuxCfg.dataDir); r >= 0)
        return r;
    program::setUpProcess();
    program::startSimulation();

    LINUX_start(linuxCfg);
    /* A record write handed to the firmware's write task is on its way to Linux. */
    LINUX_setFirmwareWriting(PN_APP_IOD_NVDATA_RECORD_ID,
                             [] { return OSAL_SIM_signalWorkPending("NVM_APP_WriteAsyncSignal"); });
    // The count of -1 applies the fault to every MAC request, as the help text promises.
    if (macFault != LINUX_FAULT_NONE)
        LINUX_setFault(LINUX_REQ_MAC, macFault, -1);

    TAVRINEL_setBoardHooks();

    session.stop = &program::state().stop;
    session.log = [](const std::string& line) { program::say("[controller] " + line + "\n"); };
    PN_SESSION_Result result;
    // The thread writes result through a reference, so result must outlive it and may be read here
    // only after the join.
    std::thread controller = SIM_startHostThread("controller", [&] {
        result = PN_SESSION_run(session);
        SIM_requestStop(result.ok ? 0 : 1);
    });
    // Joining a thread that never started would throw, so this case ends before the firmware is
    // entered.
    if (!controller.joinable()) {
        program::claimEnd();
        program::finish(program::EXIT_FAILED);
    }
    int fwResult = fw_tavrinel_main();
    controller.join();

    program::claimEnd();
    int code = program::EXIT_DONE;
    std::string lines;
    // A failed session takes precedence: if the firmware's main also returned 1, only the
    // controller's reason is reported.
    if (!result.ok) {
        lines = "\n[tavrinel] FAILED: " + result.reason + "\n";
        code = program::EXIT_FAILED;
    } else if (fwResult != 0) {
        lines = "\n[tavrinel] FAILED: the firmware's main returned " + std::to_string(fwResult) + "\n";
        code = program::EXIT_FAILED;
    }
    program::exitNow(program::checkRecords(code, lines, "\n[tavrinel] session completed\n"));
}
