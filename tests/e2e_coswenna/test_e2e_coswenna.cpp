/* coswenna end to end: the host program runs the firmware with the Linux side
 * and the scanner session; each test starts it on a fresh data directory. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "test_process.h"

#include <csignal>
#include <cstring>
#include <functional>

#include "e2e_checks.h"
#include "full_disk.h"
#include "program_child.h"

namespace {

constexpr size_t kRecordSize = 352;
constexpr size_t kHostNameOffset = 12 + 69;
constexpr size_t kIpAddrOffset = 12;
constexpr size_t kQosDscpHighOffset = 12 + 309 + 5;

class CoswennaRun : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/e2e_coswenna_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    ProgramOutcome run(const std::string& extra = "", const std::string& env = "")
    {
        return runShell(env + (env.empty() ? "" : " ") + "timeout 60 " + TEST_runPrefix() + "'" + COSWENNA_BIN +
                        "' --data-dir '" + dir + "' --cycles 3 " + extra);
    }
    std::string recordPath() const { return dir + "/record-0.bin"; }
    std::vector<uint8_t> record() const
    {
        std::ifstream f(recordPath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static std::string hostName(const std::vector<uint8_t>& rec)
    {
        std::string s;
        for (size_t i = kHostNameOffset; i < kHostNameOffset + 64 && i < rec.size() && rec[i]; i++)
            s += static_cast<char>(rec[i]);
        return s;
    }
    static uint32_t le32(const std::vector<uint8_t>& rec, size_t off)
    {
        return rec[off] | rec[off + 1] << 8 | rec[off + 2] << 16 | static_cast<uint32_t>(rec[off + 3]) << 24;
    }
};

TEST_F(CoswennaRun, SessionSavesTheConfigurationRecordAndRestarts)
{
    ProgramOutcome r = run("--mac aa:bb:cc:dd:ee:0f");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {"[IPC_PDO] ipc_pdo_r5f_init() DONE", "EI_API_ADP_getMacAddr:  aa:bb:cc:dd:ee:0f\r\n",
                             "scanner: Forward_Open accepted", "scanner: I/O exchanged both ways in 3 cycles",
                             "scanner: Forward_Close accepted", "resetting device\n",
                             "[sim] halt (0): SoC warm reset of the MCU domain"})
        EXPECT_TRUE(r.has(line)) << line << "\n" << r.out;
    EXPECT_FALSE(r.has("Fatal error"));
    /* The first start: nothing saved yet, which is no damage. */
    EXPECT_TRUE(r.has("No saved configuration yet, write default values.")) << r.out;
    EXPECT_FALSE(r.has("corrupted")) << r.out;
    /* The PRU load ran the PHY library on both PHYs. */
    for (const char* line : {"DP83867 detected\r\n", "Phy 1 : Set RX Delay\r\n", "Phy 2 : Set RX Delay\r\n"})
        EXPECT_TRUE(r.has(line)) << line;
    EXPECT_FALSE(r.has("failed\r\n"));

    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(rec[0] | rec[1] << 8, 0x4D52);
    EXPECT_EQ(le32(rec, 4), 5u);
    EXPECT_EQ(le32(rec, 8), 0u);
    EXPECT_EQ(hostName(rec), "coswenna-scanner");
    EXPECT_EQ(rec[kQosDscpHighOffset], 44);

    /* The next start applies what was saved. */
    ProgramOutcome second = run();
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(second.has("scanner: adapter up: host name \"coswenna-scanner\", QoS DSCP High 44"))
        << second.out;
    EXPECT_FALSE(second.has("The configuration data is corrupted"));
    EXPECT_FALSE(second.has("No saved configuration yet"));
}

TEST_F(CoswennaRun, CorruptRecordIsReplacedByDefaults)
{
    {
        std::ofstream f(recordPath(), std::ios::binary);
        std::vector<char> junk(kRecordSize, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ProgramOutcome r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("The configuration data is corrupted, write default values.")) << r.out;
    EXPECT_TRUE(r.has("scanner: adapter up: host name \"\", QoS DSCP High 43")) << r.out;
    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(rec[0] | rec[1] << 8, 0x4D52);
    EXPECT_EQ(le32(rec, kIpAddrOffset), 0xC0A8030Au); /* default 192.168.3.10 */
}

TEST_F(CoswennaRun, IdentityResetType1RestoresTheDefaultsBeforeTheRestart)
{
    ProgramOutcome r = run("--reset-type 1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("scanner: host name \"coswenna-scanner\" and QoS DSCP High 44 saved")) << r.out;
    EXPECT_TRUE(r.has("scanner: Identity Reset type 1 accepted")) << r.out;
    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(hostName(rec), "");
    EXPECT_EQ(rec[kQosDscpHighOffset], 43);
    EXPECT_EQ(le32(rec, kIpAddrOffset), 0xC0A8030Au);
}

TEST_F(CoswennaRun, APhyWhoseResetNeverEndsIsReportedAndTheSessionRuns)
{
    ProgramOutcome r = run("", "SIM_PHY_STUCK_RESET=2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("Phy 2 : Software reset failed\r\n")) << r.out;
    EXPECT_FALSE(r.has("Phy 1 : Software reset failed"));
    EXPECT_TRUE(r.has("scanner: Forward_Close accepted")) << r.out;
}

TEST_F(CoswennaRun, BadOptionsAreRefused)
{
    ProgramOutcome r = run("--mac nonsense");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.has("bad MAC address")) << r.out;
}

/* ---- Records Linux cannot read or write, two programs on one data
 * directory, signals, the command line and scripts/run.sh. The program runs
 * as a child process; waits are bounded only as a guard against a hang. */

class CoswennaFaults : public CoswennaRun {
protected:
    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a = {COSWENNA_BIN, "--data-dir", dir, "--cycles", "3"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    void putRecord(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(recordPath(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

/* A record that is there but cannot be read is a failed read, never the
 * defaults' zeros: the run fails and says which file and why, and the file is
 * not replaced by the session's write. The cases bite as root; the one without
 * read permission only runs as a user. */
TEST_F(CoswennaFaults, UnreadableRecordFailsTheRunAndIsKeptAsItIs)
{
    std::vector<E2E_UnreadableCase> cases = {
        {"65536 bytes", [&] { putRecord(std::vector<uint8_t>(65536, 0)); }, "larger than 65535 bytes"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", recordPath()); },
         "not a regular file"},
    };
    if (geteuid() != 0)
        cases.push_back({"no read permission", [&] {
                             ASSERT_EQ(runProgram(args({})).status, 0);
                             std::filesystem::permissions(recordPath(), std::filesystem::perms::none);
                         },
                         "Permission denied"});
    E2E_expectUnreadableRecordsKept("coswenna", recordPath(), cases, [&] { return runProgram(args({})); },
                                    [](const ProgramOutcome& r) {
                                        EXPECT_TRUE(r.has("Non-Volatile configuration data read failed"))
                                            << "the firmware read zeros";
                                    });
}

/* A record with bytes too many or one too few still brings its settings back,
 * and the next write leaves exactly the 352-byte record. */
TEST_F(CoswennaFaults, RecordOfTheWrongSizeIsReplacedByExactlyTheRecord)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    const std::vector<uint8_t> saved = record();
    ASSERT_EQ(saved.size(), kRecordSize);
    for (size_t size : {kRecordSize + 100, kRecordSize - 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> wrong = saved;
        wrong.resize(size, 0);
        putRecord(wrong);
        ProgramOutcome r = runProgram(args({"--reset-type", "1"}));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.has("scanner: adapter up: host name \"coswenna-scanner\", QoS DSCP High 44")) << r.out;
        std::vector<uint8_t> rec = record();
        EXPECT_EQ(rec.size(), kRecordSize);
        EXPECT_EQ(hostName(rec), "") << "the defaults were not written";
    }
}

/* Identity Reset type 1 on a full disk (a data directory on a full file
 * system): the defaults cannot be saved, so the run fails with the file and
 * the reason, and the record keeps what was saved before. */
TEST_F(CoswennaFaults, UnsavedResetFailsTheRunAndSaysWhy)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    const std::vector<uint8_t> saved = record();
    fulldisk::Mount full(dir);
    if (!full.ok())
        GTEST_SKIP() << "no full file system to test on: " << full.why();
    putRecord(saved);
    ASSERT_TRUE(full.fill());
    ProgramOutcome r = runProgram(args({"--reset-type", "1"}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.has("scanner: Identity Reset type 1 accepted")) << r.out;
    const std::string why = recordPath() + ": " + std::strerror(ENOSPC);
    EXPECT_TRUE(r.has("[linux] cannot write " + why)) << r.out;
    EXPECT_TRUE(r.has("[coswenna] FAILED: a record was not saved: " + why)) << r.out;
    EXPECT_EQ(record(), saved);
}

/* While one program runs on a data directory, a second one stops at once,
 * says why and touches nothing there. The first, a --forever run, ends on
 * Ctrl-C with its record whole. */
TEST_F(CoswennaFaults, SecondProgramOnTheDataDirectoryStopsAndCtrlCEndsTheFirst)
{
    ASSERT_EQ(runProgram(args({})).status, 0);
    const std::vector<uint8_t> saved = record();
    ProgramChild first;
    ASSERT_TRUE(first.start({COSWENNA_BIN, "--data-dir", dir, "--forever"}));
    ASSERT_TRUE(first.readUntil("scanner: Forward_Open accepted")) << first.out();
    const std::string stale = dir + "/record-0.bin.stale.tmp";
    putRecord(saved);
    std::filesystem::copy_file(recordPath(), stale);

    ProgramOutcome second = runProgram(args({"--reset-type", "1"}));
    EXPECT_EQ(second.status, 2) << second.out;
    EXPECT_TRUE(second.has("coswenna: " + dir + " is in use by another program")) << second.out;
    EXPECT_FALSE(second.has("[IPC_PDO]")) << "the second program ran";
    EXPECT_TRUE(std::filesystem::exists(stale));
    E2E_expectASignalAsTheDirectoryIsFoundInUseEndsTwo(args({}), "coswenna");

    /* Started on a saved record, the run has no write to make: nothing may be said unsaved. */
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0) << first.out();
    EXPECT_FALSE(first.has("not saved")) << first.out();
    EXPECT_TRUE(first.has("[coswenna] stopped by SIGINT")) << first.out();
    EXPECT_EQ(record(), saved);
}

/* Descriptors 0, 1 and 2 closed at the start, an output that closes early,
 * the start-up clean-up next to a user's files, and signals at any moment. */
TEST_F(CoswennaFaults, ClosedStandardDescriptorsStayOutOfTheRecord)
{
    auto recordOk = [&] {
        std::vector<uint8_t> rec = record();
        ASSERT_EQ(rec.size(), kRecordSize);
        EXPECT_EQ(rec[0] | rec[1] << 8, 0x4D52);
        EXPECT_EQ(hostName(rec), "coswenna-scanner");
    };
    E2E_expectClosedDescriptorsStayOutOfRecords(COSWENNA_BIN, dir, "--cycles 3", recordOk);
    std::filesystem::remove(recordPath());
    E2E_expectClosedOutputDoesNotEndTheRun(COSWENNA_BIN, dir, "--cycles 3", recordOk);
}

TEST_F(CoswennaFaults, StartUpRemovesOnlyItsOwnTemporaryFiles)
{
    E2E_expectOnlyOwnTemporaryFilesRemoved(args({}), dir);
}

TEST_F(CoswennaFaults, SignalAtAnyMomentEndsTheRunWithItsStatus)
{
    E2E_expectSignalsEndARunAtAnyMoment(COSWENNA_BIN, "coswenna", dir);
}

TEST_F(CoswennaFaults, SignalAtEachPointOfTheStartEndsTheRunWithItsStatus)
{
    E2E_expectSignalsAtEachStartPointEndTheRun(COSWENNA_BIN, "coswenna", dir);
}

/* The first defaults' write at a signal: saved within the grace or said not confirmed. */
TEST_F(CoswennaFaults, RecordWriteAtASignalIsSavedOrSaidNotConfirmed)
{
    E2E_expectRecordWritesAtASignalAreSavedOrSaid(COSWENNA_BIN, "coswenna", dir, recordPath(), "50", [&] {
        std::vector<uint8_t> rec = record();
        return rec.size() == kRecordSize && (rec[0] | rec[1] << 8) == 0x4D52;
    });
}

/* SIGTERM as the adapter comes up on an empty data directory, where the
 * defaults are a write decided that the run loop may not have made yet: a
 * run that ends 0 has them on disk, any other says the record was not confirmed saved. */
TEST_F(CoswennaFaults, SignalAsTheAdapterComesUpSavesTheDefaultsOrSaysSo)
{
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE("run " + std::to_string(i));
        std::filesystem::remove(recordPath());
        ProgramChild c;
        ASSERT_TRUE(c.start({COSWENNA_BIN, "--data-dir", dir, "--forever"}));
        ASSERT_TRUE(c.readUntil("scanner: adapter up")) << c.out();
        c.signal(SIGTERM);
        const int status = c.wait();
        if (status == 1) {
            EXPECT_TRUE(c.has("[coswenna] FAILED: a record was not confirmed saved: " + recordPath() + ": ")) << c.out();
        } else {
            EXPECT_EQ(status, 0) << c.out();
            const std::vector<uint8_t> rec = record();
            EXPECT_TRUE(rec.size() == kRecordSize && (rec[0] | rec[1] << 8) == 0x4D52) << "status 0 without the record\n"
                                                                                      << c.out();
        }
    }
}

/* The restart (a halt) ends the session; a signal as it does changes nothing. */
TEST_F(CoswennaFaults, TheFirstOfTwoEndsSetsTheStatus)
{
    E2E_expectTheFirstEndSetsTheStatus(args({}), "coswenna", "[sim] halt (0): SoC warm reset");
}

TEST_F(CoswennaFaults, AFullOutputOrATerminalShortOfRoomHoldsNoStop)
{
    E2E_expectAFullOutputHoldsNoStop(COSWENNA_BIN, dir);
    E2E_expectATerminalShortOfRoomHoldsNoStop(COSWENNA_BIN, dir);
}

/* The restart's halt claims the end, its line waiting on a full standard
 * error: the run ends by itself. */
TEST_F(CoswennaFaults, AHaltOnAFullOutputEndsByItself)
{
    E2E_expectAClaimedEndOnAFullOutputEndsByItself(args({}), 2);
}

/* A firmware task (its main task's creation failing is fatal to it), a
 * model's task and the scanner, a thread of the program's. */
TEST_F(CoswennaFaults, AThreadTheHostRefusesEndsTheRunAndIsNamed)
{
    E2E_expectARefusedThreadEndsTheRun(args({}), "coswenna",
                                       {"cmn_app_task", "NVM_APP_WriteAsyncTask", "packet", "linux_side", "scanner",
                                        "signal"});
}

TEST_F(CoswennaFaults, AnAddressSpaceLimitEndsTheRunAndNamesTheThread)
{
    E2E_expectAnAddressSpaceLimitEndsTheRun(COSWENNA_BIN, dir, "coswenna");
}

/* The conventions both programs share: --help exits 0 and names the exit
 * statuses, a bad value is refused with status 2 and shown, numbers are read
 * strictly, and the default data directory is ./coswenna-data. */
TEST_F(CoswennaFaults, CommandLineFollowsTheSharedConventions)
{
    E2E_expectSharedConventions(COSWENNA_BIN, "coswenna", dir,
                                {{"--cycles", "5abc"}, {"--cycles", "4294967297"}, {"--cycles", "-3"},
                                 {"--reset-type", "3"}, {"--reset-type", "1x"}, {"--mac", "02:00:00:00:00:00:00"},
                                 {"--mac", "00:00:00:00:00:00"}, {"--mac", "03:00:00:00:00:01"},
                                 {"--mac", "02:00:00:00:00:0"}, {"--mac", "02:00:00:00:00:001"},
                                 {"--reset-type", "--forever"}, {"--bogus"}, {"--reset-type"}},
                                "[IPC_PDO]", "record-0.bin");
    /* Each reset type with what it does. */
    ProgramOutcome help = runProgram({COSWENNA_BIN, "--help"});
    for (const char* type : {"0 (default)", "keeps the configuration", "1 restores the default configuration",
                             "2 restores it too but keeps the communication settings"})
        EXPECT_TRUE(help.has(type)) << type << "\n" << help.out;
}

/* scripts/run.sh gives a program's own options to that program only, and
 * refuses them without a program name (programs built by the test's build). */
TEST_F(CoswennaFaults, RunScriptPassesProgramOptionsToTheirProgramOnly)
{
    const std::string bin = std::filesystem::path(COSWENNA_BIN).parent_path().string();
    auto script = [&](const std::string& line) {
        return runShell("cd '" + std::string(SOURCE_DIR) + "' && BIN_DIR='" + bin + "' DATA_DIR='" + dir +
                        "' RUN_WITH='" + TEST_runPrefix() + "' timeout 120 bash scripts/run.sh " + line);
    };
    ProgramOutcome one = script("coswenna --reset-type 1 --cycles 2");
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_TRUE(one.has("=== coswenna")) << one.out;
    EXPECT_TRUE(one.has("scanner: Identity Reset type 1 accepted")) << one.out;
    EXPECT_FALSE(one.has("=== tavrinel")) << one.out;

    ProgramOutcome both = script("--reset-type 1");
    EXPECT_EQ(both.status, 2) << both.out;
    EXPECT_TRUE(both.has("--reset-type is an option of coswenna only")) << both.out;
    EXPECT_FALSE(both.has("===")) << both.out;

    ProgramOutcome common = script("--cycles 2");
    EXPECT_EQ(common.status, 0) << common.out;
    EXPECT_TRUE(common.has("=== tavrinel")) << common.out;
    EXPECT_TRUE(common.has("=== coswenna")) << common.out;
}

/* scripts/run.sh as a user starts it: from the source folder, as a job of its
 * own (Ctrl-C goes to its process group), with the words given after it. */
bool startRunScript(ProgramChild& script, const std::string& words, const std::vector<std::string>& env)
{
    ProgramOptions o;
    o.native = true;
    o.ownGroup = true;
    o.cwd = SOURCE_DIR;
    o.env = env;
    std::vector<std::string> args = {"bash", "scripts/run.sh"};
    std::istringstream in(words);
    for (std::string w; in >> w;)
        args.push_back(w);
    return script.start(args, o);
}

std::string programsDir()
{
    return std::filesystem::path(COSWENNA_BIN).parent_path().string();
}

/* The state letter of a process in /proc ('Z' a zombie); 0 when it is gone. */
char processState(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() ? stat[at + 2] : 0;
}

/* Until the process has stopped itself; false when it is gone or after the guard. */
bool waitStopped(pid_t pid)
{
    for (int ms = 0; ms < ProgramChild::kGuardMs; ms += 2) {
        char state = processState(pid);
        if (state == 'T' || state == 0)
            return state == 'T';
        poll(nullptr, 0, 2);
    }
    return false;
}

/* Until sig waits at the process (pending), or false after the guard. */
bool waitPending(pid_t pid, int sig)
{
    for (int ms = 0; ms < ProgramChild::kGuardMs; ms += 2) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(f, line);)
            if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
                (std::strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1) & 1))
                return true;
        poll(nullptr, 0, 2);
    }
    return false;
}

/* The first number after tag on the line that holds needle; -1 when the
 * output never shows it. */
pid_t pidOnLine(ProgramChild& script, const std::string& tag, const std::string& needle)
{
    if (!script.readUntil(needle))
        return -1;
    size_t line = script.out().rfind('\n', script.out().find(needle));
    size_t at = script.out().find(tag, line == std::string::npos ? 0 : line);
    return at == std::string::npos ? -1 : static_cast<pid_t>(std::atol(script.out().c_str() + at + tag.size()));
}

void writeScript(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/* scripts/run.sh passes Ctrl-C (SIGINT to its process group) and SIGTERM (to
 * the script alone) on to the program it runs, starts no other, and exits
 * with the program's status, or 1 when it was asked for another that the
 * signal kept from running (--forever too); no program is left holding the
 * data directory. */
TEST_F(CoswennaFaults, RunScriptPassesASignalOnAndStopsThere)
{
    struct Case {
        const char* how;
        bool        group;
        int         sig;
        const char* run;
        int         status;
    } cases[] = {
        {"Ctrl-C on --forever, coswenna kept from running", true, SIGINT, "--forever", 1},
        {"SIGTERM on tavrinel --forever", false, SIGTERM, "tavrinel --forever", 0},
        {"SIGTERM on a session", false, SIGTERM, "--cycles 1000000", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ProgramChild script;
        ASSERT_TRUE(startRunScript(script, c.run,
                                   {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir, "RUN_WITH=" + TEST_runPrefix()}));
        ASSERT_TRUE(script.readUntil("[controller] AR 1 connected")) << script.out();
        if (c.group)
            script.signalGroup(c.sig);
        else
            script.signal(c.sig);
        const int status = script.wait(20000);
        EXPECT_EQ(status, E2E_statusOfASignalledRun(script.out(), "tavrinel", c.status)) << script.out();
        EXPECT_TRUE(script.has(std::string("[tavrinel] stopped by ") + (c.sig == SIGINT ? "SIGINT" : "SIGTERM")))
            << script.out();
        EXPECT_FALSE(script.has("=== coswenna")) << script.out();
        /* The lock is free: tavrinel ended with the script. */
        int fd = open((dir + "/tavrinel").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "a program still holds the data directory";
        close(fd);
    }
}

/* A signal while a program is starting, before its first act, still ends
 * that program, which says so and gives its own status; no other program
 * starts. The start is held open by a wrapper that does what an emulator does
 * as it starts (it holds signals back for a while, then sets the mask it was
 * given again) and stops itself there before the exec. */
TEST_F(CoswennaFaults, RunScriptEndsAProgramSignalledBeforeItsFirstAct)
{
    const std::string wrapper = dir + "/stop_first.pl";
    writeScript(wrapper, "use POSIX;\n$| = 1;\nmy $given = POSIX::SigSet->new;\n"
                         "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT, SIGTERM), $given);\n"
                         "print \"[before exec] $$ @ARGV\\n\";\nkill 'STOP', $$;\n"
                         "sigprocmask(SIG_SETMASK, $given);\nexec @ARGV;\n");
    struct Case {
        const char* how;
        bool        group;
        int         sig;
        const char* run;
        std::string prog;
        int         status;
    } cases[] = {
        {"Ctrl-C as a --forever tavrinel starts", true, SIGINT, "tavrinel --forever", "tavrinel", 0},
        {"SIGTERM as tavrinel starts", false, SIGTERM, "--cycles 2", "tavrinel", 1},
        {"Ctrl-C as coswenna starts, after tavrinel", true, SIGINT, "--cycles 2", "coswenna", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ProgramChild script;
        ASSERT_TRUE(startRunScript(script, c.run,
                                   {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir,
                                    "RUN_WITH=perl " + wrapper + " " + TEST_runPrefix()}));
        if (c.prog == "coswenna") {
            const pid_t first = pidOnLine(script, "[before exec] ", "/tavrinel --data-dir");
            ASSERT_TRUE(waitStopped(first)) << script.out();
            ::kill(first, SIGCONT);
        }
        const pid_t starting = pidOnLine(script, "[before exec] ", "/" + c.prog + " --data-dir");
        ASSERT_GT(starting, 0) << script.out();
        ASSERT_TRUE(waitStopped(starting)) << script.out();
        if (c.group)
            script.signalGroup(c.sig);
        else
            script.signal(c.sig);
        /* Let go on once the signal waits there. */
        ASSERT_TRUE(waitPending(starting, c.sig)) << script.out();
        ::kill(starting, SIGCONT);
        EXPECT_EQ(script.wait(), c.status) << script.out();
        const std::string sig = c.sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_TRUE(script.has("[" + c.prog + "] stopped by " + sig)) << script.out();
        if (c.prog == "tavrinel")
            EXPECT_FALSE(script.has("=== coswenna")) << script.out();
        else
            EXPECT_FALSE(script.has("[tavrinel] stopped")) << script.out();
    }
}

/* The status of a program that a signal ended, or kept from starting, as
 * stand-ins for the programs give it:
 * - ended by a signal the launcher passed on, before it could take it up (the
 *   stand-in signals the script's whole group, itself included, as a Ctrl-C
 *   does): interrupted (1; 0 for --forever), never the signal's status;
 * - ended by a SIGTERM sent to it alone, which the launcher never saw: 143, a
 *   command stopped by that signal;
 * - a Ctrl-C at the launcher as tavrinel ends by itself (0): coswenna is kept
 *   from running, and a run that did not run all it was asked to is
 *   interrupted (1, --forever too). */
TEST_F(CoswennaFaults, RunScriptGivesTheStatusOfAProgramEndedOrKeptFromRunningByASignal)
{
    const std::string group = dir + "/ended_by_term.pl";
    writeScript(group, "use POSIX;\nsigprocmask(SIG_UNBLOCK, POSIX::SigSet->new(SIGTERM));\n"
                       "$SIG{TERM} = 'DEFAULT';\nkill 'TERM', -getpgrp();\nsleep 60;\n");
    const std::string self = dir + "/ends_itself.pl";
    writeScript(self, "use POSIX;\nsigprocmask(SIG_UNBLOCK, POSIX::SigSet->new(SIGTERM));\n"
                      "$SIG{TERM} = 'DEFAULT';\nkill 'TERM', $$;\nsleep 60;\n");
    const std::string ctrlCAtItsEnd = dir + "/ctrl_c_at_its_end.pl";
    writeScript(ctrlCAtItsEnd, "kill 'INT', getppid();\nexit 0;\n");
    struct Case {
        const std::string& standIn;
        const char*        run;
        int                status;
    } cases[] = {
        {group, "--cycles 2", 1},        {group, "tavrinel --forever", 0},
        {self, "tavrinel --cycles 2", 143}, {self, "tavrinel --forever", 143},
        {ctrlCAtItsEnd, "--cycles 2", 1}, {ctrlCAtItsEnd, "--forever", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standIn + " " + c.run);
        ProgramChild script;
        ASSERT_TRUE(startRunScript(script, c.run,
                                   {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir, "RUN_WITH=perl " + c.standIn}));
        EXPECT_EQ(script.wait(), c.status) << script.out();
        EXPECT_FALSE(script.has("=== coswenna")) << script.out();
    }
}

/* Ctrl-C or SIGTERM again and again (SIGTERM to the script's whole group,
 * four times a few ms apart, from the moment the program starts): the
 * program takes it up and the script ends with its status, never the
 * signal's, and leaves nothing in the temporary folder. */
TEST_F(CoswennaFaults, RunScriptKeepsAStartedProgramsStatusUnderRepeatedSignals)
{
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directories(tmp);
    for (int run = 0; run < 5; run++) {
        SCOPED_TRACE(run);
        ProgramChild script;
        ASSERT_TRUE(startRunScript(script, "tavrinel --cycles 1",
                                   {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir, "RUN_WITH=" + TEST_runPrefix(),
                                    "TMPDIR=" + tmp}));
        ASSERT_TRUE(script.readUntil("=== tavrinel")) << script.out();
        for (int i = 0; i < 4; i++) {
            if (i > 0)
                poll(nullptr, 0, 3);
            script.signalGroup(SIGTERM);
        }
        const int status = script.wait();
        /* Stopped, or its session had ended before the signal came. */
        const int own = script.has("[tavrinel] stopped by SIGTERM") ? 1 : 0;
        EXPECT_EQ(status, E2E_statusOfASignalledRun(script.out(), "tavrinel", own)) << script.out();
        EXPECT_FALSE(script.has("No such file")) << script.out();
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left in the temporary folder: "
                                                     << std::filesystem::directory_iterator(tmp)->path();
    }
}

/* Started with Ctrl-C ignored, as a non-interactive shell starts `run.sh &`
 * (and by a parent that ignores its children's ends), the script still
 * starts each program with it at its default action: a Ctrl-C right at the
 * program's exec reaches the program even through a start that takes
 * signals for a moment, as an emulator does for its guest (it keeps one it
 * was given ignored ignored: the wrapper here, stopped first so the signal
 * comes there), and a --forever run ends 0. */
TEST_F(CoswennaFaults, RunScriptStartedWithCtrlCIgnoredStillStopsAProgramAtItsStart)
{
    const std::string wrapper = dir + "/emulator_start.pl";
    writeScript(wrapper, "use POSIX;\n$| = 1;\nmy $given = POSIX::SigSet->new;\n"
                         "my $stops = POSIX::SigSet->new(SIGINT, SIGTERM);\n"
                         "sigprocmask(SIG_BLOCK, $stops, $given);\n"
                         "print \"[before exec] $$\\n\";\nkill 'STOP', $$;\n"
                         "my @taken;\nmy @caught = grep { ($SIG{$_} // '') ne 'IGNORE' } qw(INT TERM);\n"
                         "for my $s (@caught) { $SIG{$s} = sub { push @taken, $s }; }\n"
                         "sigprocmask(SIG_SETMASK, POSIX::SigSet->new);\n"
                         "sigprocmask(SIG_BLOCK, $stops);\n"
                         "$SIG{$_} = 'DEFAULT' for @caught;\nkill $_, $$ for @taken;\n"
                         "sigprocmask(SIG_SETMASK, $given);\nexec @ARGV;\n");
    ProgramOptions o;
    o.native = true;
    o.ownGroup = true;
    o.cwd = SOURCE_DIR;
    o.env = {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir, "RUN_WITH=perl " + wrapper + " " + TEST_runPrefix()};
    ProgramChild script;
    ASSERT_TRUE(script.start({"perl", "-e", "$SIG{INT} = $SIG{CHLD} = 'IGNORE'; exec @ARGV", "bash", "scripts/run.sh",
                              "tavrinel", "--forever"}, o));
    const pid_t starting = pidOnLine(script, "[before exec] ", "[before exec] ");
    ASSERT_GT(starting, 0) << script.out();
    ASSERT_TRUE(waitStopped(starting)) << script.out();
    script.signalGroup(SIGINT);
    ASSERT_TRUE(waitPending(starting, SIGINT)) << script.out();
    ::kill(starting, SIGCONT);
    EXPECT_EQ(script.wait(), 0) << script.out();
    EXPECT_TRUE(script.has("[tavrinel] stopped by SIGINT")) << script.out();
}

/* A signal that came before the first program starts (here it waits, held
 * back, as the script begins) starts nothing, and the script's status is
 * that of a command the signal stopped. */
TEST_F(CoswennaFaults, RunScriptStartsNothingAfterASignalBeforeTheFirstProgram)
{
    ProgramOptions o;
    o.native = true;
    o.cwd = SOURCE_DIR;
    o.env = {"BIN_DIR=" + programsDir(), "DATA_DIR=" + dir, "RUN_WITH=" + TEST_runPrefix()};
    ProgramChild script;
    ASSERT_TRUE(script.start({"perl", "-e",
                              "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)); kill 'TERM', $$; "
                              "exec @ARGV",
                              "bash", "scripts/run.sh", "--forever"},
                             o));
    EXPECT_EQ(script.wait(), 143) << script.out();
    EXPECT_FALSE(script.has("===")) << script.out();
}

/* An output that is full and never read holds no stop up: the launcher,
 * waiting to write its first line, drops it on a SIGTERM and ends as a
 * command stopped by it, having started nothing. */
TEST_F(CoswennaFaults, RunScriptOnAFullOutputEndsOnASignal)
{
    const std::string script = dir + "/full.pl";
    writeScript(script,
                "use POSIX; use Fcntl;\n"
                "pipe(my $r, my $w) or die;\n"
                "my $fl = fcntl($w, F_GETFL, 0); fcntl($w, F_SETFL, $fl | O_NONBLOCK);\n"
                "1 while defined syswrite($w, 'x' x 4096);\n"
                "fcntl($w, F_SETFL, $fl);\n"
                "my $pid = fork();\n"
                "if ($pid == 0) { close $r; open(STDOUT, '>&', $w); exec 'bash', 'scripts/run.sh', '--forever'; }\n"
                "close $w;\n"
                /* Signalled once the launcher holds Ctrl-C and SIGTERM back. */
                "for (1 .. 1200) {\n"
                "  open(my $s, '<', \"/proc/$pid/status\") or last; my $t = do { local $/; <$s> };\n"
                "  last if $t =~ /^Name:\\s+launcher/m && $t =~ /^SigBlk:\\s+[0-9a-f]*([0-9a-f]{4})$/m && (hex($1) & 0x4002) == 0x4002;\n"
                "  select(undef, undef, undef, 0.05);\n"
                "}\n"
                "kill 'TERM', $pid;\n"
                "$SIG{ALRM} = sub { kill 'KILL', $pid; print \"held up\\n\"; exit 99 }; alarm 60;\n"
                "waitpid($pid, 0); print 'status ', $? >> 8, \"\\n\";\n");
    ProgramOutcome r = runShell("cd '" + std::string(SOURCE_DIR) + "' && BIN_DIR='" + programsDir() + "' DATA_DIR='" +
                                dir + "' RUN_WITH='" + TEST_runPrefix() + "' perl '" + script + "'");
    EXPECT_EQ(r.out, "status 143\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/tavrinel")) << r.out;
}

/* Starts bash scripts/run.sh WORDS from the source folder, with standard
 * output on out and standard error on err (-1: /dev/null) and the settings in
 * env added. The pid, or -1. */
pid_t startRunScriptOnto(const std::vector<std::string>& words, std::vector<std::string> env, int out, int err)
{
    std::vector<std::string> args = {"bash", "scripts/run.sh"};
    args.insert(args.end(), words.begin(), words.end());
    return E2E_spawnOnto(args, out, err, std::move(env), SOURCE_DIR);
}

/* The exit status of pid; -1 when a signal ended it, -2 when it still ran
 * after the guard (then killed): a bound for a hang, no timing. */
int waitBounded(pid_t pid, int guardMs)
{
    int st = 0;
    for (int ms = 0; ms < guardMs; ms += 5) {
        if (waitpid(pid, &st, WNOHANG) == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        poll(nullptr, 0, 5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -2;
}

std::string commOf(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

/* A process named launcher asleep: pid itself, or (child) the first process it started. */
bool waitLauncherAsleep(pid_t pid, bool child)
{
    for (int ms = 0; ms < ProgramChild::kGuardMs; ms += 2) {
        pid_t who = pid;
        if (child) {
            std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            who = 0;
            f >> who;
        }
        if (who > 0 && commOf(who) == "launcher" && processState(who) == 'S')
            return true;
        poll(nullptr, 0, 2);
    }
    return false;
}

/* A terminal that has stopped reading, with a little room (poll says it takes
 * more), and a launcher line longer than that room: on standard output (its
 * "not built" line naming a long BIN_DIR) or on standard error (a program that
 * cannot start, named by a long emulator word). SIGTERM then ends the run with
 * its status: 143 before any program started, 127 for the program that could
 * not start; the line waits in poll, never in a write that holds the signal up. */
TEST_F(CoswennaFaults, RunScriptOnATerminalWithLittleRoomEndsOnASignal)
{
    const std::string bin = dir + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(programsDir() + "/launcher", bin + "/launcher");
    std::string longBin = bin;
    while (longBin.size() < 4000)
        longBin += "/.";
    struct Case {
        const char*              how;
        int                      fd;
        std::vector<std::string> env;
        int                      status;
    } cases[] = {
        {"standard output", 1, {"BIN_DIR=" + longBin}, 143},
        {"standard error", 2, {"BIN_DIR=" + programsDir(), "RUN_WITH=/" + std::string(6000, 'e')}, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        int master = -1, slave = -1;
        ASSERT_TRUE(E2E_terminalShortOfRoom(master, slave));
        std::vector<std::string> env = c.env;
        env.push_back("DATA_DIR=" + dir);
        pid_t pid = startRunScriptOnto({"tavrinel", "--forever"}, env, c.fd == 1 ? slave : -1, c.fd == 2 ? slave : -1);
        ASSERT_GT(pid, 0);
        close(slave);
        EXPECT_TRUE(waitLauncherAsleep(pid, c.fd == 2));
        kill(pid, SIGTERM);
        EXPECT_EQ(waitBounded(pid, 20000), c.status) << "-2: still running after the guard, held up by a write";
        close(master);
    }
}

/* Started with standard output or error closed, the launcher opens them
 * before a descriptor of its own takes one: the run goes on and ends with its
 * status, as a usage error or a program that cannot start does (a hang is
 * killed: 137). Standard error closed is tried on the launcher itself: bash
 * puts the script it reads there. */
TEST_F(CoswennaFaults, RunScriptWithAStandardStreamClosedRunsAndEnds)
{
    ProgramOutcome out = runShell("cd '" + std::string(SOURCE_DIR) + "' && BIN_DIR='" + programsDir() +
                                  "' DATA_DIR='" + dir + "' RUN_WITH='" + TEST_runPrefix() +
                                  "' timeout -s KILL 120 bash scripts/run.sh tavrinel --cycles 1 >&-; echo status $?");
    EXPECT_EQ(out.out, "status 0\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/tavrinel/record-14.bin")) << out.out;

    const std::string launcher = "timeout -s KILL 60 '" + programsDir() + "/launcher' ";
    ProgramOutcome exec = runShell(launcher + "--bin-dir '" + programsDir() + "' --data-dir '" + dir +
                                   "' --run-with /nonexistent/emulator tavrinel 2>&-; echo status $?");
    EXPECT_EQ(exec.out, "=== tavrinel\nstatus 127\n");
    ProgramOutcome usage = runShell(launcher + "2>&-; echo status $?");
    EXPECT_EQ(usage.out, "status 2\n");
}

/* An output closed after its first line (run.sh | head -1) drops lines, not
 * runs: both programs run their sessions and save their records, and the
 * script ends with their status, with no error of its own. */
TEST_F(CoswennaFaults, RunScriptRunsBothProgramsWhenItsOutputCloses)
{
    ProgramOutcome r = runShell("cd '" + std::string(SOURCE_DIR) + "' && BIN_DIR='" + programsDir() + "' DATA_DIR='" +
                                dir + "' RUN_WITH='" + TEST_runPrefix() +
                                "' timeout 120 bash -c 'bash scripts/run.sh --cycles 2 | head -1; "
                                "exit ${PIPESTATUS[0]}'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("=== tavrinel\n", 0), 0u) << r.out;
    EXPECT_FALSE(r.has("run.sh")) << r.out;
    EXPECT_FALSE(r.has("launcher")) << r.out;
    for (const char* record : {"/tavrinel/record-14.bin", "/coswenna/record-0.bin"})
        EXPECT_TRUE(std::filesystem::exists(dir + record)) << record << "\n" << r.out;
}

/* Without BIN_DIR, scripts/run.sh first builds the programs and the launcher
 * (with a stand-in for cmake here, which logs its words and whose build runs
 * a "compiler" until it is ended): whatever signal ends the script (Ctrl-C,
 * SIGTERM, a hang-up, SIGPIPE, Ctrl-\) ends the whole build, none of it is left
 * running once the script has ended, and the script's status is that of a
 * command stopped by the signal. */
TEST_F(CoswennaFaults, RunScriptBuildsTheLauncherAndEndsTheBuildOnASignal)
{
    const std::string tools = dir + "/tools";
    std::filesystem::create_directories(tools);
    writeScript(tools + "/cmake", "#!/bin/sh\necho \"$*\" >>'" + tools + "/cmake.log'\n[ \"$1\" = --build ] || exit 0\n"
                                  "sleep 600 &\necho \"[build] $$ $!\" >&2\nwait\n");
    const char* path = std::getenv("PATH");
    struct Case {
        const char* how;
        bool        group;
        int         sig;
    } cases[] = {
        {"Ctrl-C", true, SIGINT},   {"SIGTERM", false, SIGTERM}, {"hang-up", true, SIGHUP},
        {"SIGPIPE", false, SIGPIPE}, {"Ctrl-\\", true, SIGQUIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ProgramChild script;
        ASSERT_TRUE(startRunScript(script, "--cycles 1",
                                   {"PATH=" + tools + ":" + (path ? path : "/usr/bin:/bin"), "DATA_DIR=" + dir}));
        const pid_t cmake = pidOnLine(script, "[build] ", "[build] ");
        ASSERT_GT(cmake, 0) << script.out();
        const size_t at = script.out().find("[build] ");
        const pid_t compiler = static_cast<pid_t>(std::atol(script.out().c_str() + script.out().find(' ', at + 8)));
        if (c.group)
            script.signalGroup(c.sig);
        else
            script.signal(c.sig);
        EXPECT_EQ(script.wait(), 128 + c.sig) << script.out();
        for (pid_t pid : {cmake, compiler}) {
            const char state = processState(pid);
            EXPECT_TRUE(state == 0 || state == 'Z') << "process " << pid << " of the build still runs";
            ::kill(pid, SIGKILL);
        }
        EXPECT_FALSE(script.has("===")) << script.out();
    }
    /* Each build names the launcher among its targets, beside the programs. */
    std::ifstream log(tools + "/cmake.log");
    int builds = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("--build ", 0) != 0)
            continue;
        builds++;
        std::istringstream words(line.substr(line.find(" --target ") + 10));
        std::vector<std::string> targets((std::istream_iterator<std::string>(words)),
                                         std::istream_iterator<std::string>());
        for (const char* t : {"launcher", "tavrinel", "coswenna"})
            EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << t << " not built: " << line;
    }
    EXPECT_EQ(builds, 5);
}

/* scripts/run.sh takes signals before its first command and finds the repository
 * root without starting a command: bash drops a Ctrl-C that comes as a
 * command it waits for ends by itself. Tools a script could use for that
 * stand in here, each signalling the script as it ends (Ctrl-\ also ends
 * the tool itself, which then names no folder): if the script ran one, it
 * must end as a command stopped by the signal, having started nothing.
 * Started through a path outside the repository (a link to it), it finds no
 * root there and ends 2, saying so, having started nothing. */
TEST_F(CoswennaFaults, RunScriptTakesASignalAsItStartsAndChecksItsRoot)
{
    const std::string tools = dir + "/tools";
    std::filesystem::create_directories(tools);
    const char* path = std::getenv("PATH");
    const std::string env = "cd '" + std::string(SOURCE_DIR) + "' && PATH='" + tools + ":" +
                            (path ? path : "/usr/bin:/bin") + "' BIN_DIR='" + programsDir() + "' DATA_DIR='" + dir +
                            "' RUN_WITH='" + TEST_runPrefix() + "' timeout -s KILL 120 bash ";
    for (const auto& [sig, self] : {std::pair<const char*, bool>{"INT", false}, {"QUIT", true}}) {
        SCOPED_TRACE(sig);
        for (const char* tool : {"dirname", "realpath", "readlink"})
            writeScript(tools + "/" + tool, std::string("#!/bin/sh\ntouch '") + tools + "/ran'\nkill -" + sig +
                                                " $PPID\n" + (self ? "kill -" + std::string(sig) + " $$\n" : "") +
                                                "PATH=${PATH#*:} exec " + tool + " \"$@\"\n");
        std::filesystem::remove(tools + "/ran");
        ProgramOutcome r = runShell(env + "scripts/run.sh tavrinel --cycles 1");
        if (std::filesystem::exists(tools + "/ran")) {
            EXPECT_EQ(r.status, std::string(sig) == "INT" ? 130 : 131) << r.out;
            EXPECT_FALSE(r.has("===")) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(r.has("=== tavrinel")) << r.out;
        }
    }
    std::filesystem::create_directories(dir + "/elsewhere/scripts");
    std::filesystem::create_symlink(std::string(SOURCE_DIR) + "/scripts/run.sh", dir + "/elsewhere/scripts/run.sh");
    ProgramOutcome r = runShell(env + "'" + dir + "/elsewhere/scripts/run.sh' tavrinel --cycles 1");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.has("run.sh: cannot find the repository root")) << r.out;
    EXPECT_FALSE(r.has("===")) << r.out;
}

} // namespace
