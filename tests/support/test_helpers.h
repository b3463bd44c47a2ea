/* Helpers shared by the tests: the console print hook that tests register with
 * the OS abstraction, counting console text, and waiting in real time for what
 * another thread does (never a timing assertion). */
#ifndef TEST_HELPERS_H
#define TEST_HELPERS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

/* OSAL print-out hook: the formatted text (at most 511 characters a call)
 * reaches the captured console. */
void TEST_consoleHook(void* pContext, const char* pFormat, va_list arg);

/* How many times needle stands in the captured console. */
size_t TEST_consoleCount(const std::string& needle);

/* Polls (every pollMs of real time) until pred holds; false after timeoutMs of
 * the clock: with the virtual clock, timeoutMs of virtual time and at least as
 * much real time, so what tasks do in virtual time is waited for whatever the
 * host's load. */
bool TEST_waitFor(const std::function<bool()>& pred, int timeoutMs = 5000, int pollMs = 1);

/* Virtual clock: lets the tasks run until the clock has moved on by us, so
 * everything due before then has been done, however slow the host. For
 * checking that something does not happen. A task that never blocks holds the
 * clock for good: after giveUpMs of real time the test fails instead. */
void TEST_runFor(uint64_t us, int giveUpMs = 120000);

/* Waits until the task named name blocks (SIM_taskWaiting) or stop holds;
 * true when it blocked. */
bool TEST_waitBlocked(const std::string& name, const std::function<bool()>& stop = [] { return false; });

#endif
