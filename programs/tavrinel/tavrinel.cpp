/* Host program tavrinel: the PROFINET device firmware's own main on the host
 * platform, with the Linux side in the same process and a controller model
 * that plays a session against it. Wiring only. */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "linux_side.h"
#include "pn_controller_session.h"
#include "program_common.h"
#include "sim.h"
#include "tavrinel_hooks.h"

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
    std::fprintf(to, "%s", program::kExitHelp);
}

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
    if (const char* env = std::getenv("TAVRINEL_LINUX_MAC_FAULT"); env && *env && !parseFault(env, macFault)) {
        std::fprintf(stderr, "tavrinel: bad fault kind \"%s\" in TAVRINEL_LINUX_MAC_FAULT (expected silent, short, long or wrong-type)\n", env);
        return program::EXIT_USAGE;
    }
    uint32_t cycles = static_cast<uint32_t>(session.cycles);
    std::vector<program::Option> options = program::commonOptions(linuxCfg, cycles);
    options.push_back({"--linux-mac-fault", "KIND", "fault kind", "silent, short, long or wrong-type",
                       [&macFault](const char* v) { return parseFault(v, macFault); }});
    int parsed = program::parseArgs(argc, argv, options, usage);
    if (parsed >= 0)
        return parsed;
    session.cycles = static_cast<int>(cycles);
    session.forever = program::state().forever;
    program::setUpProcess();
    if (int r = program::takeDataDir(linuxCfg.dataDir); r >= 0)
        return r;
    program::startSimulation();

    LINUX_start(linuxCfg);
    if (macFault != LINUX_FAULT_NONE)
        LINUX_setFault(LINUX_REQ_MAC, macFault, -1);

    TAVRINEL_setBoardHooks();

    session.stop = &program::state().stop;
    session.log = [](const std::string& line) {
        std::printf("[controller] %s\n", line.c_str());
        std::fflush(stdout);
    };
    PN_SESSION_Result result;
    std::thread controller([&] {
        result = PN_SESSION_run(session);
        SIM_requestStop(result.ok ? 0 : 1);
    });
    int fwResult = fw_tavrinel_main();
    controller.join();

    program::claimEnd();
    int code = program::EXIT_DONE;
    if (!result.ok) {
        std::printf("\n[tavrinel] FAILED: %s\n", result.reason.c_str());
        code = program::EXIT_FAILED;
    } else if (fwResult != 0) {
        std::printf("\n[tavrinel] FAILED: the firmware's main returned %d\n", fwResult);
        code = program::EXIT_FAILED;
    }
    code = program::checkRecords(code);
    if (code == program::EXIT_DONE)
        std::printf("\n[tavrinel] session completed\n");
    program::exitNow(code);
}
