/* Records 0x1000 and 0x8030 through the controller model: error codes, length
 * limits, isochronous timing and GPIO events, and deferred answers. */
#include "sim_test.h"
#include "osal.h"
#include "pn_app_iod_main.h"
#include "pn_app_iod_record.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "pn_record_stubs.h"
#include "test_helpers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

/* Big-endian isochronous-mode block. */
struct IsoBlock {
    // The defaults make a block the device accepts. The length field is 28 because it leaves out
    // the four bytes of type and length themselves: 32 - 4.
    uint16_t type = 0x0204, len = 28, version = 0x0100, padding = 0;
    // dataCycleTime counts steps of 31.25 us, so 32 means 32 * 31250 ns = 1 ms.
    uint16_t slot = 1, subslot = 2, cycleFactor = 1, dataCycleTime = 32;
    // Times in nanoseconds. 125000 is the shortest input or output time accepted; the two valid
    // times differ, so swapping them would show in a read-back.
    uint32_t ioInputTime = 125000, ioOutputTime = 125000, ioInputValid = 7, ioOutputValid = 9;

    // Builds the full 32 bytes first and then cuts or extends them to size. The length field is
    // not adjusted, so a wrong size tests the record length and not the block header.
    std::vector<uint8_t> bytes(size_t size = 32) const
    {
        std::vector<uint8_t> b(32);
        // High byte first: p16(0, 0x0204) puts 0x02 at 0 and 0x04 at 1. p32 writes its upper half
        // first through p16.
        auto p16 = [&](size_t at, uint16_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); };
        auto p32 = [&](size_t at, uint32_t v) { p16(at, uint16_t(v >> 16)); p16(at + 2, uint16_t(v)); };
        p16(0, type); p16(2, len); p16(4, version); p16(6, padding);
        p16(8, slot); p16(10, subslot); p16(12, cycleFactor); p16(14, dataCycleTime);
        p32(16, ioInputTime); p32(20, ioOutputTime); p32(24, ioInputValid); p32(28, ioOutputValid);
        // The fill value reaches only bytes past 32: bytes(40) ends in eight times 0xEE, while
        // bytes(31) just loses the last byte of ioOutputValid.
        b.resize(size, 0xEE);
        return b;
    }
};

// Counts up from seed and wraps after 0xFF. Two different seeds give data that differs at each
// position, so stale or shifted content cannot pass for the expected one.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i);
    return v;
}

// SetUp leaves a connected device that answers records synchronously. Tests of deferred answers
// reset the simulation and call startDevice again with other flags.
class Record : public SimTest {
protected:
    // Handle of the device started last; startDevice replaces it and realIndex queries it.
    PN_API_IOD_Handle_t* dev = nullptr;

    void SetUp() override
    {
        SimTest::SetUp();
        // Tests that reset the simulation and then look at console lines have to register this
        // hook again.
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        startDevice(false, false);
    }
    // The two flags choose separately for reads and writes whether the callback answers itself or
    // leaves the request pending. A failed ASSERT returns from this function only, which is why it
    // has to be void.
    void startDevice(bool asyncRead, bool asyncWrite)
    {
        // The answer mode is set before the callbacks are registered, so no request can arrive
        // while it is undecided.
        PN_APP_IOD_initRecordInfo(asyncRead, asyncWrite);
        dev = PN_API_IOD_new();
        ASSERT_NE(dev, nullptr);
        // Start from the inert table and put in the two record callbacks under test; the order
        // matters, since registration takes the table as it then is.
        PN_API_IOD_Callbacks_t cb = PN_TEST_stubCallbacks();
        cb.recordRead = PN_APP_IOD_cbRecordRead;
        cb.recordWrite = PN_APP_IOD_cbRecordWrite;
        ASSERT_EQ(PN_API_IOD_registerCallbacks(dev, &cb), 0u);
        PN_API_IOD_IodInstance_t inst{0x01C4, 0xCAFF, "", 90, 64, 180};
        PN_API_IOD_DevAnnotation_t ann{};
        /* Slots 1 to 3 with subslots 1 and 2, slot 8 with subslot 10; slot 4 stays empty. */
        std::vector<PN_API_IOD_SubmodListEntry_t> list = {
            {0, 0, 1, 0x64020000, 0x64020001, 0, 0, 5},      {0, 1, 1, 0x03010300, 0x03010301, 0, 0, 3},
            {0, 1, 2, 0x03010300, 0x31030004, 44, 42, 1},    {0, 2, 1, 0x03010300, 0x03010301, 0, 0, 3},
            {0, 2, 2, 0x03010300, 0x31030001, 1, 1, 1},      {0, 3, 1, 0x03010100, 0x03010101, 0, 0, 3},
            {0, 3, 2, 0x03010100, 0x31010001, 1, 0, 1},      {0, 8, 10, 0x03010300, 0x31030001, 1, 1, 1},
            {0, 9, 1, 0x03010300, 0x03010301, 0, 0, 3},      {0, 1, 11, 0x03010300, 0x31030001, 1, 1, 1},
        };
        ASSERT_EQ(PN_API_IOD_startup(dev, &inst, &ann, list.data(), static_cast<uint32_t>(list.size()), nullptr, 0),
                  0u);
        PNC_ArParams ar;
        // Dropping the default list keeps the connection independent of which submodules are
        // plugged above.
        ar.expected.clear();
        ASSERT_TRUE(PNC_connect(ar).ok);
    }
    // Returns what is known at once. In deferred mode that is PENDING with a requestId, and the
    // outcome has to be fetched with PNC_recordAnswer.
    static PNC_RecordResult write(uint32_t slot, uint32_t subslot, uint32_t index, const std::vector<uint8_t>& d)
    {
        return PNC_writeRecord(1, 0, slot, subslot, index, d);
    }
    // maxLen is the size of the answer buffer, not the expected length: a 16-byte record read with
    // 64 gives 16 bytes, and a buffer smaller than the record is refused with 0xC0.
    static PNC_RecordResult read(uint32_t slot, uint32_t subslot, uint32_t index, uint32_t maxLen)
    {
        return PNC_readRecord(1, 0, slot, subslot, index, maxLen);
    }
    // The application's record table is indexed by this number, not by slot and subslot. If the
    // lookup fails, the test is marked failed and 0xFFFF, an index outside the table, comes back.
    uint32_t realIndex(uint32_t slot, uint32_t subslot)
    {
        PN_API_IOD_RealSubmod_t* r = nullptr;
        EXPECT_EQ(PN_API_IOD_getRealSubmod(dev, &r, 0, slot, subslot), 0u);
        return r ? r->index : 0xFFFF;
    }
};

// Checks the whole error state, including the fields that must stay 0. errCode tells a read (0xDE)
// from a write (0xDF), and errCode1 carries the reason. result is 1 for most immediate refusals,
// but 0x1003 for an empty write and 0 for a deferred answer.
void expectRefused(const PNC_RecordResult& r, uint8_t errCode, uint8_t errCode1, uint32_t result = 1)
{
    EXPECT_EQ(r.status, PNC_REC_REFUSED);
    EXPECT_EQ(r.callbackResult, result);
    EXPECT_EQ(r.errState.errCode, errCode);
    EXPECT_EQ(r.errState.errDecode, 0x80);
    EXPECT_EQ(r.errState.errCode1, errCode1);
    EXPECT_EQ(r.errState.errCode2, 0);
    EXPECT_EQ(r.errState.addValue1, 0);
    EXPECT_EQ(r.errState.addValue2, 0);
}

/* ------------------------------------------------------------ user record */

TEST_F(Record, UserRecordWriteReadBack)
{
    auto data = pattern(16, 0x30);
    auto w = write(3, 1, 0x1000, data);
    EXPECT_EQ(w.status, PNC_REC_DONE);
    EXPECT_EQ(w.callbackResult, 0u);
    // 16 is also the shortest user record accepted; 15 bytes are refused with 0xB1.
    EXPECT_EQ(w.length, 16u);
    auto r = read(3, 1, 0x1000, 64);
    ASSERT_EQ(r.status, PNC_REC_DONE);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.errState.errCode, 0);

    /* The full 40 bytes fit; the next write replaces the record. */
    auto full = pattern(40, 0x50);
    EXPECT_EQ(write(3, 1, 0x1000, full).status, PNC_REC_DONE);
    // A buffer of exactly the record's length is enough.
    EXPECT_EQ(read(3, 1, 0x1000, 40).data, full);
}

struct RefusalCase {
    const char* name;
    // Selects the call and with it the expected errCode, 0xDE or 0xDF.
    bool        isRead;
    uint32_t    slot, subslot, index;
    uint32_t    size; /* write length or answer buffer */
    uint8_t     errCode1;
    uint32_t    result;
};

// All rows run against one device, so they depend on its content: slot 2 must hold a record for
// the 0xC0 rows, and slot 3 must never have been written for the 0xC3 row.
TEST_F(Record, RefusalsCarryTheirErrorCodes)
{
    /* Slot 2 subslot 1 holds a 40-byte user record. */
    ASSERT_EQ(write(2, 1, 0x1000, pattern(40, 1)).status, PNC_REC_DONE);
    // A wrong length gives 0xB1, a submodule without the record 0xB2, an empty place 0xC3 and a
    // small buffer 0xC0. Index 0x2000 gives 0xA9, while 0x8001 and 0x80A0 give 0xB0. Record 0x8030
    // at a wrong subslot differs by direction: 0xB0 when read, 0xB2 when written.
    const RefusalCase cases[] = {
        {"user write 15 bytes", false, 3, 1, 0x1000, 15, 0xB1, 1},
        {"user write 0 bytes", false, 3, 1, 0x1000, 0, 0xB1, 0x1003},
        {"user write 41 bytes", false, 3, 1, 0x1000, 41, 0xB1, 1},
        {"user write at the access point", false, 0, 1, 0x1000, 16, 0xB2, 1},
        {"user write at subslot 2", false, 1, 2, 0x1000, 16, 0xB2, 1},
        {"user write at slot 9", false, 9, 1, 0x1000, 16, 0xB2, 1},
        {"user write where nothing is plugged", false, 4, 1, 0x1000, 16, 0xC3, 1},
        {"write of 0x2000", false, 3, 1, 0x2000, 16, 0xA9, 1},
        {"write of 0x8001", false, 3, 1, 0x8001, 16, 0xB0, 1},
        {"write of 0x80A0", false, 3, 1, 0x80A0, 16, 0xB0, 1},
        {"user read never written", true, 3, 1, 0x1000, 64, 0xC3, 1},
        {"user read into 10 bytes", true, 2, 1, 0x1000, 10, 0xC0, 1},
        {"user read of 40 bytes into 20", true, 2, 1, 0x1000, 20, 0xC0, 1},
        {"user read at the access point", true, 0, 1, 0x1000, 64, 0xB2, 1},
        {"user read where nothing is plugged", true, 4, 1, 0x1000, 64, 0xC3, 1},
        {"read of 0x2000", true, 2, 1, 0x2000, 64, 0xA9, 1},
        {"read of 0x8001", true, 2, 1, 0x8001, 64, 0xB0, 1},
        {"read of 0x80A0", true, 2, 1, 0x80A0, 64, 0xB0, 1},
        {"iso read at subslot 1", true, 1, 1, 0x8030, 64, 0xB0, 1},
        {"iso read at subslot 11", true, 1, 11, 0x8030, 64, 0xB0, 1},
        {"iso read at slot 9", true, 9, 1, 0x8030, 64, 0xB0, 1},
        {"iso read into 31 bytes", true, 1, 2, 0x8030, 31, 0xC0, 1},
        {"iso read where nothing is plugged", true, 4, 2, 0x8030, 64, 0xC3, 1},
        {"iso write at subslot 1", false, 1, 1, 0x8030, 32, 0xB2, 1},
        {"iso write at subslot 11", false, 1, 11, 0x8030, 32, 0xB2, 1},
        {"iso write of 31 bytes", false, 1, 2, 0x8030, 31, 0xB1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isRead) {
            auto r = read(c.slot, c.subslot, c.index, c.size);
            expectRefused(r, 0xDE, c.errCode1, c.result);
            EXPECT_EQ(r.length, 0u);
        } else {
            // Record 0x8030 gets a well-formed block cut to size, so the 31-byte row can fail only
            // on its length.
            expectRefused(write(c.slot, c.subslot, c.index, c.index == 0x8030 ? IsoBlock().bytes(c.size)
                                                                             : pattern(c.size, 9)),
                          0xDF, c.errCode1, c.result);
        }
    }
    /* Nothing of the table changed on a refusal. */
    EXPECT_EQ(read(2, 1, 0x1000, 40).data, pattern(40, 1));
    EXPECT_EQ(read(3, 1, 0x1000, 64).errState.errCode1, 0xC3);
}

// Calls the clear function directly, without pulling anything. The submodule stays plugged, so the
// final refusal comes from the emptied entry alone.
TEST_F(Record, PullEmptiesTheEntry)
{
    ASSERT_EQ(write(3, 1, 0x1000, pattern(20, 4)).status, PNC_REC_DONE);
    uint32_t idx = realIndex(3, 1);
    PN_APP_IOD_clearRecordListElement(91); /* outside the table: ignored */
    EXPECT_EQ(read(3, 1, 0x1000, 64).status, PNC_REC_DONE);
    PN_APP_IOD_clearRecordListElement(static_cast<uint16_t>(idx));
    expectRefused(read(3, 1, 0x1000, 64), 0xDE, 0xC3);
}

/* The table has 91 entries: an index the stack hands out beyond it is refused
 * as if nothing were plugged, by both records; the last entry works. */
TEST_F(Record, RealIndexBeyondTheTableIsRefused)
{
    // Index 90 is the last of the entries 0 to 90.
    ASSERT_TRUE(PN_SIM_setRealIndex(0, 3, 1, 90));
    ASSERT_EQ(write(3, 1, 0x1000, pattern(16, 2)).status, PNC_REC_DONE);
    EXPECT_EQ(read(3, 1, 0x1000, 64).data, pattern(16, 2));

    // 91 is the first index past the end. Both submodules can be given it, since neither request
    // may reach an entry.
    ASSERT_TRUE(PN_SIM_setRealIndex(0, 3, 1, 91));
    ASSERT_TRUE(PN_SIM_setRealIndex(0, 1, 2, 91));
    // The submodule is plugged and the data valid, so only the index can cause 0xC3.
    expectRefused(write(3, 1, 0x1000, pattern(16, 3)), 0xDF, 0xC3);
    expectRefused(read(3, 1, 0x1000, 64), 0xDE, 0xC3);
    expectRefused(write(1, 2, 0x8030, IsoBlock().bytes()), 0xDF, 0xC3);
    expectRefused(read(1, 2, 0x8030, 64), 0xDE, 0xC3);
}

/* ------------------------------------------------------------ isochronous mode */

TEST_F(Record, IsoWriteOnSlotOneProgramsTheGpioEvents)
{
    IsoBlock b;
    // Non-zero padding is accepted but not kept, as the read-back below shows.
    b.padding = 0x1234;
    auto w = write(1, 2, 0x8030, b.bytes());
    ASSERT_EQ(w.status, PNC_REC_DONE);
    auto iso = PN_SIM_isoObjects();
    ASSERT_EQ(iso.size(), 2u);
    /* Output event (10 us) first, then input event at the cycle less 10 us. */
    EXPECT_EQ(iso[0].time, 10000u);
    // 32 * 31250 ns = 1000000 ns for the cycle, less 10000.
    EXPECT_EQ(iso[1].time, 990000u);
    EXPECT_EQ(iso[0].duration, 40000u);
    EXPECT_EQ(iso[1].duration, 40000u);

    /* Read back: the block as written, padding 0. */
    auto r = read(1, 2, 0x8030, 64);
    ASSERT_EQ(r.status, PNC_REC_DONE);
    b.padding = 0;
    EXPECT_EQ(r.data, b.bytes());

    /* A second write releases both events and creates them again. */
    b.dataCycleTime = 64;
    // Eight extra bytes after the block do not lead to a refusal.
    ASSERT_EQ(write(1, 2, 0x8030, b.bytes(40)).status, PNC_REC_DONE);
    iso = PN_SIM_isoObjects();
    // The simulation keeps released objects in its list: 0 and 1 are the old pair, 2 and 3 the new
    // one.
    ASSERT_EQ(iso.size(), 4u);
    EXPECT_TRUE(iso[0].freed);
    EXPECT_TRUE(iso[1].freed);
    EXPECT_FALSE(iso[2].freed);
    EXPECT_FALSE(iso[3].freed);
    EXPECT_EQ(iso[2].time, 10000u);
    // 2000000 - 10000 = 1990000 ns: the input event moves with the cycle while the output event
    // stays at 10 us.
    EXPECT_EQ(iso[3].time, 64u * 31250u - 10000u);

    /* Other slots only store the block; an unwritten subslot reads empty. */
    ASSERT_EQ(write(8, 10, 0x8030, b.bytes()).status, PNC_REC_DONE);
    EXPECT_EQ(PN_SIM_isoObjects().size(), 4u);
    // The block still names slot 1 and subslot 2, yet it is accepted here and comes back
    // unchanged.
    EXPECT_EQ(read(8, 10, 0x8030, 32).data, b.bytes());
    auto empty = read(2, 2, 0x8030, 32);
    EXPECT_EQ(empty.status, PNC_REC_DONE);
    // Unlike the user record, which answers 0xC3 when never written, this one succeeds with length
    // 0.
    EXPECT_EQ(empty.length, 0u);
}

// Uses slot 2, where a block is only stored. A cycle must lie between 8 and 1024 steps, and input
// and output times between 125000 and 32000000 ns and not beyond the cycle.
TEST_F(Record, IsoBlockChecks)
{
    struct Case {
        const char*                   name;
        std::function<void(IsoBlock&)> change;
        uint8_t                       errCode1; /* 0: accepted */
    };
    // With cycle 8 the limit is 8 * 31250 = 250000 ns, so an output time of 250000 passes and
    // 250001 fails; 1024 * 31250 gives the upper limit of 32000000. Timing errors answer 0xB8,
    // header errors 0xB9. The last row has both and shows that the header is checked first.
    const Case cases[] = {
        {"1 ms cycle", [](IsoBlock&) {}, 0},
        {"cycle 7 (218.75 us)", [](IsoBlock& b) { b.dataCycleTime = 7; }, 0xB8},
        {"cycle 8 (250 us)", [](IsoBlock& b) { b.dataCycleTime = 8; }, 0},
        {"input time beyond cycle 8", [](IsoBlock& b) { b.dataCycleTime = 8; b.ioInputTime = 300000; }, 0xB8},
        {"output time beyond cycle 8", [](IsoBlock& b) { b.dataCycleTime = 8; b.ioOutputTime = 250001; }, 0xB8},
        {"output time equal to cycle 8", [](IsoBlock& b) { b.dataCycleTime = 8; b.ioOutputTime = 250000; }, 0},
        {"cycle 1024 (32 ms)", [](IsoBlock& b) { b.dataCycleTime = 1024; b.ioInputTime = 32000000; }, 0},
        {"cycle 1025", [](IsoBlock& b) { b.dataCycleTime = 1025; }, 0xB8},
        {"cycle 0", [](IsoBlock& b) { b.dataCycleTime = 0; }, 0xB8},
        {"cycle factor 0", [](IsoBlock& b) { b.cycleFactor = 0; }, 0xB8},
        {"input time 124999", [](IsoBlock& b) { b.ioInputTime = 124999; }, 0xB8},
        {"output time 124999", [](IsoBlock& b) { b.ioOutputTime = 124999; }, 0xB8},
        {"input time 32000001", [](IsoBlock& b) { b.dataCycleTime = 1024; b.ioInputTime = 32000001; }, 0xB8},
        {"valid times not examined", [](IsoBlock& b) { b.ioInputValid = 0xFFFFFFFF; }, 0},
        {"version 0x0101", [](IsoBlock& b) { b.version = 0x0101; }, 0xB9},
        {"type 0x0205", [](IsoBlock& b) { b.type = 0x0205; }, 0xB9},
        {"block length 27", [](IsoBlock& b) { b.len = 27; }, 0xB9},
        {"block type wins over timing", [](IsoBlock& b) { b.type = 0; b.dataCycleTime = 0; }, 0xB9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh block for each case, so no change carries over into the next.
        IsoBlock b;
        b.slot = 2;
        c.change(b);
        auto w = write(2, 2, 0x8030, b.bytes());
        if (c.errCode1 == 0) {
            EXPECT_EQ(w.status, PNC_REC_DONE);
            EXPECT_EQ(read(2, 2, 0x8030, 32).data, b.bytes());
        } else {
            expectRefused(w, 0xDF, c.errCode1);
        }
    }
}

/* ------------------------------------------------------------ deferred answers */

TEST_F(Record, DeferredReadAndWriteAnswerLikeSynchronousOnes)
{
    // SetUp has already started a synchronous device, so the simulation is reset before one with
    // deferred answers is started.
    SIM_reset();
    OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    startDevice(true, true);

    auto w = write(3, 1, 0x1000, pattern(24, 7));
    ASSERT_EQ(w.status, PNC_REC_PENDING);
    // A non-null handle marks the request as pending until its answer is sent.
    EXPECT_NE(asyncRecWriteHandle, nullptr);
    /* A second write while one is pending is refused at once. */
    SIM_consoleClear();
    expectRefused(write(3, 1, 0x1000, pattern(24, 8)), 0xDF, 0xA7);
    EXPECT_TRUE(SIM_consoleContains(
        "Application currently does not handle more than one asynchronous request at a time!\r\n"));
    // The test plays the main task here: this call sends the answer and clears the handle.
    PN_APP_IOD_recordWriteAsyncResponse();
    EXPECT_EQ(asyncRecWriteHandle, nullptr);
    PNC_RecordResult a;
    ASSERT_TRUE(PNC_recordAnswer(w.requestId, &a));
    EXPECT_EQ(a.status, PNC_REC_DONE);
    EXPECT_EQ(a.length, 24u);

    auto r = read(3, 1, 0x1000, 64);
    ASSERT_EQ(r.status, PNC_REC_PENDING);
    PN_APP_IOD_recordReadAsyncResponse();
    ASSERT_TRUE(PNC_recordAnswer(r.requestId, &a));
    EXPECT_EQ(a.status, PNC_REC_DONE);
    // Seed 7 and not 8: the write refused while the first was pending left nothing behind.
    EXPECT_EQ(a.data, pattern(24, 7));

    /* Refusals are deferred as well, with their codes. */
    auto bad = write(3, 1, 0x1000, pattern(41, 0));
    ASSERT_EQ(bad.status, PNC_REC_PENDING);
    PN_APP_IOD_recordWriteAsyncResponse();
    ASSERT_TRUE(PNC_recordAnswer(bad.requestId, &a));
    // The result is 0 and not 1, because the refusal travels in the error state of the later
    // answer and not as the callback's return value.
    expectRefused(a, 0xDF, 0xB1, 0);

    /* Nothing pending: only the failure line. */
    SIM_consoleClear();
    PN_APP_IOD_recordReadAsyncResponse();
    EXPECT_TRUE(SIM_consoleContains("Failed to send asynchronous record read response!\r\n"));
    // A deferred request takes heap memory; none may be left once the answers are out.
    EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);
}

/* The stack refuses a deferred answer (it has dropped the request): the main
 * task's answer still ends the request on our side, with its line, so the
 * next request is deferred and answered again. */
TEST_F(Record, RefusedDeferredAnswerFreesTheSlot)
{
    struct Case {
        const char*                         name;
        // A function and not a stored result, because each case sends its request twice: once with
        // the answer refused, once with it delivered.
        std::function<PNC_RecordResult()>   request;
        PN_API_IOD_RecReqHandle_t*          handle;
        const char*                         line;
    } cases[] = {
        {"read", [] { return read(3, 1, 0x1000, 64); }, &asyncRecReadHandle,
         "Failed to send asynchronous record read response!\r\n"},
        {"write", [] { return write(3, 1, 0x1000, pattern(20, 5)); }, &asyncRecWriteHandle,
         "Failed to send asynchronous record write response!\r\n"},
    };
    SIM_reset();
    OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    startDevice(true, true);
    // Stores a record first, so that the deferred read further down has data and can end with
    // DONE.
    ASSERT_EQ(write(3, 1, 0x1000, pattern(20, 5)).status, PNC_REC_PENDING);
    PN_APP_IOD_recordWriteAsyncResponse();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.request().status, PNC_REC_PENDING);
        // Only one response fails; the answer to the next request gets through.
        PN_SIM_failRecordResponse(1);
        SIM_consoleClear();
        PN_APP_IOD_AsyncCounters_t counters = {0u, 0u};
        // The main loop counts its passes in counters and answers only after a number of them, so
        // a single pass would not be enough.
        for (uint32_t i = 0; i < PN_APP_ASYNC_ANSWER_PASSES; ++i)
            PN_APP_IOD_mainLoopPass(&counters);
        EXPECT_TRUE(SIM_consoleContains(c.line));
        // Were the handle still set after the failed answer, the next request would be refused
        // with 0xA7.
        EXPECT_EQ(__atomic_load_n(c.handle, __ATOMIC_ACQUIRE), nullptr);
        EXPECT_EQ(OSAL_SIM_liveAllocations(), 0);

        /* The next request is deferred, not refused as a second one. */
        auto next = c.request();
        ASSERT_EQ(next.status, PNC_REC_PENDING);
        for (uint32_t i = 0; i < PN_APP_ASYNC_ANSWER_PASSES; ++i)
            PN_APP_IOD_mainLoopPass(&counters);
        PNC_RecordResult a;
        ASSERT_TRUE(PNC_recordAnswer(next.requestId, &a));
        EXPECT_EQ(a.status, PNC_REC_DONE);
    }
}

TEST_F(Record, DeferredRequestWithoutMemoryIsRefusedAtOnce)
{
    SIM_reset();
    startDevice(true, true);
    // Only the next allocation fails, so this is set again before the write.
    OSAL_SIM_failCalloc(1);
    expectRefused(read(3, 1, 0x1000, 64), 0xDE, 0xA7);
    // The handle must stay null, or a request that was never deferred would block the later ones.
    EXPECT_EQ(asyncRecReadHandle, nullptr);
    OSAL_SIM_failCalloc(1);
    expectRefused(write(3, 1, 0x1000, pattern(16, 0)), 0xDF, 0xA7);
    EXPECT_EQ(asyncRecWriteHandle, nullptr);
    /* The next request is served normally. */
    EXPECT_EQ(read(3, 1, 0x1000, 64).status, PNC_REC_PENDING);
}

// The test thread sends requests while a second thread answers them. If a handle became visible
// before the rest of its slot was filled in, the poller could answer from incomplete data.
TEST_F(Record, MainTaskSeesOnlyCompleteSlots)
{
    SIM_reset();
    startDevice(true, true);
    ASSERT_EQ(write(3, 1, 0x1000, pattern(32, 3)).status, PNC_REC_PENDING);
    // Answered here by hand, because the poller looks at the read handle only.
    PN_APP_IOD_recordWriteAsyncResponse();

    /* A poller like the main task answers whatever it finds pending. */
    std::atomic<bool> stop{false};
    std::thread       poller([&] {
        while (!stop.load()) {
            // The acquire load ensures that whatever was written before a release store of the
            // handle is visible once the handle is seen.
            if (__atomic_load_n(&asyncRecReadHandle, __ATOMIC_ACQUIRE) != nullptr)
                PN_APP_IOD_recordReadAsyncResponse();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // The buffer grows from 32 to 81 bytes, so it is large enough for the record in each
        // round.
        auto r = read(3, 1, 0x1000, static_cast<uint32_t>(32 + i));
        ASSERT_EQ(r.status, PNC_REC_PENDING);
        PNC_RecordResult a;
        // A lost answer ends the wait after five seconds and fails the status check instead of
        // hanging the test.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!PNC_recordAnswer(r.requestId, &a) && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(a.status, PNC_REC_DONE) << "request " << i;
        EXPECT_EQ(a.data, pattern(32, 3));
        // The answer can arrive before the poller has cleared the handle. A request sent in that
        // gap would be refused as a second one.
        while (__atomic_load_n(&asyncRecReadHandle, __ATOMIC_ACQUIRE) != nullptr)
            std::this_thread::yield();
    }
    // Set before join, since the poller leaves its loop only on this flag; it also uses stop by
    // reference and must end before stop goes out of scope.
    stop = true;
    poller.join();
}

} // namespace
