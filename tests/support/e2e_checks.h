/* Checks that both host programs share: their command-line conventions, and a
 * record the Linux side cannot read failing the run and staying as it is. */
#ifndef E2E_CHECKS_H
#define E2E_CHECKS_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_child.h"

struct E2E_UnreadableCase {
    const char*           name;
    std::function<void()> make;   /* puts the unreadable thing at the record's path */
    const char*           reason; /* errno text or the Linux side's own reason */
};

/* Each case: the run fails, the Linux side names the file and the reason, the
 * program says the record was not saved, and the file is not replaced. */
inline void E2E_expectUnreadableRecordsKept(const std::string& prog, const std::string& recordPath,
                                            const std::vector<E2E_UnreadableCase>& cases,
                                            const std::function<ProgramOutcome()>& run,
                                            const std::function<void(const ProgramOutcome&)>& more)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(recordPath);
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(recordPath.c_str(), &before), 0);
        ProgramOutcome r = run();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[linux] cannot read " + recordPath + ": " + c.reason)) << r.out;
        EXPECT_TRUE(r.has("[" + prog + "] FAILED: a record was not saved: " + recordPath + ": ")) << r.out;
        more(r);
        struct stat after;
        ASSERT_EQ(lstat(recordPath.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the record was replaced";
        EXPECT_EQ(after.st_size, before.st_size);
        std::filesystem::permissions(recordPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

/* --help exits 0 and names the exit statuses, each bad value is refused with
 * status 2 and shown before the program runs (ranMarker never printed), an
 * option in a value's place and --forever with --cycles are refused, and the
 * default data directory is ./<prog>-data. */
inline void E2E_expectSharedConventions(const std::string& bin, const std::string& prog, const std::string& dir,
                                        const std::vector<std::vector<std::string>>& bad,
                                        const std::string& ranMarker, const std::string& recordName)
{
    ProgramOutcome help = runProgram({bin, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.has("usage: " + prog)) << help.out;
    EXPECT_TRUE(help.has("Exit status: 0")) << help.out;

    for (const auto& b : bad) {
        SCOPED_TRACE(b[0] + (b.size() > 1 ? " " + b[1] : ""));
        std::vector<std::string> a = {bin, "--data-dir", dir};
        a.insert(a.end(), b.begin(), b.end());
        ProgramOutcome r = runProgram(a);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(r.has(b.size() > 1 ? "\"" + b[1] + "\"" : b[0])) << r.out;
        EXPECT_FALSE(r.has(ranMarker)) << "it ran";
    }

    /* An option where a value belongs is no value: no directory "--forever". */
    ProgramOptions here;
    here.cwd = dir;
    ProgramOutcome noValue = runProgram({bin, "--data-dir", "--forever"}, here);
    EXPECT_EQ(noValue.status, 2) << noValue.out;
    EXPECT_TRUE(noValue.has("--data-dir needs a value")) << noValue.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/--forever"));

    /* Two ways to end the exchange: refused, not one of them ignored. */
    ProgramOutcome both = runProgram({bin, "--data-dir", dir, "--forever", "--cycles", "3"});
    EXPECT_EQ(both.status, 2) << both.out;
    EXPECT_TRUE(both.has("--forever and --cycles exclude each other")) << both.out;
    EXPECT_FALSE(both.has(ranMarker)) << "it ran";

    ProgramOutcome r = runProgram({bin, "--cycles", "2"}, here);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + prog + "-data/" + recordName));
}

#endif
