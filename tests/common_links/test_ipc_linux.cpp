#include "links_fixture.h"
#include "ipc_linux.h"
#include "ipc_pdo.h"
#include "ipc_sim.h"
#include "SemaphoreP.h"
#include "rpmessage.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

const std::array<uint8_t, 6> kMac = {0x70, 0xFF, 0x76, 0x1E, 0x00, 0x42};

std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at = 0)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> macAnswer()
{
    std::vector<uint8_t> a = le32(500);
    a.insert(a.end(), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    return a;
}

std::vector<uint8_t> handshake(uint16_t flags)
{
    std::vector<uint8_t> h = le32(600);
    h.push_back(uint8_t(flags));
    h.push_back(uint8_t(flags >> 8));
    return h;
}

/* Linux's answer to a non-volatile read piece: head copied from the request,
 * size field and data bytes chosen by the caller. */
std::vector<uint8_t> readAnswer(const LINUX_NvmRequest& r, uint32_t sizeField, size_t dataBytes)
{
    std::vector<uint8_t> a = le32(401);
    a.push_back(1);
    a.push_back(uint8_t(r.id));
    a.push_back(uint8_t(r.id >> 8));
    for (uint32_t v : {r.offset, sizeField})
        for (uint8_t x : le32(v))
            a.push_back(x);
    for (size_t i = 0; i < dataBytes; ++i)
        a.push_back(uint8_t(0x30 + i));
    return a;
}

std::atomic<int> s_pdoShutdowns{0};
int32_t pdoExchange(uint32_t*, uint32_t*)
{
    return 0;
}
void pdoShutdown()
{
    s_pdoShutdowns++;
}
const ipc_pdo_ops kPdoOps = {pdoExchange, pdoShutdown};

class ControlLink : public LinksTest {
protected:
    std::atomic<bool> initDone{false};

    void open()
    {
        startLinux();
        ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
    }
    /* Opens the link in a task, for cases where the handshake does not come at once. */
    void openInTask(const char* name = "PROFINET", uint16_t nameLen = 8)
    {
        SIM_startThread("opener", [this, name, nameLen] {
            ipc_linux_init(nullptr, name, nameLen, "1.2.0", 5);
            initDone = true;
        });
        ASSERT_TRUE(waitFor([] {
            auto a = IPC_SIM_announcements();
            return !a.empty() && a.back().localEndPt == 14;
        }));
    }
    /* A fresh simulation and Linux side, for table cases that each open the link. */
    void restart()
    {
        SIM_reset();
        ipc_init_reset();
        startLinux();
    }
    void putFile(uint32_t id, const std::vector<uint8_t>& bytes)
    {
        std::ofstream f(LINUX_recordPath(id), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    /* The record as the firmware reads it back (the read ends whatever
     * transfer Linux still had) and as Linux keeps it. */
    void expectRecord(uint16_t id, const std::vector<uint8_t>& want, const char* fault)
    {
        std::vector<uint8_t> back(want.size(), 0xEE);
        EXPECT_EQ(ipc_linux_nvm_read(id, 0, uint32_t(want.size()), back.data()), 0u);
        EXPECT_EQ(back, want) << fault;
        ASSERT_TRUE(LINUX_idle());
        EXPECT_EQ(file(id), want) << fault;
    }
    std::vector<uint8_t> file(uint32_t id)
    {
        std::vector<uint8_t> v;
        LINUX_readRecordFile(id, v);
        return v;
    }
};

TEST_F(ControlLink, OnlyAReadyHandshakeIsAnsweredAndReleasesTheStart)
{
    LINUX_Config cfg = config();
    cfg.sendHandshake = false;
    LINUX_start(cfg);
    std::string longName(50, 'N');
    for (size_t i = 0; i < longName.size(); ++i)
        longName[i] = char('A' + i % 26);
    openInTask(longName.c_str(), uint16_t(longName.size()));
    auto ann = IPC_SIM_announcements()[0];
    EXPECT_EQ(ann.remoteCore, 5);
    EXPECT_EQ(ann.localEndPt, 14);
    EXPECT_EQ(ann.name, "rpmsg-raw");
    EXPECT_TRUE(IPC_SIM_clientRegistered(15));

    struct Case {
        uint16_t flags;
        bool answered;
    } cases[] = {{0x0000, false}, {0x0001, false}, {0x0002, false}, {0xFFFC, false},
                 {0x0003, true},  {0x0001, false}, {0x0007, true},  {0xFFFF, true}};
    size_t answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LINUX_sendHandshake(c.flags);
        ASSERT_TRUE(LINUX_idle());
        answers += c.answered ? 1 : 0;
        EXPECT_EQ(LINUX_handshakeAnswers().size(), answers);
        if (answers == 0) {
            EXPECT_FALSE(initDone.load()) << "start released without a ready handshake";
        }
    }
    ASSERT_TRUE(waitFor([this] { return initDone.load(); }));
    EXPECT_EQ(IPC_SIM_blockingCallsInIsr(), 0) << "the interrupt waited for a message or a buffer";

    auto a = LINUX_handshakeAnswers().back();
    ASSERT_EQ(a.size(), 58u);
    EXPECT_EQ(a[0] | a[1] << 8, 600);
    EXPECT_EQ(a[4] | a[5] << 8, 0x0005);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&a[6]), 41), longName.substr(0, 41));
    EXPECT_EQ(a[47], 0);
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 48, a.end()),
              std::vector<uint8_t>({'1', '.', '2', '.', '0', 0, 0, 0, 0, 0}));
}

TEST_F(ControlLink, MessagesTooShortForAHandshakeAreDropped)
{
    LINUX_Config cfg = config();
    cfg.sendHandshake = false;
    LINUX_start(cfg);
    openInTask();
    /* Type 600 without its flags, then a bare 3-byte message: neither is judged on old bytes. */
    LINUX_sendRaw(14, {0x58, 0x02, 0x00, 0x00, 0x03});
    LINUX_sendRaw(14, {0x58, 0x02, 0x00});
    ASSERT_TRUE(LINUX_idle());
    EXPECT_TRUE(LINUX_handshakeAnswers().empty());
    EXPECT_FALSE(initDone.load());
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(waitFor([this] { return initDone.load(); }));
}

TEST_F(ControlLink, MacRequestResults)
{
    startLinux();
    std::array<uint8_t, 6> mac = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), -1) << "before the link is open";
    ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);

    struct Case {
        LINUX_Fault fault;
        int result;
    } cases[] = {{LINUX_FAULT_SHORT, -3}, {LINUX_FAULT_LONG, -3}, {LINUX_FAULT_WRONG_TYPE, -2}, {LINUX_FAULT_NONE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        std::array<uint8_t, 6> m = {1, 2, 3, 4, 5, 6};
        LINUX_setFault(LINUX_REQ_MAC, c.fault, 1);
        EXPECT_EQ(ipc_linux_get_mac(m.data()), c.result);
        const std::array<uint8_t, 6> unchanged = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(m, c.result == 0 ? kMac : unchanged);
    }
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 4);

    /* A handshake without the ready bits: refused without sending. */
    LINUX_sendHandshake(0x0001);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), -1);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 4);
    const std::array<uint8_t, 6> unchanged = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(mac, unchanged);
}

TEST_F(ControlLink, ReadsAndWritesMoveInPiecesOfAtMost245Bytes)
{
    open();
    auto rec = pattern(1000, 3);
    putFile(5, rec);
    std::vector<uint8_t> dst(600, 0xEE);
    ASSERT_EQ(ipc_linux_nvm_read(5, 100, 600, dst.data()), 0u);
    EXPECT_EQ(dst, std::vector<uint8_t>(rec.begin() + 100, rec.begin() + 700));
    auto reqs = LINUX_nvmRequests();
    ASSERT_EQ(reqs.size(), 3u);
    const uint32_t offs[] = {100, 345, 590}, sizes[] = {245, 245, 110};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqs[i].cmd, 0);
        EXPECT_EQ(reqs[i].id, 5);
        EXPECT_EQ(reqs[i].offset, offs[i]);
        EXPECT_EQ(reqs[i].size, sizes[i]);
        EXPECT_EQ(reqs[i].length, 15u);
    }

    auto src = pattern(600, 9);
    ASSERT_EQ(ipc_linux_nvm_write(6, 10, 600, src.data()), 0u);
    auto f = file(6);
    ASSERT_EQ(f.size(), 610u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 10, f.end()), src);
    reqs = LINUX_nvmRequests();
    ASSERT_EQ(reqs.size(), 6u);
    EXPECT_EQ(reqs[5].offset, 500u);
    EXPECT_EQ(reqs[5].length, 15u + 110u);
}

TEST_F(ControlLink, TheLargestRecordTakes82PiecesEachWay)
{
    open();
    auto src = pattern(19924, 1);
    ASSERT_EQ(ipc_linux_nvm_write(14, 0, 19924, src.data()), 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 82);
    EXPECT_EQ(file(14), src);
    std::vector<uint8_t> dst(19924, 0);
    ASSERT_EQ(ipc_linux_nvm_read(14, 0, 19924, dst.data()), 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 82);
    EXPECT_EQ(dst, src);
}

TEST_F(ControlLink, ReadAnswersThatDoNotCarryWhatWasAskedFail)
{
    open();
    putFile(2, pattern(300, 5));
    /* raw: instead of the model's fault, Linux stays silent and this answer is sent. */
    using Raw = std::vector<uint8_t> (*)(const LINUX_NvmRequest&);
    struct Case {
        LINUX_Fault fault;
        uint32_t result;
        Raw raw;
    } cases[] = {
        {LINUX_FAULT_SHORT, uint32_t(-3), nullptr},        {LINUX_FAULT_WRONG_TYPE, uint32_t(-2), nullptr},
        {LINUX_FAULT_WRONG_CMD, uint32_t(-2), nullptr},    {LINUX_FAULT_WRONG_ID, uint32_t(-2), nullptr},
        {LINUX_FAULT_WRONG_OFFSET, uint32_t(-2), nullptr}, {LINUX_FAULT_SHORT_DATA, uint32_t(-3), nullptr},
        {LINUX_FAULT_TRUNCATED, uint32_t(-3), nullptr},
        /* every data byte there, but the size field claims one less than the piece */
        {LINUX_FAULT_SILENT, uint32_t(-3), [](const LINUX_NvmRequest& r) { return readAnswer(r, r.size - 1, r.size); }},
        {LINUX_FAULT_SILENT, uint32_t(-3), [](const LINUX_NvmRequest& r) { return readAnswer(r, 0, r.size); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        LINUX_setFault(LINUX_REQ_NVM_READ, c.fault, 1);
        std::vector<uint8_t> dst(245, 0xEE);
        if (c.raw == nullptr) {
            EXPECT_EQ(ipc_linux_nvm_read(2, 20, 245, dst.data()), c.result);
        } else {
            std::atomic<uint32_t> result{99};
            int before = LINUX_requestCount(LINUX_REQ_NVM_READ);
            SIM_startThread("reader", [&] { result = ipc_linux_nvm_read(2, 20, 245, dst.data()); });
            ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_NVM_READ, before + 1));
            LINUX_sendRaw(14, c.raw(LINUX_nvmRequests().back()));
            ASSERT_TRUE(waitFor([&] { return result.load() != 99u; }));
            EXPECT_EQ(result.load(), c.result);
        }
        EXPECT_EQ(dst, std::vector<uint8_t>(245, 0xEE)) << "no stale or partial bytes on failure";
    }
    /* A size that claims more than the piece is cut to the piece. */
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_OVERSIZE, 1);
    std::vector<uint8_t> dst(246, 0xEE);
    EXPECT_EQ(ipc_linux_nvm_read(2, 0, 245, dst.data()), 0u);
    EXPECT_EQ(dst[244], pattern(300, 5)[244]);
    EXPECT_EQ(dst[245], 0xEE);

    /* A failure in the second of three pieces stops there with its result. */
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_ID, 1, 1);
    std::vector<uint8_t> three(600, 0xEE);
    int before = LINUX_requestCount(LINUX_REQ_NVM_READ);
    EXPECT_EQ(ipc_linux_nvm_read(2, 0, 600, three.data()), uint32_t(-2));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ) - before, 2);
    EXPECT_EQ(three[0], pattern(300, 5)[0]);
    EXPECT_EQ(three[245], 0xEE);
}

/* A refused piece ends the write with its result; what Linux refuses part-way
 * stores nothing: the record stays whole as it was, and the next write
 * replaces it whole. */
TEST_F(ControlLink, WriteFailuresStopAtTheFailingPieceAndKeepTheRecordWhole)
{
    open();
    struct Case {
        LINUX_Fault fault;
        uint32_t result;
    } cases[] = {{LINUX_FAULT_SHORT, uint32_t(-3)}, {LINUX_FAULT_WRONG_TYPE, uint32_t(-1)},
                 {LINUX_FAULT_WRITE_FAIL, uint32_t(-1)}};
    auto src = pattern(600, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        LINUX_setFault(LINUX_REQ_NVM_WRITE, c.fault, 1);
        EXPECT_EQ(ipc_linux_nvm_write(3, 0, 10, src.data()), c.result);
    }
    const auto old = pattern(300, 9);
    putFile(3, old);
    for (int skip : {1, 2}) {
        SCOPED_TRACE(skip);
        int before = LINUX_requestCount(LINUX_REQ_NVM_WRITE);
        LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1, skip);
        EXPECT_EQ(ipc_linux_nvm_write(3, 0, 600, src.data()), uint32_t(-1));
        EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE) - before, skip + 1);
        ASSERT_TRUE(LINUX_idle());
        EXPECT_EQ(file(3), old) << "a piece of the refused write was stored";
    }
    EXPECT_EQ(ipc_linux_nvm_write(3, 0, 600, src.data()), 0u);
    EXPECT_EQ(file(3), src);
}

/* A piece answered with anything but "taken" ends its transfer: nothing of it
 * is stored, whichever piece it was and whatever request comes next, and the
 * write is listed as not saved until one of that record is stored. A silent
 * Linux is left by a late failure word. */
TEST_F(ControlLink, APieceNotAnsweredTakenEndsItsTransferWithNothingStored)
{
    open();
    struct Case {
        LINUX_Fault fault;
        uint32_t result;
    } cases[] = {{LINUX_FAULT_SHORT, uint32_t(-3)},
                 {LINUX_FAULT_WRONG_TYPE, uint32_t(-1)},
                 {LINUX_FAULT_WRITE_FAIL, uint32_t(-1)},
                 {LINUX_FAULT_SILENT, uint32_t(-1)}};
    const auto old = pattern(300, 9), src = pattern(600, 4);
    const std::string path = LINUX_recordPath(3);
    for (const auto& c : cases) {
        for (int skip : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(int(c.fault)) + " at piece " + std::to_string(skip));
            putFile(3, old);
            LINUX_setFault(LINUX_REQ_NVM_WRITE, c.fault, 1, skip);
            std::atomic<uint32_t> result{99};
            SIM_startThread("writer", [&] { result = ipc_linux_nvm_write(3, 0, 600, src.data()); });
            if (c.fault == LINUX_FAULT_SILENT) {
                ASSERT_TRUE(waitFor([&] { return LINUX_nvmRequests().size() == size_t(skip + 1); }));
                ASSERT_TRUE(LINUX_idle());
                LINUX_sendRaw(14, le32(1));
            }
            ASSERT_TRUE(waitFor([&] { return result.load() != 99u; }));
            EXPECT_EQ(result.load(), c.result);
            EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), skip + 1);

            expectRecord(3, old, "part of a write the firmware saw fail was stored");
            auto unsaved = LINUX_unsavedRecords();
            ASSERT_EQ(unsaved.size(), 1u);
            EXPECT_EQ(unsaved[0].rfind(path + ": ", 0), 0u) << unsaved[0];

            EXPECT_EQ(ipc_linux_nvm_write(3, 0, 600, src.data()), 0u);
            EXPECT_EQ(file(3), src);
            EXPECT_TRUE(LINUX_unsavedRecords().empty());
            restart();
            ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
        }
    }
}

/* A write whose pieces were all taken ends with the next request and is
 * stored, even when that request is a piece Linux refuses: here the next
 * write of the same record, refused at its first piece, after a write whose
 * last piece is a full one. */
TEST_F(ControlLink, AWriteWhosePiecesWereAllTakenIsStoredWhenTheNextIsRefused)
{
    open();
    const auto old = pattern(300, 9), first = pattern(490, 5), next = pattern(600, 4);
    putFile(3, old);
    EXPECT_EQ(ipc_linux_nvm_write(3, 0, 490, first.data()), 0u);
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1);
    EXPECT_EQ(ipc_linux_nvm_write(3, 0, 600, next.data()), uint32_t(-1));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 3);
    expectRecord(3, first, "the write whose pieces were all taken was not stored");
}

/* A piece refused because the transfer before it could not be stored opens no
 * transfer: the record it was for stays as it was, and both writes are listed
 * as not saved. */
TEST_F(ControlLink, APieceRefusedAfterTheWriteBeforeFailedIsNeverStored)
{
    open();
    const auto old = pattern(300, 9), src = pattern(600, 4);
    putFile(3, old);
    ASSERT_TRUE(std::filesystem::create_directory(LINUX_recordPath(8))); /* a record Linux cannot replace */
    EXPECT_EQ(ipc_linux_nvm_write(8, 0, 490, src.data()), 0u) << "its pieces are all taken";
    EXPECT_EQ(ipc_linux_nvm_write(3, 0, 600, src.data()), uint32_t(-1));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 3);
    expectRecord(3, old, "the refused piece was stored");
    auto unsaved = LINUX_unsavedRecords();
    ASSERT_EQ(unsaved.size(), 2u);
    EXPECT_EQ(unsaved[0].rfind(LINUX_recordPath(3) + ": ", 0), 0u) << unsaved[0];
    EXPECT_EQ(unsaved[1].rfind(LINUX_recordPath(8) + ": ", 0), 0u) << unsaved[1];
}

TEST_F(ControlLink, LengthsAndIdsBeyond16BitsAreRefusedAndZeroMakesOneRequest)
{
    open();
    std::vector<uint8_t> buf(70000, 0);
    EXPECT_EQ(ipc_linux_nvm_read(1, 0, 65536, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_write(1, 0, 65536, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_read(0x10001, 0, 10, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_write(0x10001, 0, 10, buf.data()), uint32_t(-1));
    /* Offsets that would wrap past 32 bits (the third piece at 0x000000EA). */
    EXPECT_EQ(ipc_linux_nvm_read(1, 0xFFFFFF00u, 600, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_write(1, 0xFFFFFF00u, 600, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_read(1, 0xFFFFFFFFu - 599u, 600, buf.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_read_internal(1, 0xFFFFFFFFu, 2, buf.data()), uint32_t(-1));
    EXPECT_TRUE(LINUX_nvmRequests().empty()) << "nothing truncated into another transfer";

    EXPECT_EQ(ipc_linux_nvm_read(1, 0, 0, buf.data()), 0u);
    EXPECT_EQ(ipc_linux_nvm_write(1, 0, 0, buf.data()), 0u);
    auto reqs = LINUX_nvmRequests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].size, 0u);
    EXPECT_EQ(reqs[1].length, 15u);

    /* The last transfer that still fits is asked for, up to its last piece. */
    EXPECT_EQ(ipc_linux_nvm_read(1, 0xFFFFFFFFu - 600u, 600, buf.data()), 0u);
    reqs = LINUX_nvmRequests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[4].offset, 0xFFFFFFFFu - 110u);
    EXPECT_EQ(reqs[4].size, 110u);
}

TEST_F(ControlLink, AHandshakeDuringARequestIsAnsweredAndTheRequestKeepsWaiting)
{
    open();
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_SILENT, 1);
    std::atomic<int> result{99};
    std::array<uint8_t, 6> mac{};
    SIM_startThread("mac", [&] { result = ipc_linux_get_mac(mac.data()); });
    ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_MAC, 1));

    LINUX_sendRaw(14, {0x58, 0x02, 0x00, 0x00, 0x03}); /* too short: dropped */
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(2));
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(result.load(), 99) << "the request took the handshake for its answer";

    std::vector<uint8_t> ans = le32(500);
    /* GCC 12 false positive at -O2: the insert's reallocating path copies 0 bytes past the old end. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    ans.insert(ans.end(), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    LINUX_sendRaw(14, ans);
    ASSERT_TRUE(waitFor([&] { return result.load() != 99; }));
    EXPECT_EQ(result.load(), 0);
    const std::array<uint8_t, 6> sent = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(mac, sent);
    EXPECT_EQ(LINUX_handshakeAnswers().back().size(), 58u);
}

/* Linux's messages are delivered from inside the request's own send, so all of
 * them are queued before its receive runs: a handshake behind the answer then
 * lies on the endpoint while the waiting mark is still set, the interleaving
 * that real timing only hits now and then. */
TEST_F(ControlLink, EveryReadyHandshakeAroundARequestIsAnsweredBeforeItReturns)
{
    open();
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    ASSERT_TRUE(LINUX_idle());
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> burst;
        size_t answers;
    } cases[] = {
        {"during", {handshake(0x0003), macAnswer()}, 1},
        {"right after", {macAnswer(), handshake(0x0003)}, 1},
        {"two after", {macAnswer(), handshake(0x0003), handshake(0x0007)}, 2},
        {"not ready, then ready", {macAnswer(), handshake(0x0001), handshake(0x0003)}, 1},
        {"behind a stray message", {macAnswer(), le32(500), handshake(0x0003)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t answers = 0;
        IPC_SIM_setLinuxSink([&](const IPC_SIM_Message& m) {
            if (get32(m.data) == 600) {
                EXPECT_EQ(m.data.size(), 58u);
                answers++;
            } else if (get32(m.data) == 501) {
                for (const auto& b : c.burst)
                    IPC_SIM_deliver(14, LINUX_CTRL_ENDPT, b.data(), b.size());
            }
        });
        std::array<uint8_t, 6> mac{};
        EXPECT_EQ(ipc_linux_get_mac(mac.data()), 0);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(IPC_SIM_pending(14), 0u) << "left on the endpoint";
        IPC_SIM_setLinuxSink(nullptr);
    }
    EXPECT_EQ(IPC_SIM_blockingCallsInIsr(), 0);
}

/* The same, with Linux's own timing: its answer and a handshake sent back to
 * back while the request waits, many times over. */
TEST_F(ControlLink, AHandshakeRightBehindAnAnswerIsAnsweredEveryTime)
{
    open();
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1));
    std::atomic<int> result{99};
    std::array<uint8_t, 6> mac{};
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        result = 99;
        LINUX_setFault(LINUX_REQ_MAC, LINUX_FAULT_SILENT, 1);
        SIM_startThread("mac", [&] { result = ipc_linux_get_mac(mac.data()); });
        ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_MAC, i + 1));
        LINUX_sendRaw(14, macAnswer());
        LINUX_sendHandshake(0x0003);
        ASSERT_TRUE(waitFor([&] { return result.load() != 99; }));
        EXPECT_EQ(result.load(), 0);
        ASSERT_TRUE(LINUX_waitHandshakeAnswers(size_t(i) + 2)) << "handshake left unanswered";
    }
}

TEST_F(ControlLink, AHandshakeAnswerThatCannotBeSentIsDroppedAndTheNextIsAnswered)
{
    LINUX_Config cfg = config();
    cfg.sendHandshake = false;
    LINUX_start(cfg);
    ASSERT_EQ(ipc_pdo_r5f_init(&kPdoOps), 0);
    openInTask();

    /* At start: the start is not released by an answer Linux never got, and says so. */
    IPC_SIM_failSend(1);
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_TRUE(SIM_haltEvents().empty());
    EXPECT_TRUE(LINUX_handshakeAnswers().empty());
    ASSERT_TRUE(SIM_consoleWaitFor("[IPC_LINUX] Handshake answer dropped, 1 so far\r\n", 3000));
    EXPECT_FALSE(initDone.load());
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(waitFor([this] { return initDone.load(); }));
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(1)); /* the Linux side takes it in its own thread */
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(LINUX_handshakeAnswers().size(), 1u);

    /* Later: dropped again, logged by a task (not the interrupt): the process-data
     * task after its next answer, or the next MAC request, which still works. */
    IPC_SIM_failSend(1);
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_idle());
    EXPECT_TRUE(SIM_haltEvents().empty());
    EXPECT_EQ(TEST_consoleCount("Handshake answer dropped"), 1u);
    LINUX_PdoAnswer pdo;
    ASSERT_TRUE(LINUX_pdoExchange({}, pdo));
    ASSERT_TRUE(SIM_consoleWaitFor("[IPC_LINUX] Handshake answer dropped, 2 so far\r\n", 3000));

    IPC_SIM_failSend(1);
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_idle());
    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), 0);
    EXPECT_EQ(mac, kMac);
    EXPECT_TRUE(SIM_consoleContains("[IPC_LINUX] Handshake answer dropped, 3 so far\r\n"));
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), 0);
    ASSERT_TRUE(LINUX_pdoExchange({}, pdo));
    EXPECT_EQ(TEST_consoleCount("Handshake answer dropped"), 3u) << "each drop logged once";
    LINUX_sendHandshake(0x0003);
    ASSERT_TRUE(LINUX_waitHandshakeAnswers(2));
    EXPECT_EQ(IPC_SIM_blockingCallsInIsr(), 0);
}

TEST_F(ControlLink, TasksSharingTheLinkEachGetTheirOwnAnswers)
{
    open();
    auto a = pattern(4000, 11), b = pattern(4000, 97);
    putFile(1, a);
    putFile(2, b);
    std::vector<uint8_t> ra(4000), rb(4000);
    std::atomic<uint32_t> resA{99}, resB{99};
    std::atomic<int> macRes{99};
    std::array<uint8_t, 6> mac{};
    SIM_startThread("reader_a", [&] { resA = ipc_linux_nvm_read(1, 0, 4000, ra.data()); });
    SIM_startThread("reader_b", [&] { resB = ipc_linux_nvm_read(2, 0, 4000, rb.data()); });
    SIM_startThread("mac", [&] { macRes = ipc_linux_get_mac(mac.data()); });
    ASSERT_TRUE(waitFor([&] { return resA != 99u && resB != 99u && macRes != 99; }, 20000));
    EXPECT_EQ(resA.load(), 0u);
    EXPECT_EQ(resB.load(), 0u);
    EXPECT_EQ(macRes.load(), 0);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(mac, kMac);
}

/* A record's pieces go out under one hold of the request lock: a MAC request
 * of another task waits for the whole transfer, so Linux never ends the
 * transfer early and never stores part of the record. The task that asks for
 * the MAC waits at the lock from the first piece on and gets it as soon as it
 * is released (as a task of higher priority would). */
TEST_F(ControlLink, AMacRequestNeverCutsIntoARecordWrite)
{
    open();
    SemaphoreP_SIM_handOverMutexes(true);
    const auto old = pattern(5000, 200), src = pattern(19924, 3);
    putFile(7, old);
    std::atomic<bool> firstPiece{false}, partial{false}, written{false};
    LINUX_setNvmRequestHook([&](const LINUX_NvmRequest& r) {
        if (r.cmd != 2)
            return;
        if (!firstPiece.exchange(true))
            TEST_waitFor([] { return SemaphoreP_SIM_mutexWaiters() > 0; }); /* the MAC task waits */
        auto now = file(7);
        if (now != old && now != src)
            partial = true;
    });
    std::atomic<uint32_t> result{99};
    SIM_startThread("writer", [&] {
        result = ipc_linux_nvm_write(7, 0, uint32_t(src.size()), src.data());
        written = true;
    });
    ASSERT_TRUE(waitFor([&] { return firstPiece.load(); }));
    std::atomic<int> macs{0}, macFailures{0};
    std::atomic<bool> macDone{false};
    SIM_startThread("mac", [&] {
        std::array<uint8_t, 6> mac{};
        do {
            if (ipc_linux_get_mac(mac.data()) == 0 && mac == kMac)
                macs++;
            else
                macFailures++;
        } while (!written.load());
        macDone = true;
    });
    ASSERT_TRUE(waitFor([&] { return macDone.load(); }, 20000));
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 82);
    EXPECT_GE(macs.load(), 1);
    EXPECT_EQ(macFailures.load(), 0);
    EXPECT_FALSE(partial.load()) << "Linux stored part of the record";
    EXPECT_EQ(file(7), src);
}

/* Both links registered, as in the programs (process-data link first): one
 * shutdown request reaches both. */
TEST_F(ControlLink, ShutdownEndsAWaitingRequestAndLaterRequestsFailAtOnce)
{
    s_pdoShutdowns = 0;
    startLinux();
    ASSERT_EQ(ipc_pdo_r5f_init(&kPdoOps), 0);
    ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_SILENT, 1);
    std::atomic<uint32_t> result{99};
    std::vector<uint8_t> dst(10);
    SIM_startThread("reader", [&] { result = ipc_linux_nvm_read(1, 0, 10, dst.data()); });
    ASSERT_TRUE(LINUX_waitRequests(LINUX_REQ_NVM_READ, 1));
    ASSERT_TRUE(LINUX_shutdown()) << "the process-data link acknowledges";
    ASSERT_TRUE(waitFor([&] { return result.load() != 99u; }));
    EXPECT_EQ(result.load(), uint32_t(-1));
    ASSERT_TRUE(waitFor([] { return s_pdoShutdowns.load() == 1; }));

    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(ipc_linux_get_mac(mac.data()), -1);
    EXPECT_EQ(ipc_linux_nvm_write(1, 0, 10, dst.data()), uint32_t(-1));
    EXPECT_EQ(ipc_linux_nvm_read(1, 0, 10, dst.data()), uint32_t(-1));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 1);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 0);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_MAC), 0);
}

void slotA(uint32_t core, uint32_t value);
void slotB(uint32_t core, uint32_t value);
std::vector<std::string> s_slotCalls;
void slotA(uint32_t core, uint32_t value)
{
    s_slotCalls.push_back("A " + std::to_string(core) + " " + std::to_string(value));
}
void slotB(uint32_t core, uint32_t value)
{
    s_slotCalls.push_back("B " + std::to_string(core) + " " + std::to_string(value));
}

TEST_F(ControlLink, TwoSlotsAndTheMailboxReachesBoth)
{
    s_slotCalls.clear();
    EXPECT_EQ(ipc_register_ep(14, slotA), 0);
    EXPECT_EQ(ipc_register_ep(13, slotB), 0);
    EXPECT_EQ(ipc_register_ep(12, slotA), -1);
    IPC_mbox_callback(5, 15, 0x0FFFFF14u, 0, nullptr);
    EXPECT_EQ(s_slotCalls, std::vector<std::string>({"A 5 268435220", "B 5 268435220"}));
}

TEST_F(ControlLink, PlatformFailuresAreFatal)
{
    struct Case {
        const char* name;
        bool openFirst;
        std::function<void()> inject;
        std::function<void()> act;
        const char* where; /* function in the assertion line */
        const char* lastLine;
    };
    auto init = [] { ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5); };
    std::array<uint8_t, 6> mac{};
    auto getMac = [&] { ipc_linux_get_mac(mac.data()); };
    const Case cases[] = {
        {"readiness wait", false, [] { IPC_SIM_failLinuxReady(1); }, init, "ipc_wait_and_init",
         "[IPC_PDO] RPMessage_waitForLinuxReady...\r\n"},
        {"client registration", false, [] { IPC_SIM_failRegisterClient(1); }, init, "ipc_wait_and_init",
         "[IPC_PDO] Register for RP_MBOX messages...\r\n"},
        {"handshake semaphore", false, [] { SemaphoreP_SIM_failConstruct(1); }, init, "ipc_linux_init",
         "[IPC_PDO] Register for RP_MBOX messages...\r\n"},
        {"request lock", false, [] { SemaphoreP_SIM_failConstruct(1, 1); }, init, "ipc_linux_init",
         "[IPC_PDO] Register for RP_MBOX messages...\r\n"},
        {"endpoint construction", false, [] { IPC_SIM_failConstruct(1); }, init, "ipc_linux_init",
         "[IPC_LINUX] RPMessage_construct localEndPt 14...\n"},
        {"announcement", false, [] { IPC_SIM_failAnnounce(1); }, init, "ipc_linux_init",
         "[IPC_LINUX] Announce Tevun RPmsg channel (14, rpmsg-raw)...\n"},
        {"request send", true, [] { IPC_SIM_failSend(1); }, getMac, "ipc_linux_exchange", nullptr},
        {"handshake answer from the requesting task", true,
         [] {
             IPC_SIM_setLinuxSink([](const IPC_SIM_Message& m) {
                 if (get32(m.data) != 501)
                     return;
                 IPC_SIM_failSend(1);
                 for (const auto& b : {handshake(0x0003), macAnswer()})
                     IPC_SIM_deliver(14, LINUX_CTRL_ENDPT, b.data(), b.size());
             });
         },
         getMac, "ipc_linux_task_handshake", nullptr},
    };
    /* A failure made non-fatal may leave the call retrying without ever
     * blocking, which holds the virtual clock: bound the wait in real time. */
    SIM_setClockMode(SIM_CLOCK_REAL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.openFirst) {
            ASSERT_EQ(ipc_linux_init(nullptr, "PROFINET", 8, "1.2.0", 5), 0);
        }
        c.inject();
        /* In a task of its own: a failure that is not fatal would leave the
         * call waiting for good, which must fail here, not at a time-out. */
        auto outcome = std::make_shared<std::atomic<int>>(0); /* 1 halted, 2 returned */
        SIM_startThread("link user", [act = c.act, outcome] {
            try {
                act();
                *outcome = 2;
            } catch (const SIM_Halted&) {
                *outcome = 1;
                throw;
            }
        });
        ASSERT_TRUE(TEST_waitFor([&] { return *outcome != 0; })) << "neither halted nor returned";
        EXPECT_EQ(*outcome, 1);
        auto halts = SIM_haltEvents();
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_NE(halts[0].reason.find(std::string(c.where) + ":"), std::string::npos) << halts[0].reason;
        EXPECT_TRUE(SIM_consoleContains(std::string(":") + c.where + ":"));
        EXPECT_TRUE(SIM_consoleContains("status==SystemP_SUCCESS failed !!!"));
        if (c.lastLine != nullptr) {
            /* the line logged right before the failing call is the last before the assertion */
            std::string text = SIM_consoleText();
            size_t at = text.find("ASSERT: ");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(text.rfind(c.lastLine, at) + strlen(c.lastLine), at) << text;
        }
    }
}

TEST_F(ControlLink, StartLogLines)
{
    open();
    auto text = SIM_consoleText();
    const char* lines[] = {"[IPC_LINUX] ipc_linux_r5f_init()...\r\n", "[IPC_PDO] RPMessage_waitForLinuxReady...\r\n",
                           "[IPC_PDO] Register for RP_MBOX messages...\r\n",
                           "[IPC_LINUX] RPMessage_construct localEndPt 14...\n",
                           "[IPC_LINUX] Announce Tevun RPmsg channel (14, rpmsg-raw)...\n"};
    size_t at = 0;
    for (const char* l : lines) {
        size_t p = text.find(l, at);
        ASSERT_NE(p, std::string::npos) << l;
        at = p;
    }
}

} // namespace
