/* Benchmark driver shared by both programs' benchmarks.
 *
 *   fw_bench_<program> [Google Benchmark options]    timing of every case
 *   fw_bench_<program> --list                         case names ("(real_time)" at
 *                                                     the end: other tasks do part of it)
 *   fw_bench_<program> --count=<case> [--iterations=N]
 *       runs one case N times (default 10000) without the timing loop, inside
 *       FW_BENCH_countLoop, so callgrind can count exactly that work (by
 *       that function's name) and qemu-arm's trace of the ARM build can find
 *       it (see scripts/bench.sh). Built without
 *       Google Benchmark (the ARM build), the program has only these two. */
#include "fw_bench.h"

#ifndef FW_BENCH_COUNT_ONLY
#include <benchmark/benchmark.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim.h"

namespace {

std::string g_dataDir;

const FW_BenchCase* findCase(const char* name)
{
    for (size_t i = 0; i < FW_BENCH_caseCount; i++)
        if (std::strcmp(FW_BENCH_cases[i].name, name) == 0)
            return &FW_BENCH_cases[i];
    return nullptr;
}

#ifndef FW_BENCH_COUNT_ONLY
void timed(benchmark::State& state, const FW_BenchCase* c)
{
    std::string why;
    if (!c->setUp(&why)) {
        c->tearDown();
        state.SkipWithError(("set-up failed: " + why).c_str());
        return;
    }
    for (auto _ : state)
        c->run();
    bool ok = c->check(&why);
    c->tearDown();
    if (!ok)
        state.SkipWithError(("check failed: " + why).c_str());
}
#endif

} // namespace

void FW_BENCH_freshSim()
{
    SIM_setHaltMode(SIM_HALT_EXIT);
    SIM_setClockMode(SIM_CLOCK_REAL);
    SIM_reset();
    SIM_consoleSetEcho(false);
    SIM_consoleClear();
}

std::string FW_BENCH_dataDir()
{
    if (g_dataDir.empty()) {
        char tmpl[] = "/tmp/fw_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::perror("fw_bench: mkdtemp");
            std::exit(2);
        }
        g_dataDir = tmpl;
    }
    return g_dataDir;
}

void FW_BENCH_cleanup()
{
    SIM_reset();
    if (!g_dataDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_dataDir, ec);
        g_dataDir.clear();
    }
}

/* The counted region: nothing else runs in it. Not inlined, so callgrind can
 * find it by name. */
extern "C" __attribute__((noinline)) void FW_BENCH_countLoop(void (*run)(), unsigned long iterations)
{
    for (unsigned long i = 0; i < iterations; i++)
        run();
    __asm__ volatile("" ::: "memory");
}

static int countMode(const char* name, unsigned long iterations)
{
    const FW_BenchCase* c = findCase(name);
    if (!c) {
        std::fprintf(stderr, "fw_bench: no case %s (see --list)\n", name);
        return 2;
    }
    std::string why;
    if (!c->setUp(&why)) {
        c->tearDown();
        std::fprintf(stderr, "fw_bench: %s: set-up failed: %s\n", name, why.c_str());
        return 1;
    }
    /* Warm-up: first-touch, lazy binding and first-time paths stay out of the count. */
    for (int i = 0; i < 100; i++)
        c->run();
    FW_BENCH_countLoop(c->run, iterations);
    bool ok = c->check(&why);
    c->tearDown();
    if (!ok) {
        std::fprintf(stderr, "fw_bench: %s: check failed: %s\n", name, why.c_str());
        return 1;
    }
    std::printf("count %s iterations %lu\n", name, iterations);
    return 0;
}

int main(int argc, char** argv)
{
    const char* count = nullptr;
    unsigned long iterations = 10000;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--list") == 0) {
            for (size_t k = 0; k < FW_BENCH_caseCount; k++)
                std::printf("%-28s %s%s\n", FW_BENCH_cases[k].name, FW_BENCH_cases[k].what,
                            FW_BENCH_cases[k].realTime ? " (real_time)" : "");
            return 0;
        }
        if (std::strncmp(argv[i], "--count=", 8) == 0)
            count = argv[i] + 8;
        else if (std::strncmp(argv[i], "--iterations=", 13) == 0)
            iterations = std::strtoul(argv[i] + 13, nullptr, 10);
    }
    if (count) {
        if (iterations == 0) {
            std::fprintf(stderr, "fw_bench: --iterations must be a positive number\n");
            return 2;
        }
        return countMode(count, iterations);
    }

#ifdef FW_BENCH_COUNT_ONLY
    std::fprintf(stderr, "fw_bench: built without Google Benchmark: only --list and --count\n");
    return 2;
#else
    for (size_t k = 0; k < FW_BENCH_caseCount; k++) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(FW_BENCH_cases[k].name, timed, &FW_BENCH_cases[k]);
        if (FW_BENCH_cases[k].realTime)
            b->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
#endif
}
