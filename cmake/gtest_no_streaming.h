/* Forced first into GoogleTest's own sources when it is built here: without
 * its streaming of results to a socket, which nothing uses, a static link does
 * not pull in the C library's name lookup and its warning on every test. */
#include "gtest/internal/gtest-port.h"
#undef GTEST_CAN_STREAM_RESULTS_
#define GTEST_CAN_STREAM_RESULTS_ 0
