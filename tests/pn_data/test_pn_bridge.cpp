/* Process-data bridge to Linux: byte order, locked copies, start-up failures. */
#include "pn_test_support.h"
#include "ipc_sim.h"

namespace {

// Exchanges ten process-data words with a simulated Linux side and checks what each side reads.
// PN_APP_IOD_ipcInit has to come first, as it creates the mutex and the link; the application then
// reads and writes 40-byte big-endian images while Linux sees plain words. The remaining tests
// cover null pointers, a failed mutex and the shutdown handshake.
class Bridge : public PnLinuxTest {};

TEST_F(Bridge, LinuxBeforeAnyOutputGetsZeroWords)
{
    ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
    LINUX_PdoAnswer a = exchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(a.type, 101u);
    EXPECT_EQ(a.state, 0u);
    for (uint32_t w : a.words)
        EXPECT_EQ(w, 0u);
}

TEST_F(Bridge, WordsKeepTheirValueBothWays)
{
    ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
    exchange({1, 0x11223344u, 3, 4, 5, 6, 7, 8, 9, 0xA0B0C0D0u});

    uint8_t in[40];
    ASSERT_EQ(PN_APP_IOD_ipcGetProcessData(in), 0u);
    const uint8_t first[8] = {0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(0, memcmp(in, first, 8)) << "Linux's words stand big-endian in the input image";
    EXPECT_EQ(pntest::wordsOf(in)[9], 0xA0B0C0D0u);

    uint8_t out[40] = {1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    out[39] = 0x7F;
    ASSERT_EQ(PN_APP_IOD_ipcSetProcessData(out), 0u);
    // The words sent are all zero; the exchange serves only to fetch the output image set above.
    LINUX_PdoAnswer a = exchange({});
    EXPECT_EQ(a.words[0], 0x01000000u) << "the first output byte is the word's most significant";
    EXPECT_EQ(a.words[1], 0xAABBCCDDu);
    EXPECT_EQ(a.words[9], 0x0000007Fu);
}

TEST_F(Bridge, NullPointerToGetOrSetHalts)
{
    ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
    EXPECT_HALTS(PN_APP_IOD_ipcGetProcessData(nullptr));
    EXPECT_HALTS(PN_APP_IOD_ipcSetProcessData(nullptr));
    EXPECT_TRUE(SIM_consoleContains("ptr != NULL"));
}

TEST_F(Bridge, MutexThatCannotBeCreatedIsAStartUpFailure)
{
    OSAL_SIM_failMutexCreate(1);
    EXPECT_NE(PN_APP_IOD_ipcInit(), 0u);
    EXPECT_FALSE(IPC_SIM_endpointExists(13)) << "no link without the lock";
    EXPECT_TRUE(SIM_consoleContains("process-data mutex could not be created"));

    /* No unprotected copy either way. */
    uint8_t in[40];
    // A known fill pattern, so that a refused read can be seen to leave the buffer alone.
    memset(in, 0x5A, sizeof in);
    EXPECT_NE(PN_APP_IOD_ipcGetProcessData(in), 0u);
    EXPECT_EQ(in[0], 0x5A);
    EXPECT_NE(PN_APP_IOD_ipcSetProcessData(in), 0u);
    uint32_t linuxIn[10] = {1, 2, 3}, linuxOut[10] = {};
    EXPECT_NE(PN_APP_IOD_ipcDataExchange(linuxIn, linuxOut), 0);
}

TEST_F(Bridge, ShutdownIsAcknowledgedOnceByTheLink)
{
    ASSERT_EQ(PN_APP_IOD_ipcInit(), 0u);
    exchange({});
    ASSERT_TRUE(LINUX_shutdown());
    EXPECT_TRUE(TEST_waitFor([] { return !IPC_SIM_mailboxSent().empty(); }));
    // Runs on after the first acknowledgement to give a second one the chance to appear.
    TEST_runFor(1000000);
    int acks = 0;
    // The top four bits are masked out, so only the lower 28 decide whether a word counts as an
    // acknowledgement.
    for (const auto& m : IPC_SIM_mailboxSent())
        if ((m.word & 0x0FFFFFFFu) == 0x0FFFFF15u)
            acks++;
    EXPECT_EQ(acks, 1) << "the application sends no second acknowledgement";
}

} // namespace
