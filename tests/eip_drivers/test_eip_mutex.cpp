/* The three driver mutexes: every result code of init, lock and unlock. */
#include <atomic>
#include <cstring>
#include <thread>

#include "drv_common.h"
#include "sim_test.h"

namespace {

// Exercises the driver mutexes through DRV_COMMON_Mutex_init, Lock and Unlock against the
// simulated semaphore layer. Each test starts from a zeroed shared_resources_container, the state
// in which Lock and Unlock answer NOT_INITIALIZED, so a test calls init itself when it needs
// working mutexes. Failures are injected with the SemaphoreP_SIM calls before the call under test.
// The timeout test also uses held and release as a two-way handshake with a second task.
class DriverMutex : public SimTest {
protected:
    /* members: they outlive the tasks, which SIM_reset ends in TearDown */
    std::atomic<bool> held{false}, release{false};
    void SetUp() override
    {
        SimTest::SetUp();
        std::memset(shared_resources_container, 0, sizeof shared_resources_container);
    }
};

TEST_F(DriverMutex, ErrorTable)
{
    /* before init */
    EXPECT_EQ(DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER),
              DRV_COMMON_MUTEX_eERR_NOT_INITIALIZED);
    EXPECT_EQ(DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC), DRV_COMMON_MUTEX_eERR_NOT_INITIALIZED);
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);

    struct Case {
        const char* what;
        // Handed to SemaphoreP_SIM_failPend before the lock: 1 makes this row's lock fail in the
        // platform layer, 0 injects nothing.
        int failPends;
        DRV_COMMON_Mutex_Type type;
        DRV_COMMON_Mutex_EError lock, unlock;
    } cases[] = {
        {"selector 3", 0, DRV_COMMON_MUTEX_TOTALCOUNT, DRV_COMMON_MUTEX_eERR_INVALID_ARG, DRV_COMMON_MUTEX_eERR_INVALID_ARG},
        {"selector 255", 0, static_cast<DRV_COMMON_Mutex_Type>(255), DRV_COMMON_MUTEX_eERR_INVALID_ARG,
         DRV_COMMON_MUTEX_eERR_INVALID_ARG},
        {"platform failure", 1, DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_eERR_LOCK_FAILED, DRV_COMMON_MUTEX_eERR_NOERROR},
        {"i2c", 0, DRV_COMMON_MUTEX_I2C, DRV_COMMON_MUTEX_eERR_NOERROR, DRV_COMMON_MUTEX_eERR_NOERROR},
        {"uart", 0, DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_eERR_NOERROR, DRV_COMMON_MUTEX_eERR_NOERROR},
        {"ipc", 0, DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_eERR_NOERROR, DRV_COMMON_MUTEX_eERR_NOERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SemaphoreP_SIM_failPend(c.failPends);
        EXPECT_EQ(DRV_COMMON_Mutex_Lock(c.type, DRV_COMMON_MUTEX_WAIT_FOREVER), c.lock);
        // After LOCK_FAILED nothing is held, so that row makes no unlock call and its unlock value
        // is not compared. A refused selector is still unlocked, to see Unlock refuse it too.
        if (c.lock == DRV_COMMON_MUTEX_eERR_NOERROR || c.lock == DRV_COMMON_MUTEX_eERR_INVALID_ARG) {
            EXPECT_EQ(DRV_COMMON_Mutex_Unlock(c.type), c.unlock);
        }
    }

    /* recursive: the owner takes it again and releases it as often */
    EXPECT_EQ(DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER), DRV_COMMON_MUTEX_eERR_NOERROR);
    // A mutex that is not recursive would block here for good, since the owner itself waits
    // without a limit.
    EXPECT_EQ(DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER), DRV_COMMON_MUTEX_eERR_NOERROR);
    EXPECT_EQ(DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART), DRV_COMMON_MUTEX_eERR_NOERROR);
    EXPECT_EQ(DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART), DRV_COMMON_MUTEX_eERR_NOERROR);
}

TEST_F(DriverMutex, LockTimesOutWhileAnotherTaskHoldsIt)
{
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
    SIM_startThread("holder", [this] {
        DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_WAIT_FOREVER);
        held = true;
        while (!release)
            SIM_sleepUs(1000);
        DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC);
    });
    // Without this wait the main task could lock first, and the timeout below would have nothing
    // to run into.
    while (!held)
        std::this_thread::yield();
    uint64_t t0 = SIM_nowUs();
    EXPECT_EQ(DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, 5), DRV_COMMON_MUTEX_eERR_LOCK_TIMEOUT);
    // The timeout of 5 has to last at least 5000 us on the simulated clock, so its unit is the
    // millisecond.
    EXPECT_GE(SIM_nowUs() - t0, 5000u);
    release = true;
    // The holder looks at release about every 1000 us and unlocks afterwards, so this lock may
    // still have to wait and takes no limit.
    EXPECT_EQ(DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_IPC, DRV_COMMON_MUTEX_WAIT_FOREVER), DRV_COMMON_MUTEX_eERR_NOERROR);
    EXPECT_EQ(DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_IPC), DRV_COMMON_MUTEX_eERR_NOERROR);
}

TEST_F(DriverMutex, FailedConstructionStopsInitAndLeavesTheRestUninitialised)
{
    const DRV_COMMON_Mutex_Type order[] = {DRV_COMMON_MUTEX_I2C, DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_IPC};
    for (int failing = 0; failing < 3; failing++) {
        SCOPED_TRACE(failing);
        std::memset(shared_resources_container, 0, sizeof shared_resources_container);
        // Lets as many constructions succeed as failing says, then fails one. With failing = 1 the
        // I2C mutex works, while UART and IPC answer NOT_INITIALIZED.
        SemaphoreP_SIM_failConstruct(1, failing);
        EXPECT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_INIT);
        for (int i = 0; i < 3; i++) {
            /* the ones before stay usable, the failing one and those after do not exist */
            DRV_COMMON_Mutex_EError expected =
                i < failing ? DRV_COMMON_MUTEX_eERR_NOERROR : DRV_COMMON_MUTEX_eERR_NOT_INITIALIZED;
            EXPECT_EQ(DRV_COMMON_Mutex_Lock(order[i], DRV_COMMON_MUTEX_WAIT_FOREVER), expected) << i;
            EXPECT_EQ(DRV_COMMON_Mutex_Unlock(order[i]), expected) << i;
        }
    }
    // The container still holds the I2C and UART mutexes of the last pass, so this also shows that
    // init succeeds over a partly built set.
    EXPECT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
}

} // namespace
