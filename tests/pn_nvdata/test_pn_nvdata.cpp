/* Saved-data record: checksum and start-up checks, remanent kinds, the
 * asynchronous write to Linux with retrigger and retry, and the factory reset. */
#include "linux_fixture.h"
#include "ipc_sim.h"
#include "osal.h"
#include "pn_app_iod_rema.h"
#include "pn_controller.h"
#include "pn_controller_session.h"
#include "pn_stack_sim.h"
#include "test_helpers.h"
#include "../pn_record/pn_record_stubs.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <future>
#include <thread>

namespace {

std::vector<uint8_t> bytesOf(const PN_APP_IOD_Nvdata_t& r)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(p, p + sizeof r);
}

PN_APP_IOD_Nvdata_t resetRecord()
{
    PN_APP_IOD_Nvdata_t r;
    PN_APP_IOD_nvdataReset(&r);
    return r;
}

/* Linux's file with its checksum recomputed (or left as set). */
void sealRecord(PN_APP_IOD_Nvdata_t& r) { r.checkSum = PN_APP_IOD_nvdataChecksum(&r); }

/* A valid stored record that differs from the reset one: station name "plc-17". */
PN_APP_IOD_Nvdata_t namedRecord()
{
    PN_APP_IOD_Nvdata_t r = resetRecord();
    std::memcpy(r.devName, "plc-17", 6);
    r.devNameLen = 6;
    sealRecord(r);
    return r;
}

/* The RAM record without its checksum word: the write task rewrites that word
 * for a retriggered write at any time, everything else only changes by a
 * store, a factory reset or a restore. */
std::vector<uint8_t> bodyOf(const PN_APP_IOD_Nvdata_t& r)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(p + sizeof r.checkSum, p + sizeof r);
}

/* Failed writes of one change tried again. */
constexpr int kWriteRetries = 3;

/* Pieces of one write of the whole record to Linux. */
constexpr int kPiecesPerWrite = (sizeof(PN_APP_IOD_Nvdata_t) + 244) / 245;

/* I&M stores the stack took through the saved-data callback, and the writes
 * of the record Linux had seen begin when the latest was taken. */
std::atomic<int> g_imStores{0};
std::atomic<int> g_writesAtImStore{0};
int              recordWritesSeen();

uint32_t countingStore(const PN_API_IOD_Handle_t* h, PN_API_IOD_RemaDataType_t type, uint32_t instance,
                       uint32_t memSize, const uint8_t* srcMem)
{
    uint32_t r = PN_APP_IOD_cbStoreRemaMem(h, type, instance, memSize, srcMem);
    if (r == 0 && type >= PN_API_IOD_RemaDataIm1 && type <= PN_API_IOD_RemaDataIm4) {
        g_writesAtImStore = recordWritesSeen();
        g_imStores++;
    }
    return r;
}

/* Writes of the whole record that reached Linux (their first piece). */
int recordWritesSeen()
{
    int n = 0;
    for (const auto& r : LINUX_nvmRequests())
        if (r.cmd == 2 && r.id == PN_APP_IOD_NVDATA_RECORD_ID && r.offset == 0)
            n++;
    return n;
}

class Rema : public LinuxDirTest<> {
protected:
    PN_API_IOD_Handle_t* dev = nullptr;

    void SetUp() override
    {
        LinuxDirTest<>::SetUp();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        dev = PN_API_IOD_new();
        ASSERT_NE(dev, nullptr);
        g_imStores = 0;
    }
    void startLinux(const PN_APP_IOD_Nvdata_t* stored = nullptr)
    {
        LINUX_start(linuxConfig());
        if (stored) {
            ASSERT_TRUE(LINUX_writeRecordFile(PN_APP_IOD_NVDATA_RECORD_ID, bytesOf(*stored)));
        }
    }
    void start(const PN_APP_IOD_Nvdata_t* stored = nullptr)
    {
        startLinux(stored);
        ASSERT_EQ(PN_APP_IOD_remaInit(), 0u);
    }
    std::vector<uint8_t> file()
    {
        std::vector<uint8_t> v;
        LINUX_readRecordFile(PN_APP_IOD_NVDATA_RECORD_ID, v);
        return v;
    }
    static int recordWrites() { return recordWritesSeen(); }
    static size_t confirms() { return PN_SIM_dataStoreCompletes().size(); }
    /* Waits for a confirmation after the first `before` ones that carries `bytes`:
     * the write task is then done with RAM, which the test may read. */
    static bool waitConfirm(size_t before, uint32_t bytes)
    {
        return TEST_waitFor([&] {
            auto c = PN_SIM_dataStoreCompletes();
            return c.size() > before && c.back() == bytes;
        });
    }
    /* The file holds a valid record equal to RAM. */
    bool fileMatchesRam()
    {
        auto f = file();
        if (f.size() != sizeof(PN_APP_IOD_Nvdata_t))
            return false;
        PN_APP_IOD_Nvdata_t r;
        std::memcpy(&r, f.data(), sizeof r);
        return PN_APP_IOD_nvdataValid(&r) && f == bytesOf(ramNvData);
    }
    /* The stack with the saved-data callbacks, started with two submodules. */
    void startStack()
    {
        PN_API_IOD_Callbacks_t cb = PN_TEST_stubCallbacks();
        cb.storeRemaMem = countingStore;
        cb.restoreRemaMem = PN_APP_IOD_cbRestoreRemaMem;
        cb.freeRemaMem = PN_APP_IOD_cbFreeRemaMem;
        cb.resetToFactory = PN_APP_IOD_cbResetToFactory;
        ASSERT_EQ(PN_API_IOD_registerCallbacks(dev, &cb), 0u);
        PN_API_IOD_IodInstance_t   inst{0x01C4, 0xCAFF, "", 90, 64, 180};
        PN_API_IOD_DevAnnotation_t ann{};
        std::vector<PN_API_IOD_SubmodListEntry_t> list = {{0, 0, 1, 0x64020000, 0x64020001, 0, 0, 5},
                                                          {0, 1, 1, 0x03010300, 0x03010301, 0, 0, 3}};
        ASSERT_EQ(PN_API_IOD_startup(dev, &inst, &ann, list.data(), 2, nullptr, 0), 0u);
    }
    uint32_t store(PN_API_IOD_RemaDataType_t kind, uint32_t instance, const std::vector<uint8_t>& data)
    {
        return PN_APP_IOD_cbStoreRemaMem(dev, kind, instance, static_cast<uint32_t>(data.size()), data.data());
    }
    /* The real-configuration index of submodule 0/1/1: the instance of its I&M data. */
    uint32_t imInstance()
    {
        PN_API_IOD_RealSubmod_t* real = nullptr;
        EXPECT_EQ(PN_API_IOD_getRealSubmod(dev, &real, 0, 1, 1), 0u);
        return real ? real->index : 0u;
    }
    /* A restore from another thread gets through: the saved-data lock is free. */
    static bool restoreGetsThrough()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread([done] {
            const uint8_t* p = nullptr;
            uint32_t       len = 0;
            if (PN_APP_IOD_cbRestoreRemaMem(nullptr, PN_API_IOD_RemaDataIm1, 0, &p, &len) == 0)
                (void)PN_APP_IOD_cbFreeRemaMem(nullptr, p);
            *done = true;
        }).detach();
        for (int i = 0; i < 30000 && !*done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return *done;
    }
    /* What Linux's record holds at each confirmation, the moment the stack
     * answers a waiting I&M write: whether I&M1 of `instance` is `im1` there.
     * The stack is called without the saved-data lock, since it calls back
     * into us with its own held. */
    std::mutex        answeredMutex;
    std::vector<bool> answeredSaved;
    std::atomic<int>  answeredLocked{0};
    void watchAnswers(uint32_t instance, const std::vector<uint8_t>& im1, std::function<void()> also = nullptr)
    {
        PN_SIM_setDataStoreCompleteHook([this, instance, im1, also](uint32_t) {
            if (also)
                also();
            auto f = file();
            bool saved = f.size() == sizeof(PN_APP_IOD_Nvdata_t) &&
                         std::memcmp(f.data() + offsetof(PN_APP_IOD_Nvdata_t, im1) + instance * 54, im1.data(),
                                     54) == 0;
            if (!restoreGetsThrough())
                answeredLocked++;
            std::lock_guard<std::mutex> lk(answeredMutex);
            answeredSaved.push_back(saved);
        });
    }
    std::vector<bool> answers()
    {
        std::lock_guard<std::mutex> lk(answeredMutex);
        return answeredSaved;
    }
};

/* ------------------------------------------------------------ checksum and start-up */

TEST(NvData, ChecksumVectors)
{
    PN_APP_IOD_Nvdata_t r = resetRecord();
    EXPECT_EQ(PN_APP_IOD_nvdataChecksum(&r), 0x4A5A6B6Bu);
    EXPECT_EQ(r.version, 1u);
    EXPECT_EQ(r.checkSum, 0u);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        ASSERT_EQ(b[i], (i >= 22 && i < 16042) ? 0x20 : (i == 4 ? 1 : 0)) << "offset " << i;

    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(PN_APP_IOD_nvdataChecksum(&r), 0x55555555u);
    /* Matches its checksum field only by chance of content: rejected for its version. */
    r.checkSum = 0x55555555u;
    EXPECT_FALSE(PN_APP_IOD_nvdataValid(&r));

    /* The checksum word itself is not covered; the last word is. */
    r = resetRecord();
    r.checkSum = 0x12345678u;
    EXPECT_EQ(PN_APP_IOD_nvdataChecksum(&r), 0x4A5A6B6Bu);
    reinterpret_cast<uint8_t*>(&r)[19923] = 1;
    EXPECT_NE(PN_APP_IOD_nvdataChecksum(&r), 0x4A5A6B6Bu);
}

struct StartCase {
    const char*                               name;
    std::function<void(PN_APP_IOD_Nvdata_t&)> change;
    bool                                      seal;
    bool                                      kept;
};

TEST_F(Rema, StartupKeepsOnlyAValidRecord)
{
    const StartCase cases[] = {
        {"valid", [](PN_APP_IOD_Nvdata_t&) {}, true, true},
        {"version 2", [](PN_APP_IOD_Nvdata_t& r) { r.version = 2; }, true, false},
        {"bad checksum", [](PN_APP_IOD_Nvdata_t&) {}, false, false},
        {"station name longer than its field", [](PN_APP_IOD_Nvdata_t& r) { r.devNameLen = 257; }, true, false},
        {"ip suite longer than its field", [](PN_APP_IOD_Nvdata_t& r) { r.ipSuiteLen = 13; }, true, false},
        {"91 stored submodules", [](PN_APP_IOD_Nvdata_t& r) { r.subCfgLen = 1820; }, true, false},
        {"pdev longer than its field", [](PN_APP_IOD_Nvdata_t& r) { r.pdevLen = 1025; }, true, false},
        {"snmp location longer than its field", [](PN_APP_IOD_Nvdata_t& r) { r.snmpSysLocLen = 256; }, true, false},
        {"arfsu longer than its field", [](PN_APP_IOD_Nvdata_t& r) { r.arfsuLen = 21; }, true, false},
        {"full fields", [](PN_APP_IOD_Nvdata_t& r) { r.devNameLen = 256; r.subCfgLen = 1800; }, true, true},
        {"erased length", [](PN_APP_IOD_Nvdata_t& r) { r.pdevLen = 0xFFFF; }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        ipc_init_reset();
        dev = PN_API_IOD_new();
        PN_APP_IOD_Nvdata_t stored = resetRecord();
        std::memcpy(stored.devName, "plc-17", 6);
        stored.devNameLen = 6;
        c.change(stored);
        if (c.seal)
            sealRecord(stored);
        start(&stored);
        if (c.kept)
            EXPECT_EQ(bytesOf(ramNvData), bytesOf(stored));
        else
            EXPECT_EQ(bytesOf(ramNvData), bytesOf(resetRecord()));
        LINUX_stop();
    }
}

TEST_F(Rema, StartupWithoutStoredRecordUsesTheResetRecord)
{
    start();
    EXPECT_EQ(bytesOf(ramNvData), bytesOf(resetRecord()));
    /* Not written back until the first store. */
    EXPECT_EQ(recordWrites(), 0);
}

/* One failed read at start-up is tried again; only when every try fails does
 * start-up give up, with its line, and start from the reset record (never a
 * half-read one). Stores still reach Linux and are confirmed then. */
TEST_F(Rema, FailedReadIsRetriedBeforeStartingFromTheResetRecord)
{
    PN_APP_IOD_Nvdata_t stored = namedRecord();
    /* Three tries. */
    for (int faults : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << faults << " failed reads");
        const bool kept = faults < 3;
        SIM_reset();
        ipc_init_reset();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        dev = PN_API_IOD_new();
        startLinux(&stored);
        /* RAM still holds a valid record of its own (a warm restart): only
         * a read that succeeded may be kept. */
        ramNvData = resetRecord();
        std::memcpy(ramNvData.devName, "ram-09", 6);
        ramNvData.devNameLen = 6;
        sealRecord(ramNvData);
        LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, faults);
        EXPECT_EQ(PN_APP_IOD_remaInit(), kept ? 0u : 1u);
        EXPECT_EQ(bytesOf(ramNvData), bytesOf(kept ? stored : resetRecord()));
        EXPECT_EQ(SIM_consoleContains("saved data could not be read from Linux, 3 tries failed"), !kept);
        for (uint8_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 0, std::vector<uint8_t>(54, i)), 0u);
            ASSERT_TRUE(waitConfirm(i - 1u, 54));
        }
        EXPECT_TRUE(fileMatchesRam());
        EXPECT_EQ(ramNvData.devNameLen, kept ? 6u : 0u);
        LINUX_stop();
    }
}

/* Linux answers reads with a failure for a moment (150 ms) after the first
 * one: the tries are spaced, so start-up still gets the stored record and
 * keeps it, rather than starting from the reset record that the first store
 * (at the latest the submodule configuration of the first AR) writes over it.
 * Start-up runs in a task, as in the program, so time moves only while it
 * waits; Linux's busy spell ends in a task of its own. */
TEST_F(Rema, StartupReadOutwaitsABusyLinux)
{
    PN_APP_IOD_Nvdata_t stored = namedRecord();
    startLinux(&stored);
    LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_WRONG_TYPE, -1);
    SIM_startThread("linux_busy", [] {
        if (!LINUX_waitRequests(LINUX_REQ_NVM_READ, 1, 60000))
            return;
        SIM_sleepUs(150000);
        LINUX_setFault(LINUX_REQ_NVM_READ, LINUX_FAULT_NONE, 0);
    });
    std::atomic<bool>     done{false};
    std::atomic<uint32_t> result{99};
    SIM_startThread("app_main", [&] {
        result = PN_APP_IOD_remaInit();
        done = true;
    });
    ASSERT_TRUE(TEST_waitFor([&] { return done.load(); }, 60000));
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(bytesOf(ramNvData), bytesOf(stored));
    EXPECT_FALSE(SIM_consoleContains("could not be read"));
    /* Two refused tries, then the whole record piece by piece. */
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 2 + kPiecesPerWrite);

    /* The first store keeps the station name Linux had. */
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 0, std::vector<uint8_t>(54, 'k')), 0u);
    ASSERT_TRUE(waitConfirm(0, 54));
    EXPECT_TRUE(fileMatchesRam());
    EXPECT_EQ(ramNvData.devNameLen, 6u);
}

/* Without its lock the saved data are not opened at all: Linux's record is
 * neither read nor overwritten by a store. */
TEST_F(Rema, NoLockLeavesLinuxRecordUntouched)
{
    PN_APP_IOD_Nvdata_t stored = namedRecord();
    startLinux(&stored);
    OSAL_SIM_failNamedMutexCreate("PN_APP_IOD_remaLock");
    EXPECT_EQ(PN_APP_IOD_remaInit(), PN_APP_IOD_REMA_NO_LOCK);
    EXPECT_TRUE(SIM_consoleContains("saved-data mutex could not be created"));
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_READ), 0);
    EXPECT_TRUE(LINUX_handshakeAnswers().empty());

    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'x'}), 1u);
    EXPECT_EQ(PN_APP_IOD_remaTriggerStore(), 1u);
    EXPECT_EQ(PN_APP_IOD_cbResetToFactory(dev, PN_API_IOD_RtfResetAll), 0u);
    EXPECT_EQ(LINUX_requestCount(LINUX_REQ_NVM_WRITE), 0);
    EXPECT_EQ(file(), bytesOf(stored));
}

/* ------------------------------------------------------------ kinds */

struct KindCase {
    PN_API_IOD_RemaDataType_t kind;
    uint32_t                  instance;
    size_t                    offset;  /* 0: not kept */
    uint16_t                  maxlen;
    size_t                    lenOffset; /* 0: fixed block */
};

TEST_F(Rema, StoreRestoreAndFreePerKind)
{
    start();
    const KindCase cases[] = {
        {PN_API_IOD_RemaDataMacAddr, 0, 0, 0, 0},
        {PN_API_IOD_RemaDataDevName, 0, 16818, 256, 16816},
        {PN_API_IOD_RemaDataIpSuite, 0, 10, 12, 8},
        {PN_API_IOD_RemaDataPdevRecord, 0, 17076, 1024, 17074},
        {PN_API_IOD_RemaDataIm1, 0, 22, 54, 0},
        {PN_API_IOD_RemaDataIm1, 89, 22 + 89 * 54, 54, 0},
        {PN_API_IOD_RemaDataIm1, 90, 0, 0, 0},
        {PN_API_IOD_RemaDataIm2, 7, 4882 + 7 * 16, 16, 0},
        {PN_API_IOD_RemaDataIm2, 90, 0, 0, 0},
        {PN_API_IOD_RemaDataIm3, 1, 6322 + 54, 54, 0},
        {PN_API_IOD_RemaDataIm4, 2, 11182 + 108, 54, 0},
        {PN_API_IOD_RemaDataSnmpSysName, 0, 16044, 255, 16042},
        {PN_API_IOD_RemaDataSnmpSysCont, 0, 16302, 255, 16300},
        {PN_API_IOD_RemaDataSnmpSysLoc, 0, 16560, 255, 16558},
        {PN_API_IOD_RemaDataPrivateData, 0, 0, 0, 0},
        {PN_API_IOD_RemaDataArFsu, 0, 18102, 20, 18100},
        {PN_API_IOD_RemaDataSubmodCfg, 0, 18124, 1800, 18122},
        {PN_API_IOD_RemaDataSubmodCfg, 1, 18144, 1780, 18122},
        {PN_API_IOD_RemaDataSubmodCfg, 90, 0, 0, 0},
        {PN_API_IOD_RemaDataVendorParam, 0, 0, 0, 0},
        {static_cast<PN_API_IOD_RemaDataType_t>(15), 0, 0, 0, 0},
    };
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&ramNvData);
    uint8_t        seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " instance " << c.instance);
        std::vector<uint8_t> data(c.offset ? c.maxlen : 8);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(seed + i);
        seed += 17;
        auto before = bodyOf(ramNvData);

        /* One byte too many is refused and changes nothing. */
        std::vector<uint8_t> tooLong(data.size() + 1, 0x5A);
        EXPECT_EQ(store(c.kind, c.instance, tooLong), 1u);
        EXPECT_EQ(bodyOf(ramNvData), before);

        const uint8_t* p = nullptr;
        uint32_t       len = 0;
        if (c.offset == 0) {
            EXPECT_EQ(store(c.kind, c.instance, data), 1u);
            EXPECT_EQ(bodyOf(ramNvData), before);
            EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, c.kind, c.instance, &p, &len), 1u);
            continue;
        }
        EXPECT_EQ(store(c.kind, c.instance, data), 0u);
        EXPECT_EQ(std::memcmp(base + c.offset, data.data(), data.size()), 0);
        if (c.lenOffset) {
            uint16_t stored;
            std::memcpy(&stored, base + c.lenOffset, 2);
            EXPECT_EQ(stored, c.maxlen);
        }
        ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, c.kind, c.instance, &p, &len), 0u);
        EXPECT_EQ(len, c.maxlen);
        /* A copy, which stays as handed out until it is given back. */
        EXPECT_EQ(store(c.kind, c.instance, std::vector<uint8_t>(data.size(), 0x00)), 0u);
        EXPECT_EQ(std::memcmp(p, data.data(), data.size()), 0);
        EXPECT_EQ(PN_APP_IOD_cbFreeRemaMem(dev, p), 0u);
    }
    /* A last I&M store of a size of its own: once it is confirmed, the write
     * task is done with RAM. */
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm2, 60, std::vector<uint8_t>(9, 0x7E)), 0u);
    ASSERT_TRUE(waitConfirm(0, 9));
    EXPECT_TRUE(fileMatchesRam());
}

TEST_F(Rema, RestoreEdgeCases)
{
    start();
    const uint8_t* p = nullptr;
    uint32_t       len = 0;
    /* An erased length reads as 0 and becomes 0 in RAM. */
    ramNvData.snmpSysNameLen = 0xFFFF;
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataSnmpSysName, 0, &p, &len), 1u);
    EXPECT_EQ(ramNvData.snmpSysNameLen, 0u);

    SIM_consoleClear();
    /* Never stored: absent. I&M blocks are always there (spaces after a reset). */
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, &p, &len), 1u);
    ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, &p, &len), 0u);
    EXPECT_EQ(len, 54u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 54), std::string(54, ' '));
    EXPECT_EQ(PN_APP_IOD_cbFreeRemaMem(dev, p), 0u);
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, nullptr, &len), 1u);
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, &p, nullptr), 1u);
    size_t lines = 0;
    for (const auto& l : SIM_consoleLines())
        lines += l == "Restore remanent memory indicated." ? 1 : 0;
    EXPECT_EQ(lines, 4u);

    /* A null source is refused; a store of 0 bytes empties the item. */
    EXPECT_EQ(PN_APP_IOD_cbStoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, 4, nullptr), 1u);
    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'a', 'b'}), 0u);
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, &p, &len), 0u);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(PN_APP_IOD_cbStoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, 0, p), 0u);
    EXPECT_EQ(PN_APP_IOD_cbFreeRemaMem(dev, p), 0u);
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, &p, &len), 1u);

    /* The submodule list from a later element never reaches past the record. */
    std::vector<uint8_t> cfg(1800, 0x11);
    cfg.back() = 0x22;
    EXPECT_EQ(store(PN_API_IOD_RemaDataSubmodCfg, 0, cfg), 0u);
    ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataSubmodCfg, 89, &p, &len), 0u);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + len), std::vector<uint8_t>(cfg.end() - 20, cfg.end()));

    /* Three copies can be out at once, each with its own bytes; a fourth
     * restore finds none free until one is given back. */
    const uint8_t* q = nullptr;
    const uint8_t* r = nullptr;
    const uint8_t* extra = nullptr;
    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'d', 'e', 'v'}), 0u);
    ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataDevName, 0, &q, &len), 0u);
    ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, &r, &len), 0u);
    EXPECT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, &extra, &len), 1u);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 20), std::string(19, '\x11') + '\x22');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q), 3), "dev");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 54), std::string(54, ' '));
    EXPECT_EQ(PN_APP_IOD_cbFreeRemaMem(dev, q), 0u);
    ASSERT_EQ(PN_APP_IOD_cbRestoreRemaMem(dev, PN_API_IOD_RemaDataIm1, 5, &extra, &len), 0u);
    for (const uint8_t* lent : {p, r, extra})
        EXPECT_EQ(PN_APP_IOD_cbFreeRemaMem(dev, lent), 0u);
}

/* ------------------------------------------------------------ writing to Linux */

TEST_F(Rema, StoreWritesTheWholeRecordAndConfirmsAfterIt)
{
    start();
    std::vector<uint8_t> im1(54, 'x');
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 3, im1), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return confirms() == 1; }));
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{54u});
    EXPECT_TRUE(fileMatchesRam());
    EXPECT_EQ(recordWrites(), 1);
    EXPECT_EQ(ramNvData.checkSum, PN_APP_IOD_nvdataChecksum(&ramNvData));
}

/* Stores made while a write is under way retrigger it. Only a write that
 * carried every I&M store taken so far confirms, once, with the latest one's
 * size: the first write, which carried only the station name, confirms
 * nothing (the stack would take it as the answer to the I&M write). */
TEST_F(Rema, StoreDuringAWriteIsConfirmedOnlyByTheWriteThatCarriesIt)
{
    start();
    {
        /* Hold Linux's answers: the first write stays under way. */
        std::lock_guard<std::recursive_mutex> hold(IPC_SIM_isrLock());
        EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'p', 'l', 'c'}), 0u);
        ASSERT_TRUE(TEST_waitFor([] { return LINUX_requestCount(LINUX_REQ_NVM_WRITE) >= 1; }));
        EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 0, std::vector<uint8_t>(54, 'f')), 0u);
        EXPECT_EQ(store(PN_API_IOD_RemaDataIm2, 0, std::vector<uint8_t>(16, 'd')), 0u);
        /* Nothing has reached Linux yet: nothing is confirmed. */
        EXPECT_EQ(confirms(), 0u);
    }
    ASSERT_TRUE(waitConfirm(0, 16));
    EXPECT_EQ(recordWrites(), 2);
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{16u});
    EXPECT_TRUE(fileMatchesRam());
    EXPECT_EQ(ramNvData.devNameLen, 3u);
}

TEST_F(Rema, FailedWriteIsRetriedBeforeTheStoreIsConfirmed)
{
    start();
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1);
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm3, 4, std::vector<uint8_t>(54, 7)), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return confirms() == 1; }));
    EXPECT_EQ(recordWrites(), 2);
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{54u});
    EXPECT_TRUE(fileMatchesRam());
}

/* Linux refuses every write: after its retries the store stays unconfirmed.
 * Once Linux takes writes again, the next change of any kind writes
 * everything, and that write confirms the I&M store it carries (once). */
TEST_F(Rema, PersistentWriteFailureStopsRetryingAndNeverConfirms)
{
    start();
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, -1);
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 2, std::vector<uint8_t>(54, 7)), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return recordWrites() == 1 + kWriteRetries; }));
    ASSERT_TRUE(LINUX_idle());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recordWrites(), 1 + kWriteRetries);
    EXPECT_EQ(confirms(), 0u);

    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_NONE, 0);
    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'n'}), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return confirms() == 1; }));
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{54u});
    EXPECT_TRUE(fileMatchesRam());
    EXPECT_EQ(ramNvData.im1[2].tagFunction[0], 7u);
    /* The station name alone is never confirmed. */
    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'m'}), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return recordWrites() == 3 + kWriteRetries; }));
    ASSERT_TRUE(LINUX_idle());
    EXPECT_EQ(confirms(), 1u);
}

/* After a run of failures has used up one change's retries, the next change
 * gets retries of its own: its write failing once is tried again and the
 * store is confirmed. */
TEST_F(Rema, EachChangeGetsItsOwnRetries)
{
    start();
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, -1);
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, 0, std::vector<uint8_t>(54, 7)), 0u);
    const int streak = 1 + kWriteRetries;
    ASSERT_TRUE(TEST_waitFor([&] { return recordWrites() == streak; }));
    ASSERT_TRUE(LINUX_idle());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1);
        EXPECT_EQ(store(PN_API_IOD_RemaDataIm2, 0, std::vector<uint8_t>(16, static_cast<uint8_t>(round))), 0u);
        ASSERT_TRUE(TEST_waitFor([&] { return confirms() >= static_cast<size_t>(round); }));
        EXPECT_TRUE(fileMatchesRam());
    }
    /* The first round's write carried the I&M1 store too: one confirmation. */
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), (std::vector<uint32_t>{16u, 16u}));
    EXPECT_EQ(recordWrites(), streak + 4);
}

TEST_F(Rema, ConcurrentStoresAlwaysReachLinuxAsAConsistentRecord)
{
    start();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 40; ++i) {
                std::vector<uint8_t> im(54, static_cast<uint8_t>(t * 40 + i));
                EXPECT_EQ(store(PN_API_IOD_RemaDataIm1, static_cast<uint32_t>(t), im), 0u);
                std::vector<uint8_t> name(static_cast<size_t>(1 + i), static_cast<uint8_t>('a' + t));
                EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, name), 0u);
            }
        });
    for (auto& w : writers)
        w.join();
    /* A last I&M store with a size of its own marks the end. */
    EXPECT_EQ(store(PN_API_IOD_RemaDataIm2, 60, std::vector<uint8_t>(9, 0x42)), 0u);
    ASSERT_TRUE(waitConfirm(0, 9));
    EXPECT_TRUE(fileMatchesRam());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ramNvData.im1[t].tagFunction[0], static_cast<uint8_t>(t * 40 + 39));
    /* Never more confirmations than I&M stores. */
    EXPECT_LE(confirms(), 161u);
}

/* ------------------------------------------------------------ factory reset */

TEST_F(Rema, FactoryResetPerOption)
{
    struct Case {
        uint8_t option;
        bool    clearsComm;
        bool    clearsIm;
    };
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, true, false},
                          {3, false, false}, {4, false, false}, {9, true, true}};
    start();
    uint8_t round = 0;
    size_t  confirmed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << int(c.option));
        /* New content each round, so the file matches RAM only once the last write is done. */
        round++;
        ASSERT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'s', round}), 0u);
        ASSERT_EQ(store(PN_API_IOD_RemaDataIpSuite, 0, std::vector<uint8_t>(12, round)), 0u);
        ASSERT_EQ(store(PN_API_IOD_RemaDataSubmodCfg, 0, std::vector<uint8_t>(80, round)), 0u);
        ASSERT_EQ(store(PN_API_IOD_RemaDataIm1, 0, std::vector<uint8_t>(54, 'i')), 0u);
        ASSERT_TRUE(waitConfirm(confirmed, 54));
        ASSERT_TRUE(fileMatchesRam());
        confirmed = confirms();
        auto before = bytesOf(ramNvData);
        int  writes = recordWrites();
        SIM_consoleClear();

        EXPECT_EQ(PN_APP_IOD_cbResetToFactory(dev, static_cast<PN_API_IOD_RtfOption_t>(c.option)), 0u);
        EXPECT_TRUE(SIM_consoleContains("Factory Reset memory indicated.\r\n"));
        if (!c.clearsComm) {
            EXPECT_EQ(bytesOf(ramNvData), before);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(recordWrites(), writes);
            continue;
        }
        EXPECT_EQ(ramNvData.version, 1u);
        EXPECT_EQ(ramNvData.devNameLen, 0u);
        EXPECT_EQ(ramNvData.ipSuiteLen, 0u);
        EXPECT_EQ(ramNvData.subCfgLen, 0u);
        EXPECT_EQ(ramNvData.subCfgList[0].api, 0u);
        EXPECT_EQ(ramNvData.im1[0].tagFunction[0], c.clearsIm ? ' ' : 'i');
        if (c.clearsIm) {
            PN_APP_IOD_Nvdata_t now = ramNvData;
            now.checkSum = 0;
            EXPECT_EQ(bytesOf(now), bytesOf(resetRecord()));
        }
        /* The reset is written; it was no store, so nothing is confirmed. */
        ASSERT_TRUE(TEST_waitFor([&] { return recordWrites() == writes + 1; }));
        ASSERT_TRUE(LINUX_idle());
        ASSERT_TRUE(TEST_waitFor([&] { return fileMatchesRam(); }));
        EXPECT_EQ(confirms(), confirmed);
    }
}

/* Option 2 over its whole range: every byte of offsets 0 to 21 and 16042 to
 * 19923 cleared (version 1, checksum of the write), every I&M byte kept. */
TEST_F(Rema, FactoryResetOfCommunicationClearsExactlyItsRange)
{
    start();
    uint8_t* rec = reinterpret_cast<uint8_t*>(&ramNvData);
    for (size_t i = 0; i < sizeof ramNvData; ++i)
        rec[i] = static_cast<uint8_t>(0x11 + i % 0xE0);
    const std::vector<uint8_t> before = bytesOf(ramNvData);
    EXPECT_EQ(PN_APP_IOD_cbResetToFactory(dev, PN_API_IOD_RtfResetCommParam), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return recordWrites() == 1; }));
    ASSERT_TRUE(LINUX_idle());
    ASSERT_TRUE(TEST_waitFor([&] { return fileMatchesRam(); }));
    const std::vector<uint8_t> after = file();
    ASSERT_EQ(after.size(), sizeof ramNvData);
    for (size_t i = 4; i < after.size(); ++i) {
        uint8_t want = 0;
        if (i == 4)
            want = 1; /* version */
        else if (i >= 22 && i <= 16041)
            want = before[i];
        ASSERT_EQ(after[i], want) << "offset " << i;
    }
}

/* ------------------------------------------------------------ through the stack */

TEST_F(Rema, ImWriteFromTheControllerIsSavedBeforeItIsAnswered)
{
    PN_APP_IOD_Nvdata_t stored = namedRecord();
    start(&stored);
    startStack();
    /* The stack took the stored station name over at start-up. */
    EXPECT_EQ(PN_SIM_stationName(), "plc-17");

    PN_API_IOD_RealSubmod_t* real = nullptr;
    ASSERT_EQ(PN_API_IOD_getRealSubmod(dev, &real, 0, 1, 1), 0u);
    uint32_t instance = real->index;
    std::vector<uint8_t> im1(54, ' ');
    std::memcpy(im1.data(), "conveyor 3", 10);
    std::memcpy(im1.data() + 32, "hall B", 6);
    auto w = PNC_writeIm(0, 1, 1, 0xAFF1, im1);
    ASSERT_EQ(w.status, PNC_REC_DONE);

    /* Answered only once Linux holds it, with a valid checksum. */
    auto f = file();
    ASSERT_EQ(f.size(), sizeof(PN_APP_IOD_Nvdata_t));
    PN_APP_IOD_Nvdata_t saved;
    std::memcpy(&saved, f.data(), sizeof saved);
    EXPECT_TRUE(PN_APP_IOD_nvdataValid(&saved));
    EXPECT_EQ(std::memcmp(&saved.im1[instance], im1.data(), 54), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(saved.devName), saved.devNameLen), "plc-17");
    EXPECT_EQ(PNC_readIm(0, 1, 1, 0xAFF1).data, im1);
    EXPECT_EQ(PNC_writeIm(0, 1, 1, 0xAFF2, std::vector<uint8_t>(15, 1)).errState.errCode1, 0xB1);

    /* The next start reads it back. */
    SIM_reset();
    ipc_init_reset();
    std::memset(&ramNvData, 0, sizeof ramNvData);
    start();
    EXPECT_EQ(std::memcmp(&ramNvData.im1[instance], im1.data(), 54), 0);
}

/* A controller reads I&M1 (the stack's record task restores it and copies
 * what it got) while DCP resets the device to factory settings (the PNO task
 * rewrites the record): each answer is one whole block, old or new. */
TEST_F(Rema, ImReadBesideAFactoryResetIsOneWholeBlock)
{
    start();
    startStack();
    constexpr int              kRounds = 100;
    const std::vector<uint8_t> blank(54, ' '), tagged(54, 'T');
    std::atomic<bool>          resetsDone{false};
    std::atomic<int>           resets{0};
    std::thread                pno([&] {
        while (resets.load() < kRounds && PNC_resetToFactory(PN_API_IOD_RtfResetAll) == 0)
            resets++;
        resetsDone = true;
    });
    int reads = 0, mixed = 0, failed = 0;
    while ((!resetsDone.load() || reads < kRounds) && failed == 0) {
        /* Taken at once; its confirmation is not what this test waits for. */
        (void)PNC_writeIm(0, 1, 1, 0xAFF1, tagged, 0);
        PNC_RecordResult r = PNC_readIm(0, 1, 1, 0xAFF1);
        if (r.status != PNC_REC_DONE) {
            failed++;
            break;
        }
        if (r.data != blank && r.data != tagged)
            mixed++;
        reads++;
    }
    pno.join();
    EXPECT_EQ(resets.load(), kRounds);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mixed, 0);
}

/* A controller's I&M write after Linux refused a run of writes: its own
 * write failing once is retried, and the write is answered. */
TEST_F(Rema, ImWriteAfterAFailureStreakIsAnswered)
{
    start();
    startStack();
    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, -1);
    EXPECT_EQ(store(PN_API_IOD_RemaDataDevName, 0, {'p', 'l', 'c'}), 0u);
    ASSERT_TRUE(TEST_waitFor([] { return recordWrites() == 1 + kWriteRetries; }));
    ASSERT_TRUE(LINUX_idle());

    LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, 1);
    std::vector<uint8_t> im1(54, ' ');
    std::memcpy(im1.data(), "after the streak", 16);
    auto w = PNC_writeIm(0, 1, 1, 0xAFF1, im1);
    EXPECT_EQ(w.status, PNC_REC_DONE);
    EXPECT_TRUE(fileMatchesRam());
    EXPECT_EQ(PNC_readIm(0, 1, 1, 0xAFF1).data, im1);
}

/* A controller's I&M1 write taken while a write of another store is under
 * way (a station name, the submodule configuration an AR stores at start-up,
 * the blank I&M2 a pull stores without waiting). That write did not carry
 * the I&M1 data, so it must not answer the controller: the answer comes only
 * from a write that did, and Linux's record holds the data at that moment;
 * when Linux refuses every later write, the write stays unanswered. */
TEST_F(Rema, ImWriteIsAnsweredOnlyOnceLinuxHoldsItsData)
{
    struct Case {
        const char*               name;
        PN_API_IOD_RemaDataType_t kind;
        uint32_t                  instance;
        std::vector<uint8_t>      data;
        bool                      linuxRefusesLater;
    };
    const std::vector<uint8_t> subCfg(40, 0x11);
    const std::vector<Case>    cases = {
        {"station name, later writes refused", PN_API_IOD_RemaDataDevName, 0, {'p', 'l', 'c', '-', '9'}, true},
        {"station name", PN_API_IOD_RemaDataDevName, 0, {'p', 'l', 'c', '-', '9'}, false},
        {"submodule configuration", PN_API_IOD_RemaDataSubmodCfg, 0, subCfg, false},
        {"submodule configuration, later writes refused", PN_API_IOD_RemaDataSubmodCfg, 0, subCfg, true},
        {"blank I&M2 of a pulled submodule", PN_API_IOD_RemaDataIm2, 1, std::vector<uint8_t>(16, ' '), false},
        {"blank I&M2 of a pulled submodule, later writes refused", PN_API_IOD_RemaDataIm2, 1,
         std::vector<uint8_t>(16, ' '), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIM_reset();
        ipc_init_reset();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        dev = PN_API_IOD_new();
        g_imStores = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(e.path());
        {
            std::lock_guard<std::mutex> lk(answeredMutex);
            answeredSaved.clear();
        }
        answeredLocked = 0;
        start();
        startStack();
        const uint32_t       instance = imInstance();
        std::vector<uint8_t> im1(54, ' ');
        std::memcpy(im1.data(), "press 4", 7);
        watchAnswers(instance, im1);

        std::future<PNC_RecordResult> w;
        {
            /* Hold Linux's answers: the write of the first store stays under way. */
            std::lock_guard<std::recursive_mutex> hold(IPC_SIM_isrLock());
            ASSERT_EQ(store(c.kind, c.instance, c.data), 0u);
            ASSERT_TRUE(TEST_waitFor([] { return LINUX_requestCount(LINUX_REQ_NVM_WRITE) >= 1; }));
            w = std::async(std::launch::async, [&] { return PNC_writeIm(0, 1, 1, 0xAFF1, im1, 1000); });
            ASSERT_TRUE(TEST_waitFor([] { return g_imStores.load() == 1; }));
            if (c.linuxRefusesLater)
                LINUX_setFault(LINUX_REQ_NVM_WRITE, LINUX_FAULT_WRITE_FAIL, -1, kPiecesPerWrite - 1);
        }
        PNC_RecordResult r = w.get();
        ASSERT_TRUE(LINUX_idle());
        auto f = file();
        ASSERT_EQ(f.size(), sizeof(PN_APP_IOD_Nvdata_t));
        const bool im1InFile =
            std::memcmp(f.data() + offsetof(PN_APP_IOD_Nvdata_t, im1) + instance * 54, im1.data(), 54) == 0;
        if (c.linuxRefusesLater) {
            EXPECT_EQ(r.status, PNC_REC_PENDING);
            EXPECT_FALSE(im1InFile);
            EXPECT_EQ(confirms(), 0u);
            EXPECT_EQ(recordWrites(), 2 + kWriteRetries);
        } else {
            EXPECT_EQ(r.status, PNC_REC_DONE);
            EXPECT_TRUE(im1InFile);
            /* One confirmation, for the I&M1 store, given with its data at Linux. */
            EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{54u});
            EXPECT_EQ(answers(), std::vector<bool>{true});
            EXPECT_EQ(answeredLocked.load(), 0);
        }
        /* The first store reached Linux either way. */
        if (c.kind == PN_API_IOD_RemaDataDevName) {
            EXPECT_EQ(std::memcmp(f.data() + offsetof(PN_APP_IOD_Nvdata_t, devName), c.data.data(), c.data.size()),
                      0);
        }
        LINUX_stop();
    }
}

/* A stream of other stores: a station name set by DCP or new PDEV data,
 * stored by the PNO task as each write of the record begins, so that every
 * write has a newer store behind it, until the controller has its answer.
 * The I&M write is still answered, by the first write queued after its
 * store, with its data at Linux. */
TEST_F(Rema, StreamOfOtherStoresNeverHoldsBackAnImWrite)
{
    start();
    startStack();
    const uint32_t       instance = imInstance();
    std::vector<uint8_t> im1(54, ' ');
    std::memcpy(im1.data(), "line 2 feeder", 13);
    std::atomic<int> atAnswer{-1};
    watchAnswers(instance, im1, [&] { atAnswer = recordWrites(); });
    int streamed = 0;
    LINUX_setNvmRequestHook([&](const LINUX_NvmRequest& r) {
        if (r.cmd != 2 || r.offset != 0 || atAnswer.load() >= 0 || streamed >= 2000)
            return;
        streamed++;
        if (streamed % 2)
            EXPECT_TRUE(PN_SESSION_dcpSetName("station-" + std::to_string(streamed)));
        else
            EXPECT_TRUE(PNC_writePdev(std::vector<uint8_t>(10u + static_cast<size_t>(streamed % 900), 0x5A)));
    });
    EXPECT_TRUE(PN_SESSION_dcpSetName("station-0"));
    ASSERT_TRUE(TEST_waitFor([&] { return recordWrites() >= 2; }));
    PNC_RecordResult r = PNC_writeIm(0, 1, 1, 0xAFF1, im1, 10000);
    EXPECT_EQ(r.status, PNC_REC_DONE);
    ASSERT_TRUE(LINUX_idle());
    LINUX_setNvmRequestHook(nullptr);
    EXPECT_EQ(PN_SIM_dataStoreCompletes(), std::vector<uint32_t>{54u});
    EXPECT_EQ(answers(), std::vector<bool>{true});
    EXPECT_EQ(answeredLocked.load(), 0);
    /* The write under way at the store ends unanswered; the next one answers. */
    EXPECT_LE(atAnswer.load(), g_writesAtImStore.load() + 2);
}

} // namespace
