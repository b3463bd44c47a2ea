/*
 * Runs the NVM application layer over the simulated Linux link and checks both of its ways to
 * write: NVM_APP_write returns the result to the caller, while NVM_APP_writeAsync takes one write
 * at a time for a task to carry out and report to the registered callback. That callback,
 * writeDone, logs the result through s_log into the running test's CbLog and then runs the test's
 * hook, if one is set. open() starts Linux, then the write task, and registers the callback last.
 * Asynchronous results are polled with waitFor because they come from the task.
 */
#include "links_fixture.h"
#include "ipc_linux.h"
#include "ipc_sim.h"
#include "nvm_app.h"
#include "nvm_drv_media.h"
#include "osal.h"

#include <mutex>

namespace {

struct CbLog {
    std::mutex m;
    std::vector<uint32_t> results;
    std::function<void(uint32_t)> hook;
};
CbLog* s_log;

void writeDone(uint32_t result)
{
    // The hook is copied under the lock and run after it is released: it may queue another write,
    // and anything in it that locked the log again would deadlock, as std::mutex is not recursive.
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lk(s_log->m);
        s_log->results.push_back(result);
        hook = s_log->hook;
    }
    if (hook)
        hook(result);
}
void otherCb(uint32_t) {}

class NvmApp : public LinksTest {
protected:
    CbLog log;

    void SetUp() override
    {
        LinksTest::SetUp();
        s_log = &log;
    }
    void open()
    {
        startLinux();
        ASSERT_EQ(NVM_APP_init(OSAL_TASK_Prio_2), 0u);
        ASSERT_EQ(NVM_APP_registerCallback(writeDone), 0u);
    }
    size_t callbacks()
    {
        std::lock_guard<std::mutex> lk(log.m);
        return log.results.size();
    }
    std::vector<uint32_t> results()
    {
        std::lock_guard<std::mutex> lk(log.m);
        return log.results;
    }
    std::vector<uint8_t> file(uint32_t id)
    {
        std::vector<uint8_t> v;
        LINUX_readRecordFile(id, v);
        return v;
    }
};

TEST_F(NvmApp, InitAnswersTheHandshakeAndStartsTheWriteTask)
{
    open();
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    auto hs = LINUX_handshakeAnswers();
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hs[0][6])), "PROFINET");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&hs[0][48])), "1.2.0");
    int found = 0;
    for (const auto& t : OSAL_SIM_tasks())
        if (t.name == "NVM_APP_WriteAsyncTask") {
            found++;
            EXPECT_EQ(t.priority, 2u);
            EXPECT_EQ(t.stackSize, 1024u);
            EXPECT_TRUE(t.hasStack);
            EXPECT_EQ(t.flags, 0u);
        }
    EXPECT_EQ(found, 1);
}

TEST_F(NvmApp, MediaTable)
{
    open();
    struct Case {
        // A plain byte, so values outside the enumeration such as 200 can be tried. EEPROM and
        // flash are known types and are rejected; the others are invalid.
        uint8_t type;
        uint32_t result;
    } cases[] = {{NVM_TYPE_EEPROM, NVM_ERR_REJECT}, {NVM_TYPE_FLASH, NVM_ERR_REJECT}, {NVM_TYPE_UNDEFINED, NVM_ERR_INVALID},
                 {NVM_TYPE_END_NUM, NVM_ERR_INVALID}, {200, NVM_ERR_INVALID}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // A refused read must leave the buffer alone; the 0xEE fill would show bytes it wrote.
        std::vector<uint8_t> buf(16, 0xEE);
        EXPECT_EQ(NVM_APP_read(NVM_type_t(c.type), 1, 0, 16, buf.data()), c.result);
        EXPECT_EQ(NVM_APP_write(NVM_type_t(c.type), 1, 0, 16, buf.data()), c.result);
        EXPECT_EQ(buf, std::vector<uint8_t>(16, 0xEE));
    }
    EXPECT_TRUE(LINUX_nvmRequests().empty());

    auto rec = pattern(352, 8);
    ASSERT_EQ(NVM_APP_write(NVM_TYPE_RPMSG, 0, 0, 352, rec.data()), 0u);
    std::vector<uint8_t> back(352);
    ASSERT_EQ(NVM_APP_read(NVM_TYPE_RPMSG, 0, 0, 352, back.data()), 0u);
    EXPECT_EQ(back, rec);
    // One answer with the wrong command makes the link return -2, which must reach the caller
    // unchanged, as 0xFFFFFFFE.
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_CMD, 1);
    EXPECT_EQ(NVM_APP_read(NVM_TYPE_RPMSG, 0, 0, 352, back.data()), uint32_t(-2)) << "link results pass through";
}

TEST_F(NvmApp, AsyncWriteCopiesTheDataWhenQueued)
{
    open();
    auto rec = pattern(19924, 2);
    auto original = rec;
    // 19924 bytes is the largest length taken, as the 19925 below is refused. The record leaves in
    // 82 requests, about 243 bytes each on average.
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 14, 0, 19924, rec.data()), 0u);
    std::fill(rec.begin(), rec.end(), 0x77); /* the caller goes on changing its record */
    ASSERT_TRUE(waitFor([&] { return callbacks() == 1; }, 20000));
    EXPECT_EQ(results()[0], 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 82);
    EXPECT_EQ(file(14), original);

    EXPECT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 14, 0, 19925, rec.data()), uint32_t(NVM_ERR_INVALID));
}

TEST_F(NvmApp, SecondQueueWhileBusyIsRefusedAndTheFirstCompletesOnce)
{
    open();
    // Linux leaves this request unanswered, so the first write stays in progress until the test
    // sends the acknowledgement itself.
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_SILENT, 1);
    std::vector<uint8_t> first(10, 1), second(10, 2);
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 4, 0, 10, first.data()), 0u);
    // Once Linux has the request the task is in the middle of the write, so the refusal below is
    // not just about a write waiting to start.
    ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_NVM_WRITE, 1));
    EXPECT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 4, 0, 10, second.data()), uint32_t(NVM_ERR_BUSY));
    LINUX_sendRaw(14, {0, 0, 0, 0}); /* Linux's late acknowledgement */
    ASSERT_TRUE(waitFor([&] { return callbacks() == 1; }));
    // Runs on after the callback so that a repeated request or a second callback would have time
    // to show.
    TEST_runFor(1000000);
    EXPECT_EQ(results(), std::vector<uint32_t>({0u}));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 1);
    auto reqs = LINUX_nvmRequests();
    EXPECT_EQ(reqs[0].id, 4);
}

TEST_F(NvmApp, RacingQueuersGetOneSlot)
{
    open();
    // Without an answer the winner keeps the slot; otherwise it could be freed in time for a
    // second queuer to win too.
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_SILENT, 1);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0}, queued{0}, busy{0};
    std::atomic<bool> go{false};
    std::vector<uint8_t> data(100, 9);
    for (int i = 0; i < kThreads; ++i)
        SIM_startThread("queuer", [&] {
            ready++;
            while (!go.load())
                std::this_thread::yield();
            uint32_t r = NVM_APP_writeAsync(NVM_TYPE_RPMSG, 5, 0, 100, data.data());
            (r == 0 ? queued : busy)++;
        });
    ASSERT_TRUE(waitFor([&] { return ready.load() == kThreads; }));
    go = true;
    // Also keeps the test from ending while the threads still use its local variables by
    // reference.
    ASSERT_TRUE(waitFor([&] { return queued.load() + busy.load() == kThreads; }));
    EXPECT_EQ(queued.load(), 1);
    EXPECT_EQ(busy.load(), kThreads - 1);
}

TEST_F(NvmApp, CallbackMayQueueTheNextWriteAndFailuresReachIt)
{
    open();
    auto a = pattern(500, 1), b = pattern(500, 2);
    // 99 stands for not queued yet. It makes the hook queue only once; the second write's callback
    // would otherwise queue a third.
    std::atomic<uint32_t> requeue{99};
    log.hook = [&](uint32_t) {
        if (requeue.load() == 99u)
            requeue = NVM_APP_writeAsync(NVM_TYPE_RPMSG, 7, 0, 500, b.data());
    };
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 7, 0, 500, a.data()), 0u);
    ASSERT_TRUE(waitFor([&] { return callbacks() == 2; }));
    // 0 and not busy: the slot is already free when the callback runs.
    EXPECT_EQ(requeue.load(), 0u);
    EXPECT_EQ(file(7), b);

    {
        std::lock_guard<std::mutex> lk(log.m);
        log.hook = nullptr;
    }
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1, 1);
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 7, 0, 500, a.data()), 0u);
    ASSERT_TRUE(waitFor([&] { return callbacks() == 3; }));
    EXPECT_EQ(results()[2], uint32_t(-1));
    /* Not busy after a failure: the next one is taken. */
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 7, 0, 500, a.data()), 0u);
    ASSERT_TRUE(waitFor([&] { return callbacks() == 4; }));
    EXPECT_EQ(results()[3], 0u);
    EXPECT_EQ(file(7), a);
}

/* A failing signal wait writes nothing and is waited again: the next queued
 * write is done once. */
TEST_F(NvmApp, FailedSignalWaitWritesNothingAndWaitsAgain)
{
    open();
    // The three failed waits must not be taken for a signal, or the task would write with nothing
    // queued.
    OSAL_SIM_failSignalWait(3);
    SIM_sleepUs(1000); /* time moves only once the write task waits again */
    EXPECT_EQ(callbacks(), 0u);
    EXPECT_TRUE(LINUX_nvmRequests().empty());

    std::vector<uint8_t> d(30, 5);
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 3, 0, 30, d.data()), 0u);
    OSAL_SIM_failSignalWait(1); /* also with the signal posted */
    ASSERT_TRUE(waitFor([&] { return callbacks() == 1; }));
    SIM_sleepUs(1000);
    EXPECT_EQ(results(), std::vector<uint32_t>({0u}));
    // One request: the failed wait neither lost the signal nor had the write done twice.
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 1);
    EXPECT_EQ(file(3), d);
}

/* A Linux side that stops reading keeps the transmit buffers: handshake answers
 * in the interrupt are dropped (and said later), the write task's request waits
 * for a buffer without failing, and all goes on once Linux reads again. */
TEST_F(NvmApp, ALinuxThatStopsReadingHoldsTheWriteUntilItReadsAgain)
{
    open();
    // Taken before the buffers run out, so exactly one answer is already counted. Of the three
    // handshakes below, two fill the two buffers and the third is dropped, which makes 3 answers
    // in the end.
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    IPC_SIM_setTxBuffers(2);
    LINUX_SIM_stopReading(true);
    for (int i = 0; i < 3; i++)
        LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(IPC_SIM_txInUse(), 2);

    std::vector<uint8_t> d(30, 6);
    // Queueing needs no transmit buffer and succeeds; only the task's send waits.
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 3, 0, 30, d.data()), 0u);
    SIM_sleepUs(500000);
    EXPECT_EQ(callbacks(), 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 0);
    EXPECT_TRUE(SIM_haltEvents().empty());
    EXPECT_EQ(IPC_SIM_blockingCallsInIsr(), 0);

    LINUX_SIM_stopReading(false);
    ASSERT_TRUE(waitFor([&] { return callbacks() == 1; }));
    EXPECT_EQ(results(), std::vector<uint32_t>({0u}));
    EXPECT_EQ(file(3), d);
    EXPECT_EQ(LINUX_handshakeAnswers().size(), 3u) << "the first, and two of the three later ones";
    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), 0);
    EXPECT_TRUE(SIM_consoleContains("[IPC_LINUX] Handshake answer dropped, 1 so far\r\n"));
}

TEST_F(NvmApp, RegisteringNoCallbackKeepsTheEarlierOne)
{
    open();
    // Refused without clearing writeDone, which the callback count below proves.
    EXPECT_EQ(NVM_APP_registerCallback(nullptr), uint32_t(NVM_ERR_INVALID));
    std::vector<uint8_t> d(4, 1);
    ASSERT_EQ(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 1, 0, 4, d.data()), 0u);
    ASSERT_TRUE(waitFor([&] { return callbacks() == 1; }));
    EXPECT_EQ(NVM_APP_registerCallback(otherCb), 0u);
}

TEST_F(NvmApp, WithoutSignalOrTaskInitFailsAndAsyncWritesAreRefused)
{
    struct Case {
        void (*fail)(int);
    } cases[] = {{OSAL_SIM_failSignalCreate}, {OSAL_SIM_failTaskCreate}};
    for (const auto& c : cases) {
        SIM_reset();
        ipc_init_reset();
        startLinux();
        c.fail(1);
        EXPECT_NE(NVM_APP_init(OSAL_TASK_Prio_2), 0u);
        std::vector<uint8_t> d(4, 1);
        EXPECT_NE(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 1, 0, 4, d.data()), 0u);
        // Busy would invite the caller to try again later, which cannot help after a failed init.
        // This second call also shows that the refused first one did not take the slot.
        EXPECT_NE(NVM_APP_writeAsync(NVM_TYPE_RPMSG, 1, 0, 4, d.data()), uint32_t(NVM_ERR_BUSY));
        /* Synchronous access still works over the open link. */
        EXPECT_EQ(NVM_APP_write(NVM_TYPE_RPMSG, 1, 0, 4, d.data()), 0u);
    }
}

TEST_F(NvmApp, MediumDriversRefuseEverything)
{
    // There is no open() here, as the drivers refuse without a link. The last byte, checked at the
    // end, shows that the refused reads left the buffer alone.
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(NVM_DRV_EEPROM_read(1, 0, 4, b), uint32_t(NVM_ERR_REJECT));
    EXPECT_EQ(NVM_DRV_EEPROM_write(1, 0, 4, b), uint32_t(NVM_ERR_REJECT));
    EXPECT_EQ(NVM_DRV_FLASH_read(1, 0, 4, b), uint32_t(NVM_ERR_REJECT));
    EXPECT_EQ(NVM_DRV_FLASH_write(1, 0, 4, b), uint32_t(NVM_ERR_REJECT));
    EXPECT_EQ(b[3], 4);
}

} // namespace
