/*
 * Plays the Linux side of the PDO link against a simulated platform and checks the answers, the
 * shutdown acknowledgement and the halts on failed platform calls. A request goes to end point 13,
 * where the task started by ipc_pdo_r5f_init hands its ten words to exchange() through kOps and
 * sends the result back. The two operations are plain functions, so they reach the running test's
 * AppSeen through s_app, which SetUp sets before the link is opened. As the task runs beside the
 * test, its results are waited for before they are checked.
 */
#include "links_fixture.h"
#include "ipc_pdo.h"
#include "ipc_sim.h"
#include "osal.h"

#include <cstring>
#include <mutex>

namespace {

// The counters are atomic because the task changes them while the test polls. lastIn is plain: it
// is read only after the answer to the request that filled it has arrived.
struct AppSeen {
    std::atomic<int> exchanges{0};
    std::atomic<int> shutdowns{0};
    // -1 means the shutdown operation has not run; 0 would mean it ran before any acknowledgement
    // was sent.
    std::atomic<int> ackBeforeShutdown{-1};
    uint32_t lastIn[10] = {};
};
AppSeen* s_app;

int32_t exchange(uint32_t* set_data, uint32_t* get_data)
{
    for (int i = 0; i < 10; ++i) {
        s_app->lastIn[i] = set_data[i];
        // No word maps to itself, so an echoed request cannot pass for an answer: 10 gives 31, and
        // 0xFFFFFFFF wraps to 0xFFFFFFFE.
        get_data[i] = set_data[i] * 3u + 1u;
    }
    s_app->exchanges++;
    return 0x1234; /* only the low 8 bits reach the answer */
}

void appShutdown()
{
    // Stored before shutdowns is raised, so a test that has seen the count reads the final value.
    s_app->ackBeforeShutdown = int(IPC_SIM_mailboxSent().size());
    s_app->shutdowns++;
}

const ipc_pdo_ops kOps = {exchange, appShutdown};

class PdoLink : public LinksTest {
protected:
    AppSeen app;

    void SetUp() override
    {
        LinksTest::SetUp();
        s_app = &app;
    }
    void open()
    {
        startLinux();
        ASSERT_EQ(ipc_pdo_r5f_init(&kOps), 0);
    }
};

TEST_F(PdoLink, OpeningWaitsForLinuxRegistersTheMailboxAndStartsTheTask)
{
    LINUX_Config cfg = config();
    cfg.ready = false;
    LINUX_start(cfg);
    std::atomic<bool> done{false};
    SIM_startThread("opener", [&] {
        ipc_pdo_r5f_init(&kOps);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "opened before Linux was ready";
    LINUX_setReady(true);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(IPC_SIM_clientRegistered(15));
    ASSERT_EQ(IPC_SIM_announcements().size(), 1u);
    EXPECT_EQ(IPC_SIM_announcements()[0].localEndPt, 13);
    bool found = false;
    // The checks inside the loop do not run if the task is missing; found turns that into a
    // failure.
    for (const auto& t : OSAL_SIM_tasks())
        if (t.name == "IPC_PDO_TASK") {
            found = true;
            EXPECT_EQ(t.priority, 8u);
            EXPECT_EQ(t.stackSize, 8192u);
            EXPECT_TRUE(t.hasStack);
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(SIM_consoleContains("[IPC_PDO] ipc_pdo_r5f_init() DONE\n\r"));
    EXPECT_TRUE(SIM_consoleContains("[IPC_PDO] Announce Tevun RPmsg channel (13, rpmsg-raw)...\n"));
}

TEST_F(PdoLink, EachRequestIsAnsweredWithTheApplicationsWords)
{
    open();
    LINUX_PdoAnswer a;
    ASSERT_TRUE(LINUX_pdoExchange({10, 11, 12, 13, 14, 15, 16, 17, 18, 0xFFFFFFFFu}, a));
    // 4 bytes of type, 40 of words, the state at byte 44 and three zero bytes make 48. The state
    // is 0x34, the low byte of the 0x1234 that exchange() returns.
    EXPECT_EQ(a.length, 48u);
    EXPECT_EQ(a.type, 101u);
    EXPECT_EQ(a.words[0], 31u);
    EXPECT_EQ(a.words[9], 0xFFFFFFFEu);
    EXPECT_EQ(a.state, 0x34);
    EXPECT_EQ(std::vector<uint8_t>(a.raw.begin() + 45, a.raw.end()), std::vector<uint8_t>({0, 0, 0}));
    EXPECT_EQ(app.lastIn[8], 18u);
    EXPECT_EQ(app.exchanges.load(), 1);
    EXPECT_TRUE(SIM_consoleContains("[IPC_PDO] Remote Core waiting for messages at end point 13 ... !!!\r\n"));
}

TEST_F(PdoLink, WrongSizesAndUnknownTypes)
{
    open();
    LINUX_PdoAnswer a;
    // One good exchange first, so that the words left over for the later answers are known: 4, 7
    // and so on up to 31.
    ASSERT_TRUE(LINUX_pdoExchange({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, a));
    const std::array<uint32_t, 10> previous = a.words;

    // Writes the type over the first four bytes, low byte first. Type 100 with len 3 gives 0x64,
    // 0, 0 and lacks the fourth type byte.
    auto request = [](size_t len, uint32_t type) {
        std::vector<uint8_t> m(len, 0x5A);
        for (size_t i = 0; i < 4 && i < len; ++i)
            m[i] = uint8_t(type >> (8 * i));
        return m;
    };
    // An exact request has 44 bytes, the type and ten words. Type 100 with another length of at
    // least four bytes gets a full answer with state 3; an unknown type or a shorter message gets
    // a bare 4-byte answer of type 1.
    struct Case {
        size_t len;
        uint32_t type;
        size_t answerLen;
        uint32_t answerType;
        uint8_t state;
    } cases[] = {
        {40, 100, 48, 101, 3}, {48, 100, 48, 101, 3}, {300, 100, 48, 101, 3}, {7, 7, 4, 1, 0},
        {3, 100, 4, 1, 0}, /* too short for a type word: a bad message, whatever the old bytes said */
        {0, 0, 4, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        ASSERT_TRUE(LINUX_pdoSendRaw(request(c.len, c.type), a));
        EXPECT_EQ(a.length, c.answerLen);
        EXPECT_EQ(a.type, c.answerType);
        if (c.answerLen == 48) {
            EXPECT_EQ(a.state, c.state);
            EXPECT_EQ(a.words, previous) << "words of the previous answer";
        }
    }
    EXPECT_EQ(app.exchanges.load(), 1) << "the application is asked only for exact requests";
    EXPECT_TRUE(SIM_consoleContains("[IPC_PDO] Bad msgcode:7 received\r\n"));
}

TEST_F(PdoLink, ShutdownWhileWaitingIsAcknowledgedAndEndsTheLink)
{
    open();
    LINUX_PdoAnswer a;
    ASSERT_TRUE(LINUX_pdoExchange({}, a));
    /* Other values on client 15 change nothing. */
    EXPECT_TRUE(IPC_SIM_mailboxFromLinux(0xF0000001u));
    // This is the acknowledgement word itself; coming from Linux it must not count as a shutdown
    // request, which is 0xFFFFFF14.
    EXPECT_TRUE(IPC_SIM_mailboxFromLinux(0xFFFFFF15u));
    ASSERT_TRUE(LINUX_pdoExchange({}, a));
    EXPECT_EQ(app.shutdowns.load(), 0);

    ASSERT_TRUE(LINUX_shutdown());
    ASSERT_TRUE(waitFor([&] { return app.shutdowns.load() == 1; }));
    auto sent = IPC_SIM_mailboxSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word, 0xFFFFFF15u);
    EXPECT_EQ(sent[0].core, 5u);
    EXPECT_EQ(app.ackBeforeShutdown.load(), 1) << "acknowledged before the application is told";
    EXPECT_FALSE(LINUX_pdoExchange({}, a, 100)) << "no answers after the end";
    EXPECT_EQ(app.shutdowns.load(), 1);
}

TEST_F(PdoLink, AShutdownBeforeTheTaskReceivesIsNotLost)
{
    open();
    /* Straight after opening: the task has not entered its receive yet. */
    EXPECT_TRUE(IPC_SIM_mailboxFromLinux(0xFFFFFF14u));
    ASSERT_TRUE(waitFor([&] { return app.shutdowns.load() == 1; }));
    EXPECT_EQ(LINUX_shutdownAcks(), 1);
}

/* A receive that did not bring a request (it failed, or a shutdown unblocked
 * it) is never answered: its buffers hold only the previous request. */
TEST_F(PdoLink, OnlyAReceivedRequestIsAnswered)
{
    struct Case {
        const char* name;
        void (*end)(AppSeen&); /* makes the waiting receive return without a request */
        int exchanges;         /* requests answered in all */
    } cases[] = {
        {"failed receive",
         [](AppSeen&) {
             IPC_SIM_failRecv(13, 1);
             // The failure must be used up before the next request is sent; otherwise that request
             // could be the one the failing receive meets.
             ASSERT_TRUE(TEST_waitFor([] { return IPC_SIM_recvFailuresLeft(13) == 0; }));
             LINUX_PdoAnswer a;
             ASSERT_TRUE(LINUX_pdoExchange({7}, a)) << "the task receives again";
             EXPECT_EQ(a.words[0], 22u);
         },
         2},
        {"unblocked receive",
         [](AppSeen& seen) {
             ASSERT_TRUE(LINUX_shutdown());
             ASSERT_TRUE(TEST_waitFor([&] { return seen.shutdowns.load() == 1; }));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the link afresh, so the simulator and the init state are reset; app
        // outlives the cases, so its counters are cleared by hand.
        SIM_reset();
        ipc_init_reset();
        app.exchanges = 0;
        app.shutdowns = 0;
        open();
        LINUX_PdoAnswer a;
        ASSERT_TRUE(LINUX_pdoExchange({1}, a));
        c.end(app);
        ASSERT_TRUE(LINUX_idle());
        EXPECT_EQ(LINUX_misaddressed(), 0) << "an answer from stale buffers";
        EXPECT_EQ(app.exchanges.load(), c.exchanges);
        EXPECT_TRUE(SIM_haltEvents().empty());
    }
}

/* Linux sends requests and stops reading the answers: once its transmit buffers
 * are taken the task waits in its send, nothing is lost or fatal, and a shutdown
 * meanwhile is acknowledged once Linux reads again and the waiting answer is out. */
TEST_F(PdoLink, ALinuxThatStopsReadingHoldsTheTaskInItsSend)
{
    std::mutex m;
    std::vector<std::vector<uint8_t>> answers;
    // With two buffers and four requests, answers 1 and 2 take the buffers, the third is computed
    // but waits in the send, and the fourth request stays pending.
    IPC_SIM_setTxBuffers(2);
    IPC_SIM_setLinuxReady(true);
    // This sink stands in for startLinux(), so the test itself decides with IPC_SIM_linuxRead when
    // buffers come free.
    IPC_SIM_setLinuxSink([&](const IPC_SIM_Message& msg) {
        std::lock_guard<std::mutex> lk(m);
        answers.push_back(msg.data);
    }, true);
    ASSERT_EQ(ipc_pdo_r5f_init(&kOps), 0);
    for (uint32_t i = 1; i <= 4; i++) {
        std::vector<uint8_t> req(44, 0);
        req[0] = 100;
        req[4] = uint8_t(i);
        ASSERT_TRUE(IPC_SIM_deliver(13, LINUX_PDO_ENDPT, req.data(), req.size()));
    }
    auto answered = [&] {
        std::lock_guard<std::mutex> lk(m);
        return answers.size();
    };
    ASSERT_TRUE(waitFor([&] { return app.exchanges.load() == 3; }));
    SIM_sleepUs(500000);
    EXPECT_EQ(answered(), 2u);
    EXPECT_EQ(app.exchanges.load(), 3) << "the third answer waits for a buffer";
    EXPECT_EQ(IPC_SIM_pending(13), 1u);
    EXPECT_TRUE(SIM_haltEvents().empty());

    EXPECT_TRUE(IPC_SIM_mailboxFromLinux(0xFFFFFF14u));
    SIM_sleepUs(500000);
    // The task sits in its send and cannot act on the shutdown, so neither the application nor
    // Linux hears of it yet.
    EXPECT_EQ(app.shutdowns.load(), 0);
    EXPECT_TRUE(IPC_SIM_mailboxSent().empty());

    IPC_SIM_linuxRead(2);
    ASSERT_TRUE(waitFor([&] { return app.shutdowns.load() == 1; }));
    EXPECT_EQ(IPC_SIM_mailboxSent().size(), 1u);
    std::lock_guard<std::mutex> lk(m);
    ASSERT_EQ(answers.size(), 3u);
    // Byte 4 is the low byte of the first word: requests 1, 2 and 3 give 4, 7 and 10.
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(answers[i][4], uint8_t((i + 1) * 3 + 1)) << "answers in order, each once";
    EXPECT_EQ(app.exchanges.load(), 3) << "the request behind the shutdown is not served";
}

TEST_F(PdoLink, PlatformFailuresAreFatal)
{
    struct Case {
        const char* name;
        void (*inject)();
        const char* where;      /* function in the assertion line */
        // The spaces around == tell a failed task creation from a failed announcement, which has
        // the same function and last line.
        const char* expression; /* as the assertion prints it */
        const char* lastLine;   /* logged right before the failing call */
    } cases[] = {
        {"readiness wait", [] { IPC_SIM_failLinuxReady(1); }, "ipc_wait_and_init", "status==SystemP_SUCCESS",
         "[IPC_PDO] RPMessage_waitForLinuxReady...\r\n"},
        {"client registration", [] { IPC_SIM_failRegisterClient(1); }, "ipc_wait_and_init",
         "status==SystemP_SUCCESS", "[IPC_PDO] Register for RP_MBOX messages...\r\n"},
        {"endpoint construction", [] { IPC_SIM_failConstruct(1); }, "ipc_pdo_r5f_init", "status==SystemP_SUCCESS",
         "[IPC_PDO] RPMessage_construct localEndPt 13...\n"},
        {"announcement", [] { IPC_SIM_failAnnounce(1); }, "ipc_pdo_r5f_init", "status==SystemP_SUCCESS",
         "[IPC_PDO] Announce Tevun RPmsg channel (13, rpmsg-raw)...\n"},
        {"task creation", [] { OSAL_SIM_failTaskCreate(1); }, "ipc_pdo_r5f_init", "status == SystemP_SUCCESS",
         "[IPC_PDO] Announce Tevun RPmsg channel (13, rpmsg-raw)...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        ipc_init_reset();
        startLinux();
        c.inject();
        EXPECT_HALTS(ipc_pdo_r5f_init(&kOps));
        std::string text = SIM_consoleText();
        size_t at = text.find("ASSERT: ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(text.find(std::string(":") + c.where + ":", at), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(c.expression) + " failed !!!", at), std::string::npos) << text;
        // rfind gives the last copy starting at or before the assertion; its end must be where the
        // assertion starts, so nothing was logged in between.
        EXPECT_EQ(text.rfind(c.lastLine, at) + strlen(c.lastLine), at) << text;
    }
}

TEST_F(PdoLink, AFailedAnswerSendIsFatalInTheTask)
{
    open();
    IPC_SIM_failSend(1);
    LINUX_PdoAnswer a;
    EXPECT_FALSE(LINUX_pdoExchange({}, a, 0));
    // The halt happens in the task, not in a call made here, so the test has to wait for it.
    ASSERT_TRUE(waitFor([] { return !SIM_haltEvents().empty(); }));
    EXPECT_TRUE(SIM_consoleContains(":ipc_pdo_answer:"));
    EXPECT_TRUE(SIM_consoleContains("status==SystemP_SUCCESS failed !!!"));
    EXPECT_EQ(app.exchanges.load(), 1);
    EXPECT_EQ(app.shutdowns.load(), 0);
}

} // namespace
