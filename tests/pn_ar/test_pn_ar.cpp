/* AR bookkeeping, the ownership decision, end of parameterisation, ready for
 * input and the whole connect sequence of a controller. */
#include "pn_ar_fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pn_controller.h"

namespace {

// The first octet sits in the lowest byte, giving 0x0A00A8C0, which the connect line prints as
// 192.168.0.10.
constexpr uint32_t kIp192_168_0_10 = 192u | (168u << 8) | (0u << 16) | (10u << 24);

// Matches a whole line, without its line end; part of a line does not count.
bool consoleHasLine(const std::string& line)
{
    auto lines = SIM_consoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/* The built-in configuration as a controller expects it. */
std::vector<PN_API_IOD_ExpSubmod_t> defaultExpected()
{
    // Six entries, four in slot 0 and two in slot 1. The last one, index 5, is the one with data:
    // 44 bytes in and 42 out.
    return {
        expSub(0, 0x0001, 0x64020000u, 0x64020001u), expSub(0, 0x8000, 0x64020000u, 0x64028000u),
        expSub(0, 0x8001, 0x64020000u, 0x64028001u), expSub(0, 0x8002, 0x64020000u, 0x64028002u),
        expSub(1, 0x0001, 0x03010300u, 0x03010301u),
        expSub(1, 0x0002, 0x03010300u, 0x31030004u, PN_API_IOD_IO_PROP_IN_OUT, 44, 42),
    };
}

// Entries behind the given ones stay zero, which OwnershipGuardsAndTheArrayBound relies on. v must
// not hold more than PN_API_IOD_MAX_SUBMODS entries, as the copy does not check.
std::unique_ptr<PN_API_IOD_Exp_t> expCfg(const std::vector<PN_API_IOD_ExpSubmod_t>& v)
{
    std::unique_ptr<PN_API_IOD_Exp_t> e(new PN_API_IOD_Exp_t{});
    e->numOfPluggedSubmods = static_cast<uint32_t>(v.size());
    for (size_t i = 0; i < v.size(); i++)
        e->submod[i] = v[i];
    return e;
}

std::vector<PN_API_IOD_RemaDataSubmodCfgInfo_t> savedConfig()
{
    // subCfgLen counts bytes, so it is divided by the record size; a length of 0, meaning nothing
    // saved, gives an empty vector.
    std::vector<PN_API_IOD_RemaDataSubmodCfgInfo_t> v(ramNvData.subCfgLen / sizeof(PN_API_IOD_RemaDataSubmodCfgInfo_t));
    std::memcpy(v.data(), ramNvData.subCfgList, v.size() * sizeof v[0]);
    return v;
}

/* ------------------------------------------------------------------ connect and disconnect */

TEST_F(ArTest, ConnectRecordsKnownTypesAndCountsThem)
{
    // AR numbers start at 1 and their entries at index 0, so AR 3 is arInfoList[2]. No device is
    // started here: the indication keeps its books with a null handle.
    struct { PN_API_IOD_ArType_t type; uint32_t arNum; } cases[] = {
        {PN_API_IOD_ArTypeSingle, 1}, {PN_API_IOD_ArTypeSupervisor, 2}, {PN_API_IOD_ArTypeSingleRtc3, 3},
        {PN_API_IOD_ArTypeSingleSysRedundancy, 4}, {PN_API_IOD_ArTypeReserved, 5}};
    for (const auto& c : cases)
        PN_APP_IOD_cbArConnectInd(h, c.type, c.arNum, static_cast<uint16_t>(10 + c.arNum), 64, 2, 4, kIp192_168_0_10);

    for (uint32_t i = 0; i < 4; i++) {
        const PN_API_IOD_ArInfo_t& e = arInfoList[i];
        EXPECT_EQ(e.arType, cases[i].type);
        EXPECT_EQ(e.arNum, i + 1);
        EXPECT_EQ(e.arSessionKey, 11 + i);
        EXPECT_EQ(e.sendClockFactor, 64);
        EXPECT_EQ(e.redRatioIoCrIn, 2);
        EXPECT_EQ(e.redRatioIoCrOut, 4);
        EXPECT_EQ(e.hostIp, kIp192_168_0_10);
        // A clock of 64 gives 2; the next test sees 1 for a clock of 32.
        EXPECT_EQ(e.cycleFactor, 2u);
    }
    EXPECT_EQ(arInfoList[4].sendClockFactor, 0); /* type 33 is never stored */
    // The AR of the unknown type is counted as running although it has no entry. The two counters
    // below add up to 3, so they do not cover all five.
    EXPECT_EQ(numOfRunningArs, 5u);
    EXPECT_EQ(numOfRtc3Ars, 1);
    EXPECT_EQ(numOfRtcxArs, 2);
    EXPECT_TRUE(consoleHasLine("Connect_ind: AR = 1, AR type = 1, send clock factor = 64, Reduction ratio (in) = 2, "
                               "reduction ratio (out) = 4, session key = 11, host IP = 192.168.0.10"));
    EXPECT_TRUE(consoleHasLine("Connect_ind: AR = 5, AR type = 33, send clock factor = 64, Reduction ratio (in) = 2, "
                               "reduction ratio (out) = 4, session key = 15, host IP = 192.168.0.10"));
}

// An entry in use is replaced just by a connect with a smaller send clock, and repeated connects
// of one AR number raise the counters once. Otherwise a single disconnect could not bring them
// back to 0.
TEST_F(ArTest, RepeatedConnectRefillsOnlyWithSmallerClockAndIsCountedOnce)
{
    startDevice();
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 2, 1, 64, 1, 1, 0);
    // 128 is larger than the stored 64, so clock and session key both stay from the first connect.
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 2, 2, 128, 1, 1, 0);
    EXPECT_EQ(arInfoList[1].sendClockFactor, 64);
    EXPECT_EQ(arInfoList[1].arSessionKey, 1);
    // 32 is smaller than 64, so the whole entry is refilled, including the session key.
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 2, 3, 32, 1, 1, 0);
    EXPECT_EQ(arInfoList[1].sendClockFactor, 32);
    EXPECT_EQ(arInfoList[1].arSessionKey, 3);
    EXPECT_EQ(arInfoList[1].cycleFactor, 1u);
    EXPECT_EQ(numOfRunningArs, 1u);
    EXPECT_EQ(numOfRtc3Ars, 1);

    /* One disconnect ends it: nothing is left counted and exchange stops. */
    PN_APP_IOD_cbReadyForInputUpdate(h, 2, PN_API_IOD_ArStartup);
    ASSERT_TRUE(PN_SIM_cyclicActive());
    PN_APP_IOD_cbArDisconn(h, 2, 3, PN_API_IOD_ArReasonReleased);
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_EQ(numOfRtc3Ars, 0);
    // A send clock of 0 marks an entry as free.
    EXPECT_EQ(arInfoList[1].sendClockFactor, 0);
    EXPECT_FALSE(PN_SIM_cyclicActive());

    /* The next connect finds the entry free again. */
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingle, 2, 4, 128, 1, 1, 0);
    // 128 is accepted now although the last stored clock was 32, because the disconnect had set it
    // to 0.
    EXPECT_EQ(arInfoList[1].sendClockFactor, 128);
    EXPECT_EQ(numOfRunningArs, 1u);
}

/* Connects outside 1..5 are ignored silently; such disconnects are printed but
 * take no count from the running ARs, so exchange goes on while one runs. */
TEST_F(ArTest, ArNumbersOutsideTheTableAreIgnored)
{
    startDevice();
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 1, 1, 32, 1, 1, 0);
    PN_APP_IOD_cbReadyForInputUpdate(h, 1, PN_API_IOD_ArStartup);
    // Drops the start-up and connect output, so the exact comparisons below see only what follows.
    SIM_consoleClear();

    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingleRtc3, 0, 1, 32, 1, 1, 0);
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSupervisor, 6, 1, 32, 1, 1, 0);
    EXPECT_EQ(SIM_consoleText(), "");
    // One below the table, one above it, and the largest value the type holds.
    for (uint16_t ar : {0, 6, 0xFFFF})
        PN_APP_IOD_cbArDisconn(h, ar, 1, PN_API_IOD_ArReasonAbort);

    EXPECT_EQ(SIM_consoleText(), "AR disconnected! (AR = 0, session key = 1, reason = " +
                                     std::to_string(PN_API_IOD_ArReasonAbort) +
                                     ")\r\nAR disconnected! (AR = 6, session key = 1, reason = " +
                                     std::to_string(PN_API_IOD_ArReasonAbort) +
                                     ")\r\nAR disconnected! (AR = 65535, session key = 1, reason = " +
                                     std::to_string(PN_API_IOD_ArReasonAbort) + ")\r\n");
    EXPECT_EQ(numOfRunningArs, 1u);
    EXPECT_EQ(numOfRtc3Ars, 1);
    EXPECT_EQ(numOfRtcxArs, 0);
    EXPECT_EQ(arInfoList[0].sendClockFactor, 32);
    EXPECT_TRUE(PN_SIM_cyclicActive());

    /* With no AR running, such a disconnect switches exchange off. */
    PN_APP_IOD_cbArDisconn(h, 1, 1, PN_API_IOD_ArReasonAbort);
    // Ready for input switches exchange on without looking at the number of running ARs, which
    // sets up the state the next disconnect must end.
    PN_APP_IOD_cbReadyForInputUpdate(h, 1, PN_API_IOD_ArInData);
    ASSERT_TRUE(PN_SIM_cyclicActive());
    PN_APP_IOD_cbArDisconn(h, 7, 1, PN_API_IOD_ArReasonAbort);
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_FALSE(PN_SIM_cyclicActive());
}

TEST_F(ArTest, ExchangeStopsOnlyWhenTheLastArDisconnects)
{
    startDevice();
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSingle, 1, 5, 32, 1, 1, 0);
    PN_APP_IOD_cbArConnectInd(h, PN_API_IOD_ArTypeSupervisor, 2, 6, 32, 1, 1, 0);
    PN_APP_IOD_cbReadyForInputUpdate(h, 1, PN_API_IOD_ArStartup);

    /* An AR that never connected takes no count from the others. */
    PN_APP_IOD_cbArDisconn(h, 3, 0, PN_API_IOD_ArReasonAbort);
    EXPECT_EQ(numOfRunningArs, 2u);
    EXPECT_TRUE(PN_SIM_cyclicActive());

    PN_APP_IOD_cbArDisconn(h, 1, 5, PN_API_IOD_ArReasonReleased);
    EXPECT_EQ(arInfoList[0].sendClockFactor, 0);
    EXPECT_EQ(arInfoList[1].sendClockFactor, 32);
    // AR 2 still runs, so the first real disconnect frees its own entry and leaves exchange on.
    EXPECT_TRUE(PN_SIM_cyclicActive());
    EXPECT_TRUE(consoleHasLine("AR disconnected! (AR = 1, session key = 5, reason = 8)"));

    PN_APP_IOD_cbArDisconn(h, 2, 6, PN_API_IOD_ArReasonTimeout);
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_EQ(numOfRtcxArs, 0);
    EXPECT_FALSE(PN_SIM_cyclicActive());

    /* Counters never wrap; a disconnect with none running still stops exchange. */
    PN_APP_IOD_cbReadyForInputUpdate(h, 2, PN_API_IOD_ArInData);
    // AR 2 was released above, so this disconnect finds the counters at 0 and must leave them
    // there.
    PN_APP_IOD_cbArDisconn(h, 2, 6, PN_API_IOD_ArReasonTimeout);
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_EQ(numOfRtcxArs, 0);
    EXPECT_FALSE(PN_SIM_cyclicActive());
}

/* ------------------------------------------------------------------ ready for input, param end, ARFSU */

TEST_F(ArTest, ReadyForInputWakesTheCyclicTaskAndStartsExchange)
{
    startDevice();
    void* evt = OSAL_EVTCTRLBLK_alloc();
    ASSERT_NE(evt, nullptr);
    OSAL_EVT_init(evt);
    // The event is a global of the application. It is put back before the test's own event is
    // freed, so nothing later signals freed memory.
    void* saved = dataExchangeEvent;
    dataExchangeEvent = evt;

    PN_APP_IOD_cbReadyForInputUpdate(h, 3, PN_API_IOD_ArStartup);
    bool timedOut = false;
    // With a time-out of 0 the wait succeeds only if the callback has already set the event.
    EXPECT_EQ(OSAL_EVT_wait(evt, 0, &timedOut), 0u);
    EXPECT_TRUE(PN_SIM_cyclicActive());
    // The second reason gives a different console line; the checks below expect one of each.
    PN_APP_IOD_cbReadyForInputUpdate(h, 3, PN_API_IOD_ArInData);
    EXPECT_TRUE(consoleHasLine("Ready for input update during startup: AR = 3"));
    EXPECT_TRUE(consoleHasLine("Ready for input update during submodule update: AR = 3"));

    dataExchangeEvent = saved;
    OSAL_EVTCTRLBLK_free(evt);
}

TEST_F(ArTest, ParamEndSetsAPluggedSubmoduleToRun)
{
    startDevice();
    EXPECT_EQ(PN_APP_IOD_cbParamEnd(h, 1, 9, 0, 1, 2, false), PN_API_IOD_SubmodStatusRun);
    ASSERT_NE(findReal(1, 2), nullptr);
    EXPECT_EQ(findReal(1, 2)->status, PN_API_IOD_RealSubmodStatusRun);
    EXPECT_TRUE(consoleHasLine("Param_end for: API = 0, slot = 1, subslot = 2, AR = 1, session key = 9"));

    SIM_consoleClear();
    // Nothing is plugged at slot 3, subslot 2. This call and the one with a null handle both
    // return Unknown and print nothing.
    EXPECT_EQ(PN_APP_IOD_cbParamEnd(h, 1, 9, 0, 3, 2, true), PN_API_IOD_SubmodStatusUnknown);
    EXPECT_EQ(PN_APP_IOD_cbParamEnd(nullptr, 1, 9, 0, 1, 2, true), PN_API_IOD_SubmodStatusUnknown);
    EXPECT_EQ(SIM_consoleText(), "");
}

TEST_F(ArTest, ArfsuLineOnlyWhenTheParameterisationChanged)
{
    // The last argument tells whether the parameterisation changed: 0 prints nothing, 1 prints the
    // line.
    PN_APP_IOD_cbReportArFSURecord(h, 1, 0);
    EXPECT_EQ(SIM_consoleText(), "");
    PN_APP_IOD_cbReportArFSURecord(h, 1, 1);
    EXPECT_TRUE(consoleHasLine("New ARFSU UUID -> parameterization of device was changed"));
}

/* ------------------------------------------------------------------ ownership */

TEST_F(ArTest, ExpectedEqualToRealIsOwnedAndSavedWithItsLengths)
{
    startDevice();
    SIM_consoleClear();
    /* Bad beforehand, so the decision must raise both IOPS of every place it keeps. */
    for (const auto& r : PN_SIM_realConfig()) {
        // The application and the stack hold separate values, so both are lowered; otherwise a
        // decision that raised just one would go unnoticed.
        PN_APP_IOD_setIops(r.slot, r.subslot, 0x00);
        ASSERT_EQ(PN_API_IOD_setIops(h, r.api, r.slot, r.subslot, 0x00), 0u);
    }
    auto e = expCfg(defaultExpected());
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    // Accepted entries keep the session key 7 that expSub gave them.
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(e->submod[i].isWrongSubmod, 0u) << i;
        EXPECT_EQ(e->submod[i].ownSessionKey, 7) << i;
    }
    EXPECT_EQ(SIM_consoleText(), ""); /* nothing pulled or plugged */
    for (const auto& r : PN_SIM_realConfig()) {
        EXPECT_EQ(r.iops, 0x80) << r.slot << "/" << r.subslot;
        EXPECT_EQ(appIops(r.slot, r.subslot), 0x80) << r.slot << "/" << r.subslot;
    }

    auto saved = savedConfig();
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved[5].submodId, 0x31030004u);
    // The saved record carries the data lengths too, which the next start needs to plug the same
    // sizes.
    EXPECT_EQ(saved[5].inDataLen, 44);
    EXPECT_EQ(saved[5].outDataLen, 42);
}

TEST_F(ArTest, ExpectedSubmoduleAtAFreePlaceIsPluggedWithTheExpectedLength)
{
    startDevice();
    // Lowered first, so the 0x80 checked below must come from the plug.
    PN_APP_IOD_setIops(1, 3, 0x00);
    auto e = expCfg({expSub(1, 3, 0x03010300u, 0x31010004u, PN_API_IOD_IO_PROP_INPUT, 2, 0)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(e->submod[0].isWrongSubmod, 0u);
    const PN_SIM_RealSubmod* r = findReal(1, 3);
    ASSERT_NE(r, nullptr);
    // The controller asked for 2 bytes although the catalogue has 4; a shorter length is accepted
    // and used.
    EXPECT_EQ(r->inDataLen, 2u);
    EXPECT_EQ(r->outDataLen, 0u);
    EXPECT_EQ(r->iops, 0x80);
    EXPECT_EQ(appIops(1, 3), 0x80);
    /* Saved with the length it was plugged with, not its catalogue's 4. */
    auto saved = savedConfig();
    auto at = std::find_if(saved.begin(), saved.end(), [](const PN_API_IOD_RemaDataSubmodCfgInfo_t& x) {
        return x.slot == 1 && x.subslot == 3;
    });
    ASSERT_NE(at, saved.end());
    EXPECT_EQ(at->inDataLen, 2);
    EXPECT_EQ(at->outDataLen, 0);
    PN_API_IOD_Im0Data_t im0;
    // The place was not in the start-up list, so its Im0 data has to come with the plug.
    ASSERT_TRUE(PN_SIM_im0Data(0, 1, 3, &im0));
    EXPECT_EQ(im0.imXSupported, 0x1E);
    EXPECT_TRUE(consoleHasLine("Module/submodule successfully plugged into slot 1, subslot 3"));
    // The six built-in submodules plus the new one: the whole real configuration is saved, not
    // just what this controller expected.
    EXPECT_EQ(savedConfig().size(), 7u);
}

TEST_F(ArTest, IncompatibleExpectationsAreRefusedWithoutTouchingTheDevice)
{
    startDevice();
    // Every entry breaks one rule and is judged on its own, so a single call covers them. The
    // fourth asks for 43 output bytes, one more than the built-in configuration has for that
    // submodule.
    const PN_API_IOD_ExpSubmod_t cases[] = {
        expSub(1, 3, 0x03010300u, 0x31010004u, PN_API_IOD_IO_PROP_INPUT, 2, 1),   /* output on an input submodule */
        expSub(1, 3, 0x03010300u, 0x31010004u, PN_API_IOD_IO_PROP_INPUT, 5, 0),   /* longer than the catalogue */
        expSub(1, 3, 0x03010300u, 0x31020004u, PN_API_IOD_IO_PROP_OUTPUT, 1, 4),  /* input on an output submodule */
        expSub(1, 3, 0x03010300u, 0x31030004u, PN_API_IOD_IO_PROP_IN_OUT, 44, 43),
        expSub(4, 2, 0x03010300u, 0x31010001u),                                   /* slot 4 */
        expSub(1, 3, 0x03010300u, 0x31010008u),                                   /* unknown submodule */
        expSub(1, 3, 0x03010300u, 0x31010004u, PN_API_IOD_IO_PROP_INPUT, 2, 0, 1), /* another API */
        expSub(1, 2, 0x03010300u, 0x03010301u),                                   /* head away from subslot 1 */
    };
    auto before = PN_SIM_realConfig();
    // A bad value at the free place shows that a refusal does not raise it.
    PN_APP_IOD_setIops(1, 3, 0x00);
    std::vector<PN_API_IOD_ExpSubmod_t> v(std::begin(cases), std::end(cases));
    auto e = expCfg(v);
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    for (size_t i = 0; i < v.size(); i++) {
        EXPECT_EQ(e->submod[i].isWrongSubmod, 1u) << i;
        EXPECT_EQ(e->submod[i].ownSessionKey, 0) << i;
    }
    auto after = PN_SIM_realConfig();
    ASSERT_EQ(after.size(), before.size());
    // Ids and IOPS must match entry by entry, so a pull followed by a plug of the same submodule
    // would have to restore both to pass.
    for (size_t i = 0; i < after.size(); i++) {
        EXPECT_EQ(after[i].submodId, before[i].submodId);
        EXPECT_EQ(after[i].iops, before[i].iops);
    }
    EXPECT_EQ(appIops(1, 3), 0x00);
    // The last entry named this plugged place, yet its IOPS stays good: an expectation the device
    // cannot fulfil is refused before the plugged submodule is judged. Compare
    // OtherModuleAwayFromTheHeadFails, where it turns bad.
    EXPECT_EQ(appIops(1, 2), 0x80);
}

TEST_F(ArTest, OtherSubmoduleOfTheSameModuleIsExchanged)
{
    startDevice();
    // The module id equals the plugged one and just the submodule id differs, so this place alone
    // is pulled and plugged again with the new lengths.
    auto e = expCfg({expSub(1, 2, 0x03010300u, 0x31030002u, PN_API_IOD_IO_PROP_IN_OUT, 2, 2)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(e->submod[0].isWrongSubmod, 0u);
    const PN_SIM_RealSubmod* r = findReal(1, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->submodId, 0x31030002u);
    EXPECT_EQ(r->inDataLen, 2u);
    EXPECT_EQ(r->outDataLen, 2u);
    EXPECT_EQ(appIops(1, 2), 0x80);
    EXPECT_TRUE(consoleHasLine("Module/submodule successfully pulled from slot 1, subslot 2"));
    ASSERT_NE(findReal(1, 1), nullptr); /* the head stays */
}

// Subslot 1 is the head of a slot. Expecting another module there replaces the module, so every
// submodule in the slot has to go, not just the head.
TEST_F(ArTest, OtherModuleAtTheHeadExchangesTheWholeSlot)
{
    startDevice();
    /* A further submodule in slot 1 and a user record on its head. */
    auto first = expCfg({expSub(1, 10, 0x03010300u, 0x31010001u, PN_API_IOD_IO_PROP_INPUT, 1, 0)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, first.get());
    ASSERT_NE(findReal(1, 10), nullptr);
    PN_API_IOD_DevAddr_t head{1, 1};
    std::vector<uint8_t> rec(16, 0x5A);
    uint32_t len = 16;
    PN_API_IOD_ErrState_t err{};
    // Must succeed, or the failing read at the end would prove nothing about the exchange.
    ASSERT_EQ(PN_APP_IOD_cbRecordWrite(h, 0, 1, 1, 1, &head, 0x1000, &len, rec.data(), &err), 0u);

    auto e = expCfg({expSub(1, 1, 0x03010100u, 0x03010101u)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(e->submod[0].isWrongSubmod, 0u);
    // The submodules at 2 and 10 belonged to the old module. The controller expects just the head,
    // so nothing is plugged in their place.
    EXPECT_EQ(findReal(1, 2), nullptr);
    EXPECT_EQ(findReal(1, 10), nullptr);
    const PN_SIM_RealSubmod* r = findReal(1, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->modId, 0x03010100u);
    EXPECT_EQ(r->submodId, 0x03010101u);
    EXPECT_EQ(r->iops, 0x80);

    /* The record written to the old head is gone. */
    uint8_t buf[64];
    uint32_t rlen = sizeof buf;
    // Cleared so that the code checked below comes from the read and not from the write before.
    err = {};
    EXPECT_NE(PN_APP_IOD_cbRecordRead(h, 0, 1, 1, 2, &head, 0x1000, &rlen, buf, &err), 0u);
    EXPECT_EQ(err.errCode1, 0xC3);
}

TEST_F(ArTest, OtherModuleAwayFromTheHeadFails)
{
    startDevice();
    /* An access-point place held by a foreign module. */
    PN_API_IOD_DevAddr_t ifc{0, 0x8000};
    // The plug needs a free place, so the interface is pulled first. It returns with its own
    // submodule id but the module id of slot 1.
    ASSERT_EQ(PN_API_IOD_pullSubmod(h, 0, &ifc), 0u);
    ASSERT_EQ(PN_API_IOD_plugSubmod(h, 0, &ifc, 0x03010300u, 0x64028000u, 0, 0, 0, nullptr, 0x80), 0u);

    // The first entry expects another module away from the head; the second expects the right
    // module where the device holds a foreign one. A module is exchanged from its head only, so
    // both fail.
    auto e = expCfg({expSub(1, 2, 0x03010100u, 0x31010001u, PN_API_IOD_IO_PROP_INPUT, 1, 0),
                     expSub(0, 0x8000, 0x64020000u, 0x64028000u)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(e->submod[i].isWrongSubmod, 1u) << i;
        EXPECT_EQ(e->submod[i].ownSessionKey, 0) << i;
    }
    ASSERT_NE(findReal(1, 2), nullptr);
    EXPECT_EQ(findReal(1, 2)->submodId, 0x31030004u);
    // The submodule stays plugged, but with no AR owning the place its data is marked bad in the
    // stack and in the application.
    EXPECT_EQ(findReal(1, 2)->iops, 0x00);
    EXPECT_EQ(findReal(0, 0x8000)->iops, 0x00);
    EXPECT_EQ(appIops(1, 2), 0x00);
    EXPECT_EQ(appIops(0, 0x8000), 0x00);
    EXPECT_NE(findReal(1, 1), nullptr);
}

/* Subslot 1 of slot 0 is a head too, but the access point is never
 * exchanged: a foreign module there fails the entry and keeps interface and
 * ports plugged. */
TEST_F(ArTest, OtherModuleAtTheAccessPointNeverPullsIt)
{
    startDevice();
    PN_API_IOD_DevAddr_t ap{0, 1};
    ASSERT_EQ(PN_API_IOD_pullSubmod(h, 0, &ap), 0u);
    ASSERT_EQ(PN_API_IOD_plugSubmod(h, 0, &ap, 0x03010300u, 0x64020001u, 0, 0, 0, nullptr, 0x80), 0u);
    // The set-up above pulled a submodule itself; its output must not reach the search for
    // "pulled" below.
    SIM_consoleClear();

    auto e = expCfg({expSub(0, 1, 0x64020000u, 0x64020001u)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(e->submod[0].isWrongSubmod, 1u);
    ASSERT_NE(findReal(0, 1), nullptr);
    EXPECT_EQ(findReal(0, 1)->modId, 0x03010300u);
    // Interface and ports would be gone if the slot had been exchanged as slot 1 is in
    // OtherModuleAtTheHeadExchangesTheWholeSlot.
    for (uint32_t sub : {0x8000u, 0x8001u, 0x8002u})
        EXPECT_NE(findReal(0, sub), nullptr) << std::hex << sub;
    EXPECT_EQ(SIM_consoleText().find("pulled"), std::string::npos) << SIM_consoleText();
}

// After a pull the place is read again rather than taken as empty. What stands there now is
// neither the old nor the expected submodule, so the entry fails without a second pull.
TEST_F(ArTest, SubmoduleStillPresentAfterThePullIsComparedAgain)
{
    startDevice();
    /* AR 2 owns (1,2); the pull below takes its submodule away. */
    auto own = expCfg(defaultExpected());
    PN_APP_IOD_cbArOwnershipInd(h, 2, own.get());
    /* The stack leaves another submodule at the place of the pulled one. */
    arAfterPull() = [this](const PN_API_IOD_DevAddr_t* a) {
        PN_API_IOD_DevAddr_t at = *a;
        arAfterPull() = nullptr;
        PN_API_IOD_plugSubmod(h, 0, &at, 0x03010300u, 0x31030001u, 1, 1, 1, nullptr, 0x80);
    };
    auto e = expCfg({expSub(1, 2, 0x03010300u, 0x31030002u, PN_API_IOD_IO_PROP_IN_OUT, 2, 2)});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(e->submod[0].isWrongSubmod, 1u);
    EXPECT_EQ(e->submod[0].ownSessionKey, 0);
    ASSERT_NE(findReal(1, 2), nullptr);
    EXPECT_EQ(findReal(1, 2)->submodId, 0x31030001u);
    // Bad although AR 2 owned the place, because the submodule it owned was pulled.
    // FailedOwnershipOfOneArKeepsAnotherArsIops has the opposite case, where it stays plugged.
    EXPECT_EQ(findReal(1, 2)->iops, 0x00);
    EXPECT_EQ(appIops(1, 2), 0x00);
}

TEST_F(ArTest, NoExpectedSubmodulesStillSavesTheRealConfiguration)
{
    startDevice();
    auto e = expCfg({});
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(savedConfig().size(), 6u);

    /* Fewer than four real submodules are not saved. */
    PN_APP_IOD_nvdataReset(&ramNvData);
    // Takes three of the six away, which leaves three, one short of the four needed. The record
    // was cleared before, so a length of 0 shows that nothing new was saved.
    for (uint32_t sub : {0x8000u, 0x8001u, 0x8002u}) {
        PN_API_IOD_DevAddr_t a{0, sub};
        ASSERT_EQ(PN_API_IOD_pullSubmod(h, 0, &a), 0u);
    }
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    EXPECT_EQ(ramNvData.subCfgLen, 0);
}

TEST_F(ArTest, OwnershipGuardsAndTheArrayBound)
{
    startDevice();
    auto e = expCfg(defaultExpected());
    e->submod[0].ownSessionKey = 7;
    // AR number 0, a null handle and a null configuration each end the call before anything is
    // saved.
    PN_APP_IOD_cbArOwnershipInd(h, 0, e.get());
    PN_APP_IOD_cbArOwnershipInd(nullptr, 1, e.get());
    PN_APP_IOD_cbArOwnershipInd(h, 1, nullptr);
    EXPECT_EQ(ramNvData.subCfgLen, 0);

    /* A count beyond the array: the 90 entries are decided, nothing further. */
    auto all = expCfg({});
    // Far more than the 90 entries of the array. The count has to be limited, or the decision
    // would read and write past its end. The zeroed entries match nothing the device can plug, so
    // every one is refused.
    all->numOfPluggedSubmods = 1000;
    PN_APP_IOD_cbArOwnershipInd(h, 1, all.get());
    for (uint32_t i = 0; i < PN_API_IOD_MAX_SUBMODS; i++)
        EXPECT_EQ(all->submod[i].isWrongSubmod, 1u) << i;
}

TEST_F(ArTest, SavedConfigurationIsPluggedAtTheNextStart)
{
    startDevice();
    auto v = defaultExpected();
    // A seventh submodule that the built-in list lacks, so the second start shows which list it
    // used.
    v.push_back(expSub(1, 3, 0x03010300u, 0x31010004u, PN_API_IOD_IO_PROP_INPUT, 2, 0));
    auto e = expCfg(v);
    PN_APP_IOD_cbArOwnershipInd(h, 1, e.get());
    ASSERT_EQ(savedConfig().size(), 7u);

    /* Restart: the platform comes back fresh, the saved record stays. */
    SIM_reset();
    // The reset drops the console hook as well, so it is registered again. SetUp does not run
    // here, which is why ramNvData still holds the saved record.
    OSAL_registerPrintOut(nullptr, TEST_consoleHook);
    startDevice();
    EXPECT_FALSE(SIM_consoleContains("Using user-defined submodule configuration"));
    auto real = PN_SIM_realConfig();
    ASSERT_EQ(real.size(), 7u);
    const PN_SIM_RealSubmod* big = findReal(1, 2);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->inDataLen, 44u);
    EXPECT_EQ(big->outDataLen, 42u);
    ASSERT_NE(findReal(1, 3), nullptr);
    // The length comes from the saved record, not from the catalogue, which has 4.
    EXPECT_EQ(findReal(1, 3)->inDataLen, 2u);
}

/* The device's IOPS is one per place: a supervisor AR that fails at a place
 * where AR 1's submodule stays plugged leaves AR 1's data good, also after it
 * is gone. A failure at a place nobody else owns still marks it bad. */
TEST_F(ArTest, FailedOwnershipOfOneArKeepsAnotherArsIops)
{
    startDevice();
    PNC_ArParams p1;
    p1.arNum = 1;
    p1.expected = PNC_defaultExpected();
    ASSERT_TRUE(PNC_connect(p1).ok);

    PNC_ArParams p2;
    p2.arNum = 2;
    p2.arType = PN_API_IOD_ArTypeSupervisor;
    p2.sessionKey = 2;
    // Both entries expect module 0x03010100 away from the head of slot 1, where 0x03010300 is
    // plugged, so both fail. They differ in the owner: AR 1 holds (1,2), and nobody holds (1,3).
    p2.expected = {{0, 1, 2, 0x03010100u, 0x31010001u, 1, 0}, {0, 1, 3, 0x03010100u, 0x31010001u, 1, 0}};
    /* (1,3) holds a submodule no AR owns. */
    PN_API_IOD_DevAddr_t at13{1, 3};
    ASSERT_EQ(PN_API_IOD_plugSubmod(h, 0, &at13, 0x03010300u, 0x31010001u, 1, 0, 0, nullptr, 0x80), 0u);
    PNC_ConnectResult r2 = PNC_connect(p2);
    // Asserted before the two entries are indexed.
    ASSERT_EQ(r2.decided.size(), 2u);
    EXPECT_EQ(r2.decided[0].isWrongSubmod, 1u);
    EXPECT_EQ(r2.decided[1].isWrongSubmod, 1u);

    // What AR 1's controller receives, as opposed to what the device stores. The data write comes
    // first, so the input carries the current IOPS and not that of an earlier cycle.
    auto ar1Iops = [&] {
        (void)PN_API_IOD_initiateDataWrite(h);
        PNC_Input in;
        EXPECT_TRUE(PNC_getInput(1, 1, 2, &in));
        return in.iops;
    };
    EXPECT_EQ(ar1Iops(), 0x80);
    EXPECT_EQ(appIops(1, 2), 0x80);
    EXPECT_EQ(findReal(1, 2)->iops, 0x80);
    // The same failure with no owner to protect marks the place bad in both views.
    EXPECT_EQ(appIops(1, 3), 0x00);
    EXPECT_EQ(findReal(1, 3)->iops, 0x00);

    ASSERT_TRUE(PNC_disconnect(2));
    // AR 2 leaving must not lower the value either.
    EXPECT_EQ(ar1Iops(), 0x80);

    /* Once AR 1 is gone too, a failure there marks the place bad. */
    ASSERT_TRUE(PNC_disconnect(1));
    // Keeps the entry for (1,2), the place that has just lost its owner.
    p2.expected.resize(1);
    ASSERT_EQ(PNC_connect(p2).decided.at(0).isWrongSubmod, 1u);
    EXPECT_EQ(appIops(1, 2), 0x00);
}

/* ------------------------------------------------------------------ the whole sequence */

TEST_F(ArTest, ControllerConnectSequenceAndDisconnect)
{
    startDevice();
    // Removes the start-up output, so the order checked below is that of the connect alone.
    SIM_consoleClear();
    PNC_ArParams p;
    p.arNum = 1;
    p.sessionKey = 4;
    p.sendClock = 32;
    p.hostIp = kIp192_168_0_10;
    p.expected = PNC_defaultExpected();
    PNC_ConnectResult res = PNC_connect(p);
    ASSERT_TRUE(res.ok);
    ASSERT_EQ(res.decided.size(), 6u);
    for (const auto& d : res.decided)
        EXPECT_EQ(d.isWrongSubmod, 0u);
    // One result for each of the six expected submodules; all must report Run before the device
    // counts as ready.
    ASSERT_EQ(res.paramEnd.size(), 6u);
    for (auto s : res.paramEnd)
        EXPECT_EQ(s, PN_API_IOD_SubmodStatusRun);
    EXPECT_TRUE(PN_SIM_cyclicActive());
    EXPECT_EQ(numOfRunningArs, 1u);
    EXPECT_EQ(savedConfig().size(), 6u);

    auto lines = SIM_consoleLines();
    // Gives the index of a line, or the number of lines if it is absent.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    auto conn = at("Connect_ind: AR = 1, AR type = 1, send clock factor = 32, Reduction ratio (in) = 1, "
                   "reduction ratio (out) = 1, session key = 4, host IP = 192.168.0.10");
    auto pend = at("Param_end for: API = 0, slot = 1, subslot = 2, AR = 1, session key = 4");
    auto rdy = at("Ready for input update during startup: AR = 1");
    // With the two order checks below, this one bound proves all three lines present: an absent
    // line would get the highest index and break the chain conn < pend < rdy.
    ASSERT_LT(rdy, static_cast<long>(lines.size()));
    EXPECT_LT(conn, pend);
    EXPECT_LT(pend, rdy);

    ASSERT_TRUE(PNC_disconnect(1, PN_API_IOD_ArReasonReleased));
    // The session key 4 in the line is the one given at the connect, and reason 8 is
    // PN_API_IOD_ArReasonReleased.
    EXPECT_TRUE(consoleHasLine("AR disconnected! (AR = 1, session key = 4, reason = 8)"));
    EXPECT_FALSE(PN_SIM_cyclicActive());
    EXPECT_EQ(numOfRunningArs, 0u);
    EXPECT_EQ(arInfoList[0].sendClockFactor, 0);
}

} // namespace
