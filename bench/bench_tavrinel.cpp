/* Benchmark cases of tavrinel: the device is brought up on the stack model as
 * in the data-path tests (Linux side, process-data link, LEDs, GPIO, ADC,
 * record tables, the default configuration, AR 1 in data exchange), with the
 * application's own data, record, LED and error callbacks and inert ones for
 * the connection handshake, which the cases do not measure. */
#include "fw_bench.h"

#include <stdarg.h>
#include <array>
#include <cstring>
#include <vector>

#include "ipc_init.h"
#include "linux_side.h"
#include "osal.h"
#include "pn_api_iod.h"
#include "pn_app_iod_alarm.h"
#include "pn_app_iod_bsp.h"
#include "pn_app_iod_communication.h"
#include "pn_app_iod_data.h"
#include "pn_app_iod_main.h"
#include "pn_app_iod_mod_cfg.h"
#include "pn_app_iod_record.h"
#include "pn_app_iod_settings.h"
#include "pn_app_iod_utils.h"
#include "pn_controller.h"
#include "pn_stack_sim.h"
#include "pn_stub_callbacks.h"
#include "sim.h"

namespace {

PN_API_IOD_Handle_t* g_dev = nullptr;
unsigned long g_calls = 0;    /* callbacks the passes made */
unsigned long g_failures = 0; /* iterations whose work was refused or lost */

/* The tests' table, with the application's own record callbacks. */
PN_API_IOD_Callbacks_t callbacks()
{
    PN_API_IOD_Callbacks_t cb = pntest::callbacks();
    cb.recordRead = PN_APP_IOD_cbRecordRead;
    cb.recordWrite = PN_APP_IOD_cbRecordWrite;
    return cb;
}

void resetCounters()
{
    g_calls = 0;
    g_failures = 0;
}

/* Fresh simulation with the application's print hook. */
void consoleUp()
{
    FW_BENCH_freshSim();
    resetCounters();
    /* As main does: the hook's lock first (without it the hook prints nothing). */
    (void)PN_APP_IOD_printInit();
    OSAL_registerPrintOut(nullptr, PN_APP_IOD_printf);
}

/* Console, Linux side and the application's process-data link. */
bool linkUp(std::string* why)
{
    consoleUp();
    ipc_init_reset();
    LINUX_Config cfg;
    cfg.dataDir = FW_BENCH_dataDir();
    LINUX_start(cfg);
    PN_APP_IOD_initAppData();
    if (PN_APP_IOD_ipcInit() != 0) {
        *why = "process-data link did not open";
        return false;
    }
    return true;
}

/* The device in data exchange with AR 1; with cyclicTask, "app_cyclic" runs
 * the passes, else the caller does. */
bool deviceUp(std::string* why, bool cyclicTask)
{
    if (!linkUp(why))
        return false;
    PN_APP_IOD_ledInit();
    PN_APP_IOD_GpioInit();
    PN_APP_IOD_adcInit(PN_APP_IOD_ADC_BASE);
    PN_APP_IOD_initRecordInfo(false, false);
    if (PN_API_IOD_initStack() != 0 || (g_dev = PN_API_IOD_new()) == nullptr) {
        *why = "stack did not start";
        return false;
    }
    PN_API_IOD_Callbacks_t cb = callbacks();
    if (PN_API_IOD_registerCallbacks(g_dev, &cb) != 0 || pntest::startupDefault(g_dev) != 0) {
        *why = "device did not start";
        return false;
    }
    if (cyclicTask && PN_APP_IOD_initCyclicDataExchange(g_dev) != 0) {
        *why = "\"app_cyclic\" did not start";
        return false;
    }
    PNC_ArParams p;
    p.expected = PNC_defaultExpected();
    if (!PNC_connect(p).ok) {
        *why = "AR 1 did not reach data exchange";
        return false;
    }
    if (cyclicTask && !PNC_waitPass()) {
        *why = "no ready-for-input pass";
        return false;
    }
    /* Good outputs with the LED byte set, so every pass takes the full data path. */
    std::vector<uint8_t> out(42);
    for (size_t i = 0; i < 40; i++)
        out[i] = static_cast<uint8_t>(0x10 + i);
    out[PN_APP_IOD_OUT_LED_OFFSET] = 1;
    PNC_setOutput(1, 1, 2, out, PN_API_IOD_IOXS_GOOD);
    PNC_setInputIocs(1, 1, 2, PN_API_IOD_IOXS_GOOD);
    if (!PNC_sendFrame(1) || (cyclicTask && !PNC_waitPass())) {
        *why = "first frame not taken";
        return false;
    }
    return true;
}

void down()
{
    g_dev = nullptr;
    FW_BENCH_cleanup();
}

bool inputGood(std::string* why)
{
    PNC_Input in;
    if (!PNC_getInput(1, 1, 2, &in) || !in.written || in.iops != PN_API_IOD_IOXS_GOOD || in.data.size() != 44) {
        *why = "slot 1 subslot 2 input not written good";
        return false;
    }
    return true;
}

/* ---- one read pass and one write pass, called as "app_cyclic" calls them ---- */
bool passUp(std::string* why) { return deviceUp(why, false); }
void passRun()
{
    g_calls += PN_API_IOD_initiateDataRead(g_dev);
    g_calls += PN_API_IOD_initiateDataWrite(g_dev);
}
bool passCheck(std::string* why)
{
    if (g_calls == 0) {
        *why = "the passes made no callback";
        return false;
    }
    return inputGood(why);
}

/* ---- a frame from the controller, "app_cyclic" woken, its pass, the controller told ---- */
bool frameUp(std::string* why) { return deviceUp(why, true); }
void frameRun()
{
    if (!PNC_cycle(1))
        g_failures++;
}
bool frameCheck(std::string* why)
{
    if (g_failures != 0) {
        *why = std::to_string(g_failures) + " frames without a pass";
        return false;
    }
    return inputGood(why);
}

/* ---- process data: the exchange operation alone, and a round trip from Linux ---- */
uint32_t g_pdoIn[PN_APP_IOD_IPC_WORDS] = {0x11111111u, 2, 3, 4, 5, 6, 7, 8, 9, 0xA1B2C3D4u};
uint32_t g_pdoOut[PN_APP_IOD_IPC_WORDS];

void pdoRun()
{
    if (PN_APP_IOD_ipcDataExchange(g_pdoIn, g_pdoOut) != 0)
        g_failures++;
}
bool pdoCheck(std::string* why)
{
    if (g_failures != 0) {
        *why = "exchange refused";
        return false;
    }
    return true;
}

void roundTripRun()
{
    static const std::array<uint32_t, 10> words = {0x11111111u, 2, 3, 4, 5, 6, 7, 8, 9, 0xA1B2C3D4u};
    LINUX_PdoAnswer a;
    if (!LINUX_pdoExchange(words, a) || a.type != 101)
        g_failures++;
}
bool roundTripCheck(std::string* why)
{
    if (g_failures != 0) {
        *why = std::to_string(g_failures) + " requests without a good answer";
        return false;
    }
    return true;
}

/* ---- user record 0x1000 at slot 1 subslot 1: a 40-byte write, then its read ---- */
const PN_API_IOD_DevAddr_t kRecordAddr = {1, 1};
uint8_t g_recWritten[PN_APP_IOD_REC_DATA_MAX];
uint8_t g_recRead[PN_APP_IOD_REC_DATA_MAX];

bool recordUp(std::string* why)
{
    if (!deviceUp(why, false))
        return false;
    for (size_t i = 0; i < sizeof g_recWritten; i++)
        g_recWritten[i] = static_cast<uint8_t>(0x50 + i);
    return true;
}
void recordRun()
{
    PN_API_IOD_ErrState_t err;
    uint32_t len = sizeof g_recWritten;
    if (PN_APP_IOD_cbRecordWrite(g_dev, 0, 1, 1, 0, &kRecordAddr, PN_APP_IOD_REC_USER_INDEX, &len, g_recWritten,
                                 &err) != 0)
        g_failures++;
    len = sizeof g_recRead;
    if (PN_APP_IOD_cbRecordRead(g_dev, 0, 1, 1, 1, &kRecordAddr, PN_APP_IOD_REC_USER_INDEX, &len, g_recRead, &err) !=
            0 ||
        len != sizeof g_recRead)
        g_failures++;
}
bool recordCheck(std::string* why)
{
    if (g_failures != 0) {
        *why = std::to_string(g_failures) + " record requests refused";
        return false;
    }
    if (std::memcmp(g_recWritten, g_recRead, sizeof g_recRead) != 0) {
        *why = "the read did not return what was written";
        return false;
    }
    return true;
}

/* ---- one console line through OSAL_printf and the application's print hook ---- */
unsigned long g_lines = 0;
bool consoleSetUp(std::string*)
{
    consoleUp();
    g_lines = 0;
    return true;
}
void consoleRun()
{
    OSAL_printf("New IO controller Output Provider Status (OPS) = 0x%x in slot %d, subslot %d\r\n", 0x80u, 1, 2);
    /* The capture keeps every line: empty it now and then so memory stays flat. */
    if ((++g_lines & 1023u) == 0)
        SIM_consoleClear();
}
bool consoleCheck(std::string* why)
{
    if (!SIM_consoleContains("New IO controller Output Provider Status (OPS) = 0x80 in slot 1, subslot 2\r\n")) {
        *why = "the line did not reach the console";
        return false;
    }
    return true;
}

} // namespace

const FW_BenchCase FW_BENCH_cases[] = {
    {"tavrinel/cyclic_pass", "one read and one write pass of the default configuration, AR 1", false,
     passUp, passRun, passCheck, down},
    {"tavrinel/cyclic_frame", "controller frame, \"app_cyclic\" wake-up and its pass", true,
     frameUp, frameRun, frameCheck, down},
    {"tavrinel/pdo_exchange", "PN_APP_IOD_ipcDataExchange alone (ten words each way)", false,
     linkUp, pdoRun, pdoCheck, down},
    {"tavrinel/pdo_round_trip", "Linux request over RPMsg, exchange, answer back to Linux", true,
     linkUp, roundTripRun, roundTripCheck, down},
    {"tavrinel/record_write_read", "user record 0x1000: 40-byte write, then read", false,
     recordUp, recordRun, recordCheck, down},
    {"tavrinel/console_line", "OSAL_printf through PN_APP_IOD_printf, echo off", false,
     consoleSetUp, consoleRun, consoleCheck, down},
};
const size_t FW_BENCH_caseCount = sizeof FW_BENCH_cases / sizeof FW_BENCH_cases[0];
