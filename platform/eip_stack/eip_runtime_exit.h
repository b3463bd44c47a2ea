/* `exit` of the EtherNet/IP program's runtime (host stand-in). On the board
 * `exit` runs the exit handlers and spins for ever. On the host it must not end
 * the process behind the simulation's back (task threads still run): it goes
 * through the halt seam, which ends a program with the status and lets a test
 * observe it. Include after <stdlib.h>. */
#ifndef EIP_RUNTIME_EXIT_H
#define EIP_RUNTIME_EXIT_H

#include <stdlib.h>

#if !defined(__arm__)
#ifdef __cplusplus
extern "C" {
#endif
void EIP_RUNTIME_exit(int status) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#define exit(status) EIP_RUNTIME_exit(status)
#endif

#endif
