/* Shared by the fuzz targets of the EtherNet/IP configuration record: the
 * adapter and CIP node with the record's capture hooked as the application
 * hooks it, a stubbed non-volatile access (record 0 from the input, writes
 * captured), and the checks every target makes on the record. */
#ifndef FUZZ_EIP_CFG_H
#define FUZZ_EIP_CFG_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "ei_api_adp.h"
#include "ei_api_cip.h"

constexpr size_t kCfgLen = 352;

struct CfgStore {
    std::vector<uint8_t> record;       /* what Linux holds as record 0 */
    bool                 readFails = false;
    int                  writes = 0;
};
extern CfgStore g_store;

/* The factory record: header and the adapter's defaults, byte by byte. */
std::vector<uint8_t> CFG_factory();
/* True when a start-up read must take the record as it is. */
bool CFG_headerValid(const std::vector<uint8_t>& rec);

/* Fresh simulation; adapter and node as the application creates them, the
 * profile registered and the record layer initialised; withStack: the stack
 * started, so its task serves the scanner model. */
EI_API_ADP_T* CFG_start(bool withStack = false);
/* The record in RAM. */
std::vector<uint8_t> CFG_ram();
/* The adapter holds what the RAM record says, field by field. */
void CFG_checkMirror();
/* Start-up as the application runs it: read, apply, then the run loop's first
 * pass (a set flag writes the record). Checks the read's decision, the
 * fallback to the defaults and the mirror. Returns whether the read found the
 * record valid (false when it failed). */
bool CFG_boot(EI_API_ADP_T* adapter);
/* One pass of the run loop: takes the flag and writes when it was set. */
bool CFG_runLoopPass();
/* A power cycle: everything restarts with what Linux holds; what the device
 * wrote must come back unchanged, and be accepted by the adapter as it is. */
void CFG_powerCycleAndCheck();

void CFG_fuzzInit();
/* Runs fn, turning a halt of the firmware into a crash. */
void CFG_runGuarded(void (*fn)(const uint8_t*, size_t), const uint8_t* data, size_t size);

#endif
