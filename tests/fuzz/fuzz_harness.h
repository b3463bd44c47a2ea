/* What every firmware fuzz target does around its own run: halts throw, time
 * is virtual and the console quiet; a halt of the firmware is a crash, and so
 * is a halt recorded by a task; each input starts on a fresh simulation. */
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <stdio.h>
#include <stdlib.h>

#include "fuzz_input.h"
#include "sim.h"

inline void FUZZ_simInit()
{
    SIM_setHaltMode(SIM_HALT_THROW);
    SIM_setClockMode(SIM_CLOCK_VIRTUAL);
    SIM_consoleSetEcho(false);
}

/* Runs one input; haltAllowed, when given, names the inputs whose halt is
 * the firmware's answer rather than a fault. */
template <class Run>
inline void FUZZ_runOne(Run run, bool (*haltAllowed)() = nullptr)
{
    try {
        run();
    } catch (const SIM_Halted& h) {
        if (!haltAllowed || !haltAllowed()) {
            fprintf(stderr, "firmware halted (code %d)\n", h.code);
            for (const auto& e : SIM_haltEvents())
                fprintf(stderr, "  %s\n", e.reason.c_str());
            abort();
        }
    }
    /* A halt in a task ends only that thread: look for it here. */
    for (const auto& e : SIM_haltEvents())
        fprintf(stderr, "firmware halted: %s\n", e.reason.c_str());
    FUZZ_CHECK(SIM_haltEvents().empty());
    /* Ends the tasks now: none may outlive the run into the process exit. */
    SIM_reset();
}

#endif
