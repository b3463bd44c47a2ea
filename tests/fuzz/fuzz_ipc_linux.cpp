/* Fuzzes what Linux sends on the control link (endpoint 14): handshakes at any
 * time, the answers to MAC requests and to non-volatile reads and writes, and
 * mailbox words. One thread: the Linux side answers each request from inside
 * the firmware's send, so every receive finds its message already queued.
 *
 * Input: a sequence of operations, each an op byte and its fields:
 *   0 message to endpoint 14 while no request waits (len u16, bytes)
 *   1 MAC request
 *   2 non-volatile read  (sel u8, id, offset u32, length u16)
 *   3 non-volatile write (sel u8, id, offset u32, length u16, data)
 *   4 mailbox word from Linux (u32)
 * Each request the firmware sends while an operation waits is answered from the
 * input: k = u8; k % 4 handshakes first (type 600, then u8 % 64 bytes), then the
 * answer (len u16, bytes; empty once the input ends; a type 600 there is
 * changed, so the request always gets a message that is not a handshake), then
 * (k >> 2) % 4 handshakes right behind the answer.
 *
 * Until Linux shuts the link down, every ready handshake is answered by the time
 * the operation that it came in returns. */
#include "fuzz_harness.h"
#include "ipc_init.h"
#include "ipc_linux.h"
#include "ipc_sim.h"
#include "rpmessage.h"
#include "sim.h"

#include <string.h>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kLinuxEndPt = 1024;
const char         kName[] = "PROFINET";
const char         kVersion[] = "1.2.0";

struct Exchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
};

struct LinuxSide {
    FuzzInput*            in = nullptr;
    bool                  inRequest = false;
    std::vector<Exchange> exchanges; /* requests of the current operation and their answers */
    unsigned              readyHandshakes = 0; /* delivered with both ready bits */
    unsigned              handshakeAnswers = 0;
    bool                  shutdown = false;
};
LinuxSide g;
/* FUZZ_TRACE=1 prints each operation's result: for checking what a seed reaches. */
bool      g_trace = false;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

std::vector<uint8_t> nextMessage(FuzzInput& in)
{
    return in.chunk(in.u16() % (RPMESSAGE_MAX_MSG_SIZE + 1u));
}

/* Delivers a message from Linux to endpoint 14, counting the ready handshakes. */
void deliver(const std::vector<uint8_t>& m)
{
    if (m.size() >= 6 && le32(m.data()) == IPC_MSG_LX_HANDSHAKE &&
        (le16(&m[4]) & IPC_LX_HANDSHAKE_READY) == IPC_LX_HANDSHAKE_READY)
        g.readyHandshakes++;
    FUZZ_CHECK(IPC_SIM_deliver(IPC_LINUX_ENDPT, kLinuxEndPt, m.data(), m.size()));
}

void deliverHandshakes(FuzzInput& in, unsigned count)
{
    for (; count != 0; --count) {
        std::vector<uint8_t> hs = {0x58, 0x02, 0x00, 0x00};
        std::vector<uint8_t> tail = in.chunk(in.u8() % 64u);
        hs.insert(hs.end(), tail.begin(), tail.end());
        deliver(hs);
    }
}

void checkHandshakeAnswer(const std::vector<uint8_t>& m)
{
    FUZZ_CHECK(m.size() == 58);
    FUZZ_CHECK(le16(&m[4]) == IPC_LX_HANDSHAKE_ANSWER);
    char name[IPC_LX_FW_NAME_LEN] = {0};
    char version[IPC_LX_FW_VERSION_LEN] = {0};
    memcpy(name, kName, strlen(kName));
    memcpy(version, kVersion, strlen(kVersion));
    FUZZ_CHECK(memcmp(&m[6], name, sizeof name) == 0);
    FUZZ_CHECK(memcmp(&m[48], version, sizeof version) == 0);
}

void onFirmwareSend(const IPC_SIM_Message& m)
{
    FUZZ_CHECK(m.srcEndPt == IPC_LINUX_ENDPT);
    FUZZ_CHECK(m.dstEndPt == kLinuxEndPt);
    FUZZ_CHECK(m.dstCore == IPC_LINUX_CORE_ID);
    FUZZ_CHECK(m.data.size() >= 4 && m.data.size() <= IPC_MSG_BUF_SIZE);
    if (le32(m.data.data()) == IPC_MSG_LX_HANDSHAKE) {
        checkHandshakeAnswer(m.data);
        g.handshakeAnswers++;
        return;
    }
    g.exchanges.push_back({m.data, {}});
    if (!g.inRequest)
        return;
    /* A request waits for its answer; handshakes may come first. */
    FuzzInput& in = *g.in;
    uint8_t    k = in.u8();
    deliverHandshakes(in, k % 4u);
    std::vector<uint8_t> answer = nextMessage(in);
    if (answer.size() >= 4 && le32(answer.data()) == IPC_MSG_LX_HANDSHAKE)
        answer[1] ^= 0x80u;
    g.exchanges.back().answer = answer;
    deliver(answer);
    deliverHandshakes(in, (k >> 2) % 4u);
}

void openLink()
{
    SIM_reset();
    ipc_init_reset();
    IPC_SIM_setLinuxReady(true);
    IPC_SIM_setLinuxSink(onFirmwareSend);
    IPC_SIM_setAnnounceSink([](const IPC_SIM_Announce& a) {
        if (a.localEndPt != IPC_LINUX_ENDPT)
            return;
        const uint8_t ready[6] = {0x58, 0x02, 0, 0, 0x03, 0x00}; /* type 600, both ready bits */
        FUZZ_CHECK(IPC_SIM_deliver(IPC_LINUX_ENDPT, kLinuxEndPt, ready, sizeof ready));
    });
    FUZZ_CHECK(ipc_linux_init(nullptr, kName, uint16_t(strlen(kName)), kVersion, uint16_t(strlen(kVersion))) == 0);
    g.readyHandshakes = 1;
    FUZZ_CHECK(g.handshakeAnswers == 1);
}

bool isResult(uint32_t r)
{
    return r == 0 || r == uint32_t(-1) || r == uint32_t(-2) || r == uint32_t(-3);
}

void getMac()
{
    uint8_t mac[6];
    memset(mac, 0xA5, sizeof mac);
    int r = ipc_linux_get_mac(mac);
    if (g_trace)
        fprintf(stderr, "mac -> %d\n", r);
    FUZZ_CHECK(isResult(uint32_t(r)));
    FUZZ_CHECK(g.exchanges.size() <= 1);
    if (!g.exchanges.empty()) {
        const Exchange& x = g.exchanges[0];
        FUZZ_CHECK(x.request.size() == 10 && le32(x.request.data()) == IPC_MSG_LX_MAC_REQ);
    }
    if (r == 0) {
        FUZZ_CHECK(g.exchanges.size() == 1);
        const std::vector<uint8_t>& a = g.exchanges[0].answer;
        FUZZ_CHECK(a.size() == 10 && le32(a.data()) == IPC_MSG_LX_MAC);
        FUZZ_CHECK(memcmp(mac, &a[4], 6) == 0);
    } else {
        for (uint8_t b : mac)
            FUZZ_CHECK(b == 0xA5); /* the caller keeps the address it holds */
    }
}

/* Each piece's request: its head, and for a write its bytes from the right
 * place of the source. Returns the bytes the pieces covered. */
uint32_t checkPieces(uint8_t cmd, uint32_t id, uint32_t offset, uint32_t length, const uint8_t* src)
{
    uint32_t covered = 0;
    /* A transfer whose offsets would wrap past 32 bits sends nothing. */
    if (!g.exchanges.empty())
        FUZZ_CHECK(uint64_t(offset) + length <= 0xFFFFFFFFu);
    for (const Exchange& x : g.exchanges) {
        const std::vector<uint8_t>& q = x.request;
        FUZZ_CHECK(q.size() >= IPC_LX_NVM_HDR_SIZE);
        FUZZ_CHECK(le32(&q[0]) == IPC_MSG_LX_NVM_IO && q[4] == cmd);
        FUZZ_CHECK(le16(&q[5]) == uint16_t(id));
        FUZZ_CHECK(le32(&q[7]) == uint32_t(offset + covered));
        uint32_t size = le32(&q[11]);
        FUZZ_CHECK(size <= IPC_LX_NVM_PIECE);
        if (cmd == IPC_LX_NVM_CMD_WRITE) {
            FUZZ_CHECK(q.size() == IPC_LX_NVM_HDR_SIZE + size);
            FUZZ_CHECK(size == 0 || memcmp(&q[IPC_LX_NVM_HDR_SIZE], src + covered, size) == 0);
        } else {
            FUZZ_CHECK(q.size() == IPC_LX_NVM_HDR_SIZE);
        }
        covered += size;
    }
    return covered;
}

void transferFields(FuzzInput& in, uint32_t& id, uint32_t& offset, uint32_t& length)
{
    uint8_t sel = in.u8();
    id = (sel & 1) ? in.u32() : in.u16();
    offset = in.u32();
    length = in.u16() % 1500u;
    if (sel & 2)
        length += 0xFFFFu; /* the edge of the 16-bit transfer length */
}

void nvmRead(FuzzInput& in)
{
    uint32_t id, offset, length;
    transferFields(in, id, offset, length);
    /* Exactly the asked size (also for 0), so a byte written beyond it is caught. */
    std::unique_ptr<uint8_t[]> dst(new uint8_t[length]);
    memset(dst.get(), 0xCD, length);
    uint32_t r = ipc_linux_nvm_read(id, offset, length, dst.get());
    if (g_trace)
        fprintf(stderr, "read id %u offset %u length %u -> %d\n", id, offset, length, int(r));
    FUZZ_CHECK(isResult(r));
    uint32_t covered = checkPieces(IPC_LX_NVM_CMD_READ, id, offset, length, nullptr);
    FUZZ_CHECK(covered <= length);
    /* A byte of the destination is either untouched or comes from its place in an answer. */
    uint32_t pos = 0;
    for (const Exchange& x : g.exchanges) {
        uint32_t size = le32(&x.request[11]);
        for (uint32_t i = 0; i < size; ++i) {
            uint8_t b = dst[pos + i];
            bool fromAnswer = IPC_LX_NVM_HDR_SIZE + i < x.answer.size() && b == x.answer[IPC_LX_NVM_HDR_SIZE + i];
            FUZZ_CHECK(b == 0xCD || fromAnswer);
        }
        pos += size;
    }
    for (uint32_t i = covered; i < length; ++i)
        FUZZ_CHECK(dst[i] == 0xCD);
    if (r == 0 && length <= 0xFFFFu)
        FUZZ_CHECK(covered == length);
    /* A read succeeds only if every answer's size field and bytes hold its whole piece. */
    if (r == 0) {
        pos = 0;
        for (const Exchange& x : g.exchanges) {
            uint32_t size = le32(&x.request[11]);
            FUZZ_CHECK(x.answer.size() >= IPC_LX_NVM_HDR_SIZE + size);
            FUZZ_CHECK(le32(&x.answer[11]) >= size);
            FUZZ_CHECK(size == 0 || memcmp(&dst[pos], &x.answer[IPC_LX_NVM_HDR_SIZE], size) == 0);
            pos += size;
        }
    }
}

void nvmWrite(FuzzInput& in)
{
    uint32_t id, offset, length;
    transferFields(in, id, offset, length);
    std::vector<uint8_t> bytes = in.chunk(length);
    std::unique_ptr<uint8_t[]> src(new uint8_t[length]);
    for (size_t i = 0; i < length; ++i)
        src[i] = i < bytes.size() ? bytes[i] : uint8_t(i * 7 + 3);
    uint32_t r = ipc_linux_nvm_write(id, offset, length, src.get());
    if (g_trace)
        fprintf(stderr, "write id %u offset %u length %u -> %d\n", id, offset, length, int(r));
    FUZZ_CHECK(isResult(r));
    uint32_t covered = checkPieces(IPC_LX_NVM_CMD_WRITE, id, offset, length, src.get());
    FUZZ_CHECK(covered <= length);
    if (r == 0 && length <= 0xFFFFu)
        FUZZ_CHECK(covered == length);
}

void runOne(FuzzInput& in)
{
    g.in = &in;
    g.inRequest = false;
    g.exchanges.clear();
    g.readyHandshakes = 0;
    g.handshakeAnswers = 0;
    g.shutdown = false;
    openLink();
    while (!in.empty()) {
        uint8_t op = in.u8();
        g.exchanges.clear();
        switch (op % 5) {
        case 0: {
            std::vector<uint8_t> m = nextMessage(in);
            deliver(m);
            FUZZ_CHECK(g.exchanges.empty()); /* only handshakes are answered */
            break;
        }
        case 1:
            g.inRequest = true;
            getMac();
            break;
        case 2:
            g.inRequest = true;
            nvmRead(in);
            break;
        case 3:
            g.inRequest = true;
            nvmWrite(in);
            break;
        default: {
            uint32_t word = in.u32();
            /* After the shutdown the endpoint may hold an unblock that a handshake's receive takes. */
            g.shutdown = g.shutdown || word == 0xFFFFFF14u;
            IPC_SIM_mailboxFromLinux(word);
            break;
        }
        }
        g.inRequest = false;
        if (!g.shutdown)
            FUZZ_CHECK(g.handshakeAnswers == g.readyHandshakes);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZ_simInit();
    g_trace = getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

/* Nothing Linux sends may stop the core. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    FUZZ_runOne([&] { runOne(in); });
    return 0;
}
