/* Common fixture: a fresh simulation (virtual clock, halts as exceptions, no
 * tasks, empty console and register log) for every test. */
#ifndef SIM_TEST_H
#define SIM_TEST_H

#include <gtest/gtest.h>
#include "sim.h"

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SIM_setHaltMode(SIM_HALT_THROW);
        SIM_setClockMode(SIM_CLOCK_VIRTUAL);
        SIM_reset();
    }
    void TearDown() override { SIM_reset(); }
};

/* Runs stmt and expects it to halt through the halt seam. */
#define EXPECT_HALTS(stmt) EXPECT_THROW(stmt, SIM_Halted)

#endif
