/* Board-information reader against crafted records in an attached EEPROM. */
#include <cstring>
#include <vector>

#include "drv_board.h"
#include "drv_eeprom.h"
#include "sim_test.h"

namespace {

// Builds EEPROM records byte by byte and checks what the board driver makes of them, at two
// levels. The parser table hands a fake device straight to DRV_BOARD_getInfoBlock and inspects the
// raw buffer. The other tests attach fakes by instance number, run DRV_BOARD_init and ask for the
// resulting MAC addresses. Each fake logs the length of every read, and that log also numbers the
// reads, so a test can make one particular read fail.
typedef std::vector<uint8_t> Bytes;

/* An EEPROM holding a record; reads beyond it or at a chosen read fail. */
struct FakeEeprom {
    // Reads are bounded by this size, not by the payload size written in the header, so a record
    // without padding exposes any read past its end.
    Bytes record;
    int failAtRead = -1;           /* 0-based read number that fails */
    uint32_t failCode = 0xE0000001u;
    std::vector<uint32_t> lengths; /* of every read */
    // Holds a pointer to this very object, so a copied FakeEeprom would still read the original's
    // record. Tests therefore fill a fake in place.
    DRV_EEPROM_SDevice dev{&FakeEeprom::read, this};

    static uint32_t read(void* ctx, uint32_t offset, uint8_t* buf, uint32_t length)
    {
        auto* self = static_cast<FakeEeprom*>(ctx);
        int n = static_cast<int>(self->lengths.size());
        // Logged before the failure check, so failed reads count too and the read numbers stay
        // continuous.
        self->lengths.push_back(length);
        if (n == self->failAtRead || offset + length > self->record.size())
            return self->failCode;
        std::memcpy(buf, self->record.data() + offset, length);
        return 0;
    }
};

// Low byte first: 200 is stored as C8 00. Bits above 15 are lost.
void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes header(uint32_t payloadSize, uint8_t type = 1, Bytes magic = {0xAA, 0x55, 0x33, 0xEE})
{
    Bytes b = magic;
    b.push_back(type);
    put16(b, payloadSize);
    return b;
}

// A negative length writes the true data size. Any other value is written as given, so a block can
// claim more data than follows it.
void block(Bytes& b, uint8_t type, const Bytes& data, int length = -1)
{
    b.push_back(type);
    put16(b, length < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length));
    b.insert(b.end(), data.begin(), data.end());
}

/* Control word, then n addresses 02:00:00:00:<id>:<i>. */
Bytes macData(int n, uint8_t id = 0)
{
    Bytes d = {0xC0, 0x01};
    for (int i = 0; i < n; i++)
        d.insert(d.end(), {0x02, 0x00, 0x00, 0x00, id, static_cast<uint8_t>(i + 1)});
    return d;
}

/* The record of the format description: identity block at 7, MAC block at 30. */
Bytes goodRecord(uint32_t payloadSize = 40, const Bytes& mac = macData(3))
{
    // The size goes only into the header; the bytes stay the same. The identity block takes 3 + 20
    // bytes, from 7 to 29, and the MAC block runs from 30 to 52. With payloadSize 30 the MAC block
    // is still present but starts just outside the payload.
    Bytes r = header(payloadSize);
    block(r, 0x10, Bytes(20, 'i'));
    block(r, 0x13, mac);
    r.resize(r.size() + 16, 0xFF); /* more EEPROM behind the record */
    return r;
}

class BoardInfo : public SimTest {
protected:
    // Attached devices point into this array, so TearDown clears all three instances before the
    // fixture is destroyed.
    FakeEeprom eeprom[3];
    void SetUp() override
    {
        SimTest::SetUp();
        for (uint32_t i = 0; i < 3; i++)
            DRV_EEPROM_attach(i, nullptr);
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < 3; i++)
            DRV_EEPROM_attach(i, nullptr);
        SimTest::TearDown();
    }
    uint32_t search(FakeEeprom& e, uint8_t* buf)
    {
        // The non-zero fill shows that zeros found later were written by the call and were not
        // there before.
        std::memset(buf, 0x5A, DRV_BOARD_MAC_BUF_SIZE);
        return DRV_BOARD_getInfoBlock(&e.dev, buf);
    }
};

TEST_F(BoardInfo, ParserTable)
{
    // Only 12 bytes long with no padding, so reading more than the two data bytes would fail.
    Bytes shortMac = header(40);
    block(shortMac, 0x13, macData(0));    /* control word only */
    Bytes longMac = header(200);
    block(longMac, 0x13, macData(30));    /* 182 data bytes */
    // Empty blocks advance by their 3-byte header alone: they start at 7, 10, 13, 16 and 19, and
    // the MAC block at 22.
    Bytes zeroChain = header(40);
    for (int i = 0; i < 5; i++)
        block(zeroChain, 0x10, {});
    block(zeroChain, 0x13, macData(1));
    // The largest size the 16-bit field can hold. The record is longer than that, so the search
    // has to end at the payload limit and not through a failed read.
    Bytes endless = header(0xFFFF);
    endless.resize(0x10000 + 8, 0);       /* zero-length blocks of type 0 up to the end */
    // The next block would start at 7 + 3 + 65535 = 65545. The valid MAC block at 10 must not be
    // found.
    Bytes hugeLength = header(40);
    block(hugeLength, 0x10, {}, 0xFFFF);  /* jumps past payloadSize */
    block(hugeLength, 0x13, macData(3));

    struct Case {
        const char* what;
        Bytes record;
        // In the good record, read 0 is the main header, 1 the block header at 7, 2 the block
        // header at 30 and 3 the MAC data; -1 lets all reads pass.
        int failAtRead;
        // 0x80000000 means that no MAC block was accepted; 0xE0000001 is the fake's own code,
        // passed on unchanged.
        uint32_t result;
        int addresses; /* whole addresses in the buffer */
    } cases[] = {
        {"good", goodRecord(), -1, 0, 3},
        {"payload ends before the MAC block", goodRecord(30), -1, 0x80000000u, 0},
        {"magic in the wrong byte order", [] { Bytes r = goodRecord(); std::swap(r[0], r[3]); std::swap(r[1], r[2]); return r; }(), -1, 0x80000000u, 0},
        {"header type 2", [] { Bytes r = goodRecord(); r[4] = 2; return r; }(), -1, 0x80000000u, 0},
        {"payload below 8", header(7), -1, 0x80000000u, 0},
        {"MAC block without addresses", shortMac, -1, 0, 0},
        {"overlong MAC block", longMac, -1, 0, 3},
        {"zero-length blocks before the MAC block", zeroChain, -1, 0, 1},
        {"zero-length blocks to the end", endless, -1, 0x80000000u, 0},
        {"block length past the payload", hugeLength, -1, 0x80000000u, 0},
        {"main header read fails", goodRecord(), 0, 0xE0000001u, 0},
        {"block header read fails", goodRecord(), 2, 0xE0000001u, 0},
        {"MAC data read fails", goodRecord(), 3, 0xE0000001u, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEeprom e;
        e.record = c.record;
        e.failAtRead = c.failAtRead;
        uint8_t buf[DRV_BOARD_MAC_BUF_SIZE];
        EXPECT_EQ(search(e, buf), c.result);
        // 20 bytes are the control word and three addresses, 2 + 18, so the 182-byte block must be
        // cut while reading.
        for (uint32_t len : e.lengths)
            EXPECT_LE(len, 20u);
        if (c.result != 0) {
            EXPECT_EQ(Bytes(buf, buf + sizeof buf), Bytes(sizeof buf, 0)); /* cleared */
            continue;
        }
        EXPECT_EQ(buf[0], 0x13);
        for (int i = 0; i < 3; i++) {
            // Addresses start at 5, after the 3-byte block header and the control word: the first
            // is at 5 to 10, the second at 11 to 16.
            Bytes addr(buf + 5 + 6 * i, buf + 11 + 6 * i);
            Bytes want = i < c.addresses ? Bytes{0x02, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)}
                                         : Bytes(6, 0); /* never header bytes */
            EXPECT_EQ(addr, want) << i;
        }
    }
}

TEST_F(BoardInfo, OneEepromSuppliesAllThreeAddressesThatAreWhole)
{
    Bytes rec = header(40);
    Bytes data = macData(2);
    // Leaves 13 data bytes: the control word, one whole address and five bytes of the second. Init
    // still succeeds, but the partial address is not handed out.
    data.pop_back();                      /* port 1's address is one byte short */
    block(rec, 0x13, data);
    eeprom[0].record = rec;
    ASSERT_EQ(DRV_EEPROM_attach(0, &eeprom[0].dev), 0u);
    DRV_BOARD_SInit init{1, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(DRV_BOARD_init(&init), 0u);
    uint8_t mac[6];
    ASSERT_TRUE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_MAIN_BOARD, mac));
    EXPECT_EQ(Bytes(mac, mac + 6), (Bytes{0x02, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_PORT_1, mac));
    EXPECT_FALSE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_PORT_2, mac));

    // The attached device reads this same object, so the new record is seen without attaching
    // again, and a second init replaces the earlier result.
    eeprom[0].record = goodRecord();
    EXPECT_EQ(DRV_BOARD_init(&init), 0u);
    for (auto id : {DRV_BOARD_eMACID_MAIN_BOARD, DRV_BOARD_eMACID_PORT_1, DRV_BOARD_eMACID_PORT_2}) {
        ASSERT_TRUE(DRV_BOARD_getMacAddr(id, mac));
        EXPECT_EQ(mac[5], id + 1);
    }
}

TEST_F(BoardInfo, EachOfThreeEepromsSuppliesItsFirstAddressAndTheFirstFailureIsReported)
{
    for (uint8_t i = 0; i < 3; i++) {
        // The fifth address byte names the EEPROM, 0x10 to 0x12, and the last byte the position
        // within its record.
        eeprom[i].record = goodRecord(40, macData(3, static_cast<uint8_t>(0x10 + i)));
        DRV_EEPROM_attach(i, &eeprom[i].dev);
    }
    DRV_BOARD_SInit init{3, {0, 1, 2}};
    EXPECT_EQ(DRV_BOARD_init(&init), 0u);
    uint8_t mac[6];
    for (uint8_t id = 0; id < 3; id++) {
        ASSERT_TRUE(DRV_BOARD_getMacAddr(static_cast<DRV_BOARD_EMacId>(id), mac));
        EXPECT_EQ(mac[4], 0x10 + id);
        EXPECT_EQ(mac[5], 1); /* each EEPROM's first address */
    }

    // The number of reads so far is the number of the next one, so the first read of the coming
    // init fails.
    eeprom[1].failAtRead = static_cast<int>(eeprom[1].lengths.size());
    eeprom[1].failCode = 0xE0000011u;
    eeprom[2].failAtRead = static_cast<int>(eeprom[2].lengths.size());
    eeprom[2].failCode = 0xE0000012u;
    EXPECT_EQ(DRV_BOARD_init(&init), 0xE0000011u);
    // A failure on one EEPROM does not cost the others their address, while the two addresses that
    // the previous init supplied are no longer available.
    EXPECT_TRUE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_MAIN_BOARD, mac));
    EXPECT_FALSE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_PORT_1, mac));
    EXPECT_FALSE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_PORT_2, mac));

    DRV_BOARD_SInit four{4, {0, 1, 2}};
    // Without this reset the code of EEPROM 1 would be reported first and hide the result for the
    // fourth entry.
    eeprom[1].failAtRead = eeprom[2].failAtRead = -1;
    EXPECT_EQ(DRV_BOARD_init(&four), 0x80000000u); /* the id beyond the table */
}

TEST_F(BoardInfo, WithoutEepromNothingIsRead)
{
    DRV_BOARD_SInit none{0, {0, 0, 0}};
    EXPECT_EQ(DRV_BOARD_init(&none), 0x80000000u);
    // SetUp cleared instance 0, so a count of one fails just as a count of zero does.
    DRV_BOARD_SInit init{1, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(DRV_BOARD_init(&init), 0x80000000u);
    uint8_t mac[6];
    EXPECT_FALSE(DRV_BOARD_getMacAddr(DRV_BOARD_eMACID_MAIN_BOARD, mac));
    EXPECT_EQ(DRV_EEPROM_getHandle(0), nullptr);
    uint8_t b = 0;
    EXPECT_EQ(DRV_EEPROM_read(nullptr, 0, &b, 1), 0x80000000u);
    EXPECT_EQ(DRV_EEPROM_init(8), 0u);
    EXPECT_FALSE(DRV_EEPROM_isWritePending());
}

} // namespace
