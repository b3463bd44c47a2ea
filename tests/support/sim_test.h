/* Common fixture: a fresh simulation (virtual clock, halts as exceptions, no
 * tasks, empty console and register log) for every test. A halt in a task
 * thread ends only that thread, so a test that ends with a task halt it did not
 * look at (SIM_haltEvents or SIM_clearHaltEvents) fails. */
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
        (void)SIM_takeUnseenTaskHalts(); /* a test before that failed has answered for them */
    }
    void TearDown() override
    {
        /* Once no task is left, none can halt after the look. */
        SIM_endTasks();
        for (const auto& h : SIM_takeUnseenTaskHalts())
            ADD_FAILURE() << "a task halted and the test did not look: (" << h.code << ") " << h.reason;
        SIM_reset();
    }
};

/* Runs stmt and expects it to halt through the halt seam. */
#define EXPECT_HALTS(stmt) EXPECT_THROW(stmt, SIM_Halted)

#endif
