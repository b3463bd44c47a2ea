/* Fuzzes what Linux sends on the process-data link (endpoint 13): any message,
 * well-formed requests, and mailbox words including the shutdown request. The
 * link's own task "IPC_PDO_TASK" serves the messages; the fuzzer sends one
 * message at a time and waits for its answer, so each run is deterministic.
 *
 * Input: a sequence of operations, each an op byte and its fields:
 *   0 any message (len u16, bytes)
 *   1 a request of type 100 with ten words (40 bytes)
 *   2 mailbox word from Linux (u32); after the shutdown request the link ends
 *     and the rest of the input is not used. */
#include "fuzz_harness.h"
#include "ipc_init.h"
#include "ipc_pdo.h"
#include "ipc_sim.h"
#include "rpmessage.h"
#include "sim.h"

#include <string.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr uint16_t kLinuxEndPt = 1025;
/* Real time allowed for an answer; only a firmware that hangs needs it. */
constexpr auto kAnswerWait = std::chrono::seconds(10);

struct Seen {
    std::mutex                   m;
    std::condition_variable      cv;
    std::vector<IPC_SIM_Message> answers;
    std::vector<uint32_t>        acks; /* mailbox words sent to core 5 */
    int                          exchanges = 0;
    uint32_t                     set[IPC_PDO_WORDS] = {};
    uint32_t                     got[IPC_PDO_WORDS] = {};
    int32_t                      result = 0;
    int                          shutdowns = 0;
};
Seen* g = new Seen; /* never destroyed: the link's task may outlive a run */
/* FUZZ_TRACE=1 prints each operation's result: for checking what a seed reaches. */
bool  g_trace = false;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t exchange(uint32_t* set_data, uint32_t* get_data)
{
    std::lock_guard<std::mutex> lk(g->m);
    ++g->exchanges;
    memcpy(g->set, set_data, sizeof g->set);
    for (uint32_t i = 0; i < IPC_PDO_WORDS; ++i)
        get_data[i] = g->got[i] = set_data[i] * 2654435761u + uint32_t(g->exchanges) + i;
    g->result = int32_t(set_data[0] ^ 0x5Au);
    return g->result;
}

void shutdown()
{
    std::lock_guard<std::mutex> lk(g->m);
    ++g->shutdowns;
    g->cv.notify_all();
}

const ipc_pdo_ops kOps = {exchange, shutdown};

template <class Pred>
bool waitFor(Pred pred)
{
    std::unique_lock<std::mutex> lk(g->m);
    return g->cv.wait_for(lk, kAnswerWait, pred);
}

void openLink()
{
    SIM_reset();
    ipc_init_reset();
    {
        std::lock_guard<std::mutex> lk(g->m);
        g->answers.clear();
        g->acks.clear();
        g->exchanges = 0;
        g->shutdowns = 0;
    }
    IPC_SIM_setLinuxReady(true);
    IPC_SIM_setLinuxSink([](const IPC_SIM_Message& m) {
        std::lock_guard<std::mutex> lk(g->m);
        g->answers.push_back(m);
        g->cv.notify_all();
    });
    IPC_SIM_setMailboxSink([](const IPC_SIM_MailboxWord& w) {
        std::lock_guard<std::mutex> lk(g->m);
        g->acks.push_back(w.word);
        FUZZ_CHECK(w.core == IPC_LINUX_CORE_ID);
        g->cv.notify_all();
    });
    FUZZ_CHECK(ipc_pdo_r5f_init(&kOps) == 0);
}

/* Sends one message and checks the one answer it must get. */
void sendAndCheck(const std::vector<uint8_t>& msg, uint32_t prevWords[IPC_PDO_WORDS])
{
    int exchangesBefore;
    {
        std::lock_guard<std::mutex> lk(g->m);
        g->answers.clear();
        exchangesBefore = g->exchanges;
    }
    if (!IPC_SIM_deliver(IPC_PDO_ENDPT, kLinuxEndPt, msg.data(), msg.size())) {
        if (g_trace)
            fprintf(stderr, "message %zu bytes -> not carried\n", msg.size());
        return; /* longer than the transport carries: never reaches the firmware */
    }
    if (!waitFor([] { return !g->answers.empty(); })) {
        fprintf(stderr, "no answer to a %zu-byte message\n", msg.size());
        abort();
    }
    std::lock_guard<std::mutex> lk(g->m);
    FUZZ_CHECK(g->answers.size() == 1);
    const IPC_SIM_Message& a = g->answers[0];
    FUZZ_CHECK(a.srcEndPt == IPC_PDO_ENDPT && a.dstEndPt == kLinuxEndPt && a.dstCore == IPC_LINUX_CORE_ID);
    const size_t received = msg.size() < IPC_MSG_BUF_SIZE ? msg.size() : IPC_MSG_BUF_SIZE;
    const bool   typed = received >= 4;
    const bool   request = typed && le32(msg.data()) == IPC_MSG_PDO_REQ;
    const bool   exact = request && received == IPC_PDO_REQ_SIZE;
    if (g_trace)
        fprintf(stderr, "message %zu bytes -> answer type %u, %zu bytes%s\n", msg.size(),
                a.data.size() >= 4 ? unsigned(le32(a.data.data())) : 0u, a.data.size(), exact ? ", exchanged" : "");
    FUZZ_CHECK(g->exchanges == exchangesBefore + (exact ? 1 : 0));
    if (typed && !request) {
        FUZZ_CHECK(a.data.size() == 4 && le32(a.data.data()) == IPC_MSG_PDO_BAD);
        return;
    }
    if (!typed && a.data.size() == 4) {
        FUZZ_CHECK(le32(a.data.data()) == IPC_MSG_PDO_BAD);
        return;
    }
    FUZZ_CHECK(a.data.size() == IPC_PDO_RESP_SIZE);
    FUZZ_CHECK(le32(a.data.data()) == IPC_MSG_PDO_RESP);
    FUZZ_CHECK(a.data[45] == 0 && a.data[46] == 0 && a.data[47] == 0);
    uint32_t words[IPC_PDO_WORDS];
    memcpy(words, &a.data[4], sizeof words);
    if (exact) {
        FUZZ_CHECK(memcmp(g->set, &msg[4], sizeof g->set) == 0);
        FUZZ_CHECK(memcmp(words, g->got, sizeof words) == 0);
        FUZZ_CHECK(a.data[44] == uint8_t(g->result));
    } else {
        /* Not called: the words of the previous answer, state 3. */
        FUZZ_CHECK(memcmp(words, prevWords, sizeof words) == 0);
        FUZZ_CHECK(a.data[44] == IPC_PDO_STATE_BAD_LEN);
    }
    memcpy(prevWords, words, sizeof words);
}

/* Returns false once the link has ended. */
bool mailbox(uint32_t word)
{
    const bool forLink = IPC_SIM_mailboxFromLinux(word);
    const bool shutdown = forLink && IPC_SIM_mailboxValue(word) == IPC_RP_MBOX_SHUTDOWN;
    if (g_trace)
        fprintf(stderr, "mailbox %#x -> %s\n", word, shutdown ? "shutdown" : forLink ? "ignored" : "not for the link");
    if (!shutdown)
        return true;
    /* Acknowledged to Linux, the application told once, the task gone. */
    if (!waitFor([] { return g->shutdowns == 1; })) {
        fprintf(stderr, "shutdown not completed\n");
        abort();
    }
    std::lock_guard<std::mutex> lk(g->m);
    FUZZ_CHECK(g->acks.size() == 1 && g->acks[0] == IPC_SIM_mailboxWord(IPC_RP_MBOX_CLIENT_ID, IPC_RP_MBOX_SHUTDOWN_ACK));
    return false;
}

void runOne(FuzzInput& in)
{
    uint32_t prevWords[IPC_PDO_WORDS] = {};
    openLink();
    bool open = true;
    while (open && !in.empty()) {
        uint8_t op = in.u8();
        switch (op % 3) {
        case 0:
            sendAndCheck(in.chunk(in.u16() % (RPMESSAGE_MAX_MSG_SIZE + 1u)), prevWords);
            break;
        case 1: {
            std::vector<uint8_t> m = {IPC_MSG_PDO_REQ, 0, 0, 0};
            std::vector<uint8_t> w = in.chunk(4u * IPC_PDO_WORDS);
            w.resize(4u * IPC_PDO_WORDS);
            m.insert(m.end(), w.begin(), w.end());
            sendAndCheck(m, prevWords);
            break;
        }
        default:
            open = mailbox(in.u32());
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZ_simInit();
    g_trace = getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    FUZZ_runOne([&] { runOne(in); });
    return 0;
}
