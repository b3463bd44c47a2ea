/* The PROFINET program killed (SIGKILL) at many points of its session, most of
 * them while it stores its saved-data record through Linux: record-14.bin is
 * always the record from before or a whole new one, never a torn mix, and a
 * temporary file a crash left behind is never taken for the record at the next
 * start. Bounded by a number of runs and a time budget. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "saved_record.h"
#include "test_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int  kMaxKills = 40;
constexpr auto kBudget = std::chrono::seconds(25);
constexpr int  kLineTimeoutMs = 60000;

/* The program as a child process, its console on a pipe. */
class Child {
public:
    bool start(const std::string& dir)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            TEST_execv(TAVRINEL_BIN, {"--data-dir", dir, "--cycles", "2"});
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
        return true;
    }
    /* Reads until the console holds needle followed by a line end; false at
     * the end of the output or after timeoutMs. */
    bool readUntil(const std::string& needle, int timeoutMs)
    {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            size_t at = out_.find(needle);
            if (at != std::string::npos && out_.find('\n', at) != std::string::npos)
                return true;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0 || !readSome(left))
                return false;
        }
    }
    /* SIGKILL, then the rest of the output and the status. True when the kill
     * ended it (it had not finished on its own). */
    bool kill()
    {
        bool wasRunning = waitpid(pid_, &status_, WNOHANG) == 0;
        if (wasRunning) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        drain();
        return wasRunning;
    }
    int wait()
    {
        drain();
        waitpid(pid_, &status_, 0);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    const std::string& out() const { return out_; }
    /* The text after prefix up to the line end, or "?" */
    std::string lineAfter(const std::string& prefix) const
    {
        size_t at = out_.find(prefix);
        if (at == std::string::npos)
            return "?";
        at += prefix.size();
        return out_.substr(at, out_.find('\n', at) - at);
    }
    ~Child()
    {
        /* A failed check leaves no program running behind the test. */
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

private:
    bool readSome(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    void drain()
    {
        while (readSome(kLineTimeoutMs)) {
        }
    }
    pid_t       pid_ = -1;
    int         fd_ = -1;
    int         status_ = 0;
    std::string out_;
};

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
    /* The name a planted leftover gets; the program's own have unique names. */
    std::string tempPath() const { return recordPath() + ".tmp"; }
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
    Child first;
    ASSERT_TRUE(first.start(dir));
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

        Child c;
        ASSERT_TRUE(c.start(dir));
        ASSERT_TRUE(c.readUntil("[controller] station name at start:", kLineTimeoutMs)) << c.out();
        EXPECT_EQ(c.lineAfter("[controller] station name at start: "), "\"" + oldName + "\"");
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
    Child last;
    ASSERT_TRUE(last.start(dir));
    EXPECT_EQ(last.wait(), 0) << last.out();
    EXPECT_EQ(last.lineAfter("[controller] station name at start: "), "\"" + leftName + "\"");
    EXPECT_EQ(savedrec::stationName(record()), newName);
    EXPECT_TRUE(savedrec::valid(record()));
    EXPECT_EQ(tempFiles(), 0u);
}

} // namespace
