/*
 * Checks the RPMessage calls against a simulated Linux side: IPC_SIM_deliver injects messages, the
 * recv helper takes them out, and IPC_SIM_takeSent collects what was sent. A test that receives
 * must call construct first, because recv reads the end point registered in the fixture's object.
 * Calls expected to block run on a thread from SIM_startThread and report through an atomic that
 * starts at 99, meaning not returned yet, which the test thread polls. Failures are armed as
 * counts that later calls use up.
 */
#include "sim_test.h"
#include "ipc_sim.h"
#include "rpmessage.h"
#include "test_helpers.h"

#include <atomic>
#include <thread>

namespace {

class RpMessage : public SimTest {
protected:
    // Stays in place over SIM_reset, which lets ResetForgetsEndpoints receive on an object whose
    // end point is gone.
    RPMessage_Object obj{};

    // A fatal assertion returns from the function it stands in, so a failure here ends this helper
    // and not the test that called it.
    void construct(uint16_t ep, RPMessage_RecvNotifyCallback cb = nullptr, void* args = nullptr)
    {
        RPMessage_CreateParams p;
        RPMessage_CreateParams_init(&p);
        p.localEndPt = ep;
        p.recvNotifyCallback = cb;
        p.recvNotifyCallbackArgs = args;
        ASSERT_EQ(RPMessage_construct(&obj, &p), SystemP_SUCCESS);
    }
    // Leaves out with exactly the received bytes on success and empty on an error, so tests can
    // compare the vector directly. The default time-out waits for ever; pass SystemP_NO_WAIT where
    // the queue may be empty.
    int32_t recv(std::vector<uint8_t>& out, uint16_t cap, uint32_t timeout = SystemP_WAIT_FOREVER,
                 uint16_t* core = nullptr, uint16_t* ep = nullptr)
    {
        // The filler makes bytes the driver did not write stand out in a comparison.
        out.assign(cap, 0xEE);
        // len goes in as the capacity and comes back as the received length: a 300-byte message
        // with cap 260 returns 260.
        uint16_t len = cap, c = 0, e = 0;
        int32_t r = RPMessage_recv(&obj, out.data(), &len, &c, &e, timeout);
        out.resize(r == SystemP_SUCCESS ? len : 0);
        if (core)
            *core = c;
        if (ep)
            *ep = e;
        return r;
    }
};

TEST_F(RpMessage, ReceiveBlocksUntilAMessageAndCutsItToTheBuffer)
{
    construct(14);
    EXPECT_EQ(RPMessage_getLocalEndPt(&obj), 14);
    std::atomic<int> result{99};
    std::vector<uint8_t> got;
    uint16_t core = 0, ep = 0;
    // The lambda stores result after recv has filled got, core and ep, so the test may read those
    // three without a lock once it sees result change.
    SIM_startThread("rx", [&] { result = recv(got, 260, SystemP_WAIT_FOREVER, &core, &ep); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), 99) << "receive returned without a message";

    // Longer than the 260-byte buffer by 40, so the cut shows in the received size.
    std::vector<uint8_t> msg(300);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(IPC_SIM_deliver(14, 1024, msg.data(), msg.size()));
    // Gives the thread about a second (500 rounds of 2 ms) before the check below fails.
    for (int i = 0; i < 500 && result.load() == 99; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(result.load(), SystemP_SUCCESS);
    // Asserted before the comparison, since an empty vector would compare equal to anything.
    ASSERT_EQ(got.size(), 260u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), msg.begin()));
    EXPECT_EQ(core, IPC_LINUX_CORE_ID);
    EXPECT_EQ(ep, 1024);
}

// An unblock acts like a single token: it ends the receive that is waiting, or the next one if
// none waits.
TEST_F(RpMessage, UnblockEndsAWaitingReceiveAndIsKeptWhenItComesFirst)
{
    construct(13);
    std::atomic<int> result{99};
    std::vector<uint8_t> got;
    SIM_startThread("rx", [&] { result = recv(got, 260); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RPMessage_unblock(&obj);
    for (int i = 0; i < 500 && result.load() == 99; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(result.load(), SystemP_SUCCESS);
    // Needed beside the check above, because 99 differs from SystemP_SUCCESS too and would pass
    // for an error.
    EXPECT_NE(result.load(), 99);

    /* Unblock before the receive: not lost, and taken once. */
    uint8_t m[4] = {1, 2, 3, 4};
    RPMessage_unblock(&obj);
    ASSERT_TRUE(IPC_SIM_deliver(13, 1025, m, sizeof m));
    // The stored unblock wins over the message already queued, which stays for the next receive.
    EXPECT_NE(recv(got, 260), SystemP_SUCCESS);
    ASSERT_EQ(recv(got, 260), SystemP_SUCCESS);
    EXPECT_EQ(got, std::vector<uint8_t>({1, 2, 3, 4}));
    // Neither a second unblock nor a second message is left; without waiting, the empty queue
    // shows as a time-out instead of a hang.
    EXPECT_EQ(recv(got, 260, SystemP_NO_WAIT), SystemP_TIMEOUT);
}

/* An injected receive failure ends a waiting receive, leaves the queued
 * message for the next one and touches no other endpoint. */
TEST_F(RpMessage, AReceiveCanBeMadeToFail)
{
    construct(13);
    std::atomic<int> result{99};
    std::vector<uint8_t> got;
    SIM_startThread("rx", [&] { result = recv(got, 260); });
    // Armed on an end point nobody receives on; the count must still be 1 at the end.
    IPC_SIM_failRecv(14, 1);
    // Two failures: the waiting receive uses the first, the next receive the second even though a
    // message is queued by then.
    IPC_SIM_failRecv(13, 2);
    ASSERT_TRUE(TEST_waitFor([&] { return result.load() != 99; }));
    EXPECT_EQ(result.load(), SystemP_FAILURE);
    uint8_t m[2] = {5, 6};
    ASSERT_TRUE(IPC_SIM_deliver(13, 1025, m, sizeof m));
    EXPECT_EQ(recv(got, 260), SystemP_FAILURE);
    ASSERT_EQ(recv(got, 260), SystemP_SUCCESS);
    EXPECT_EQ(got, std::vector<uint8_t>({5, 6}));
    EXPECT_EQ(IPC_SIM_recvFailuresLeft(13), 0);
    EXPECT_EQ(IPC_SIM_recvFailuresLeft(14), 1);
}

// Results handed from the callback to the test body. The fields are atomic so the two may run on
// different threads.
struct NotifySeen {
    std::atomic<int> calls{0};
    std::atomic<bool> inIsr{false};
    std::atomic<size_t> pending{0};
    std::atomic<bool> queuedFirst{false};
};

// Takes the message itself to prove it was already queued, and reads the queue of end point 14
// before and after, so it fits just that end point.
void notifyCb(RPMessage_Object* obj, void* args)
{
    auto* s = static_cast<NotifySeen*>(args);
    uint8_t probe[1];
    uint16_t len = 1;
    s->inIsr = SIM_inIsr();
    s->queuedFirst = IPC_SIM_pending(14) == 1;
    // One byte is enough to remove the 6-byte message, since a receive cuts it to the buffer. It
    // must not wait, because the test expects no blocking call in interrupt context.
    RPMessage_recv(obj, probe, &len, nullptr, nullptr, SystemP_NO_WAIT);
    s->pending = IPC_SIM_pending(14);
    // Counted last, so a reader that sees the new count also sees the other fields.
    s->calls++;
}

TEST_F(RpMessage, NotifyCallbackRunsInInterruptContextAfterTheMessageIsQueued)
{
    NotifySeen seen;
    construct(14, notifyCb, &seen);
    uint8_t m[6] = {0x58, 0x02, 0, 0, 3, 0};
    ASSERT_TRUE(IPC_SIM_deliver(14, 1024, m, sizeof m));
    // Checked without polling: the callback has finished by the time IPC_SIM_deliver returns.
    EXPECT_EQ(seen.calls.load(), 1);
    EXPECT_TRUE(seen.inIsr.load());
    EXPECT_TRUE(seen.queuedFirst.load()) << "callback ran before the message was queued";
    EXPECT_EQ(seen.pending.load(), 0u) << "the callback took the queued message";
    EXPECT_FALSE(SIM_inIsr());
    EXPECT_EQ(IPC_SIM_blockingCallsInIsr(), 0);
    EXPECT_FALSE(IPC_SIM_deliver(77, 1024, m, sizeof m)) << "no such endpoint";
}

TEST_F(RpMessage, WaitForLinuxReadyBlocksUntilLinuxIsUp)
{
    std::atomic<int> result{99};
    SIM_startThread("wait", [&] { result = RPMessage_waitForLinuxReady(SystemP_WAIT_FOREVER); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), 99);
    IPC_SIM_setLinuxReady(true);
    for (int i = 0; i < 500 && result.load() == 99; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(result.load(), SystemP_SUCCESS);
}

TEST_F(RpMessage, SendAnnounceAndFailureFaces)
{
    construct(14);
    RPMessage_Object other{};
    RPMessage_CreateParams p;
    RPMessage_CreateParams_init(&p);
    p.localEndPt = 14;
    // End point 14 already belongs to obj, so a second object must be refused.
    EXPECT_NE(RPMessage_construct(&other, &p), SystemP_SUCCESS) << "endpoint taken twice";

    EXPECT_EQ(RPMessage_announce(IPC_LINUX_CORE_ID, 14, "rpmsg-raw"), SystemP_SUCCESS);
    ASSERT_EQ(IPC_SIM_announcements().size(), 1u);
    EXPECT_EQ(IPC_SIM_announcements()[0].name, "rpmsg-raw");

    uint8_t m[10] = {0xF5, 0x01};
    // The checks below show the argument order: destination core 5, destination end point 1024,
    // source end point 14.
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    auto sent = IPC_SIM_takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].srcEndPt, 14);
    EXPECT_EQ(sent[0].dstEndPt, 1024);
    EXPECT_EQ(sent[0].dstCore, 5);
    EXPECT_EQ(sent[0].data.size(), 10u);

    IPC_SIM_failSend(1);
    IPC_SIM_failAnnounce(1);
    EXPECT_NE(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_NE(RPMessage_announce(5, 14, "rpmsg-raw"), SystemP_SUCCESS);
    // One failure was armed, and the send above used it up.
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
}

/* Transmit buffers run out while Linux does not read: a send without time-out
 * waits until Linux reads one, a timed one fails after its time-out, one that
 * may not wait fails at once; a sink reads as it gets them unless it reads later. */
TEST_F(RpMessage, SendWaitsForATransmitBufferThatLinuxHasRead)
{
    uint8_t m[4] = {1, 2, 3, 4};
    // Nothing reads these messages, so each one keeps its buffer and the ninth send finds none.
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_SUCCESS) << i;
    EXPECT_EQ(IPC_SIM_txInUse(), 8);
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_TIMEOUT);
    EXPECT_EQ(SIM_nowUs(), 0u);
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, 50), SystemP_TIMEOUT);
    // The time-out of 50 moves the simulated clock by 50000 us, one millisecond per tick; the
    // refused send before it took no time.
    EXPECT_EQ(SIM_nowUs(), 50000u);

    std::atomic<int> result{99};
    SIM_startThread("sender", [&] { result = RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_WAIT_FOREVER); });
    SIM_sleepUs(1000000);
    EXPECT_EQ(result.load(), 99) << "sent without a free buffer";
    EXPECT_EQ(IPC_SIM_takeSent().size(), 8u); /* Linux reads them all */
    ASSERT_TRUE(SIM_pollUntil([&] { return result.load() != 99; }, 1000, 1));
    EXPECT_EQ(result.load(), SystemP_SUCCESS);
    // Taking the eight messages freed their buffers, and the waiting send then took one.
    EXPECT_EQ(IPC_SIM_txInUse(), 1);
    IPC_SIM_takeSent();

    /* A sink that reads later holds its buffers until it says so. */
    IPC_SIM_setTxBuffers(1);
    // With true the sink gets the message but its buffer stays taken until IPC_SIM_linuxRead.
    IPC_SIM_setLinuxSink([](const IPC_SIM_Message&) {}, true);
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_SUCCESS);
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_TIMEOUT);
    IPC_SIM_linuxRead();
    EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_SUCCESS);
    IPC_SIM_linuxRead();
    IPC_SIM_setLinuxSink([](const IPC_SIM_Message&) {});
    // Three sends pass with a single buffer because this sink frees it at once.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(RPMessage_send(m, sizeof m, 5, 1024, 14, SystemP_NO_WAIT), SystemP_SUCCESS) << i;
    EXPECT_EQ(IPC_SIM_txInUse(), 0);
    SIM_reset();
}

TEST_F(RpMessage, ResetForgetsEndpoints)
{
    construct(14);
    SIM_reset();
    EXPECT_FALSE(IPC_SIM_endpointExists(14));
    std::vector<uint8_t> got;
    EXPECT_NE(recv(got, 16, SystemP_NO_WAIT), SystemP_SUCCESS) << "stale object after reset";
    // Works on the same end point only because the reset released it; a second construct on a
    // taken one fails.
    construct(14);
    EXPECT_TRUE(IPC_SIM_endpointExists(14));
}

} // namespace
