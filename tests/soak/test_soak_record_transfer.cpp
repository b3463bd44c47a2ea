/* A record reaches Linux in pieces of 245 bytes, one request each. Linux
 * stores a transfer only once it has ended, so a firmware that dies in the
 * middle of one (and starts again, Linux still running) leaves the record it
 * had, never part old and part new. The test plays the firmware's side of the
 * control link with raw RPMsg calls. */
#include "linux_ctrl_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "linux_side.h"
#include "rpmessage.h"

namespace {

constexpr size_t kPiece = 245;

using ctrl_link::nvmRequest;

class RecordTransfer : public LinuxCtrlTest {
protected:
    /* Writes pieces [first, last) of data as the firmware's write does; true
     * when each was acknowledged. */
    bool writePieces(uint16_t id, const std::vector<uint8_t>& data, size_t first, size_t last)
    {
        bool ok = true;
        for (size_t k = first; k < last; k++) {
            size_t off = k * kPiece;
            size_t n = std::min(kPiece, data.size() - off);
            std::vector<uint8_t> piece(data.begin() + off, data.begin() + off + n);
            auto ack = request(nvmRequest(2, id, uint32_t(off), uint32_t(n), piece));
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
        auto ans = request(nvmRequest(0, id, 0, kPiece));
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
