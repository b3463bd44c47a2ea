/* The PROFINET program killed (SIGKILL) at many points of its session, most of
 * them while it stores its saved-data record through Linux: record-14.bin is
 * always the record from before or a whole new one, never a torn mix, and a
 * temporary file a crash left behind is never taken for the record at the next
 * start. Bounded by a number of runs and a time budget. */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_child.h"
#include "saved_record.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int  kMaxKills = 40;
constexpr auto kBudget = std::chrono::seconds(25);
constexpr int  kLineTimeoutMs = 60000;

/* A short session of the program on dir. */
std::vector<std::string> sessionArgs(const std::string& dir)
{
    return {TAVRINEL_BIN, "--data-dir", dir, "--cycles", "2"};
}

/* The text after prefix up to the line end, or "?" */
std::string lineAfter(const std::string& out, const std::string& prefix)
{
    size_t at = out.find(prefix);
    if (at == std::string::npos)
        return "?";
    at += prefix.size();
    return out.substr(at, out.find('\n', at) - at);
}

class KillTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/soak_kill_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string recordPath() const { return dir + "/record-14.bin"; }
    /* A leftover of an earlier run, named as the program names its own. */
    std::string tempPath() const { return recordPath() + ".1-1.tmp"; }
    size_t tempFiles() const
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            n += name.rfind("record-14.bin", 0) == 0 && name.size() > 4 &&
                 name.compare(name.size() - 4, 4, ".tmp") == 0;
        }
        return n;
    }
    std::vector<uint8_t> record() const
    {
        std::vector<uint8_t> v;
        savedrec::readFile(recordPath(), v);
        return v;
    }
};

TEST_F(KillTest, RecordIsOldOrNewAfterAKillAndATemporaryFileIsNeverTakenForIt)
{
    /* A whole session first: the record every later run starts from, and how
     * long the part with the record writes takes. */
    ProgramChild first;
    ASSERT_TRUE(first.start(sessionArgs(dir)));
    ASSERT_TRUE(first.readUntil("[controller] station name at start:", kLineTimeoutMs)) << first.out();
    auto t0 = Clock::now();
    ASSERT_TRUE(first.readUntil("[controller] saved-data record:", kLineTimeoutMs)) << first.out();
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    ASSERT_EQ(first.wait(), 0) << first.out();
    const std::vector<uint8_t> base = record();
    ASSERT_TRUE(savedrec::valid(base));
    const std::string newName = savedrec::stationName(base);

    int kills = 0, keptOld = 0, tookNew = 0, leftTemp = 0;
    auto start = Clock::now();
    for (int i = 0; i < kMaxKills && Clock::now() - start < kBudget; i++) {
        SCOPED_TRACE("run " + std::to_string(i));
        /* The record before this run carries a name of its own, so a mix of it
         * and the session's writes cannot pass for either. */
        const std::string oldName = "old-" + std::to_string(i);
        const std::vector<uint8_t> old = savedrec::withStationName(base, oldName);
        savedrec::writeFile(recordPath(), old);
        /* Now and then a whole record in a temporary file, as a crash just
         * before its rename leaves it. */
        bool planted = i % 4 == 1;
        if (planted)
            savedrec::writeFile(tempPath(), savedrec::withStationName(base, "from-temp"));

        ProgramChild c;
        ASSERT_TRUE(c.start(sessionArgs(dir)));
        ASSERT_TRUE(c.readUntil("[controller] station name at start:", kLineTimeoutMs)) << c.out();
        EXPECT_EQ(lineAfter(c.out(), "[controller] station name at start: "), "\"" + oldName + "\"");
        if (planted) {
            /* By now the run may be writing a temporary file of its own. */
            std::vector<uint8_t> temp;
            EXPECT_FALSE(savedrec::readFile(tempPath(), temp) && savedrec::valid(temp) &&
                         savedrec::stationName(temp) == "from-temp")
                << "a stale temporary file outlived the start";
        }
        /* Kill points spread over the write part and a little beyond it. */
        auto delay = span * ((i * 7) % kMaxKills) * 5 / (4 * kMaxKills);
        std::this_thread::sleep_for(delay);
        if (c.kill())
            kills++;

        std::vector<uint8_t> now = record();
        ASSERT_EQ(now.size(), savedrec::kRecordSize) << "torn record after a kill " << delay.count() << " us in";
        ASSERT_TRUE(savedrec::valid(now)) << "torn record after a kill " << delay.count() << " us in";
        if (now == old) {
            keptOld++;
        } else {
            EXPECT_EQ(savedrec::stationName(now), newName) << "neither the old record nor the session's";
            tookNew++;
        }
        if (tempFiles() > 0)
            leftTemp++;
    }
    std::printf("kill test: %d kills, record kept old %d times, new %d times, temporary file left %d times\n",
                kills, keptOld, tookNew, leftTemp);
    EXPECT_GT(kills, 0);

    /* After all that a whole run still works and leaves no temporary file. */
    /* The last kill may have left the old record or the new one: the run starts
     * from whichever it was, never from the planted temporary file. */
    const std::string leftName = savedrec::stationName(record());
    savedrec::writeFile(tempPath(), savedrec::withStationName(base, "from-temp"));
    ProgramChild last;
    ASSERT_TRUE(last.start(sessionArgs(dir)));
    EXPECT_EQ(last.wait(), 0) << last.out();
    EXPECT_EQ(lineAfter(last.out(), "[controller] station name at start: "), "\"" + leftName + "\"");
    EXPECT_EQ(savedrec::stationName(record()), newName);
    EXPECT_TRUE(savedrec::valid(record()));
    EXPECT_EQ(tempFiles(), 0u);
}

} // namespace
