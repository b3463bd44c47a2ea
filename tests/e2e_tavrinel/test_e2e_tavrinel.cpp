/* End-to-end runs of the host program tavrinel: its console, the saved-data
 * record that Linux keeps for it, restoring it in a second run, a corrupt
 * record, and Linux answering the MAC request wrongly. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e_checks.h"
#include "full_disk.h"
#include "linux_side.h"
#include "osal.h"
#include "program_child.h"
#include "saved_record.h"
#include "test_process.h"

namespace {

using savedrec::kDevNameLenOffset;
using savedrec::kDevNameOffset;
using savedrec::kIm1Offset;
using savedrec::kRecordSize;

class E2E : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/e2e_tavrinel_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    ProgramOutcome run(const std::string& args, const std::string& env = "")
    {
        return runShell(env + (env.empty() ? "" : " ") + "timeout 60 " + TEST_runPrefix() + TAVRINEL_BIN +
                        " --data-dir " + dir + " --cycles 5 " + args);
    }
    std::string recordPath() const { return dir + "/record-14.bin"; }
    std::vector<uint8_t> record() const
    {
        std::ifstream f(recordPath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    /* A valid record holding the session's station name and I&M1 (slot 1, subslot 2 at place 5). */
    static void expectSessionRecord(const std::vector<uint8_t>& rec)
    {
        ASSERT_EQ(rec.size(), kRecordSize);
        EXPECT_EQ(savedrec::le32(rec, 0), savedrec::checksum(rec));
        EXPECT_EQ(savedrec::le32(rec, 4), 1u);
        uint16_t nameLen = static_cast<uint16_t>(rec[kDevNameLenOffset] | rec[kDevNameLenOffset + 1] << 8);
        EXPECT_EQ(std::string(rec.begin() + kDevNameOffset, rec.begin() + kDevNameOffset + nameLen), "tavrinel-dev");
        std::string im1(rec.begin() + kIm1Offset + 54 * 5, rec.begin() + kIm1Offset + 54 * 6);
        EXPECT_EQ(im1, std::string("process-data bridge") + std::string(13, ' ') + "cabinet 7" + std::string(13, ' '));
    }
};

TEST_F(E2E, FirstRunStartsPlaysTheSessionAndSavesTheRecord)
{
    ProgramOutcome r = run("");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("=== PROFINET Device demo application running on R5F core ===\n\r"));
    EXPECT_LT(r.out.find("=== PROFINET Device demo"), r.out.find("[APP] INFO: Initializing PRU instance ..."));
    EXPECT_TRUE(r.has("Module/submodule successfully plugged into slot 1, subslot 2"));
    EXPECT_TRUE(r.has("[controller] device started, MAC address 02:00:00:00:00:01"));
    EXPECT_TRUE(r.has("[controller] station name at start: none"));
    EXPECT_TRUE(r.has("[controller] submodule configuration at start: 6 submodules (built-in list)"));
    EXPECT_TRUE(r.has("[controller] cyclic data: 5 cycles"));
    EXPECT_TRUE(r.has("[controller] Linux shut down"));
    EXPECT_TRUE(r.has("[tavrinel] session completed"));
    EXPECT_FALSE(r.has("ERROR"));
    /* The PRU load ran the PHY library on both PHYs. */
    for (const char* line : {"DP83867 detected\r\n", "Phy 1 : Set RX Delay\r\n", "Phy 2 : Set RX Delay\r\n"})
        EXPECT_TRUE(r.has(line)) << line;
    EXPECT_FALSE(r.has("failed\r\n"));
    expectSessionRecord(record());
}

TEST_F(E2E, APhyWhoseResetNeverEndsIsReportedAndTheSessionRuns)
{
    ProgramOutcome r = run("", "SIM_PHY_STUCK_RESET=1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("Phy 1 : Software reset failed\r\n")) << r.out;
    EXPECT_FALSE(r.has("Phy 2 : Software reset failed"));
    EXPECT_TRUE(r.has("[tavrinel] session completed"));
}

TEST_F(E2E, SecondRunRestoresWhatTheFirstSaved)
{
    ASSERT_EQ(run("").status, 0);
    ProgramOutcome r = run("--mac 02:aa:bb:cc:dd:ee");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("[controller] device started, MAC address 02:aa:bb:cc:dd:ee"));
    EXPECT_TRUE(r.has("[controller] station name at start: \"tavrinel-dev\""));
    EXPECT_TRUE(r.has("[controller] submodule configuration at start: 8 submodules (saved configuration)"));
    EXPECT_TRUE(r.has("[controller] I&M1 at start: function \"process-data bridge\", location \"cabinet 7\""));
    EXPECT_TRUE(r.has("Module/submodule successfully plugged into slot 2, subslot 2"));
    expectSessionRecord(record());
}

TEST_F(E2E, CorruptRecordStartsFromDefaultsAndIsRewritten)
{
    const std::vector<std::vector<uint8_t>> corrupt = {
        std::vector<uint8_t>(kRecordSize, 0xA5), /* wrong checksum */
        std::vector<uint8_t>(100, 0x01),        /* cut short */
    };
    for (const auto& bytes : corrupt) {
        SCOPED_TRACE(bytes.size());
        {
            std::ofstream f(recordPath(), std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        ProgramOutcome r = run("");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.has("[controller] station name at start: none"));
        EXPECT_TRUE(r.has("[controller] submodule configuration at start: 6 submodules (built-in list)"));
        EXPECT_TRUE(r.has("[controller] I&M1 at start: blank"));
        expectSessionRecord(record());
    }
}

/* Linux answers the MAC request wrongly: the start-up fails with clear lines and
 * the program says why, instead of running with address 00:00:00:00:00:00. */
TEST_F(E2E, WrongMacAnswerFromLinuxFailsTheStartup)
{
    struct Case {
        std::string args, env, result;
    } cases[] = {
        {"--linux-mac-fault wrong-type", "", "(result -2)"},
        {"", "TAVRINEL_LINUX_MAC_FAULT=short", "(result -3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + c.env);
        ProgramOutcome r = run(c.args, c.env);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[APP] ERROR: No MAC address from Linux " + c.result));
        EXPECT_TRUE(r.has("[APP] ERROR: Failed to init the PRU. Error code: 0x00120000"));
        EXPECT_TRUE(r.has("[tavrinel] FAILED: device start-up failed"));
        EXPECT_FALSE(r.has("[controller] device started"));
    }
}

/* Linux never answers the MAC request: the board-information reading waits for
 * good, and the controller's start-up time-out still ends the run. */
TEST_F(E2E, SilentLinuxEndsInTheStartupTimeout)
{
    ProgramOutcome r = run("--linux-mac-fault silent");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.has("[tavrinel] FAILED: the device did not start within 10000 ms")) << r.out;
    EXPECT_FALSE(r.has("[controller] device started"));
}

TEST_F(E2E, BadArgumentsAreRefused)
{
    ProgramOutcome r = run("--cycles 0");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.has("usage: tavrinel"));

    /* A bad fault kind in the environment is refused, but --help still shows the help. */
    r = run("", "TAVRINEL_LINUX_MAC_FAULT=bogus");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.has("bad fault kind \"bogus\" in TAVRINEL_LINUX_MAC_FAULT")) << r.out;
    r = run("--help", "TAVRINEL_LINUX_MAC_FAULT=bogus");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("usage: tavrinel")) << r.out;
}

/* ---- Records Linux cannot read or write, two programs on one data
 * directory, signals and the command line. The program runs as a child
 * process; waits are bounded only as a guard against a hang. */

class TavrinelFaults : public E2E {
protected:
    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a = {TAVRINEL_BIN, "--data-dir", dir, "--cycles", "3"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    size_t tempFiles() const
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            n += name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        }
        return n;
    }
};

/* A record that is there but cannot be read is neither taken for "nothing
 * stored" nor overwritten: the run fails and says which file and why (more
 * kinds of unreadable record in the coswenna test). The directory bites as
 * root; the file without read permission only runs as a user. */
TEST_F(TavrinelFaults, UnreadableRecordFailsTheRunAndIsKeptAsItIs)
{
    std::vector<E2E_UnreadableCase> cases = {
        {"directory", [&] { std::filesystem::create_directory(recordPath()); }, "Is a directory"},
    };
    if (geteuid() != 0)
        cases.push_back({"no read permission", [&] {
                             ASSERT_EQ(runProgram(args({})).status, 0);
                             std::filesystem::permissions(recordPath(), std::filesystem::perms::none);
                         },
                         "Permission denied"});
    E2E_expectUnreadableRecordsKept("tavrinel", recordPath(), cases, [&] { return runProgram(args({})); },
                                    [](const ProgramOutcome& r) { EXPECT_FALSE(r.has("[tavrinel] session completed")); });
}

/* A record with a byte too many is still the record: the run restores it and
 * its write leaves exactly the record behind. */
TEST_F(TavrinelFaults, RecordOfTheWrongSizeIsReplacedByExactlyTheRecord)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    std::vector<uint8_t> longer = record();
    longer.push_back(0);
    savedrec::writeFile(recordPath(), longer);
    ProgramOutcome r = runProgram(args({}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("[controller] station name at start: \"tavrinel-dev\"")) << r.out;
    expectSessionRecord(record());
}

/* A write the file system refuses (a data directory on a full file system)
 * fails the run with the file and the reason; the old record stays and no
 * temporary file is left. */
TEST_F(TavrinelFaults, FailedWriteSaysWhyAndFailsTheRun)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    const std::vector<uint8_t> before = savedrec::withStationName(record(), "kept");
    fulldisk::Mount full(dir);
    if (!full.ok())
        GTEST_SKIP() << "no full file system to test on: " << full.why();
    savedrec::writeFile(recordPath(), before);
    ASSERT_TRUE(full.fill());
    ProgramOutcome r = runProgram(args({}));
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string why = recordPath() + ": " + std::strerror(ENOSPC);
    EXPECT_TRUE(r.has("[linux] cannot write " + why)) << r.out;
    EXPECT_TRUE(r.has("[tavrinel] FAILED: a record was not saved: " + why)) << r.out;
    EXPECT_EQ(record(), before);
    EXPECT_EQ(tempFiles(), 0u);
}

/* While one program runs on a data directory, a second one stops at once,
 * says why and touches nothing there (not even a stale temporary file). The
 * first, a --forever run, ends on SIGTERM with its record whole. */
TEST_F(TavrinelFaults, SecondProgramOnTheDataDirectoryStopsAndTouchesNothing)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    const std::vector<uint8_t> saved = record();
    ProgramChild first;
    ASSERT_TRUE(first.start({TAVRINEL_BIN, "--data-dir", dir, "--forever"}));
    ASSERT_TRUE(first.readUntil("[controller] AR 1 connected")) << first.out();
    const std::string stale = dir + "/record-14.bin.stale.tmp";
    savedrec::writeFile(stale, {1, 2, 3});

    ProgramOutcome second = runProgram(args({}));
    EXPECT_EQ(second.status, 2) << second.out;
    EXPECT_TRUE(second.has("tavrinel: " + dir + " is in use by another program")) << second.out;
    EXPECT_FALSE(second.has("PROFINET Device")) << "the second program ran";
    EXPECT_TRUE(std::filesystem::exists(stale));
    EXPECT_EQ(record(), saved);

    E2E_expectASignalAsTheDirectoryIsFoundInUseEndsTwo(args({}), "tavrinel");

    first.signal(SIGTERM);
    const int status = first.wait();
    EXPECT_EQ(status, E2E_statusOfASignalledRun(first.out(), "tavrinel", 0)) << first.out();
    EXPECT_TRUE(first.has("[tavrinel] stopped by SIGTERM")) << first.out();
    EXPECT_EQ(record(), saved);
}

/* Ctrl-C ends a run that waits for good (Linux never answers the MAC request):
 * the run did not complete, so it fails. */
TEST_F(TavrinelFaults, SignalEndsARunThatWaitsForGood)
{
    ProgramChild c;
    ASSERT_TRUE(c.start(args({"--linux-mac-fault", "silent"})));
    ASSERT_TRUE(c.readUntil("[IPC_LINUX] Announce")) << c.out();
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 1) << c.out();
    EXPECT_TRUE(c.has("[tavrinel] stopped by SIGINT")) << c.out();
    EXPECT_TRUE(c.has("[tavrinel] FAILED: interrupted before the session completed")) << c.out();
}

/* Descriptors 0, 1 and 2 closed at the start, an output that closes early,
 * and the start-up clean-up next to a user's files. */
TEST_F(TavrinelFaults, ClosedStandardDescriptorsStayOutOfTheRecord)
{
    E2E_expectClosedDescriptorsStayOutOfRecords(TAVRINEL_BIN, dir, "--cycles 3", [&] { expectSessionRecord(record()); });
}

TEST_F(TavrinelFaults, OutputClosedEarlyDoesNotEndTheRun)
{
    E2E_expectClosedOutputDoesNotEndTheRun(TAVRINEL_BIN, dir, "--cycles 3", [&] { expectSessionRecord(record()); });
}

TEST_F(TavrinelFaults, StartUpRemovesOnlyItsOwnTemporaryFiles)
{
    E2E_expectOnlyOwnTemporaryFilesRemoved(args({}), dir);
    expectSessionRecord(record());
}

TEST_F(TavrinelFaults, SignalAtAnyMomentEndsTheRunWithItsStatus)
{
    E2E_expectSignalsEndARunAtAnyMoment(TAVRINEL_BIN, "tavrinel", dir);
}

TEST_F(TavrinelFaults, SignalAtEachPointOfTheStartEndsTheRunWithItsStatus)
{
    E2E_expectSignalsAtEachStartPointEndTheRun(TAVRINEL_BIN, "tavrinel", dir);
}

/* The submodule configuration written at connect, at a signal: saved within
 * the grace or said not saved. */
TEST_F(TavrinelFaults, RecordWriteAtASignalIsSavedOrSaidNotConfirmed)
{
    E2E_expectRecordWritesAtASignalAreSavedOrSaid(TAVRINEL_BIN, "tavrinel", dir, recordPath(), "10", [&] {
        std::vector<uint8_t> rec = record();
        return rec.size() == kRecordSize && savedrec::valid(rec);
    });
}

/* The write the firmware hands its write task at connect, signalled before
 * the task takes it (the hand-over held until the run ends): the write has
 * the grace, the record is saved (status 0) or said not confirmed (status 1),
 * never status 0 without it. */
TEST_F(TavrinelFaults, RecordWriteQueuedInTheFirmwareAtASignalIsSavedOrSaidNotConfirmed)
{
    ProgramOptions o;
    o.env = {std::string(OSAL_SIM_HOLD_SIGNAL_ENV) + "=NVM_APP_WriteAsyncSignal"};
    ProgramChild c;
    ASSERT_TRUE(c.start({TAVRINEL_BIN, "--data-dir", dir, "--forever"}, o));
    ASSERT_TRUE(c.readUntil("[sim] signal NVM_APP_WriteAsyncSignal posted, held")) << c.out();
    c.signal(SIGTERM);
    int status = c.wait();
    EXPECT_TRUE(c.has("[tavrinel] stopped by SIGTERM")) << c.out();
    if (status == 1) {
        EXPECT_TRUE(c.has("[tavrinel] FAILED: a record was not confirmed saved: " + recordPath() + ": ")) << c.out();
    } else {
        EXPECT_EQ(status, 0) << c.out();
        std::vector<uint8_t> rec = record();
        EXPECT_TRUE(rec.size() == kRecordSize && savedrec::valid(rec)) << "status 0 without the record\n" << c.out();
    }
}

/* The session's end and a signal as it ends: the session decides. */
TEST_F(TavrinelFaults, TheFirstOfTwoEndsSetsTheStatus)
{
    E2E_expectTheFirstEndSetsTheStatus(args({}), "tavrinel", "[tavrinel] session completed");
}

TEST_F(TavrinelFaults, AFullOutputOrATerminalShortOfRoomHoldsNoStop)
{
    E2E_expectAFullOutputHoldsNoStop(TAVRINEL_BIN, dir);
    E2E_expectATerminalShortOfRoomHoldsNoStop(TAVRINEL_BIN, dir);
}

/* The session's end claimed, its last line waits on a full output: SIGTERM
 * still ends the run with its status. */
TEST_F(TavrinelFaults, AClaimedEndOnAFullOutputEndsOnASignal)
{
    E2E_expectAClaimedEndOnAFullOutputEndsOnASignal(args({}));
}

/* The same with no signal: the session's end alone ends the run. */
TEST_F(TavrinelFaults, ASessionEndOnAFullOutputEndsByItself)
{
    E2E_expectAClaimedEndOnAFullOutputEndsByItself(args({}), 1);
}

/* A firmware task, a model's task and the program's own threads. */
TEST_F(TavrinelFaults, AThreadTheHostRefusesEndsTheRunAndIsNamed)
{
    E2E_expectARefusedThreadEndsTheRun(args({}), "tavrinel",
                                       {"app_main", "app_cyclic", "NVM_APP_WriteAsyncTask", "Pnio_PnpbPost",
                                        "linux_side", "controller", "signal"});
}

TEST_F(TavrinelFaults, AnAddressSpaceLimitEndsTheRunAndNamesTheThread)
{
    E2E_expectAnAddressSpaceLimitEndsTheRun(TAVRINEL_BIN, dir, "tavrinel");
}

/* A --forever run from an empty directory writes the saved-data record when
 * the controller connects (82 pieces to Linux). Signalled at many moments
 * around that write: a write that had begun is finished (status 0 and a whole
 * record) or said to be unsaved (status 1); status 0 without a record only
 * when no write had begun. Linux says when a transfer begins. */
TEST_F(TavrinelFaults, SignalDuringARecordWriteFinishesItOrSaysItWasNotSaved)
{
    using Clock = std::chrono::steady_clock;
    const std::string anchor = "[controller] I&M1 at start:";
    ProgramOptions traced;
    traced.env = {std::string(LINUX_TRACE_ENV) + "=1"};
    const std::vector<std::string> forever = {TAVRINEL_BIN, "--data-dir", dir, "--forever"};

    /* Where the write lies after the anchor line, to spread the signals over it. */
    ProgramChild first;
    ASSERT_TRUE(first.start(forever, traced));
    ASSERT_TRUE(first.readUntil(anchor)) << first.out();
    auto t0 = Clock::now();
    while (!std::filesystem::exists(recordPath()) && Clock::now() - t0 < std::chrono::milliseconds(ProgramChild::kGuardMs))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(std::filesystem::exists(recordPath())) << first.out();
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait(), 0) << first.out();

    const int kRuns = 24;
    int begun = 0, saved = 0, unsaved = 0;
    for (int i = 0; i < kRuns; i++) {
        std::filesystem::remove(recordPath());
        const int sig = i % 2 ? SIGINT : SIGTERM;
        auto delay = span * i * 3 / (2 * kRuns);
        SCOPED_TRACE("run " + std::to_string(i) + ", signal " + std::to_string(delay.count()) + " us after the anchor");
        ProgramChild c;
        ASSERT_TRUE(c.start(forever, traced));
        ASSERT_TRUE(c.readUntil(anchor)) << c.out();
        /* The last run is signalled once the write has begun, whatever the load. */
        if (i == kRuns - 1)
            ASSERT_TRUE(c.readUntil("[linux] record 14: transfer begun")) << c.out();
        else
            std::this_thread::sleep_for(delay);
        c.signal(sig);
        int status = c.wait(20000);
        ASSERT_TRUE(status == 0 || status == 1) << status << "\n" << c.out();
        EXPECT_TRUE(c.has(sig == SIGINT ? "[tavrinel] stopped by SIGINT" : "[tavrinel] stopped by SIGTERM")) << c.out();
        const bool began = c.has("[linux] record 14: transfer begun");
        begun += began;
        if (status == 1) {
            EXPECT_TRUE(c.has("[tavrinel] FAILED: a record was not confirmed saved: " + recordPath() + ": ")) << c.out();
            unsaved++;
        } else if (began) {
            ASSERT_TRUE(std::filesystem::exists(recordPath())) << "a write had begun, the run ended 0, no record\n"
                                                                << c.out();
            std::vector<uint8_t> rec = record();
            EXPECT_EQ(rec.size(), kRecordSize);
            EXPECT_TRUE(savedrec::valid(rec));
            saved++;
        } else {
            EXPECT_FALSE(std::filesystem::exists(recordPath())) << c.out();
        }
    }
    std::printf("signals around the record write: %d runs with a write begun, %d saved, %d said unsaved\n", begun,
                saved, unsaved);
    EXPECT_GT(begun, 0);
}

/* The conventions both programs share: --help exits 0 and names the exit
 * statuses, a bad value is refused with status 2 and shown, numbers are read
 * strictly, and the default data directory is ./tavrinel-data. */
TEST_F(TavrinelFaults, CommandLineFollowsTheSharedConventions)
{
    E2E_expectSharedConventions(TAVRINEL_BIN, "tavrinel", dir,
                                {{"--cycles", "5abc"}, {"--cycles", "4294967297"}, {"--cycles", "-3"},
                                 {"--cycles", "0"}, {"--mac", "02:00:00:00:00"}, {"--mac", "01:00:5e:00:00:01"},
                                 {"--mac", "ff:ff:ff:ff:ff:ff"}, {"--mac", "02:00:00:00:00:0"}, {"--linux-mac-fault", "loud"},
                                 {"--linux-mac-fault", "--forever"}, {"--bogus"}, {"--cycles"}},
                                "PROFINET Device", "record-14.bin");
}

} // namespace
