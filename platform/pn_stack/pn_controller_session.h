/* The controller session that the host program tavrinel plays against the
 * running device (host only): waits for the start-up, reports what the device
 * restored, connects an AR, runs cyclic data both ways while Linux exchanges
 * process data, writes and reads a user record, sets the station name and
 * writes I&M1 (both must be saved), disconnects and shuts Linux down. */
#ifndef PN_CONTROLLER_SESSION_H
#define PN_CONTROLLER_SESSION_H

#include <stdint.h>
#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include "pn_controller.h"

struct PN_SESSION_Options {
    int         cycles = 20;             /* cyclic exchanges (each with a Linux request) */
    bool        forever = false;         /* cycle until *stop is set */
    const std::atomic<bool>* stop = nullptr;
    int         startupTimeoutMs = 10000;
    std::string stationName = "tavrinel-dev";
    std::string im1Function = "process-data bridge";
    std::string im1Location = "cabinet 7";
    /* Where the session's own lines go (one line each, without line end). */
    std::function<void(const std::string&)> log;
};

struct PN_SESSION_Result {
    bool        ok = false;
    std::string reason; /* why it failed */
};

PN_SESSION_Result PN_SESSION_run(const PN_SESSION_Options& options);

/* The device's additional submodules the session expects besides the built-in
 * ones (slot 2: an input module with a 4-byte input submodule). */
std::vector<PNC_ExpSubmod> PN_SESSION_expected();

/* Stack behaviours the session needs beyond the controller model: a DCP set of
 * the station name (stored as remanent kind 1), and I&M1 written to and read
 * from a submodule (kind 4 with the submodule's place in the real
 * configuration). A write waits until the application has confirmed
 * the store with PN_API_IOD_dataStoreComplete. */
bool PN_SESSION_dcpSetName(const std::string& name);
bool PN_SESSION_writeIm1(uint32_t api, uint32_t slot, uint32_t subslot, const uint8_t data[54],
                             int timeoutMs = 5000);
bool PN_SESSION_readIm1(uint32_t api, uint32_t slot, uint32_t subslot, uint8_t data[54]);

#endif
