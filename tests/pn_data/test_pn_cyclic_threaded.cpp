/* Threaded: Linux exchanges and cyclic passes at full speed. No input cell may
 * ever mix two generations of Linux words, and no Linux answer two generations
 * of controller output. */
#include "pn_test_support.h"

#include <atomic>
#include <chrono>

namespace {

class CyclicThreaded : public PnDeviceTest {};

bool oneGeneration(const std::array<uint32_t, 10>& w)
{
    for (uint32_t x : w)
        if (x != w[0])
            return false;
    return true;
}

TEST_F(CyclicThreaded, NoCellMixesTwoGenerations)
{
    std::atomic<bool> stop{false};
    std::atomic<int> linuxRounds{0}, linuxMixed{0}, linuxFailed{0};
    std::thread linuxThread([&] {
        uint32_t g = 1;
        while (!stop) {
            std::array<uint32_t, 10> words;
            words.fill(g * 0x01010101u);
            LINUX_PdoAnswer a;
            if (!LINUX_pdoExchange(words, a, 60000)) { /* far above need, even under load */
                linuxFailed++;
                break;
            }
            if (!oneGeneration(a.words))
                linuxMixed++;
            linuxRounds++;
            g = (g % 255u) + 1u;
        }
    });

    /* At least 400 cycles, and on until Linux has done enough rounds beside them
     * and the device has passed on its words: how fast either side runs on the
     * host decides nothing but how long this takes. */
    constexpr int kMinCycles = 400;
    constexpr int kMinLinuxRounds = 10;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int mixed = 0, seen = 0, cycles = 0;
    uint32_t lastGen = 0;
    while (cycles < kMinCycles || linuxRounds.load() <= kMinLinuxRounds || seen <= 1) {
        if (linuxFailed.load() != 0 || std::chrono::steady_clock::now() >= giveUp)
            break;
        std::vector<uint8_t> out(42, uint8_t(cycles));
        ASSERT_TRUE(PNC_setOutput(1, 1, 2, out));
        ASSERT_TRUE(PNC_cycle(1));
        std::vector<uint8_t> in = input();
        auto w = pntest::wordsOf(in.data());
        if (!oneGeneration(w))
            mixed++;
        if (w[0] != lastGen) {
            seen++;
            lastGen = w[0];
        }
        cycles++;
    }
    stop = true;
    linuxThread.join();

    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(linuxMixed.load(), 0);
    EXPECT_EQ(linuxFailed.load(), 0);
    EXPECT_GT(linuxRounds.load(), kMinLinuxRounds);
    EXPECT_GT(seen, 1) << "Linux generations went through";
}

/* The record task copies an output cell for a substitute-value read while
 * "app_cyclic" keeps writing it with each read pass. */
TEST_F(CyclicThreaded, SubstituteReadBesideTheReadPasses)
{
    constexpr int kRounds = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread recordTask([&] {
        while (!stop && reads.load() < kRounds) {
            PNC_IoRecord o = PNC_readIoDataRecord(1, 0x8029, 1, 2, 60000);
            if (!o.ok || o.data.size() != 42u || o.substMode != 1u || o.substActive != 0u) {
                bad++;
                break;
            }
            reads++;
        }
    });
    int cycles = 0;
    bool cycled = true;
    while (cycled && (cycles < kRounds || reads.load() < kRounds) && bad.load() == 0) {
        cycled = PNC_setOutput(1, 1, 2, std::vector<uint8_t>(42, uint8_t(cycles))) && PNC_cycle(1, 60000);
        cycles++;
    }
    stop = true;
    recordTask.join();
    EXPECT_TRUE(cycled);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(reads.load(), kRounds);
}

} // namespace
