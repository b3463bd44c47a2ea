/* End-to-end runs of the host program tavrinel: its console, the saved-data
 * record that Linux keeps for it, restoring it in a second run, a corrupt
 * record, and Linux answering the MAC request wrongly. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "saved_record.h"

namespace {

using savedrec::kDevNameLenOffset;
using savedrec::kDevNameOffset;
using savedrec::kIm1Offset;
using savedrec::kRecordSize;

struct Outcome {
    int         status = -1;
    std::string out;
    bool has(const std::string& s) const { return out.find(s) != std::string::npos; }
};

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

    Outcome run(const std::string& args, const std::string& env = "")
    {
        Outcome r;
        std::string cmd = env + (env.empty() ? "" : " ") + "timeout 60 " + TAVRINEL_BIN + " --data-dir " + dir +
                          " --cycles 5 " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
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
    Outcome r = run("");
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
    expectSessionRecord(record());
}

TEST_F(E2E, SecondRunRestoresWhatTheFirstSaved)
{
    ASSERT_EQ(run("").status, 0);
    Outcome r = run("--mac 02:aa:bb:cc:dd:ee");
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
        Outcome r = run("");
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
        Outcome r = run(c.args, c.env);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[APP] ERROR: No MAC address from Linux " + c.result));
        EXPECT_TRUE(r.has("[APP] ERROR: Failed to init the PRU. Error code: 0x00120000"));
        EXPECT_TRUE(r.has("[tavrinel] FAILED: device start-up failed"));
        EXPECT_FALSE(r.has("[controller] device started"));
    }
}

TEST_F(E2E, BadArgumentsAreRefused)
{
    Outcome r = run("--cycles 0");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.has("usage: tavrinel"));
}

/* ---- saved data and start-up failures (start-up side) ---- */

/* Linux hands out a group address: no station address, so the device does not
 * start, as with none at all. */
TEST_F(E2E, GroupMacFromLinuxFailsTheStartup)
{
    for (const char* mac : {"01:00:5e:00:00:01", "ff:ff:ff:ff:ff:ff"}) {
        SCOPED_TRACE(mac);
        Outcome r = run(std::string("--mac ") + mac);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(r.has("[APP] ERROR: No MAC address from Linux (result 0)"));
        EXPECT_TRUE(r.has("[tavrinel] FAILED: device start-up failed"));
        EXPECT_FALSE(r.has("[controller] device started"));
    }
}

} // namespace
