/* Process-data image: word access, the exchange under the process-data mutex,
 * and the image end to end with the Linux side over the process-data link. */
#include <array>
#include <cstring>

#include "cust_ipc.h"
#include "drv_common.h"
#include "ei_app_ipc.h"
#include "linux_fixture.h"

namespace {

class ProcessData : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
        uint32_t zeros[10] = {0}, out[10];
        ASSERT_EQ(EI_APP_IPC_setGetForIpc(zeros, out), 0);
        for (uint8_t i = 0; i < 10; i++)
            ASSERT_EQ(EI_APP_IPC_industrialSet(i, 0), 0);
    }
    static std::array<uint32_t, 10> exchange(std::array<uint32_t, 10> in, int32_t* pResult = nullptr)
    {
        std::array<uint32_t, 10> out;
        out.fill(0xDEADBEEFu);
        int32_t r = EI_APP_IPC_setGetForIpc(in.data(), out.data());
        if (pResult)
            *pResult = r;
        return out;
    }
};

TEST_F(ProcessData, WordsPassUnchangedAndIndexesOutsideTheImageAreRefused)
{
    for (uint8_t i = 0; i < 10; i++)
        EXPECT_EQ(EI_APP_IPC_industrialSet(i, 0xA0B0C000u + i), 0);
    EXPECT_EQ(EI_APP_IPC_industrialSet(10, 0x11111111u), EI_APP_IPC_eERR_FAILED);
    EXPECT_EQ(EI_APP_IPC_industrialSet(255, 0x11111111u), EI_APP_IPC_eERR_FAILED);

    /* bytes as Linux sends them: no byte swap on the way */
    std::array<uint32_t, 10> in;
    for (uint32_t i = 0; i < 10; i++)
        in[i] = 0x01020304u * (i + 1);
    auto out = exchange(in);
    for (uint32_t i = 0; i < 10; i++)
        EXPECT_EQ(out[i], 0xA0B0C000u + i) << i;

    for (uint8_t i = 0; i < 10; i++) {
        uint32_t v = 0;
        EI_APP_IPC_industrialGet(i, &v);
        EXPECT_EQ(v, in[i]);
    }
    uint32_t v = 0x77777777u;
    EI_APP_IPC_industrialGet(10, &v);
    EXPECT_EQ(v, 0x77777777u);
}

TEST_F(ProcessData, ExchangeReportsAFailedLockAndCopiesNothing)
{
    EI_APP_IPC_industrialSet(0, 5);
    exchange({9, 9, 9, 9, 9, 9, 9, 9, 9, 9});

    struct Case {
        const char* what;
        bool uninitialised;
    } cases[] = {{"platform failure", false}, {"mutex not constructed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.uninitialised)
            std::memset(shared_resources_container, 0, sizeof shared_resources_container);
        else
            SemaphoreP_SIM_failPend(1);
        int32_t r = 0;
        auto out = exchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &r);
        EXPECT_NE(r, 0);
        for (uint32_t w : out)
            EXPECT_EQ(w, 0xDEADBEEFu); /* no stale words handed out as fresh */
        if (!c.uninitialised) {
            SemaphoreP_SIM_failPend(1);
            EXPECT_EQ(EI_APP_IPC_industrialSet(0, 6), EI_APP_IPC_eERR_FAILED);
            SemaphoreP_SIM_failPend(1);
            uint32_t v = 0x55u;
            EI_APP_IPC_industrialGet(0, &v);
            EXPECT_EQ(v, 0x55u);
        }
    }
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
    uint32_t v = 0;
    EI_APP_IPC_industrialGet(0, &v);
    EXPECT_EQ(v, 9u);      /* the failed exchanges copied nothing in */
    int32_t r = -1;
    auto out = exchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out[0], 5u); /* the failed set dropped its value */
}

/* Linux's requests reach the image through the process-data link's own task. */
class ProcessDataLink : public LinuxDirTest<ProcessData> {
protected:
    void SetUp() override
    {
        LinuxDirTest<ProcessData>::SetUp();
        LINUX_start(linuxConfig());
        ASSERT_EQ(CUST_IPC_init(), 0u);
    }
};

TEST_F(ProcessDataLink, LinuxAndTheScannerSideMeetInTheImage)
{
    LINUX_PdoAnswer a;
    ASSERT_TRUE(LINUX_pdoExchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, a));
    EXPECT_EQ(a.type, 101u);
    EXPECT_EQ(a.state, 0u);
    for (uint32_t w : a.words)
        EXPECT_EQ(w, 0u); /* no output words yet */
    for (uint8_t i = 0; i < 10; i++) {
        uint32_t v = 0;
        EI_APP_IPC_industrialGet(i, &v);
        EXPECT_EQ(v, i + 1u);
        EI_APP_IPC_industrialSet(i, 0x100u * (i + 1));
    }
    ASSERT_TRUE(LINUX_pdoExchange({}, a));
    for (uint32_t i = 0; i < 10; i++)
        EXPECT_EQ(a.words[i], 0x100u * (i + 1));

    /* a lock failure reaches Linux as a non-zero state */
    std::memset(shared_resources_container, 0, sizeof shared_resources_container);
    ASSERT_TRUE(LINUX_pdoExchange({7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, a));
    EXPECT_NE(a.state, 0u);
    ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
    uint32_t v = 0x77777777u;
    EI_APP_IPC_industrialGet(0, &v);
    EXPECT_EQ(v, 0u); /* the last successful exchange carried zeros */

    /* the link's shutdown leaves the image as it was */
    ASSERT_TRUE(LINUX_pdoExchange({21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, a));
    ASSERT_TRUE(LINUX_shutdown());
    for (uint8_t i = 0; i < 10; i++) {
        v = 0x77777777u;
        EI_APP_IPC_industrialGet(i, &v);
        EXPECT_EQ(v, 21u + i) << i;
    }
    uint32_t out[10], in[10] = {0};
    EXPECT_EQ(EI_APP_IPC_setGetForIpc(in, out), 0);
    EXPECT_EQ(out[9], 0xA00u);
}

} // namespace
