/* coswenna on the host: the firmware's own main on the platform, with the
 * Linux side in the same process and a scanner model playing a session. */
#include <cstdio>
#include <string>
#include <vector>

#include "device_profile_cfg.h"
#include "eip_scanner_session.h"
#include "linux_side.h"
#include "program_common.h"
#include "sim.h"

int fw_coswenna_main(int argc, char* argv[]);

namespace {

/* The firmware's configuration record (its main sets the id). */
constexpr uint16_t kConfigRecordId = 0;

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: coswenna [--data-dir DIR] [--mac ADDR] [--cycles N] [--forever] [--reset-type 0|1|2]\n"
                 "Runs the EtherNet/IP adapter firmware with Linux and a scanner session.\n");
    std::fprintf(to, program::kCommonHelp, "coswenna", 10u);
    std::fprintf(to,
                 "  --reset-type T   type of the Identity Reset that ends the session: 0 (default)\n"
                 "                   keeps the configuration; 1 restores the default configuration;\n"
                 "                   2 restores it too but keeps the communication settings (IP\n"
                 "                   address, mask, gateway, name servers, domain and host name,\n"
                 "                   configuration method, interface and multicast settings)\n"
                 "  --help           this text\n");
    std::fprintf(to, program::kExitHelp, program::kEndBudgetMs, program::kEndBudgetMs - program::kLastLinesMs);
}

} // namespace

int main(int argc, char* argv[])
{
    program::begin("coswenna");
    LINUX_Config linux;
    linux.dataDir = "coswenna-data";
    EIP_SESSION_Config session;

    std::vector<program::Option> options = program::commonOptions(linux, session.cycles);
    options.push_back({"--reset-type", "T", "reset type", "0, 1 or 2", [&session](const char* v) {
                           unsigned long n;
                           if (!program::parseNumber(v, 0, 2, n))
                               return false;
                           session.resetType = static_cast<int>(n);
                           return true;
                       }});
    int parsed = program::parseArgs(argc, argv, options, usage);
    if (parsed >= 0)
        return parsed;
    session.forever = program::state().forever;
    if (int r = program::takeDataDir(linux.dataDir); r >= 0)
        return r;
    program::setUpProcess();
    program::startSimulation();

    LINUX_start(linux);
    /* A configuration marked changed is a write decided, from then until the run loop has written it. */
    LINUX_setFirmwareWriting(kConfigRecordId, [] { return DEVICE_PROFILE_CFG_hasUnwrittenChange(); });
    EIP_SESSION_start(session);

    char  name[] = "coswenna";
    char* fwArgv[] = {name, nullptr};
    int   rc = fw_coswenna_main(1, fwArgv);
    program::claimEnd();
    std::string line;
    if (rc != 0)
        line = "[coswenna] FAILED: the firmware's main returned " + std::to_string(rc) + "\n";
    /* A session that went as expected ends in the restart (a halt); getting
     * here means the scanner or the firmware stopped it. */
    program::finish(rc != 0 || SIM_stopCode() != 0 ? program::EXIT_FAILED : program::EXIT_DONE, line);
}
