/* `exit` of the C runtime as the firmware of both programs calls it (host
 * stand-in). On the board `exit` runs the exit handlers and spins for ever. On
 * the host it must not end the process behind the simulation's back (task
 * threads still run): it goes through the halt seam, which ends a program with
 * the status and lets a test observe it. Include after the C library headers. */
#ifndef RUNTIME_EXIT_H
#define RUNTIME_EXIT_H

#include <stdlib.h>

#if defined(__linux__) /* every host build, x86 or ARM; the R5F build has no OS */
#ifdef __cplusplus
extern "C" {
#endif
void RUNTIME_exit(int status) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#define exit(status) RUNTIME_exit(status)
#endif

#endif
