#include "linux_ctrl_fixture.h"
#include "ipc_notify.h"
#include "ipc_sim.h"
#include "linux_side.h"
#include "rpmessage.h"
#include "test_helpers.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using ctrl_link::get32;
using ctrl_link::le32;
using ctrl_link::nvmRequest;

const std::string kEndedWhileWritten =
    ": the program ended while it was being written (it holds its old or its new contents, whole)";

/* The test plays the firmware's side of the links with the raw RPMsg calls. */
class LinuxSide : public LinuxCtrlTest {
protected:
    void configure(LINUX_Config& cfg) override { cfg.mac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42}; }
    void putFile(uint32_t id, const std::vector<uint8_t>& bytes)
    {
        std::ofstream f(LINUX_recordPath(id), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    /* Temporary record files in the data directory. */
    size_t tempFiles() const
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            n += name.rfind("record-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        }
        return n;
    }
    std::vector<uint8_t> fileBytes(uint32_t id) const
    {
        std::ifstream f(dir + "/record-" + std::to_string(id) + ".bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    /* A whole write transfer at offset 0 (pieces of 245, the last one shorter). */
    std::vector<std::vector<uint8_t>> writeRecord(uint16_t id, const std::vector<uint8_t>& data)
    {
        std::vector<std::vector<uint8_t>> acks;
        size_t off = 0;
        do {
            size_t n = std::min<size_t>(245, data.size() - off);
            acks.push_back(request(nvmRequest(2, id, uint32_t(off), uint32_t(n),
                                              std::vector<uint8_t>(data.begin() + off, data.begin() + off + n))));
            off += n;
            if (n < 245)
                break;
        } while (true);
        return acks;
    }
};

TEST_F(LinuxSide, HandshakeOnAnnouncementAndOnDemand)
{
    ASSERT_EQ(RPMessage_announce(5, 14, "rpmsg-raw"), SystemP_SUCCESS);
    std::vector<uint8_t> buf(260);
    uint16_t len = 260, core, ep;
    ASSERT_EQ(RPMessage_recv(&ctrl, buf.data(), &len, &core, &ep, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    ASSERT_GE(len, 6);
    EXPECT_EQ(get32(buf, 0), 600u);
    EXPECT_EQ(buf[4] | buf[5] << 8, 0x0003);

    LINUX_sendHandshake(0x0001);
    len = 260;
    ASSERT_EQ(RPMessage_recv(&ctrl, buf.data(), &len, &core, &ep, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
    EXPECT_EQ(buf[4] | buf[5] << 8, 0x0001);

    /* The firmware's answer is recorded. */
    std::vector<uint8_t> ans = le32(600);
    ans.resize(58, 0);
    ans[4] = 5;
    ASSERT_EQ(RPMessage_send(ans.data(), 58, 5, LINUX_CTRL_ENDPT, 14, 0), SystemP_SUCCESS);
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    EXPECT_EQ(LINUX_handshakeAnswers()[0].size(), 58u);
}

void recordThread(RPMessage_Object*, void* args)
{
    *static_cast<std::string*>(args) = SIM_currentTaskName();
}

TEST_F(LinuxSide, MacAnswerComesFromTheModelThread)
{
    RPMessage_destruct(&ctrl);
    std::string deliveredBy;
    RPMessage_CreateParams p;
    RPMessage_CreateParams_init(&p);
    p.localEndPt = 14;
    p.recvNotifyCallback = recordThread;
    p.recvNotifyCallbackArgs = &deliveredBy;
    ASSERT_EQ(RPMessage_construct(&ctrl, &p), SystemP_SUCCESS);

    std::vector<uint8_t> req = le32(501);
    req.resize(10, 0);
    auto ans = request(req);
    ASSERT_EQ(ans.size(), 10u);
    EXPECT_EQ(get32(ans, 0), 500u);
    EXPECT_EQ(std::vector<uint8_t>(ans.begin() + 4, ans.end()),
              std::vector<uint8_t>({0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42}));
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(deliveredBy, "linux_side");
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 1);
}

TEST_F(LinuxSide, ReadsOfMissingAndShortRecordsAnswerZeros)
{
    auto ans = request(nvmRequest(0, 7, 0, 20));
    ASSERT_EQ(ans.size(), 15u + 20u);
    EXPECT_EQ(get32(ans, 0), 401u);
    EXPECT_EQ(ans[4], 1);
    EXPECT_EQ(get32(ans, 11), 20u);
    EXPECT_EQ(std::vector<uint8_t>(ans.begin() + 15, ans.end()), std::vector<uint8_t>(20, 0));

    putFile(7, {1, 2, 3, 4, 5});
    ans = request(nvmRequest(0, 7, 3, 6));
    ASSERT_EQ(ans.size(), 21u);
    EXPECT_EQ(get32(ans, 7), 3u);
    EXPECT_EQ(std::vector<uint8_t>(ans.begin() + 15, ans.end()), std::vector<uint8_t>({4, 5, 0, 0, 0, 0}));

    /* A request for more than one message holds is answered with one piece. */
    ans = request(nvmRequest(0, 7, 0, 1000));
    EXPECT_EQ(ans.size(), 260u);
}

TEST_F(LinuxSide, WriteGrowsTheRecordAndAcknowledgesWithTypeZero)
{
    putFile(3, {9, 9});
    auto ack = request(nvmRequest(2, 3, 4, 3, {7, 8, 9}));
    ASSERT_EQ(ack.size(), 4u);
    EXPECT_EQ(get32(ack, 0), 0u);
    std::vector<uint8_t> rec;
    ASSERT_TRUE(LINUX_readRecordFile(3, rec));
    EXPECT_EQ(rec, std::vector<uint8_t>({9, 9, 0, 0, 7, 8, 9}));

    /* A write whose size does not match its data is refused and not stored. */
    ack = request(nvmRequest(2, 3, 0, 5, {1, 1}));
    EXPECT_NE(get32(ack, 0), 0u);
    ASSERT_TRUE(LINUX_readRecordFile(3, rec));
    EXPECT_EQ(rec.size(), 7u);

    auto reqs = LINUX_nvmRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].cmd, 2);
    EXPECT_EQ(reqs[0].offset, 4u);
    EXPECT_EQ(reqs[0].length, 18u);
}

TEST_F(LinuxSide, CrashBetweenWriteAndRenameKeepsTheOldRecordWhole)
{
    std::vector<uint8_t> old(600, 0x11);
    ASSERT_TRUE(LINUX_writeRecordFile(14, old));

    LINUX_SIM_crashBeforeRename(true);
    std::vector<uint8_t> neu(600, 0x22);
    EXPECT_FALSE(LINUX_writeRecordFile(14, neu));
    std::vector<uint8_t> rec;
    ASSERT_TRUE(LINUX_readRecordFile(14, rec));
    EXPECT_EQ(rec, old);
    EXPECT_EQ(tempFiles(), 1u);

    /* A dead peer answers nothing. */
    std::vector<uint8_t> req = le32(501);
    req.resize(10, 0);
    ASSERT_EQ(RPMessage_send(req.data(), 10, 5, LINUX_CTRL_ENDPT, 14, 0), SystemP_SUCCESS);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(IPC_SIM_pending(14), 0u);

    /* Linux comes back: the leftover is dropped and the old record is served. */
    LINUX_Config cfg = LINUX_config();
    LINUX_start(cfg);
    EXPECT_EQ(tempFiles(), 0u);
    auto ans = request(nvmRequest(0, 14, 590, 10));
    ASSERT_EQ(ans.size(), 25u);
    EXPECT_EQ(std::vector<uint8_t>(ans.begin() + 15, ans.end()), std::vector<uint8_t>(10, 0x11));
}

TEST_F(LinuxSide, FaultyAnswersHaveTheirShape)
{
    struct Case {
        LINUX_Request req;
        LINUX_Fault fault;
        std::vector<uint8_t> msg;
        size_t length;
        uint32_t type;
    };
    std::vector<uint8_t> mac = le32(501);
    mac.resize(10, 0);
    const Case cases[] = {
        {LINUX_REQ_MAC, LINUX_FAULT_SHORT, mac, 9, 500},
        {LINUX_REQ_MAC, LINUX_FAULT_LONG, mac, 11, 500},
        {LINUX_REQ_MAC, LINUX_FAULT_WRONG_TYPE, mac, 10, 401},
        {LINUX_REQ_NVM_READ, LINUX_FAULT_SHORT, nvmRequest(0, 1, 0, 8), 14, 401},
        {LINUX_REQ_NVM_READ, LINUX_FAULT_SHORT_DATA, nvmRequest(0, 1, 0, 8), 22, 401},
        {LINUX_REQ_NVM_READ, LINUX_FAULT_TRUNCATED, nvmRequest(0, 1, 0, 8), 22, 401},
        {LINUX_REQ_NVM_WRITE, LINUX_FAULT_SHORT, nvmRequest(2, 1, 0, 1, {5}), 3, 0},
        {LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRONG_TYPE, nvmRequest(2, 1, 0, 1, {6}), 4, 401},
        {LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, nvmRequest(2, 1, 0, 1, {7}), 4, 1},
    };
    putFile(1, {4});
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        LINUX_setFault(c.req, c.fault, 1);
        auto ans = request(c.msg);
        EXPECT_EQ(ans.size(), c.length);
        if (ans.size() >= 4) {
            EXPECT_EQ(get32(ans, 0), c.type);
        }
    }
    std::vector<uint8_t> rec;
    ASSERT_TRUE(LINUX_readRecordFile(1, rec));
    EXPECT_EQ(rec, std::vector<uint8_t>({4})) << "a write answered with anything but \"taken\" stored";
}

/* A record that is there but cannot be read is never served as zeros (the
 * firmware would take it for an empty record and overwrite the user's data):
 * the read is answered with the failure word, the reason goes to the console,
 * and a write to that record is refused, leaving it as it was. None of these
 * cases depends on permissions, so they bite as root too; a file without read
 * permission is added when the test does not run as root. */
TEST_F(LinuxSide, RecordThatCannotBeReadIsAFailedReadAndIsNeverReplaced)
{
    const std::string path = LINUX_recordPath(9);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"directory", [&] { std::filesystem::create_directory(path); }, "Is a directory"},
        {"larger than the bound", [&] { putFile(9, std::vector<uint8_t>(LINUX_MAX_RECORD_SIZE + 1, 0x33)); },
         "larger than 65535 bytes"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "not a regular file"},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
    };
    if (geteuid() != 0)
        cases.push_back({"no read permission", [&] {
                             putFile(9, {1, 2, 3});
                             std::filesystem::permissions(path, std::filesystem::perms::none);
                         },
                         "Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0);

        testing::internal::CaptureStderr();
        auto ans = request(nvmRequest(0, 9, 0, 245));
        auto acks = writeRecord(9, std::vector<uint8_t>(300, 0x44));
        ASSERT_TRUE(LINUX_idle());
        std::string said = testing::internal::GetCapturedStderr();

        ASSERT_EQ(ans.size(), 4u) << "answered as data";
        EXPECT_EQ(get32(ans, 0), 1u);
        EXPECT_NE(said.find("[linux] cannot read " + path + ": " + c.reason), std::string::npos) << said;
        EXPECT_NE(get32(acks.back(), 0), 0u) << "the write was acknowledged";
        EXPECT_NE(said.find("[linux] cannot write " + path), std::string::npos) << said;
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_size, before.st_size);
        std::vector<std::string> unsaved = LINUX_unsavedRecords();
        ASSERT_EQ(unsaved.size(), 1u);
        EXPECT_NE(unsaved[0].find(path + ": "), std::string::npos);
        EXPECT_NE(unsaved[0].find(c.reason), std::string::npos) << unsaved[0];
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }

    /* The bound itself is a record like any other; a missing one is "nothing stored". */
    std::filesystem::remove_all(path);
    putFile(9, std::vector<uint8_t>(LINUX_MAX_RECORD_SIZE, 0x55));
    auto ans = request(nvmRequest(0, 9, LINUX_MAX_RECORD_SIZE - 10, 10));
    ASSERT_EQ(ans.size(), 25u);
    EXPECT_EQ(ans[15], 0x55);
    std::filesystem::remove_all(path);
    ans = request(nvmRequest(0, 9, 0, 10));
    ASSERT_EQ(ans.size(), 25u);
    EXPECT_EQ(ans[4], 1);
}

/* A write replaces the record with exactly what it wrote: a longer file is cut
 * to the write, bytes before its first offset are kept. */
TEST_F(LinuxSide, WriteReplacesTheWholeRecordWithExactlyTheBytesWritten)
{
    putFile(4, std::vector<uint8_t>(600, 0xEE));
    std::vector<uint8_t> rec(300);
    for (size_t i = 0; i < rec.size(); i++)
        rec[i] = uint8_t(i);
    for (const auto& ack : writeRecord(4, rec))
        EXPECT_EQ(get32(ack, 0), 0u);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(fileBytes(4), rec);

    auto ack = request(nvmRequest(2, 4, 2, 3, {7, 8, 9}));
    EXPECT_EQ(get32(ack, 0), 0u);
    EXPECT_EQ(fileBytes(4), std::vector<uint8_t>({0, 1, 7, 8, 9}));
    EXPECT_TRUE(LINUX_unsavedRecords().empty());
}

/* A write the file system refuses (here a file-size limit, which holds for
 * root too) is answered as a failure, says the path and the reason, keeps the
 * old record, and stays listed until a write of that record is stored. */
TEST_F(LinuxSide, FailedWriteIsAFailureWithThePathAndTheReason)
{
    std::vector<uint8_t> old(100, 0x11);
    ASSERT_TRUE(LINUX_writeRecordFile(6, old));

    auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lim), 0);
    rlimit tight = lim;
    tight.rlim_cur = 200; /* below the record, above the captured console */
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    testing::internal::CaptureStderr();
    auto acks = writeRecord(6, std::vector<uint8_t>(260, 0x22));
    ASSERT_TRUE(LINUX_idle());
    std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, oldXfsz);

    EXPECT_EQ(get32(acks.back(), 0), 1u);
    const std::string path = LINUX_recordPath(6);
    EXPECT_NE(said.find("[linux] cannot write " + path + ": " + std::strerror(EFBIG)), std::string::npos) << said;
    EXPECT_EQ(fileBytes(6), old);
    EXPECT_EQ(tempFiles(), 0u);
    ASSERT_EQ(LINUX_unsavedRecords().size(), 1u);
    EXPECT_EQ(LINUX_unsavedRecords()[0], path + ": " + std::strerror(EFBIG));

    writeRecord(6, std::vector<uint8_t>(10, 0x33));
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(fileBytes(6), std::vector<uint8_t>(10, 0x33));
    EXPECT_TRUE(LINUX_unsavedRecords().empty());
}

/* A minimal process-data peer on endpoint 13 and a shutdown client 15, to see the model's face. */
RPMessage_Object s_pdo;
void shutdownCb(uint32_t core, uint16_t, uint32_t value, int32_t, void*)
{
    if (value == 0x0FFFFF14u)
        IpcNotify_sendMsg(core, 15, 0x0FFFFF15u, 1);
}

TEST_F(LinuxSide, ProcessDataExchangeAndShutdownAcknowledgement)
{
    RPMessage_CreateParams p;
    RPMessage_CreateParams_init(&p);
    p.localEndPt = 13;
    ASSERT_EQ(RPMessage_construct(&s_pdo, &p), SystemP_SUCCESS);
    SIM_startThread("pdo", [] {
        uint8_t buf[260];
        uint16_t len = 260, core, ep;
        if (RPMessage_recv(&s_pdo, buf, &len, &core, &ep, SystemP_WAIT_FOREVER) != SystemP_SUCCESS)
            return;
        uint8_t ans[48] = {};
        ans[0] = 101;
        for (int i = 0; i < 40; ++i)
            ans[4 + i] = uint8_t(buf[4 + i] + 1);
        ans[44] = uint8_t(len);
        RPMessage_send(ans, 48, core, ep, 13, SystemP_WAIT_FOREVER);
    });
    LINUX_PdoAnswer a;
    ASSERT_TRUE(LINUX_pdoExchange({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, a));
    EXPECT_EQ(a.type, 101u);
    EXPECT_EQ(a.length, 48u);
    EXPECT_EQ(a.state, 44);
    EXPECT_EQ(a.words[9], 0x0101010Au); /* each byte plus one */

    EXPECT_FALSE(LINUX_shutdown(50)) << "no client 15 yet";
    ASSERT_EQ(IpcNotify_registerClient(15, shutdownCb, nullptr), SystemP_SUCCESS);
    EXPECT_TRUE(LINUX_shutdown());
    EXPECT_EQ(LINUX_shutdownAcks(), 1);
}

/* The firmware's process-data endpoint (13) as a task that answers each
 * request (48 bytes, first byte 101, the request's first word echoed) to the
 * core and endpoint that route gives for the request's sender. */
template <class Route> bool startPdoAnswers(Route route)
{
    RPMessage_CreateParams p;
    RPMessage_CreateParams_init(&p);
    p.localEndPt = 13;
    if (RPMessage_construct(&s_pdo, &p) != SystemP_SUCCESS)
        return false;
    SIM_startThread("pdo", [route] {
        uint8_t buf[260];
        for (;;) {
            uint16_t len = 260, core, ep;
            if (RPMessage_recv(&s_pdo, buf, &len, &core, &ep, SystemP_WAIT_FOREVER) != SystemP_SUCCESS)
                return;
            uint8_t ans[48] = {101};
            ans[4] = buf[4];
            const auto to = route(core, ep);
            RPMessage_send(ans, 48, to.first, to.second, 13, SystemP_WAIT_FOREVER);
        }
    });
    return true;
}

/* Linux takes a message only at its own core and the link's endpoint; a
 * firmware message or mailbox word addressed elsewhere reaches nobody, is
 * counted, and is never taken for a request or an answer. */
TEST_F(LinuxSide, OnlyWhatIsAddressedToLinuxIsTaken)
{
    static std::atomic<uint32_t> answerTo; /* core << 16 | endpoint of the process-data answers */
    ASSERT_TRUE(startPdoAnswers([](uint16_t, uint16_t) {
        uint32_t to = answerTo.load();
        return std::make_pair(uint16_t(to >> 16), uint16_t(to));
    }));
    struct Case {
        const char* name;
        bool        pdo; /* a process-data answer, else a MAC request */
        uint16_t    core;
        uint16_t    endPt;
        bool        taken;
    } cases[] = {
        {"control link", false, 5, LINUX_CTRL_ENDPT, true},
        {"control, another core", false, 1, LINUX_CTRL_ENDPT, false},
        {"control, the sender's own endpoint", false, 5, 14, false},
        {"control, core 0", false, 0, LINUX_CTRL_ENDPT, false},
        {"process data", true, 5, LINUX_PDO_ENDPT, true},
        {"process data, the sender's own endpoint", true, 5, 13, false},
        {"process data, another core", true, 1, LINUX_PDO_ENDPT, false},
        {"process data, nobody", true, 0, 0, false},
    };
    int dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropped += c.taken ? 0 : 1;
        int macs = LINUX_requestCount(LINUX_REQ_MAC);
        if (c.pdo) {
            answerTo = uint32_t(c.core) << 16 | c.endPt;
            LINUX_PdoAnswer a;
            EXPECT_EQ(LINUX_pdoExchange({1}, a, c.taken ? 2000 : 0), c.taken);
        } else {
            std::vector<uint8_t> req = le32(501);
            req.resize(10, 0);
            ASSERT_EQ(RPMessage_send(req.data(), 10, c.core, c.endPt, 14, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
            if (c.taken) {
                EXPECT_EQ(get32(receive(), 0), 500u);
            }
        }
        ASSERT_TRUE(TEST_waitFor([&] { return LINUX_misaddressed() == dropped; }));
        ASSERT_TRUE(LINUX_idle());
        EXPECT_EQ(LINUX_misaddressed(), dropped);
        EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC) - macs, !c.pdo && c.taken ? 1 : 0);
    }
    EXPECT_EQ(IPC_SIM_pending(14), 0u) << "no answer to a dropped request";
    EXPECT_EQ(IPC_SIM_txInUse(), 0) << "dropped messages were read";

    /* A shutdown acknowledgement to another core is not Linux's. */
    ASSERT_EQ(IpcNotify_sendMsg(1, 15, 0x0FFFFF15u, 1), SystemP_SUCCESS);
    EXPECT_EQ(LINUX_shutdownAcks(), 0);
    EXPECT_EQ(LINUX_misaddressed(), dropped + 1);
    ASSERT_EQ(IpcNotify_sendMsg(5, 15, 0x0FFFFF15u, 1), SystemP_SUCCESS);
    EXPECT_EQ(LINUX_shutdownAcks(), 1);
    EXPECT_EQ(LINUX_misaddressed(), dropped + 1);
}

/* Once Linux shuts down no record write begins: one the firmware starts as the
 * word goes out is refused, the record stays as it was. */
TEST_F(LinuxSide, NoRecordWriteBeginsOnceLinuxShutsDown)
{
    const std::vector<uint8_t> old(100, 0x11);
    ASSERT_TRUE(LINUX_writeRecordFile(6, old));
    ASSERT_EQ(IpcNotify_registerClient(15, shutdownCb, nullptr), SystemP_SUCCESS);
    ASSERT_TRUE(LINUX_shutdown());
    auto acks = writeRecord(6, std::vector<uint8_t>(10, 0x33));
    EXPECT_EQ(get32(acks.back(), 0), 1u) << "the write was not refused";
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(fileBytes(6), old);
}

/* A shutdown that comes as a transfer begins, just after Linux took it: the
 * shutdown waits for the transfer to end before the word goes out, so every
 * piece is stored and the word comes after the last one. */
std::atomic<int> s_writesAtWord{-1};
void shutdownAfterWritesCb(uint32_t core, uint16_t, uint32_t value, int32_t, void*)
{
    if (value == 0x0FFFFF14u) {
        s_writesAtWord = LINUX_requestCount(LINUX_REQ_NVM_WRITE);
        IpcNotify_sendMsg(core, 15, 0x0FFFFF15u, 1);
    }
}

TEST_F(LinuxSide, ShutdownAsATransferBeginsWaitsForItsEnd)
{
    s_writesAtWord = -1;
    ASSERT_EQ(IpcNotify_registerClient(15, shutdownAfterWritesCb, nullptr), SystemP_SUCCESS);
    std::atomic<bool> acked{false}, done{false};
    LINUX_SIM_onTransferBegun([&](uint16_t) {
        LINUX_SIM_onTransferBegun(nullptr);
        SIM_startThread("shutdown", [&] {
            acked = LINUX_shutdown(60000);
            done = true;
        });
        /* On once the shutdown has looked for an open transfer. */
        EXPECT_TRUE(SIM_pollUntil([] { return LINUX_SIM_shutdownChecks() > 0; }, 60000, 1));
    });
    std::vector<uint8_t> rec(600);
    for (size_t i = 0; i < rec.size(); i++)
        rec[i] = uint8_t(i * 7);
    for (const auto& ack : writeRecord(4, rec))
        EXPECT_EQ(get32(ack, 0), 0u) << "a piece was refused";
    ASSERT_TRUE(SIM_pollUntil([&] { return done.load(); }, 60000, 1));
    EXPECT_TRUE(acked);
    EXPECT_EQ(s_writesAtWord, 3) << "the word came before the transfer ended";
    EXPECT_EQ(fileBytes(4), rec);
    EXPECT_TRUE(LINUX_unsavedRecords().empty());
}

/* The program ends while the firmware still has a write queued (the program's
 * probe says so): the write has the grace and is stored when it comes. Once
 * the grace has ended with the write still queued, the write is said not
 * confirmed: Linux cannot know that it is not stored, as the next case shows. */
TEST_F(LinuxSide, AWriteQueuedInTheFirmwareHasTheGraceOrIsSaidNotConfirmed)
{
    std::atomic<bool> queued{true}, asked{false};
    LINUX_setFirmwareWriting(6, [&] {
        asked = true;
        return queued.load();
    });
    std::vector<std::string> unsaved{"holdFiles never returned"};
    std::atomic<bool> ended{false};
    SIM_startThread("end", [&] {
        unsaved = LINUX_holdFiles(60000);
        ended = true;
    });
    ASSERT_TRUE(SIM_pollUntil([&] { return asked.load(); }, 60000, 1));
    const std::vector<uint8_t> rec(300, 0x5A);
    for (const auto& ack : writeRecord(6, rec))
        EXPECT_EQ(get32(ack, 0), 0u) << "the write was refused";
    queued = false;
    ASSERT_TRUE(SIM_pollUntil([&] { return ended.load(); }, 60000, 1));
    EXPECT_TRUE(unsaved.empty()) << unsaved[0];
    EXPECT_EQ(fileBytes(6), rec);

    LINUX_Config again;
    again.dataDir = dir;
    LINUX_start(again);
    LINUX_setFirmwareWriting(6, [] { return true; });
    unsaved = LINUX_holdFiles(0);
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0], "a record was not confirmed saved: " + dir + "/record-6.bin" + kEndedWhileWritten);
}

/* Linux stored the whole write and answered it, but the firmware has not
 * taken the answer when the grace ends (a late task): its probe still says
 * writing. The end must not say the record was not saved: it is on disk. */
TEST_F(LinuxSide, AWriteStoredButNotYetTakenByTheFirmwareIsNeverSaidNotSaved)
{
    const std::vector<uint8_t> rec(300, 0x5B);
    for (const auto& ack : writeRecord(6, rec))
        EXPECT_EQ(get32(ack, 0), 0u) << "the write was refused";
    LINUX_setFirmwareWriting(6, [] { return true; });
    std::vector<std::string> lines = LINUX_holdFiles(0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "a record was not confirmed saved: " + dir + "/record-6.bin" + kEndedWhileWritten);
    EXPECT_EQ(fileBytes(6), rec);
}

/* The program ends with a write in flight that the firmware has no probe
 * for: Linux counts what it has of the write itself (a piece not yet read, a
 * piece held, a piece being served, a transfer still open) and says the
 * record not confirmed, with its path. Nothing of it is stored afterwards. */
TEST_F(LinuxSide, AWriteLinuxHasOfItsOwnAtTheEndIsSaidNotConfirmedWithItsPath)
{
    std::atomic<bool> serving{false}, release{false};
    enum How { UNREAD, HELD, SERVED, OPEN };
    const struct {
        const char* name;
        How         how;
        uint32_t    size;
    } cases[] = {
        /* first: the others leave their answers unread */
        {"transfer open", OPEN, 245},
        {"unread", UNREAD, 10},
        {"held for good", HELD, 10},
        {"being served", SERVED, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serving = false;
        release = false;
        LINUX_Config cfg = LINUX_config();
        setenv(LINUX_HOLD_ENV, c.how == HELD ? "last-for-good" : "", 1);
        LINUX_start(cfg);
        unsetenv(LINUX_HOLD_ENV);
        LINUX_SIM_stopReading(c.how == UNREAD);
        if (c.how == SERVED)
            LINUX_setNvmRequestHook([&](const LINUX_NvmRequest&) {
                serving = true;
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        std::vector<uint8_t> req = nvmRequest(2, 8, 0, c.size, std::vector<uint8_t>(c.size, 0x44));
        if (c.how == OPEN) {
            EXPECT_EQ(get32(request(req), 0), 0u);
        } else {
            ASSERT_EQ(RPMessage_send(req.data(), uint16_t(req.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_WAIT_FOREVER),
                      SystemP_SUCCESS);
            if (c.how == HELD) {
                ASSERT_TRUE(LINUX_idle());
            } else if (c.how == SERVED) {
                ASSERT_TRUE(SIM_pollUntil([&] { return serving.load(); }, 60000, 1));
            }
        }
        std::vector<std::string> unsaved = LINUX_holdFiles(0);
        release = true;
        LINUX_SIM_stopReading(false);
        ASSERT_TRUE(LINUX_idle());
        ASSERT_EQ(unsaved.size(), 1u);
        EXPECT_EQ(unsaved[0], "a record was not confirmed saved: " + LINUX_recordPath(8) + kEndedWhileWritten);
        EXPECT_FALSE(std::filesystem::exists(LINUX_recordPath(8)));
    }
}

/* A piece still being served when the grace ends finds the files held: the
 * end does not wait for it past the grace, says it not confirmed, and the
 * piece is refused, never stored. */
TEST_F(LinuxSide, APieceServedAsTheGraceEndsHoldsNoEndAndIsNeverStored)
{
    std::atomic<bool> serving{false}, release{false};
    LINUX_setNvmRequestHook([&](const LINUX_NvmRequest&) {
        serving = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<uint8_t> req = nvmRequest(2, 8, 0, 10, std::vector<uint8_t>(10, 0x44));
    ASSERT_EQ(RPMessage_send(req.data(), uint16_t(req.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_WAIT_FOREVER),
              SystemP_SUCCESS);
    ASSERT_TRUE(SIM_pollUntil([&] { return serving.load(); }, 60000, 1));
    std::vector<std::string> unsaved{"holdFiles never returned"};
    std::atomic<bool> ended{false};
    SIM_startThread("end", [&] {
        unsaved = LINUX_holdFiles(100);
        ended = true;
    });
    /* Once the files are held (a record too large to keep, refused for that until then). */
    const std::vector<uint8_t> tooLarge(LINUX_MAX_RECORD_SIZE + 1u, 0);
    std::string why;
    ASSERT_TRUE(SIM_pollUntil(
        [&] { return !LINUX_storeRecord(99, tooLarge, &why) && why == "the program is stopping"; }, 60000, 1));
    ASSERT_TRUE(SIM_pollUntil([&] { return ended.load(); }, 60000, 1));
    release = true;
    ASSERT_TRUE(LINUX_idle());
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0], "a record was not confirmed saved: " + LINUX_recordPath(8) + kEndedWhileWritten);
    EXPECT_FALSE(std::filesystem::exists(LINUX_recordPath(8)));
}

/* Linux reads what the firmware sends as a real peer does, one message at a
 * time, and each read frees its transmit buffer: one buffer is enough for whole
 * transfers and exchanges. While it does not read, a second send finds none. */
TEST_F(LinuxSide, ReadingFreesTheTransmitBuffers)
{
    IPC_SIM_setTxBuffers(1);
    std::vector<uint8_t> rec(600);
    for (size_t i = 0; i < rec.size(); i++)
        rec[i] = uint8_t(i * 5);
    for (const auto& ack : writeRecord(9, rec))
        EXPECT_EQ(get32(ack, 0), 0u);
    EXPECT_EQ(fileBytes(9), rec);

    ASSERT_TRUE(startPdoAnswers([](uint16_t core, uint16_t ep) { return std::make_pair(core, ep); }));
    for (uint32_t i = 1; i <= 5; i++) {
        LINUX_PdoAnswer a;
        ASSERT_TRUE(LINUX_pdoExchange({i}, a)) << i;
        EXPECT_EQ(a.words[0], i);
    }
    EXPECT_EQ(IPC_SIM_txInUse(), 0);

    LINUX_SIM_stopReading(true);
    std::vector<uint8_t> req = nvmRequest(0, 9, 0, 10);
    ASSERT_EQ(RPMessage_send(req.data(), uint16_t(req.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_NO_WAIT),
              SystemP_SUCCESS);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(RPMessage_send(req.data(), uint16_t(req.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_NO_WAIT),
              SystemP_TIMEOUT);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 0) << "not read";
    LINUX_SIM_stopReading(false);
    std::vector<uint8_t> answer = receive();
    EXPECT_EQ(get32(answer, 0), 401u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 1);
    EXPECT_EQ(IPC_SIM_txInUse(), 0);
    SIM_reset();
}

} // namespace
