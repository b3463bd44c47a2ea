/* Soak of the EtherNet/IP program, on the real clock: while a scanner
 * exchanges assembly I/O, Linux sends process-data requests at full rate from
 * a thread of its own and Set_Attribute_Single requests change the host name
 * and a QoS value, each of which the device saves in its 352-byte
 * configuration record. Each phase ends with an Identity Reset; the program
 * then starts again on the same data directory, brings back what was saved
 * last and goes through the load again. The firmware keeps its state in
 * statics that only a reset of the core clears, so each start runs in a fresh
 * process: the test runs its phases as child processes of itself. Each phase
 * is bounded in time.
 *
 * Checks: every request and exchange succeeds; every process-data word
 * arrives whole and never goes back to an older value (the run step moves the
 * words one at a time while the stack's task writes the consumed data and
 * Linux exchanges its words, so an image may mix several updates, by design);
 * the record
 * ends whole (magic, version, checksum field) and holds the last values; only
 * the restarts halt. */
#include "sim_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cust_phy_sim.h"
#include "eip_scanner_sim.h"
#include "eip_scanner_session.h"
#include "ipc_init.h"
#include "linux_side.h"
#include "mdio_sim.h"
#include "soak_load.h"
#include "soc.h"
#include "test_process.h"

int fw_coswenna_main(int argc, char* argv[]);

namespace {

using soak::waitFor;
using soak::word;

constexpr uint16_t kClassIdentity = 0x01;
constexpr uint16_t kClassQos = 0x48;
constexpr uint16_t kClassTcpIp = 0xF5;
constexpr uint16_t kAttrHostName = 6;
constexpr uint16_t kAttrDscpHigh = 6;
constexpr uint16_t kAsmProduced = 0x64;
constexpr uint16_t kAsmConsumed = 0x65;
constexpr size_t   kWords = 10;
constexpr size_t   kRecordSize = 352;
constexpr size_t   kDscpHighOffset = 12 + 309 + 5;
constexpr uint16_t kClassEthLink = 0xF6;
constexpr uint16_t kAttrIntfControl = 6;
constexpr size_t   kIntf2Offset = 185;  /* interface configuration of port 2 */

/* Every tenth attribute write switches port 2 between forced 100 Mbit/s full
 * duplex and auto-negotiation: the configuration after write number seq. */
uint8_t intf2After(uint32_t seq)
{
    const uint32_t last = seq - seq % 10;
    return last != 0 && (last / 10) % 2 == 1 ? 0x0D : 0x03;
}

/* The PHY of port 2 runs that configuration. */
void expectPhy2(uint8_t intf)
{
    const uint16_t control = MDIO_SIM_reg(2, 0);
    if (intf == 0x0D)
        EXPECT_EQ(control & 0x3140, 0x2100) << std::hex << control;
    else
        EXPECT_EQ(control & 0x1000, 0x1000) << std::hex << control;
    EXPECT_FALSE(MDIO_SIM_poweredDown(2));
}
constexpr int      kPhases = 3;  /* starts of the program, an Identity Reset after each */

char  g_name[] = "coswenna";
char* g_argv[] = {g_name, nullptr};

/* The soak's connection, apart from the host program's own session. */
const EIP_SESSION_Connection kConnection = {0x11000002, 0x22000002, 0x0202, 0x50A50A, 2000};

/* The run step moves one word at a time under the process-data mutex, while
 * the stack's task may write new consumed data between any two of its reads,
 * so an image may hold words of several updates; each word, though, is whole
 * (its index in the low byte, or still zero) and never goes back to an older
 * update. `newest` keeps the latest tag seen per word. Returns "" or what was
 * wrong. */
std::string checkWords(const std::array<uint32_t, kWords>& w, std::array<uint32_t, kWords>& newest)
{
    for (size_t k = 0; k < kWords; k++) {
        uint32_t tag = w[k] >> 8;
        if (w[k] != 0 && w[k] != word(tag, k))
            return "word " + std::to_string(k) + " is not whole";
        if (tag < newest[k])
            return "word " + std::to_string(k) + " went back to an older update";
        newest[k] = tag;
    }
    return "";
}

bool wholeRecord(const std::vector<uint8_t>& rec)
{
    return rec.size() == kRecordSize && rec[0] == 0x52 && rec[1] == 0x4D && EIP_SIM_leValue(rec, 4, 4) == 5u &&
           EIP_SIM_leValue(rec, 8, 4) == 0u;
}

EIP_SIM_Request cmgrRequest(EIP_SIM_Kind kind)
{
    return EIP_SESSION_cmgrRequest(kind, kConnection);
}

struct Tally : soak::LoadFailure {
    long pdoRequests = 0, ioCycles = 0, sets = 0;
    void count(long Tally::*field)
    {
        std::lock_guard<std::mutex> lk(m);
        this->*field += 1;
    }
};

class SoakEip : public SoakTest {
protected:
    std::string lastHost;
    uint8_t     lastDscp = 0;
    uint32_t    setSeq = 0;

    bool startProgram()
    {
        ipc_init_reset();
        LINUX_Config cfg;
        cfg.dataDir = dir;
        LINUX_start(cfg);
        fw = std::thread([] { (void)fw_coswenna_main(1, g_argv); });
        return waitFor(
            [] {
                EIP_SIM_AdapterState a = EIP_SIM_adapter();
                return a.initDone && a.acdDelaySet && EIP_SIM_nodeExists();
            },
            30000);
    }
    static bool restarted()
    {
        for (const auto& e : SIM_haltEvents())
            if (e.code == SOC_SIM_HALT_WARM_RESET)
                return true;
        return false;
    }

    /* Linux's process-data requests, back to back. */
    static void linuxLoad(const std::atomic<bool>& stop, Tally& t)
    {
        std::array<uint32_t, kWords> newest{};
        for (uint32_t tag = 1; !stop; tag++) {
            std::array<uint32_t, kWords> in;
            for (size_t k = 0; k < kWords; k++)
                in[k] = word(tag, k);
            LINUX_PdoAnswer a;
            if (!LINUX_pdoExchange(in, a, 5000))
                return t.fail("Linux's process-data request " + std::to_string(tag) + " got no answer");
            std::string bad = checkWords(a.words, newest);
            if (!bad.empty())
                return t.fail("Linux's answer: " + bad);
            t.count(&Tally::pdoRequests);
        }
    }

    /* The scanner's I/O: consumed data with new words, produced data read back. */
    static void ioLoad(const std::atomic<bool>& stop, Tally& t)
    {
        std::array<uint32_t, kWords> newest{};
        for (uint32_t tag = 1; !stop; tag++) {
            EIP_SIM_Request w;
            w.kind = EIP_SIM_IO_WRITE;
            w.instanceId = kAsmConsumed;
            for (size_t k = 0; k < kWords; k++) {
                auto b = EIP_SIM_le(word(tag, k), 4);
                w.data.insert(w.data.end(), b.begin(), b.end());
            }
            auto led = EIP_SIM_le(tag & 1u, 2);
            w.data.insert(w.data.end(), led.begin(), led.end());
            EIP_SIM_Response r;
            if (!EIP_SIM_transact(w, r) || r.generalStatus != EIP_SIM_GS_SUCCESS)
                return t.fail("I/O write " + std::to_string(tag) + " to assembly 0x65 failed");
            EIP_SIM_Request rd;
            rd.kind = EIP_SIM_IO_READ;
            rd.instanceId = kAsmProduced;
            if (!EIP_SIM_transact(rd, r) || r.generalStatus != EIP_SIM_GS_SUCCESS || r.data.size() < 4 * kWords)
                return t.fail("I/O read " + std::to_string(tag) + " of assembly 0x64 failed");
            std::array<uint32_t, kWords> in;
            for (size_t k = 0; k < kWords; k++)
                in[k] = static_cast<uint32_t>(EIP_SIM_leValue(r.data, 4 * k, 4));
            /* Linux may have sent several requests between two word reads. */
            std::string bad = checkWords(in, newest);
            if (!bad.empty())
                return t.fail("assembly 0x64: " + bad);
            t.count(&Tally::ioCycles);
        }
    }

    /* Set_Attribute_Single of the host name and of QoS DSCP High in turn. */
    void setLoad(const std::atomic<bool>& stop, Tally& t)
    {
        while (!stop) {
            uint32_t n = ++setSeq;
            EIP_SIM_Response r;
            if (n % 2) {
                std::string host = "soak-" + std::to_string(n);
                r = EIP_SIM_set(kClassTcpIp, 1, kAttrHostName, EIP_SIM_cipString(host));
                if (r.generalStatus != EIP_SIM_GS_SUCCESS)
                    return t.fail("Set host name " + host + " refused");
                lastHost = host;
            } else {
                uint8_t dscp = static_cast<uint8_t>(1 + n % 63);
                r = EIP_SIM_set(kClassQos, 1, kAttrDscpHigh, {dscp});
                if (r.generalStatus != EIP_SIM_GS_SUCCESS)
                    return t.fail("Set QoS DSCP High " + std::to_string(dscp) + " refused");
                lastDscp = dscp;
                if (n % 10 == 0) {
                    const bool forced = intf2After(n) == 0x0D;
                    r = EIP_SIM_set(kClassEthLink, 2, kAttrIntfControl, EIP_SIM_le(forced ? 0x00640002u : 1u, 4));
                    if (r.generalStatus != EIP_SIM_GS_SUCCESS)
                        return t.fail("Set interface control of port 2 refused");
                }
            }
            t.count(&Tally::sets);
            /* Pairs of requests: the second of a pair waits out the capture's
             * 100 ms spacing in the stack; the pause lets the I/O flow. */
            for (int i = 0; n % 2 == 0 && i < 60 && !stop; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /* Once the load has stopped, one more update in each direction arrives
     * whole on the other side. */
    static void expectSettledExchange()
    {
        const uint32_t tag = 0xFFFF00;
        std::array<uint32_t, kWords> words;
        EIP_SIM_Request w;
        w.kind = EIP_SIM_IO_WRITE;
        w.instanceId = kAsmConsumed;
        for (size_t k = 0; k < kWords; k++) {
            words[k] = word(tag, k);
            auto b = EIP_SIM_le(words[k], 4);
            w.data.insert(w.data.end(), b.begin(), b.end());
        }
        w.data.resize(w.data.size() + 2, 0);
        EIP_SIM_Response r;
        ASSERT_TRUE(EIP_SIM_transact(w, r));
        ASSERT_EQ(r.generalStatus, EIP_SIM_GS_SUCCESS);
        std::array<uint32_t, kWords> fromLinux;
        for (size_t k = 0; k < kWords; k++)
            fromLinux[k] = word(tag + 1, k);
        EXPECT_TRUE(waitFor(
            [&] {
                LINUX_PdoAnswer a;
                return LINUX_pdoExchange(fromLinux, a, 5000) && a.words == words;
            },
            5000));
        EIP_SIM_Request rd;
        rd.kind = EIP_SIM_IO_READ;
        rd.instanceId = kAsmProduced;
        EXPECT_TRUE(waitFor(
            [&] {
                EIP_SIM_Response p;
                if (!EIP_SIM_transact(rd, p) || p.data.size() < 4 * kWords)
                    return false;
                for (size_t k = 0; k < kWords; k++)
                    if (EIP_SIM_leValue(p.data, 4 * k, 4) != fromLinux[k])
                        return false;
                return true;
            },
            5000));
    }

    void runPhase(int phase)
    {
        SCOPED_TRACE("phase " + std::to_string(phase));
        EIP_SIM_Response r;
        ASSERT_TRUE(EIP_SIM_transact(cmgrRequest(EIP_SIM_FORWARD_OPEN), r));
        ASSERT_EQ(r.generalStatus, EIP_SIM_GS_SUCCESS);

        Tally t;
        soak::runLoads({[&](const std::atomic<bool>& stop) { linuxLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { ioLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { setLoad(stop, t); }},
                       t, soak::phaseTime(1000), [&t] {
                           std::lock_guard<std::mutex> lk(t.m);
                           return t.pdoRequests > 0 && t.ioCycles > 0 && t.sets > 1;
                       });
        std::printf("phase %d: %ld Linux requests, %ld I/O cycles, %ld attribute writes\n", phase, t.pdoRequests,
                    t.ioCycles, t.sets);
        ASSERT_EQ(t.failure, "");
        EXPECT_GT(t.pdoRequests, 0);
        EXPECT_GT(t.ioCycles, 0);
        ASSERT_GT(t.sets, 1);
        expectSettledExchange();

        ASSERT_TRUE(EIP_SIM_transact(cmgrRequest(EIP_SIM_FORWARD_CLOSE), r));
        EXPECT_EQ(r.generalStatus, EIP_SIM_GS_SUCCESS);

        std::vector<uint8_t> rec;
        bool saved = waitFor(
            [&] {
                return LINUX_readRecordFile(0, rec) && wholeRecord(rec) && EIP_SESSION_hostNameOf(rec) == lastHost &&
                       rec[kDscpHighOffset] == lastDscp && rec[kIntf2Offset] == intf2After(setSeq);
            },
            10000);
        /* the new link configuration reached the PHY at once */
        expectPhy2(intf2After(setSeq));
        EXPECT_TRUE(saved) << "record-0.bin: " << rec.size() << " bytes, whole " << wholeRecord(rec)
                           << ", expected host name " << lastHost << " and DSCP " << int(lastDscp);

        /* Identity Reset: the device restarts once nothing is left to write. */
        EIP_SIM_Request reset;
        reset.kind = EIP_SIM_RESET;
        reset.classId = kClassIdentity;
        reset.instanceId = 1;
        reset.resetType = 0;
        ASSERT_TRUE(EIP_SIM_transact(reset, r));
        ASSERT_EQ(r.generalStatus, EIP_SIM_GS_SUCCESS);
        ASSERT_TRUE(waitFor(restarted, 15000));
        for (const auto& e : SIM_haltEvents())
            EXPECT_EQ(e.code, SOC_SIM_HALT_WARM_RESET) << e.reason;
        EXPECT_FALSE(SIM_consoleContains("Fatal error"));
        ASSERT_TRUE(LINUX_readRecordFile(0, rec));
        EXPECT_TRUE(wholeRecord(rec));
    }
};

/* One start of the program (run by the test below in a child process):
 * checks what the previous phase saved, runs the load, ends with the Identity
 * Reset and leaves the last values in soak-state.txt for the next phase. */
TEST_F(SoakEip, DISABLED_OnePhase)
{
    const char* envDir = std::getenv("SOAK_EIP_DIR");
    const char* envPhase = std::getenv("SOAK_EIP_PHASE");
    ASSERT_TRUE(envDir && envPhase) << "run by LoadAndIdentityResetRestartsEndWithTheLastWritesSaved";
    std::filesystem::remove_all(dir);
    dir = envDir;
    ownsDir = false;
    const int   phase = std::atoi(envPhase);
    const std::string statePath = dir + "/soak-state.txt";
    if (phase > 0) {
        FILE* f = std::fopen(statePath.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char host[80] = {0};
        unsigned dscp = 0, seq = 0;
        ASSERT_EQ(std::fscanf(f, "%79s %u %u", host, &dscp, &seq), 3);
        std::fclose(f);
        lastHost = host;
        lastDscp = static_cast<uint8_t>(dscp);
        setSeq = seq;
    }

    bool up = startProgram();
    ASSERT_TRUE(up) << "phase " << phase << ": " << SIM_consoleText();
    /* The PRU load set the PHYs up through the library; the speeds came back through it. */
    for (uint32_t port = 0; port < 2; port++) {
        EXPECT_TRUE(waitFor([port] { return CUST_PHY_SIM_port(port).speedAsked; }, 30000)) << "port " << port;
        EXPECT_EQ(CUST_PHY_SIM_port(port).speedResult, 0) << "port " << port;
    }
    EXPECT_EQ(MDIO_SIM_resetCount(1), 1);
    if (phase > 0) {
        /* What was saved before the restart is back. */
        EIP_SIM_Response host = EIP_SIM_get(kClassTcpIp, 1, kAttrHostName);
        ASSERT_EQ(host.generalStatus, EIP_SIM_GS_SUCCESS);
        ASSERT_GE(host.data.size(), 2u);
        size_t n = static_cast<size_t>(EIP_SIM_leValue(host.data, 0, 2));
        ASSERT_GE(host.data.size(), 2 + n);
        EXPECT_EQ(std::string(host.data.begin() + 2, host.data.begin() + 2 + static_cast<long>(n)), lastHost);
        EIP_SIM_Response qos = EIP_SIM_get(kClassQos, 1, kAttrDscpHigh);
        ASSERT_EQ(qos.data.size(), 1u);
        EXPECT_EQ(qos.data[0], lastDscp);
        /* and the PRU load set port 2 up with the saved link configuration */
        expectPhy2(intf2After(setSeq));
    }
    runPhase(phase);
    if (HasFailure())
        return;
    FILE* f = std::fopen(statePath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s %u %u\n", lastHost.c_str(), unsigned(lastDscp), unsigned(setSeq));
    std::fclose(f);
}

TEST(SoakEipRestarts, LoadAndIdentityResetRestartsEndWithTheLastWritesSaved)
{
    char tmpl[] = "/tmp/soak_coswenna_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int phase = 0; phase < kPhases; phase++) {
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("SOAK_EIP_DIR", dir.c_str(), 1);
            setenv("SOAK_EIP_PHASE", std::to_string(phase).c_str(), 1);
            TEST_execv(self, {"--gtest_also_run_disabled_tests", "--gtest_filter=SoakEip.DISABLED_OnePhase"});
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "phase " << phase << " failed";
    }
    /* The record Linux keeps holds the last values of the last phase. */
    FILE* f = std::fopen((dir + "/soak-state.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char host[80] = {0};
    unsigned dscp = 0, seq = 0;
    ASSERT_EQ(std::fscanf(f, "%79s %u %u", host, &dscp, &seq), 3);
    std::fclose(f);
    std::ifstream in(dir + "/record-0.bin", std::ios::binary);
    std::vector<uint8_t> rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(wholeRecord(rec));
    if (rec.size() == kRecordSize) {
        EXPECT_EQ(EIP_SESSION_hostNameOf(rec), host);
        EXPECT_EQ(rec[kDscpHighOffset], dscp);
    }
}

} // namespace
