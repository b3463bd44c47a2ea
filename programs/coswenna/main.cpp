/* coswenna on the host: the firmware's own main on the platform, with the
 * Linux side in the same process and a scanner model playing a session. */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "eip_startup_session.h"
#include "linux_side.h"
#include "sim.h"

int fw_coswenna_main(int argc, char* argv[]);

namespace {

void usage(const char* prog)
{
    std::fprintf(stderr,
                 "usage: %s [--data-dir DIR] [--mac aa:bb:cc:dd:ee:ff] [--cycles N] [--forever] [--reset-type 0|1|2]\n",
                 prog);
}

bool parseMac(const char* text, std::array<uint8_t, 6>& mac)
{
    unsigned b[6];
    char tail;
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; i++) {
        if (b[i] > 0xFF)
            return false;
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

bool parseCount(const char* text, long min, long max, long& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    LINUX_Config linux;
    linux.dataDir = "build/data/coswenna";
    EIP_SESSION_Config session;

    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        long n = 0;
        if (a == "--data-dir" && hasValue) {
            linux.dataDir = argv[++i];
        } else if (a == "--mac" && hasValue) {
            if (!parseMac(argv[++i], linux.mac)) {
                std::fprintf(stderr, "coswenna: bad MAC address %s\n", argv[i]);
                return 64;
            }
        } else if (a == "--cycles" && hasValue) {
            if (!parseCount(argv[++i], 1, 1000000, n)) {
                std::fprintf(stderr, "coswenna: bad cycle count %s\n", argv[i]);
                return 64;
            }
            session.cycles = static_cast<uint32_t>(n);
        } else if (a == "--forever") {
            session.forever = true;
        } else if (a == "--reset-type" && hasValue) {
            if (!parseCount(argv[++i], 0, 2, n)) {
                std::fprintf(stderr, "coswenna: bad reset type %s\n", argv[i]);
                return 64;
            }
            session.resetType = static_cast<int>(n);
        } else {
            usage(argv[0]);
            return 64;
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(linux.dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "coswenna: cannot use data directory %s\n", linux.dataDir.c_str());
        return 66;
    }

    SIM_setClockMode(SIM_CLOCK_REAL);
    SIM_setHaltMode(SIM_HALT_EXIT);
    SIM_consoleSetEcho(true);

    LINUX_start(linux);
    EIP_SESSION_start(session);

    char  name[] = "coswenna";
    char* fwArgv[] = {name, nullptr};
    int   rc = fw_coswenna_main(1, fwArgv);
    if (rc != 0) {
        std::fprintf(stderr, "coswenna: firmware main returned %d\n", rc);
    }
    int code = rc != 0 ? 1 : SIM_stopCode();
    std::fflush(stdout);
    std::fflush(stderr);
    /* Firmware tasks are still running: leave without tearing down statics under them. */
    std::_Exit(code);
}
