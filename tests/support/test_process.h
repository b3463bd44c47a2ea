/* Starting a program of this build as a process (end-to-end, kill and soak
 * tests). A cross build runs its programs through the emulator CMake was given
 * (CMAKE_CROSSCOMPILING_EMULATOR, e.g. qemu-arm for the ARM build), so they
 * are started through it too. */
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <string>
#include <vector>

/* What goes before a program's path on a shell command line: the emulator and
 * its options followed by a space, or nothing. */
std::string TEST_runPrefix();

/* A program's command line (its path first) with the emulator's words in
 * front when there is one: build it before fork, then execvp it. */
std::vector<std::string> TEST_commandLine(const std::vector<std::string>& args);

/* execvp of TEST_commandLine of path and args. Returns only when the exec
 * failed. It allocates: call it after fork only from a single-threaded parent. */
void TEST_execv(const std::string& path, const std::vector<std::string>& args);

#endif
