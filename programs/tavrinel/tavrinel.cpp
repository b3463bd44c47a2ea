/* Host program tavrinel: the PROFINET device firmware's own main on the host
 * platform, with the Linux side in the same process and a controller model
 * that plays a session against it. Wiring only. */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "appHwBoardInfo.h"
#include "appPRUConfig.h"
#include "linux_side.h"
#include "pn_stack_sim.h"
#include "pn_startup_session.h"
#include "sim.h"

int fw_tavrinel_main(void);

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop = true;
}

void usage()
{
    std::printf(
        "usage: tavrinel [--data-dir DIR] [--mac aa:bb:cc:dd:ee:ff] [--cycles N] [--forever]\n"
        "                [--linux-mac-fault silent|short|long|wrong-type]\n"
        "  --data-dir DIR   where Linux keeps the non-volatile records (default ./tavrinel-data)\n"
        "  --mac ADDR       the MAC address Linux hands out (default 02:00:00:00:00:01)\n"
        "  --cycles N       cyclic exchanges of the controller session (default 20)\n"
        "  --forever        keep exchanging cyclic data until interrupted (Ctrl-C)\n"
        "  --linux-mac-fault KIND  Linux answers every MAC request wrongly\n"
        "                   (also: environment TAVRINEL_LINUX_MAC_FAULT)\n");
}

bool parseMac(const char* text, std::array<uint8_t, 6>& mac)
{
    unsigned v[6];
    char tail;
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; i++) {
        if (v[i] > 0xFF)
            return false;
        mac[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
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
    LINUX_Config linuxCfg;
    linuxCfg.dataDir = "tavrinel-data";
    PN_STARTUP_SessionOptions session;
    LINUX_Fault macFault = LINUX_FAULT_NONE;
    if (const char* env = std::getenv("TAVRINEL_LINUX_MAC_FAULT"); env && *env && !parseFault(env, macFault)) {
        std::fprintf(stderr, "tavrinel: unknown TAVRINEL_LINUX_MAC_FAULT \"%s\"\n", env);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--data-dir" && value) {
            linuxCfg.dataDir = value;
            i++;
        } else if (arg == "--mac" && value && parseMac(value, linuxCfg.mac)) {
            i++;
        } else if (arg == "--cycles" && value && std::atoi(value) > 0) {
            session.cycles = std::atoi(value);
            i++;
        } else if (arg == "--forever") {
            session.forever = true;
        } else if (arg == "--linux-mac-fault" && value && parseFault(value, macFault)) {
            i++;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "tavrinel: bad argument \"%s\"\n", arg.c_str());
            usage();
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(linuxCfg.dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "tavrinel: cannot create %s: %s\n", linuxCfg.dataDir.c_str(), ec.message().c_str());
        return 2;
    }

    SIM_setClockMode(SIM_CLOCK_REAL);
    SIM_setHaltMode(SIM_HALT_EXIT);
    SIM_consoleSetEcho(true);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    LINUX_start(linuxCfg);
    if (macFault != LINUX_FAULT_NONE)
        LINUX_setFault(LINUX_REQ_MAC, macFault, -1);

    /* The stack's board hooks: its board-support reading of the board
     * information, and the PRU set-up of its Ethernet driver. */
    PN_SIM_BoardHooks hooks;
    hooks.boardInfoRead = [](uint8_t mac[6]) -> uint32_t {
        if (APP_HW_BOARD_INFO_read() != APP_HW_eNO_ERROR)
            return 1;
        std::memcpy(mac, APP_HW_BOARD_INFO_getMacInfo()->macAddr, 6);
        return 0;
    };
    hooks.pruInit = [] { return APP_pruInit(); };
    PN_SIM_setBoardHooks(hooks);

    session.stop = &g_stop;
    session.log = [](const std::string& line) {
        std::printf("[controller] %s\n", line.c_str());
        std::fflush(stdout);
    };
    PN_STARTUP_SessionResult result;
    std::thread controller([&] {
        result = PN_STARTUP_SIM_runSession(session);
        SIM_requestStop(result.ok ? 0 : 1);
    });
    int fwResult = fw_tavrinel_main();
    controller.join();

    int code = 0;
    if (!result.ok) {
        std::printf("\n[tavrinel] FAILED: %s\n", result.reason.c_str());
        code = 1;
    } else if (fwResult != 0) {
        std::printf("\n[tavrinel] FAILED: the firmware's main returned %d\n", fwResult);
        code = 1;
    } else {
        std::printf("\n[tavrinel] session completed\n");
    }
    std::fflush(stdout);
    /* The firmware's tasks never end: leave without tearing them down. */
    std::_Exit(code);
}
