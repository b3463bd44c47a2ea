/* Console: the ring as a table of (read, write, length) -> outcome, start-up
 * failures, and the console task with a slow UART and many printing tasks. */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "drv_common.h"
#include "drv_uart.h"
#include "osal.h"
#include "sim_test.h"
#include "test_helpers.h"

namespace {

void print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    DRV_UART_printf(nullptr, fmt, ap);
    va_end(ap);
}

bool ringEmpty()
{
    DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER);
    bool empty = DRV_uart_s.uartReadPos == DRV_uart_s.uartWritePos;
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
    return empty;
}

class Console : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        std::memset(&DRV_uart_s, 0, sizeof DRV_uart_s);
        ASSERT_EQ(DRV_COMMON_Mutex_init(), DRV_COMMON_MUTEX_eERR_NOERROR);
        gUartHandle[CONFIG_UART0] = UART_open(CONFIG_UART0, nullptr);
        ASSERT_NE(gUartHandle[CONFIG_UART0], nullptr);
    }
    void TearDown() override
    {
        SimTest::TearDown();
        gUartHandle[CONFIG_UART0] = nullptr;
    }
    uint32_t start()
    {
        DRV_UART_SInit init{0, OSAL_TASK_Prio_2};
        return DRV_UART_init(&init);
    }
};

/* The print hook alone, without the task: the state is set up by hand. */
TEST_F(Console, RingTable)
{
    struct Case {
        uint32_t read, write, length;
        bool queued;
        uint32_t newWrite;
    } cases[] = {
        {0, 0, 255, true, 255},       /* empty ring at 0: 767 bytes free */
        {0, 0, 300, true, 255},       /* cut to its first 255 characters */
        {700, 700, 100, true, 32},    /* 68 bytes at 700..767, 32 at 0..31 */
        {100, 700, 100, true, 32},    /* wraps into the free start of the ring */
        {100, 700, 167, true, 99},    /* exactly the free space */
        {100, 700, 168, false, 700},
        {10, 5, 4, true, 9},
        {10, 5, 5, false, 5},
        {0, 700, 67, true, 767},
        {0, 700, 68, false, 700},
        {767, 766, 1, false, 766},    /* full ring */
    };
    void* signal = OSAL_createSignal("uartSignal");
    DRV_uart_s.uartSignal = signal;
    DRV_uart_s.isInitialized = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.read << "/" << c.write << "/" << c.length);
        std::memset(DRV_uart_s.aOutStream, '.', sizeof DRV_uart_s.aOutStream);
        DRV_uart_s.uartReadPos = c.read;
        DRV_uart_s.uartWritePos = c.write;
        uint32_t drops = DRV_uart_s.droppedTexts;
        std::string text;
        for (uint32_t i = 0; i < c.length; i++)
            text += static_cast<char>('a' + i % 26);
        print("%s", text.c_str());

        EXPECT_EQ(DRV_uart_s.uartWritePos, c.newWrite);
        EXPECT_EQ(DRV_uart_s.uartReadPos, c.read);
        EXPECT_EQ(DRV_uart_s.droppedTexts, drops + (c.queued ? 0u : 1u));
        EXPECT_EQ(OSAL_waitSignal(signal, 0), 0u); /* woken also after a drop */
        if (c.queued) {
            std::string ring;
            for (uint32_t i = 0; i < std::min(c.length, 255u); i++)
                ring += DRV_uart_s.aOutStream[(c.write + i) % DRV_UART_OUT_STREAM_SIZE];
            EXPECT_EQ(ring, text.substr(0, 255));
        } else {
            EXPECT_EQ(std::string(DRV_uart_s.aOutStream, DRV_UART_OUT_STREAM_SIZE), std::string(DRV_UART_OUT_STREAM_SIZE, '.'));
        }
    }

    /* an empty text queues nothing and wakes nobody */
    DRV_uart_s.uartReadPos = DRV_uart_s.uartWritePos = 3;
    print("%s", "");
    EXPECT_EQ(DRV_uart_s.uartWritePos, 3u);
    EXPECT_NE(OSAL_waitSignal(signal, 0), 0u);
}

/* Without the console task (its start failed or has not come yet) a line,
 * such as a start-up failure, goes to the debug log instead of being lost. */
TEST_F(Console, PrintWithoutTheConsoleGoesToTheDebugLog)
{
    print("early %d\n", 1);
    EXPECT_EQ(DRV_uart_s.uartWritePos, 0u);
    EXPECT_EQ(DRV_UART_getDropCount(), 0u);
    EXPECT_EQ(SIM_consoleText(), "early 1\n");
    EXPECT_TRUE(UART_SIM_output().empty());
}

/* In an interrupt the hook must not wait for the console mutex: the text is
 * dropped and nothing blocks. */
TEST_F(Console, PrintInAnInterruptIsDropped)
{
    ASSERT_EQ(start(), 0u);
    {
        SIM_IsrScope isr;
        print("from an interrupt\n");
    }
    EXPECT_TRUE(SIM_haltEvents().empty());
    EXPECT_EQ(DRV_uart_s.uartWritePos, 0u);
}

TEST_F(Console, StartUpResults)
{
    DRV_UART_SInit other{1, OSAL_TASK_Prio_2};
    EXPECT_EQ(DRV_UART_init(&other), DRV_UART_eERR_NOT_AVAILABLE);
    EXPECT_EQ(DRV_UART_getHandle(1), nullptr);
    OSAL_SIM_failSignalCreate(1);
    EXPECT_EQ(start(), DRV_UART_eERR_NOT_AVAILABLE);
    OSAL_SIM_failTaskCreate(1);
    EXPECT_EQ(start(), DRV_UART_eERR_GENERALERROR);
    EXPECT_FALSE(DRV_uart_s.isInitialized);

    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(start(), DRV_UART_eERR_GENERALERROR);
    bool found = false;
    for (const auto& t : OSAL_SIM_tasks())
        if (t.name == "uart_task") {
            found = true;
            EXPECT_EQ(t.priority, 2u);
            EXPECT_EQ(t.stackSize, 1024u);
            EXPECT_FALSE(t.hasStack);
        }
    EXPECT_TRUE(found);
}

TEST_F(Console, PrintersDoNotWaitForTheWire)
{
    ASSERT_EQ(start(), 0u);
    UART_SIM_holdWrites(true);
    print("first line\n");
    ASSERT_TRUE(TEST_waitFor([] { return UART_SIM_writesInProgress() == 1; }, 10000));

    /* The task is inside UART_write: a print must still go through at once. */
    std::atomic<bool> printed{false};
    SIM_startThread("printer", [&] {
        OSAL_registerPrintOut(nullptr, DRV_UART_printf);
        OSAL_printf("second line %d\n", 2);
        printed = true;
    });
    EXPECT_TRUE(TEST_waitFor([&] { return printed.load(); }, 10000));
    EXPECT_EQ(UART_SIM_writesInProgress(), 1);

    UART_SIM_holdWrites(false);
    ASSERT_TRUE(TEST_waitFor(ringEmpty, 10000));
    ASSERT_TRUE(TEST_waitFor([] { return UART_SIM_output() == "first line\nsecond line 2\n"; }, 10000));
    EXPECT_TRUE(SIM_consoleContains("first line\nsecond line 2\n"));
}

/* A failed UART write is not tried again: its bytes leave the ring, and the
 * console goes on with the next line. */
TEST_F(Console, AFailedWriteIsDroppedAndTheConsoleGoesOn)
{
    ASSERT_EQ(start(), 0u);
    UART_SIM_failWrites(1);
    print("lost line\n");
    ASSERT_TRUE(TEST_waitFor([] { return UART_SIM_writeCount() >= 1u; }, 10000));
    ASSERT_TRUE(TEST_waitFor(ringEmpty, 10000));
    print("next line\n");
    ASSERT_TRUE(TEST_waitFor([] { return UART_SIM_output() == "next line\n"; }, 10000)) << UART_SIM_output();
    ASSERT_TRUE(TEST_waitFor(ringEmpty, 10000));
    EXPECT_EQ(UART_SIM_output(), "next line\n");
}

/* Each task's lines, parsed from what reached the wire: whole, and in order. */
std::map<int, std::vector<int>> linesByTask()
{
    std::map<int, std::vector<int>> byTask;
    std::string out = UART_SIM_output();
    size_t pos = 0;
    for (size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::string line = out.substr(pos, nl - pos);
        int t = -1, n = -1;
        char tail[64] = {0};
        EXPECT_EQ(std::sscanf(line.c_str(), "task %d line %d %63s", &t, &n, tail), 3) << line;
        EXPECT_EQ(std::string(tail), std::string(24, '.')) << line;
        byTask[t].push_back(n);
    }
    EXPECT_EQ(pos, out.size()) << "no partial line";
    return byTask;
}

/* Many tasks print numbered 41-byte lines at once. While the ring has room
 * nothing may be dropped: first with the UART stuck (16 lines, 656 bytes, all
 * pending at once), then through a slow UART in rounds that each fit. */
TEST_F(Console, ManyPrintersLoseNothingWhileTheRingHasRoom)
{
    ASSERT_EQ(start(), 0u);
    OSAL_registerPrintOut(nullptr, DRV_UART_printf);
    constexpr int kTasks = 8, kHeldLines = 2, kRounds = 30;
    auto printLine = [](int t, int n) { OSAL_printf("task %d line %03d %s\n", t, n, "........................"); };

    UART_SIM_holdWrites(true);
    std::atomic<int> printed{0};
    for (int t = 0; t < kTasks; t++)
        SIM_startThread("held" + std::to_string(t), [t, &printed, printLine] {
            for (int n = 0; n < kHeldLines; n++) {
                printLine(t, n);
                printed++;
            }
        });
    ASSERT_TRUE(TEST_waitFor([&] { return printed.load() == kTasks * kHeldLines; }, 60000));
    EXPECT_EQ(DRV_UART_getDropCount(), 0u);
    UART_SIM_holdWrites(false);
    ASSERT_TRUE(TEST_waitFor(ringEmpty, 60000));

    UART_SIM_setByteTimeUs(87); /* 115200 baud */
    std::atomic<int> round{kHeldLines};
    for (int t = 0; t < kTasks; t++)
        SIM_startThread("printer" + std::to_string(t), [t, &round, &printed, printLine] {
            for (int n = kHeldLines; n < kHeldLines + kRounds; n++) {
                while (round.load() < n)
                    OSAL_SCHED_sleep(1);
                printLine(t, n);
                printed++;
            }
        });
    for (int n = kHeldLines; n < kHeldLines + kRounds; n++) {
        round = n;
        ASSERT_TRUE(TEST_waitFor([&] { return printed.load() == kTasks * (n + 1); }, 60000));
        ASSERT_TRUE(TEST_waitFor(ringEmpty, 60000));
    }

    EXPECT_EQ(DRV_UART_getDropCount(), 0u);
    auto byTask = linesByTask();
    ASSERT_EQ(byTask.size(), static_cast<size_t>(kTasks));
    for (const auto& [t, lines] : byTask) {
        ASSERT_EQ(lines.size(), static_cast<size_t>(kHeldLines + kRounds)) << "task " << t;
        for (int n = 0; n < kHeldLines + kRounds; n++)
            EXPECT_EQ(lines[n], n) << "task " << t;
    }
}

} // namespace
