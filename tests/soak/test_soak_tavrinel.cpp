/* Soak of the PROFINET program in one process, on the real clock: while a
 * controller runs cyclic passes, Linux sends process-data requests at full
 * rate from a thread of its own, and records are written all the time (user
 * record 0x1000, I&M1 and station names, both stored in the saved-data record).
 * Then the program restarts on the same data directory, restores what was
 * saved last and goes through the same load again. Each phase is bounded in
 * time (a few seconds in all, also under the thread sanitizer).
 *
 * Beside them the stack's other tasks call in: the PNO task stores new IP
 * suites, SNMP texts and PDEV data, the Ethernet-driver task runs DCP signals,
 * the device layer switches the user LED that "app_cyclic" drives too, and
 * submodules plugged and pulled for another AR send AR 1 alarms that the
 * peripheral-bridge task confirms.
 *
 * Checks: every request, pass and write succeeds; neither side ever sees a
 * process-data image mixed from two updates; the saved-data record ends valid
 * and holds the last station name, I&M1, IP suite, SNMP texts and PDEV data;
 * the user LED shows what its last writer set, the send-clock timer runs with
 * the AR's cycle; nothing halts or logs an error. */
#include "sim_test.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appHwBoardInfo.h"
#include "appPRUConfig.h"
#include "cust_phy_sim.h"
#include "ipc_init.h"
#include "linux_side.h"
#include "mdio_sim.h"
#include "osal.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "pn_controller_session.h"
#include "pn_pru_load_sim.h"
#include "soak_load.h"
#include "saved_record.h"
#include "led.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_nvdata.h"
#include "timer.h"
#include "tavrinel_hooks.h"

int fw_tavrinel_main(void);

namespace {

using soak::waitFor;
using soak::word;

constexpr uint32_t kAr = 1;
constexpr uint32_t kIoSlot = 1;
constexpr uint32_t kIoSubslot = 2;
constexpr size_t   kOutLen = 42;
constexpr size_t   kInLen = 44;
constexpr size_t   kWords = 10;
constexpr uint32_t kUserRecord = 0x1000;
constexpr uint32_t kIm1Index = 0xAFF1;

uint32_t beWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

/* An image is whole when all ten words carry one tag (or it is still all
 * zero). Returns that tag. */
bool wholeImage(const std::array<uint32_t, kWords>& w, uint32_t* tag)
{
    bool zero = true;
    for (uint32_t x : w)
        zero = zero && x == 0;
    if (zero) {
        *tag = 0;
        return true;
    }
    *tag = w[0] >> 8;
    for (size_t k = 0; k < kWords; k++)
        if (w[k] != word(*tag, k))
            return false;
    return true;
}

std::vector<uint8_t> im1Block(uint32_t n)
{
    char text[64];
    std::snprintf(text, sizeof text, "soak function %-18u", n);
    std::vector<uint8_t> b(savedrec::kIm1Size, ' ');
    std::memcpy(b.data(), text, 32);
    std::snprintf(text, sizeof text, "rack %-17u", n);
    std::memcpy(b.data() + 32, text, 22);
    return b;
}

/* What one phase of load did, and its first failure. */
struct Tally : soak::LoadFailure {
    long pdoRequests = 0, cycles = 0, userRecords = 0, im1Writes = 0, names = 0, supervisorArs = 0, settings = 0,
         plugArs = 0, portChanges = 0;
};

class Soak : public SoakTest {
protected:
    /* What the device must have saved last. */
    std::string          lastName;
    std::vector<uint8_t> lastIm1;
    uint32_t             nameSeq = 0, im1Seq = 0, settingSeq = 0;
    /* What the PNO task must have stored last. */
    PN_API_IOD_IpSuite_t lastIp{};
    std::string          lastSnmpName, lastSnmpContact, lastSnmpLocation;
    std::vector<uint8_t> lastPdev;

    /* The program's start: Linux on the data directory, the stack's board
     * hooks as the host program sets them, the firmware's main in a thread. */
    bool startProgram()
    {
        ipc_init_reset();
        std::memset(&APP_HW_BOARD_INFO_data_g, 0, sizeof APP_HW_BOARD_INFO_data_g);
        APP_HW_BOARD_INFO_macFailed_g = false;
        LINUX_Config cfg;
        cfg.dataDir = dir;
        LINUX_start(cfg);
        TAVRINEL_setBoardHooks();
        fw = std::thread([] { (void)fw_tavrinel_main(); });
        return waitFor([] { return PN_SIM_isStarted() && OSAL_SIM_hasTask("app_cyclic"); }, 30000);
    }
    /* The PRU load set the PHYs up through the library; the speeds came back through it. */
    static void expectPhysSetUp()
    {
        for (uint32_t port = 0; port < 2; port++) {
            EXPECT_TRUE(waitFor([port] { return CUST_PHY_SIM_port(port).speedAsked; }, 30000)) << "port " << port;
            EXPECT_EQ(CUST_PHY_SIM_port(port).speedResult, 0) << "port " << port;
        }
        EXPECT_EQ(MDIO_SIM_restartCount(2), 1);
    }

    bool connect()
    {
        PNC_ArParams ar;
        ar.arNum = kAr;
        ar.expected = PNC_defaultExpected();
        auto extra = PN_SESSION_expected();
        ar.expected.insert(ar.expected.end(), extra.begin(), extra.end());
        return PNC_connect(ar).ok;
    }

    static int ioPlace()
    {
        for (const auto& r : PN_SIM_realConfig())
            if (r.api == 0 && r.slot == kIoSlot && r.subslot == kIoSubslot)
                return static_cast<int>(r.index);
        return -1;
    }

    /* Linux's process-data requests, back to back. */
    static void linuxLoad(const std::atomic<bool>& stop, Tally& t)
    {
        uint32_t lastTag = 0;
        for (uint32_t tag = 1; !stop; tag++) {
            std::array<uint32_t, kWords> in;
            for (size_t k = 0; k < kWords; k++)
                in[k] = word(tag, k);
            LINUX_PdoAnswer a;
            if (!LINUX_pdoExchange(in, a, 5000))
                return t.fail("Linux's process-data request " + std::to_string(tag) + " got no answer");
            uint32_t seen;
            if (a.length < 45 || !wholeImage(a.words, &seen))
                return t.fail("Linux got output words mixed from two passes");
            if (seen < lastTag)
                return t.fail("Linux got older output words after newer ones");
            lastTag = seen;
            std::lock_guard<std::mutex> lk(t.m);
            t.pdoRequests++;
        }
    }

    /* The controller's cyclic passes with new outputs each time. */
    static void cyclicLoad(const std::atomic<bool>& stop, Tally& t)
    {
        uint32_t lastTag = 0;
        for (uint32_t tag = 1; !stop; tag++) {
            std::vector<uint8_t> out(kOutLen, 0);
            for (size_t k = 0; k < kWords; k++) {
                uint32_t w = word(tag, k);
                for (int b = 0; b < 4; b++)
                    out[4 * k + b] = static_cast<uint8_t>(w >> (24 - 8 * b));
            }
            if (!PNC_setOutput(kAr, kIoSlot, kIoSubslot, out) || !PNC_cycle(kAr, 5000))
                return t.fail("cyclic pass " + std::to_string(tag) + " failed");
            PNC_Input in;
            if (!PNC_getInput(kAr, kIoSlot, kIoSubslot, &in) || !in.written || in.data.size() != kInLen ||
                in.iops != PN_API_IOD_IOXS_GOOD)
                return t.fail("no good input data in pass " + std::to_string(tag));
            std::array<uint32_t, kWords> w;
            for (size_t k = 0; k < kWords; k++)
                w[k] = beWord(&in.data[4 * k]);
            uint32_t seen;
            if (!wholeImage(w, &seen))
                return t.fail("the controller got Linux's words mixed from two requests");
            if (seen < lastTag)
                return t.fail("the controller got older Linux words after newer ones");
            lastTag = seen;
            std::lock_guard<std::mutex> lk(t.m);
            t.cycles++;
        }
    }

    /* User record and I&M1 writes, each confirmed; the last I&M1 is kept. */
    void recordLoad(const std::atomic<bool>& stop, Tally& t)
    {
        for (uint32_t j = 0; !stop; j++) {
            std::vector<uint8_t> rec(24);
            for (size_t k = 0; k < rec.size(); k++)
                rec[k] = static_cast<uint8_t>(j + k);
            PNC_RecordResult w = PNC_writeRecord(kAr, 0, kIoSlot, 1, kUserRecord, rec);
            PNC_RecordResult r = PNC_readRecord(kAr, 0, kIoSlot, 1, kUserRecord, 40);
            if (w.status != PNC_REC_DONE || r.status != PNC_REC_DONE || r.data != rec)
                return t.fail("user record 0x1000 write " + std::to_string(j) + " not read back");
            std::vector<uint8_t> im1 = im1Block(++im1Seq);
            if (PNC_writeIm(0, kIoSlot, kIoSubslot, kIm1Index, im1, 10000).status != PNC_REC_DONE)
                return t.fail("I&M1 write " + std::to_string(im1Seq) + " not confirmed");
            lastIm1 = im1;
            std::lock_guard<std::mutex> lk(t.m);
            t.userRecords++;
            t.im1Writes++;
        }
    }

    /* Station names set by DCP in bursts: they arrive while a write of the
     * record is under way and must follow it, and never hold back the answer
     * to an I&M write, which comes once a write carrying it has reached
     * Linux. */
    void nameLoad(const std::atomic<bool>& stop, Tally& t)
    {
        while (!stop) {
            for (int burst = 0; burst < 3; burst++) {
                std::string name = "soak-" + std::to_string(++nameSeq);
                if (!PN_SESSION_dcpSetName(name))
                    return t.fail("station name " + name + " refused");
                lastName = name;
                std::lock_guard<std::mutex> lk(t.m);
                t.names++;
            }
            for (int i = 0; i < 50 && !stop; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /* Supervisor ARs come and go beside AR 1, connected in the stack's
     * peripheral-bridge task and disconnected in its post-processing task, so
     * the AR table, the ownership record and the IOPS meet both tasks at once.
     * Each expects another module at AR 1's I/O place, which it may not own:
     * AR 1's inputs must stay good throughout (the cyclic load checks). With
     * `later`, the AR asks for it only once it runs, so that decision is made
     * in the post-processing task. */
    static void supervisorLoad(uint32_t arNum, bool later, const std::atomic<bool>& stop, Tally& t)
    {
        PNC_ArParams p;
        p.arNum = arNum;
        p.arType = PN_API_IOD_ArTypeSupervisor;
        p.sessionKey = static_cast<uint16_t>(arNum);
        const std::vector<PNC_ExpSubmod> foreign = {{0, kIoSlot, kIoSubslot, 0x03010100u, 0x31010001u, 1, 0}};
        if (!later)
            p.expected = foreign;
        while (!stop) {
            PNC_ConnectResult r = PNC_connect(p);
            if (later && r.ok)
                (void)PNC_addSubmodules(arNum, foreign, &r);
            if (!r.ok || r.decided.size() != 1 || r.decided[0].isWrongSubmod != 1)
                return t.fail("supervisor AR " + std::to_string(arNum) + " was not refused AR 1's place");
            if (!PNC_disconnect(arNum))
                return t.fail("supervisor AR " + std::to_string(arNum) + " did not disconnect");
            {
                std::lock_guard<std::mutex> lk(t.m);
                t.supervisorArs++;
            }
            /* Each decision stores the configuration: leave the writes room. */
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    /* The PROFINET driver's port control beside it all: port 1 switched
     * between forced 100 Mbit/s and auto-negotiation, port 2 off and on, from
     * its port task while the MAC driver's link task asks the speeds. Ends
     * with port 1 auto-negotiating and port 2 on. */
    static void portLoad(const std::atomic<bool>& stop, Tally& t)
    {
        int asked = 0;
        for (uint32_t j = 0; !stop || j % 2 == 1; j++) {
            const bool forced = j % 2 == 0;
            if (!PN_PRU_SIM_configurePort(0, !forced, 100, true, j % 4 == 0 ? 0 : 1) ||
                !PN_PRU_SIM_setPortPower(1, !forced))
                return t.fail("port control refused");
            asked += 2;
            if (!waitFor([asked] { return PN_PRU_SIM_portRequestsDone() == asked; }, 10000))
                return t.fail("port control request not carried out");
            {
                std::lock_guard<std::mutex> lk(t.m);
                t.portChanges++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    /* The stack's other tasks: IP suites, SNMP texts and PDEV data for the
     * PNO task to store, DCP signals in the Ethernet-driver task, the user LED
     * switched by the device layer. */
    void settingsLoad(const std::atomic<bool>& stop, Tally& t)
    {
        while (!stop) {
            uint32_t n = ++settingSeq;
            PN_API_IOD_IpSuite_t ip{0x0000A8C0u | (n & 0xFFu) << 24 | (n >> 8 & 0xFFu) << 16, 0x00FFFFFFu,
                                    0x0100A8C0u};
            std::string text = "soak " + std::to_string(n);
            std::vector<uint8_t> pdev(8 + n % 16, static_cast<uint8_t>(n));
            if (!PNC_setIpSuite(ip.ipAddr, ip.subnetMask, ip.defaultGw) ||
                !PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysName, "name " + text) ||
                !PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysCont, "contact " + text) ||
                !PNC_setSnmpText(PN_API_IOD_RemaDataSnmpSysLoc, "location " + text) || !PNC_writePdev(pdev))
                return t.fail("setting " + std::to_string(n) + " refused");
            lastIp = ip;
            lastSnmpName = "name " + text;
            lastSnmpContact = "contact " + text;
            lastSnmpLocation = "location " + text;
            lastPdev = pdev;
            uint32_t port = 1 + n % 2;
            if (!PNC_dcpSignal(port) || !PN_SIM_deviceLayerSetLed(PN_API_IOD_LedUser00, n % 2 != 0) ||
                !PNC_dcpSignalStop(port))
                return t.fail("DCP signal or LED " + std::to_string(n) + " refused");
            {
                std::lock_guard<std::mutex> lk(t.m);
                t.settings++;
            }
            for (int i = 0; i < 10 && !stop; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /* An AR that alternates the submodule at slot 3, subslot 3: its start-up
     * pulls one and plugs the other, which sends AR 1 an alarm each. */
    static void plugLoad(uint32_t arNum, const std::atomic<bool>& stop, Tally& t)
    {
        PNC_ArParams p;
        p.arNum = arNum;
        p.arType = PN_API_IOD_ArTypeSupervisor;
        p.sessionKey = static_cast<uint16_t>(arNum);
        for (uint32_t n = 0; !stop; n++) {
            p.expected = {{0, 3, 3, 0x03010100u, n % 2 ? 0x31010002u : 0x31010001u, static_cast<uint16_t>(1 + n % 2), 0}};
            PNC_ConnectResult r = PNC_connect(p);
            if (!r.ok || r.decided.size() != 1 || r.decided[0].isWrongSubmod != 0)
                return t.fail("AR " + std::to_string(arNum) + " did not get slot 3");
            if (!PNC_disconnect(arNum))
                return t.fail("AR " + std::to_string(arNum) + " did not disconnect");
            {
                std::lock_guard<std::mutex> lk(t.m);
                t.plugArs++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    /* The record holds the last settings the PNO task stored. */
    bool settingsSaved(const std::vector<uint8_t>& rec) const
    {
        PN_APP_IOD_Nvdata_t r;
        if (rec.size() != sizeof r)
            return false;
        std::memcpy(&r, rec.data(), sizeof r);
        auto text = [](const uint8_t* p, uint16_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
        return r.ipSuiteLen == sizeof lastIp && std::memcmp(&r.ipSuite, &lastIp, sizeof lastIp) == 0 &&
               text(r.snmpSysName, r.snmpSysNameLen) == lastSnmpName &&
               text(r.snmpSysCont, r.snmpSysContLen) == lastSnmpContact &&
               text(r.snmpSysLoc, r.snmpSysLocLen) == lastSnmpLocation && r.pdevLen == lastPdev.size() &&
               std::memcmp(r.pdev, lastPdev.data(), lastPdev.size()) == 0;
    }

    /* One phase: connect, all loads for the phase time, disconnect, then the
     * saved-data record must hold the last name and I&M1. */
    void runPhase(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(connect());
        Tally t;
        soak::runLoads({[&](const std::atomic<bool>& stop) { linuxLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { cyclicLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { recordLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { nameLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { supervisorLoad(2, false, stop, t); },
                        [&](const std::atomic<bool>& stop) { supervisorLoad(3, true, stop, t); },
                        [&](const std::atomic<bool>& stop) { settingsLoad(stop, t); },
                        [&](const std::atomic<bool>& stop) { plugLoad(4, stop, t); },
                        [&](const std::atomic<bool>& stop) { portLoad(stop, t); }},
                       t, soak::phaseTime(1500), [&t] {
                           std::lock_guard<std::mutex> lk(t.m);
                           return t.pdoRequests > 0 && t.cycles > 0 && t.im1Writes > 0 && t.supervisorArs > 0 &&
                                  t.settings > 0 && t.plugArs > 1 && t.portChanges > 1;
                       });
        std::printf("%s: %ld Linux requests, %ld cyclic passes, %ld user records, %ld I&M1 writes, %ld names, "
                    "%ld supervisor ARs, %ld settings, %ld plugging ARs, %ld port changes\n",
                    what, t.pdoRequests, t.cycles, t.userRecords, t.im1Writes, t.names, t.supervisorArs, t.settings,
                    t.plugArs, t.portChanges);
        ASSERT_EQ(t.failure, "");
        EXPECT_GT(t.pdoRequests, 0);
        EXPECT_GT(t.cycles, 0);
        EXPECT_GT(t.im1Writes, 0);
        EXPECT_GT(t.supervisorArs, 0);
        EXPECT_GT(t.settings, 0);
        EXPECT_GT(t.plugArs, 1);

        /* Alarms for AR 1 confirmed sent; the timer runs with the AR's cycle. */
        EXPECT_TRUE(soak::waitFor(
            [] {
                return SIM_consoleContains(
                    "Asynchronous request sent: AR = 1, alarm type = 6, API = 0, slot = 3, subslot = 3");
            },
            10000));
        TimerP_SIM_State timer = TimerP_SIM_state(gTimerBaseAddr[1]);
        EXPECT_TRUE(timer.running);
        EXPECT_EQ(timer.params.periodInNsec, 1000000u);

        /* Both LED writers have stopped: the user LED shows each one's value. */
        std::vector<uint8_t> out(kOutLen, 0);
        out[41] = 1;
        ASSERT_TRUE(PNC_setOutput(kAr, kIoSlot, kIoSubslot, out) && PNC_cycle(kAr, 5000));
        EXPECT_TRUE(LED_SIM_isOn(1, 0));
        EXPECT_TRUE(ledContext.led[PN_API_IOD_LedUser00].actualState);
        ASSERT_TRUE(PN_SIM_deviceLayerSetLed(PN_API_IOD_LedUser00, false));
        EXPECT_FALSE(LED_SIM_isOn(1, 0));
        EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, 0u);
        EXPECT_GT(t.portChanges, 1);
        EXPECT_EQ(MDIO_SIM_reg(1, 0) & 0x1000, 0x1000);
        EXPECT_EQ(MDIO_SIM_reg(1, 0x10) & 0x0060, 0x0040);
        EXPECT_FALSE(MDIO_SIM_poweredDown(2));
        EXPECT_TRUE(waitFor([] { return CUST_PHY_SIM_port(0).linkUp && CUST_PHY_SIM_port(1).linkUp; }, 10000));
        EXPECT_GT(CUST_PHY_SIM_port(1).speedAsks, 1) << "port 2's speed asked again after each power-up";
        EXPECT_TRUE(PNC_disconnect(kAr));

        int place = ioPlace();
        ASSERT_GE(place, 0);
        std::vector<uint8_t> rec;
        bool saved = waitFor(
            [&] {
                return LINUX_readRecordFile(14, rec) && savedrec::valid(rec) && savedrec::stationName(rec) == lastName &&
                       savedrec::im1(rec, static_cast<size_t>(place)) == lastIm1 && settingsSaved(rec);
            },
            10000);
        EXPECT_TRUE(saved) << "record-14.bin: " << rec.size() << " bytes, valid " << savedrec::valid(rec)
                           << ", station name \"" << (rec.size() == savedrec::kRecordSize ? savedrec::stationName(rec) : "")
                           << "\", expected \"" << lastName << "\", settings saved " << settingsSaved(rec);
        EXPECT_TRUE(SIM_haltEvents().empty());
        for (const auto& line : SIM_consoleLines())
            EXPECT_TRUE(line.find("ERROR") == std::string::npos && line.find("ASSERT") == std::string::npos)
                << line;
    }
};

TEST_F(Soak, LoadRestartAndLoadAgainEndWithTheLastWritesSaved)
{
    ASSERT_TRUE(startProgram());
    expectPhysSetUp();
    runPhase("first run");
    if (HasFatalFailure())
        return;

    /* Restart on the same data directory: what was saved last comes back. */
    stopProgram();
    ASSERT_TRUE(startProgram());
    expectPhysSetUp();
    EXPECT_EQ(PN_SIM_stationName(), lastName);
    PN_API_IOD_IpSuite_t ip = PN_SIM_ipSuite();
    EXPECT_EQ(std::memcmp(&ip, &lastIp, sizeof ip), 0);
    PNC_RecordResult im1 = PNC_readIm(0, kIoSlot, kIoSubslot, kIm1Index);
    EXPECT_EQ(im1.status, PNC_REC_DONE);
    EXPECT_EQ(im1.data, lastIm1);
    runPhase("after the restart");
    if (HasFatalFailure())
        return;

    /* Linux shuts down at the end; the record stays as saved. */
    EXPECT_TRUE(LINUX_shutdown());
    std::vector<uint8_t> rec;
    ASSERT_TRUE(savedrec::readFile(dir + "/record-14.bin", rec));
    EXPECT_TRUE(savedrec::valid(rec));
    EXPECT_EQ(savedrec::stationName(rec), lastName);
}

} // namespace
