/* Error-log, alarm, asynchronous-request and IP-address callbacks. */
#include "pn_test_support.h"

namespace {

// Calls the callbacks directly or lets the controller model trigger them, and checks mostly the
// console text. The handle h stays null until startDevice() is called, so tests that need no stack
// pass nullptr instead.
class Events : public PnTest {
protected:
    PN_API_IOD_Handle_t* h = nullptr;

    /* A started device on the stack model, without the Linux links. */
    void startDevice() { pntest::startDevice(h); }
};

TEST_F(Events, ErrorLogLevelTable)
{
    // Levels 3 to 9 only print a line and level 2 also stops the device. Levels 0, 1 and
    // everything from 10 up are silent; the largest value checks that a level is never used
    // unchecked to pick a text.
    const struct {
        uint32_t    level;
        const char* text;
        bool        stops;
    } rows[] = {
        {0, nullptr, false},
        {1, nullptr, false},
        {2, "Error (ERROR_FATAL): IO device stopped\r\n", true},
        {3, "Error (ERROR)\r\n", false},
        {4, "Error (WARNING_HIGH)\r\n", false},
        {5, "Error (WARNING)\r\n", false},
        {6, "Error (NOTE_HIGH)\r\n", false},
        {7, "Error (NOTE)\r\n", false},
        {8, "Error (CHAT_HIGH)\r\n", false},
        {9, "Error (CHAT)\r\n", false},
        {10, nullptr, false},
        {0xFFFFFFFFu, nullptr, false},
    };
    for (const auto& r : rows) {
        // Each row needs a fresh device, because the fatal level leaves it stopped for the rows
        // after it.
        SIM_reset();
        OSAL_registerPrintOut(nullptr, TEST_consoleHook);
        startDevice();
        // Start-up prints lines of its own, which would break the exact comparison below.
        SIM_consoleClear();
        PN_APP_IOD_cbErrorLog(h, r.level);
        EXPECT_EQ(SIM_consoleText(), r.text ? r.text : "") << r.level;
        EXPECT_EQ(PN_SIM_isStopped(), r.stops) << r.level;
    }
}

TEST_F(Events, FatalStackErrorStopsTheDevice)
{
    startDevice();
    PNC_ArParams p;
    p.expected = PNC_defaultExpected();
    // An AR has to be up first, otherwise inactive cyclic exchange at the end would prove nothing.
    ASSERT_TRUE(PNC_connect(p).ok);
    ASSERT_TRUE(PNC_stackError(2));
    EXPECT_TRUE(SIM_consoleContains("Error (ERROR_FATAL): IO device stopped\r\n"));
    EXPECT_TRUE(PN_SIM_isStopped());
    EXPECT_FALSE(PN_SIM_cyclicActive());
    EXPECT_FALSE(PNC_sendFrame(1)) << "the stopped device serves no frames";
    // Asking a stopped device to send data still returns 0 rather than an error.
    EXPECT_EQ(PN_API_IOD_initiateDataWrite(h), 0u);
}

TEST_F(Events, AlarmWithoutUserDataEndsWithAFullStop)
{
    // Zeroed, so there is no user data: the text must then end with a full stop after the sequence
    // number.
    PN_API_IOD_DevAlarmData_t a{};
    a.arNum = 1;
    a.sessionKey = 2;
    a.api = 0;
    a.slot = 1;
    a.subslot = 2;
    a.modId = 0x03010300u;
    a.submodId = 0x31030004u;
    a.alarmPriority = 1;
    a.alarmType = 1;
    a.alarmSequence = 5;
    PN_APP_IOD_cbDevAlarm(nullptr, &a);
    // The ids are printed in decimal: 0x03010300 is 50397952 and 0x31030004 is 822280196.
    EXPECT_EQ(SIM_consoleText(),
              "Alarm received from IO controller: AR = 1, session key = 2, API = 0, slot = 1, subslot = 2,"
              "         module = 50397952, submodule = 822280196, priority = 1, type = 1, sequence = 5.\r\n");
}

TEST_F(Events, AlarmUserDataIsPrintedWithItsLengthAndIdsUnsigned)
{
    static const char data[6] = {'a', 'b', 'c', 'd', 'e', 'f'}; /* no terminator */
    PN_API_IOD_DevAlarmData_t a{};
    a.arNum = 1;
    // This value and the ids below have the top bit set, so printing them as signed numbers would
    // give negative values.
    a.api = 0x80000000u;
    a.modId = 0xFFFFFFFFu;
    a.submodId = 0x80000001u;
    // Shorter than the array: only "abc" may appear, which shows that the length ends the text and
    // not a terminator.
    a.userAlarmDataLen = 3;
    a.userAlarmData = reinterpret_cast<const uint8_t*>(data);
    PN_APP_IOD_cbDevAlarm(nullptr, &a);
    EXPECT_TRUE(SIM_consoleContains("API = 2147483648"));
    EXPECT_TRUE(SIM_consoleContains("module = 4294967295, submodule = 2147483649"));
    EXPECT_TRUE(SIM_consoleContains(", alarm data = abc\r\n"));

    SIM_consoleClear();
    // The length is still 3, so the callback must check the pointer as well and fall back to the
    // form without data.
    a.userAlarmData = nullptr; /* a length without data */
    PN_APP_IOD_cbDevAlarm(nullptr, &a);
    EXPECT_TRUE(SIM_consoleContains("sequence = 0.\r\n"));
    SIM_consoleClear();
    // A missing alarm record is ignored without printing.
    PN_APP_IOD_cbDevAlarm(nullptr, nullptr);
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(Events, AlarmFromTheControllerReachesTheCallback)
{
    startDevice();
    PNC_ArParams p;
    p.sessionKey = 9;
    p.expected = PNC_defaultExpected();
    ASSERT_TRUE(PNC_connect(p).ok);
    // Slot, subslot and sequence come from the alarm, while the AR number and session key in the
    // printed line come from the connection it arrives on.
    PNC_Alarm al;
    al.slot = 1;
    al.subslot = 2;
    al.sequence = 3;
    al.userData = {'h', 'i'};
    ASSERT_TRUE(PNC_sendAlarm(1, al));
    EXPECT_TRUE(SIM_consoleContains("AR = 1, session key = 9, API = 0, slot = 1, subslot = 2,"));
    EXPECT_TRUE(SIM_consoleContains("sequence = 3, alarm data = hi\r\n"));
}

TEST_F(Events, AsyncRequestDoneTable)
{
    const PN_API_IOD_DevAddr_t addr{1, 0x8001};
    // Success needs both an AR other than 0 and a status of 0. The second row has a good status
    // but no AR and still counts as failed.
    const struct {
        uint32_t    arNum, status;
        const char* first;
    } rows[] = {
        {1, 0, "Asynchronous request sent: "},
        {0, 0, "Asynchronous request failed: "},
        {1, 5, "Asynchronous request failed: "},
    };
    for (const auto& r : rows) {
        SIM_consoleClear();
        PN_APP_IOD_cbAsyncReqDone(nullptr, r.arNum, PN_API_IOD_AlarmReturnOfSubmod, 0, &addr, r.status, 0xBEEF);
        // The subslot is printed in decimal, so 0x8001 becomes 32769, and the user tag in
        // lower-case hex without a prefix.
        EXPECT_EQ(SIM_consoleText(), std::string(r.first) + "AR = " + std::to_string(r.arNum) +
                                         ", alarm type = 6, API = 0, slot = 1, subslot = 32769, user tag: beef\r\n");
    }
    SIM_consoleClear();
    // Without an address there is no place to report, so nothing is printed even though the status
    // is good.
    PN_APP_IOD_cbAsyncReqDone(nullptr, 1, PN_API_IOD_AlarmProc, 0, nullptr, 0, 0);
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(Events, PlugWithoutAnArReportsAFailedRequest)
{
    startDevice();
    // No controller is connected, so the alarm that follows the plug has no AR to go to. The plug
    // itself succeeds; only the request is reported as failed, with AR 0.
    PN_API_IOD_DevAddr_t a{2, 1};
    ASSERT_EQ(PN_API_IOD_plugSubmod(h, 0, &a, 0x03010300u, 0x03010301u, 0, 0, 3, nullptr, 0x80), 0u);
    EXPECT_TRUE(SIM_consoleContains("Asynchronous request failed: AR = 0, alarm type = 6, API = 0, slot = 2, "
                                    "subslot = 1, user tag: 0\r\n"));
}

TEST_F(Events, NewIpAddressIsPrintedOctetByOctet)
{
    auto ip = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | (b << 8) | (c << 16) | (d << 24); };
    PN_APP_IOD_cbReportipAddr(nullptr, ip(192, 168, 1, 10), ip(255, 255, 255, 0), ip(192, 168, 1, 1));
    EXPECT_EQ(SIM_consoleText(),
              "IP address = 192.168.1.10, Subnet mask = 255.255.255.0, Default router = 192.168.1.1\r\n");
    startDevice();
    SIM_consoleClear();
    ASSERT_TRUE(PNC_setIpSuite(ip(10, 0, 0, 7), ip(255, 0, 0, 0), 0));
    EXPECT_EQ(SIM_consoleText(), "IP address = 10.0.0.7, Subnet mask = 255.0.0.0, Default router = 0.0.0.0\r\n");
}

TEST_F(Events, DcpSignalFromTheController)
{
    PN_APP_IOD_ledInit(); /* before the stack starts, as the main task does */
    startDevice();
    ASSERT_TRUE(PNC_dcpSignal(1, 2));
    // The signal shows in the blink entry of the shared ledContext, and stopping it must bring
    // that entry back to 0.
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, 31u);
    ASSERT_TRUE(PNC_dcpSignalStop(1));
    EXPECT_EQ(ledContext.led[PN_API_IOD_LedBlink].setState, 0u);
    EXPECT_TRUE(SIM_consoleContains("DCP signal request received on Port 1\r\n"));
}

} // namespace
