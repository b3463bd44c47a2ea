/* Benchmark cases of one host program. Each case brings its part of the
 * firmware up on the platform (setUp), then runs one unit of work per call
 * (run); check tells afterwards whether the work was done right, so a figure
 * is never taken from a path that failed. The same table feeds Google
 * Benchmark's timing loop and the count mode that scripts/bench.sh runs under
 * callgrind. */
#ifndef FW_BENCH_H
#define FW_BENCH_H

#include <stddef.h>
#include <string>

struct FW_BenchCase {
    const char* name;
    const char* what;               /* one line for the listing */
    bool realTime;                  /* other tasks do part of the work: time the wall clock */
    bool (*setUp)(std::string* why);
    void (*run)();
    bool (*check)(std::string* why);
    void (*tearDown)();
};

/* Defined by each program's case file. */
extern const FW_BenchCase FW_BENCH_cases[];
extern const size_t FW_BENCH_caseCount;

/* Fresh simulation for a case: real clock, halts end the program, no tasks,
 * console capture empty and not echoed. */
void FW_BENCH_freshSim();
/* A scratch data directory for the Linux side (removed by FW_BENCH_cleanup). */
std::string FW_BENCH_dataDir();
/* Kills the case's tasks and removes its data directory. */
void FW_BENCH_cleanup();

#endif
