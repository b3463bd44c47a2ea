/* Host simulation core: one clock, one halt seam, one register seam, console capture.
 * Host-only API used by platform stand-ins, programs and tests (never by firmware code). */
#ifndef SIM_H
#define SIM_H

#include <stdint.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- clock ---------------------------------------------------------------
 * Real mode (programs): monotonic wall time.
 * Virtual mode (unit tests, the default in tests): time moves when a test
 * advances it, or, with auto-advance on (the default), when every task thread
 * is blocked on the clock (a sleep, a timed or untimed wait) and none of the
 * blocked waits can go on: then it jumps to the earliest deadline of a sleep,
 * a timed wait or an armed software clock. A wait under a lock that a task
 * holds across its own wait on the clock cannot go on. So a 5 s wait costs next to nothing, and how fast the host
 * runs (load, sanitizers, an emulator) never decides whether an answer or a
 * time-out comes first. Threads that are no tasks (a test's own thread) do not
 * hold time back unless they wait on the clock. */
typedef enum { SIM_CLOCK_REAL = 0, SIM_CLOCK_VIRTUAL = 1 } SIM_ClockMode_t;

void     SIM_setClockMode(SIM_ClockMode_t mode); /* resets virtual time to 0 */
SIM_ClockMode_t SIM_getClockMode(void);
uint64_t SIM_nowUs(void);
void     SIM_advanceUs(uint64_t us);              /* virtual mode only; wakes timed waiters */
void     SIM_sleepUs(uint64_t us);                /* task sleep on the one clock */

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <functional>
#include <string>
#include <vector>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <thread>

/* Block on cv until pred() or the deadline on the sim clock passes.
 * deadlineUs == UINT64_MAX waits forever. Returns pred() at the end.
 * Caller holds lk. Works in both clock modes. pred reads only what lk guards
 * and has no side effects: in virtual mode another thread holding lk may
 * evaluate it to decide whether time may move on. */
bool SIM_waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                   uint64_t deadlineUs, const std::function<bool()>& pred);

/* A task of this name (of the current generation) is blocked on the clock (a
 * sleep, a timed or untimed wait; in real mode a wait on a condition only), has
 * found its condition false, and its deadline has not come. For tests that
 * check that a call blocks: wait for this, not for a while. */
bool SIM_taskWaiting(const std::string& name);

/* Polls pred (every pollMs of real time, under no lock) until it holds; false
 * after timeoutMs. Virtual mode: the time-out is timeoutMs of virtual time and
 * at least timeoutMs of real time, so a wait for what tasks do in virtual time
 * ends the same way on a loaded or slow host. For tests. */
bool SIM_pollUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs);

/* ---- late tasks ----------------------------------------------------------
 * With the environment variable SIM_LATE_MS=n every task runs up to n ms of
 * real time late when it starts, before a sleep and after each wait (a random
 * share), as on a loaded host; all tasks together at most 200 * n ms plus four
 * fifths of the time since the first task started, so a program takes at most
 * about five times as long. The suite passes with it: a test waits for what it checks. */

/* ---- halt seam -----------------------------------------------------------
 * Everything that never returns on the board (fatal assert, exit, reset, a task
 * that parks forever) calls SIM_halt. The event is recorded first.
 * SIM_HALT_EXIT (programs): says "[sim] halt (code): reason" on standard
 *   error and ends the process with the code; or, with a hook, leaves the line
 *   and the exit status to the hook.
 * SIM_HALT_THROW (tests, default): throws SIM_Halted, which unwinds the calling
 *   thread; a task thread then ends quietly (as if parked), and a test observes
 *   it with EXPECT_THROW or SIM_haltEvents(). Firmware is built without
 *   exceptions but keeps unwind tables on the host, so the throw passes it. */
struct SIM_HaltEvent {
    int         code;
    std::string reason;
};
struct SIM_Halted {
    int code;
};
typedef enum { SIM_HALT_THROW = 0, SIM_HALT_EXIT = 1 } SIM_HaltMode_t;
void SIM_setHaltMode(SIM_HaltMode_t mode);
/* SIM_HALT_EXIT: the program's last word on a halt: it says line (the halt's
 * own) and its lines, and returns the exit status; nullptr ends with the
 * halt's code. */
void SIM_setHaltExitHook(int (*hook)(int code, const std::string& line));
[[noreturn]] void SIM_halt(int code, const std::string& reason);
/* Reading or clearing the events counts as seeing them (see below). */
std::vector<SIM_HaltEvent> SIM_haltEvents();
void SIM_clearHaltEvents();
/* The halts of task threads that no SIM_haltEvents or SIM_clearHaltEvents saw,
 * also from before a reset (the halt unwinds only its own thread, so nothing
 * else shows it); the list starts empty again. For the tests' fixture. */
std::vector<SIM_HaltEvent> SIM_takeUnseenTaskHalts();
/* Virtual mode: time moves on by itself when all tasks are blocked (default on).
 * Off: sleeps and timed waits wait until a test advances the clock. */
void SIM_setAutoAdvance(bool on);
bool SIM_getAutoAdvance();

/* A program asks the whole simulation to stop (OSAL_startOs returns). */
void SIM_requestStop(int exitCode);
bool SIM_stopRequested();
int  SIM_stopCode();
/* Blocks until SIM_requestStop. */
void SIM_waitForStop();

/* ---- task threads --------------------------------------------------------
 * Every task the platform starts (OSAL, TaskP, stack models) runs through
 * SIM_startThread. SIM_reset kills them: each blocking wait of a task from an
 * older generation throws SIM_Killed, which ends the thread, and reset joins.
 * A task of an older generation that starts a task is ended the same way. */
struct SIM_Killed {};
/* False when the host cannot start the thread (no memory or thread left to
 * it): the failure is kept (SIM_threadFailures) and said to the hook. */
bool SIM_startThread(const std::string& name, std::function<void()> body);
/* A thread of the host's own (no task): not joinable when the host refused it,
 * which is kept and said as for a task. */
std::thread SIM_startHostThread(const std::string& name, std::function<void()> body);
/* The threads the host refused since the last reset: "\"<name>\": <why>". */
std::vector<std::string> SIM_threadFailures();
/* Called (outside every lock of the simulation) after each refused thread. */
void SIM_setThreadFailHook(void (*hook)());
/* Test face: with this environment variable naming a thread (task or host
 * thread), the host refuses to start it, as under an address-space limit. */
#define SIM_FAIL_THREAD_ENV "SIM_FAIL_THREAD"
/* Ends every task thread and returns once none of them is left (the first
 * step of SIM_reset). */
void SIM_endTasks();
/* Task threads started since the last reset (running or ended, not joined). */
size_t SIM_taskThreads();
/* Called by every blocking primitive and yield: throws SIM_Killed in a stale task. */
void SIM_checkKilled();
bool SIM_isTaskThread();
std::string SIM_currentTaskName();

/* ---- interrupt context ---------------------------------------------------
 * Platform code running an "interrupt" (mailbox, timer ISR, ADC ISR) marks the
 * current thread so DebugP log drops lines and tests can tell. */
struct SIM_IsrScope {
    SIM_IsrScope();
    ~SIM_IsrScope();
};
bool SIM_inIsr();

/* ---- register seam -------------------------------------------------------
 * Raw 32-bit register accesses by address. Writes are recorded; reads come
 * from a memory of last written values unless a model claims the address. */
struct SIM_RegAccess {
    bool     write;
    uintptr_t addr;
    uint32_t value;
};
struct SIM_RegModel {
    /* return true if the model handled the access */
    std::function<bool(uintptr_t addr, uint32_t* value)> read;
    std::function<bool(uintptr_t addr, uint32_t value)>  write;
};
void     SIM_regWrite(uintptr_t addr, uint32_t value);
uint32_t SIM_regRead(uintptr_t addr);
void     SIM_regAddModel(uintptr_t base, uintptr_t size, SIM_RegModel model);
std::vector<SIM_RegAccess> SIM_regLog();
void     SIM_regClear();

/* ---- console capture -----------------------------------------------------
 * Every console line that reaches the outside (debug log, UART) is appended
 * here; programs also echo to stdout when echo is on. */
void SIM_consoleWrite(const char* text, size_t len);
std::string SIM_consoleText();
std::vector<std::string> SIM_consoleLines();   /* split on '\n', '\r' dropped */
bool SIM_consoleContains(const std::string& needle);
void SIM_consoleClear();
void SIM_consoleSetEcho(bool on);
/* Waits until the console holds needle; false on timeout (as SIM_pollUntil). */
bool SIM_consoleWaitFor(const std::string& needle, int timeoutMs);

/* ---- program output -------------------------------------------------------
 * Every line a program prints (console echo, the Linux side, the models, the
 * program's own) goes to descriptor fd in one write of its own, with no
 * buffer in between, so nothing is held that a stop would need and no line
 * is written twice. A write may wait for a slow reader until the run ends:
 * from the first SIM_outputEnding on (the claim of the run's end), every
 * write, one already waiting included, waits for the descriptor at most until
 * budgetMs after that call, then drops what is left; none blocks in the
 * kernel. */
void SIM_print(int fd, const std::string& text);
void SIM_outputEnding(int budgetMs);
/* The program's end has begun (the Linux side's grace for record writes):
 * test faces that hold something until then let it go. */
void SIM_setRunEnding();
bool SIM_runEnding();

/* ---- reset ---------------------------------------------------------------
 * Each stand-in registers a reset hook; SIM_reset runs them all (tests call it
 * in SetUp). Order of registration is kept. */
void SIM_registerReset(const char* name, std::function<void()> hook);
void SIM_reset();
#endif

#endif
