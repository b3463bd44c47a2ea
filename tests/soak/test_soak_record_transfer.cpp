/* A record reaches Linux in pieces of 245 bytes, one request each. Linux
 * stores a transfer only once it has ended, so a firmware that dies in the
 * middle of one (and starts again, Linux still running) leaves the record it
 * had, never part old and part new. The test plays the firmware's side of the
 * control link with raw RPMsg calls. */
#include "sim_test.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "linux_side.h"
#include "rpmessage.h"

namespace {

constexpr size_t kPiece = 245;

std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> nvmRequest(uint8_t cmd, uint16_t id, uint32_t offset, uint32_t size,
                                const std::vector<uint8_t>& data = {})
{
    std::vector<uint8_t> b = le32(401);
    b.push_back(cmd);
    b.push_back(uint8_t(id));
    b.push_back(uint8_t(id >> 8));
    for (uint32_t v : {offset, size})
        for (uint8_t x : le32(v))
            b.push_back(x);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

class RecordTransfer : public SimTest {
protected:
    std::string      dir;
    RPMessage_Object ctrl{};

    void SetUp() override
    {
        SimTest::SetUp();
        char tmpl[] = "/tmp/soak_transfer_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        LINUX_Config cfg;
        cfg.dataDir = dir;
        LINUX_start(cfg);
        RPMessage_CreateParams p;
        RPMessage_CreateParams_init(&p);
        p.localEndPt = 14;
        ASSERT_EQ(RPMessage_construct(&ctrl, &p), SystemP_SUCCESS);
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& msg)
    {
        std::vector<uint8_t> m = msg;
        EXPECT_EQ(RPMessage_send(m.data(), uint16_t(m.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_WAIT_FOREVER),
                  SystemP_SUCCESS);
        return receive();
    }
    std::vector<uint8_t> receive()
    {
        std::vector<uint8_t> buf(260);
        uint16_t len = 260, core, ep;
        EXPECT_EQ(RPMessage_recv(&ctrl, buf.data(), &len, &core, &ep, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
        buf.resize(len);
        return buf;
    }
    /* Writes pieces [first, last) of data as the firmware's write does; true
     * when each was acknowledged. */
    bool writePieces(uint16_t id, const std::vector<uint8_t>& data, size_t first, size_t last)
    {
        bool ok = true;
        for (size_t k = first; k < last; k++) {
            size_t off = k * kPiece;
            size_t n = std::min(kPiece, data.size() - off);
            std::vector<uint8_t> piece(data.begin() + off, data.begin() + off + n);
            auto ack = exchange(nvmRequest(2, id, uint32_t(off), uint32_t(n), piece));
            ok = ok && ack.size() >= 4 && ack[0] == 0 && ack[1] == 0 && ack[2] == 0 && ack[3] == 0;
        }
        return ok;
    }
    static size_t pieces(const std::vector<uint8_t>& data) { return (data.size() + kPiece - 1) / kPiece; }
    std::vector<uint8_t> file(uint32_t id)
    {
        std::vector<uint8_t> v;
        LINUX_readRecordFile(id, v);
        return v;
    }
    /* What a read through the link returns: the first piece. */
    std::vector<uint8_t> readFirstPiece(uint16_t id)
    {
        auto ans = exchange(nvmRequest(0, id, 0, kPiece));
        return std::vector<uint8_t>(ans.begin() + std::min<size_t>(15, ans.size()), ans.end());
    }
};

TEST_F(RecordTransfer, RecordChangesOnlyWithTheLastPiece)
{
    std::vector<uint8_t> old(19924, 0x11), neu(19924, 0x22);
    ASSERT_TRUE(LINUX_writeRecordFile(14, old));
    ASSERT_TRUE(writePieces(14, neu, 0, pieces(neu) - 1));
    EXPECT_EQ(file(14), old) << "a transfer under way is not stored";
    ASSERT_TRUE(writePieces(14, neu, pieces(neu) - 1, pieces(neu)));
    EXPECT_EQ(file(14), neu);
}

TEST_F(RecordTransfer, TransferCutOffByAFirmwareRestartIsDropped)
{
    std::vector<uint8_t> old(19924, 0x11), neu(19924, 0x22);
    ASSERT_TRUE(LINUX_writeRecordFile(14, old));
    ASSERT_TRUE(writePieces(14, neu, 0, 40));

    /* The firmware starts again: it announces its control endpoint, Linux
     * sends its handshake, and the new firmware reads its record. */
    ASSERT_EQ(RPMessage_announce(5, 14, "rpmsg_chrdev"), SystemP_SUCCESS);
    auto hs = receive();
    ASSERT_GE(hs.size(), 4u);
    EXPECT_EQ(hs[0] | hs[1] << 8, 600);
    EXPECT_EQ(readFirstPiece(14), std::vector<uint8_t>(kPiece, 0x11));
    EXPECT_EQ(file(14), old);

    /* Its own whole transfer is stored. */
    std::vector<uint8_t> third(19924, 0x33);
    ASSERT_TRUE(writePieces(14, third, 0, pieces(third)));
    EXPECT_EQ(file(14), third);
}

TEST_F(RecordTransfer, TransferEndingWithAFullPieceIsStoredByTheNextRequest)
{
    std::vector<uint8_t> neu(2 * kPiece, 0x44);
    ASSERT_TRUE(writePieces(9, neu, 0, 2));
    /* The next request shows the firmware had ended it. */
    EXPECT_EQ(readFirstPiece(9), std::vector<uint8_t>(kPiece, 0x44));
    EXPECT_EQ(file(9), neu);
}

} // namespace
