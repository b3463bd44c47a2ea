/* coswenna end to end: the host program runs the firmware with the Linux side
 * and the scanner session; each test starts it on a fresh data directory. */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr size_t kRecordSize = 352;
constexpr size_t kHostNameOffset = 12 + 69;
constexpr size_t kIpAddrOffset = 12;
constexpr size_t kQosDscpHighOffset = 12 + 309 + 5;

struct ProgramRun {
    int         status = -1;
    std::string output;   /* standard output and error together */
};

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

    ProgramRun run(const std::string& extra = "")
    {
        std::string cmd = std::string("timeout 60 '") + COSWENNA_BIN + "' --data-dir '" + dir + "' --cycles 3 " +
                          extra + " 2>&1";
        ProgramRun r;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return r;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            r.output.append(buf.data(), n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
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
    static bool contains(const ProgramRun& r, const std::string& text) { return r.output.find(text) != std::string::npos; }
};

TEST_F(CoswennaRun, SessionSavesTheConfigurationRecordAndRestarts)
{
    ProgramRun r = run("--mac aa:bb:cc:dd:ee:0f");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"[IPC_PDO] ipc_pdo_r5f_init() DONE", "EI_API_ADP_getMacAddr:  aa:bb:cc:dd:ee:0f\r\n",
                             "scanner: Forward_Open accepted", "scanner: I/O exchanged both ways in 3 cycles",
                             "scanner: Forward_Close accepted", "resetting device\n",
                             "[sim] halt (0): SoC warm reset of the MCU domain"})
        EXPECT_TRUE(contains(r, line)) << line << "\n" << r.output;
    EXPECT_FALSE(contains(r, "Fatal error"));

    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(rec[0] | rec[1] << 8, 0x4D52);
    EXPECT_EQ(le32(rec, 4), 5u);
    EXPECT_EQ(le32(rec, 8), 0u);
    EXPECT_EQ(hostName(rec), "coswenna-scanner");
    EXPECT_EQ(rec[kQosDscpHighOffset], 44);

    /* The next start applies what was saved. */
    ProgramRun second = run();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(contains(second, "scanner: adapter up: host name \"coswenna-scanner\", QoS DSCP High 44"))
        << second.output;
    EXPECT_FALSE(contains(second, "The configuration data is corrupted"));
}

/* Linux hands out an address the adapter cannot be reached at: the session
 * runs on the built-in default, and the console says why. */
TEST_F(CoswennaRun, NoUnicastMacFromLinuxKeepsTheBuiltInDefault)
{
    for (const char* mac : {"00:00:00:00:00:00", "01:00:5e:00:00:01"}) {
        SCOPED_TRACE(mac);
        ProgramRun r = run(std::string("--mac ") + mac);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r, std::string("MAC address from Linux ") + mac +
                                    " is not a unicast address, keeping the built-in default\n"))
            << r.output;
        EXPECT_TRUE(contains(r, "EI_API_ADP_getMacAddr:  02:43:57:45:00:01\r\n")) << r.output;
        EXPECT_TRUE(contains(r, "scanner: I/O exchanged both ways in 3 cycles")) << r.output;
    }
}

TEST_F(CoswennaRun, CorruptRecordIsReplacedByDefaults)
{
    {
        std::ofstream f(recordPath(), std::ios::binary);
        std::vector<char> junk(kRecordSize, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ProgramRun r = run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r, "The configuration data is corrupted, write default values.")) << r.output;
    EXPECT_TRUE(contains(r, "scanner: adapter up: host name \"\", QoS DSCP High 43")) << r.output;
    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(rec[0] | rec[1] << 8, 0x4D52);
    EXPECT_EQ(le32(rec, kIpAddrOffset), 0xC0A8030Au); /* default 192.168.3.10 */
}

TEST_F(CoswennaRun, IdentityResetType1RestoresTheDefaultsBeforeTheRestart)
{
    ProgramRun r = run("--reset-type 1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r, "scanner: host name \"coswenna-scanner\" and QoS DSCP High 44 saved")) << r.output;
    EXPECT_TRUE(contains(r, "scanner: Identity Reset type 1 accepted")) << r.output;
    std::vector<uint8_t> rec = record();
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(hostName(rec), "");
    EXPECT_EQ(rec[kQosDscpHighOffset], 43);
    EXPECT_EQ(le32(rec, kIpAddrOffset), 0xC0A8030Au);
}

TEST_F(CoswennaRun, BadOptionsAreRefused)
{
    ProgramRun r = run("--mac nonsense");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r, "bad MAC address")) << r.output;
}

} // namespace
