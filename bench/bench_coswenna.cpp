/* Benchmark cases of coswenna. */
#include "fw_bench.h"

#include <string.h>

#include "device_profile_cfg.h"
#include "device_profile_intf.h"
#include "drv_common.h"
#include "drv_uart.h"
#include "osal.h"
#include "sim.h"
#include "uart.h"
#include "ei_api_adp.h"
#include "ei_api_cip.h"

namespace {

/* ---- one console line through OSAL_printf and DRV_UART_printf ----
 * The print hook's part of a line: format it into the console ring and wake
 * "uart_task". The task is not started: after each line the ring is emptied
 * by hand, as the task would after writing it, so every line takes the queued
 * path and the figure holds the printing task's work alone. */
const char kLine[] = "###### Stack Error: 0x00038003, connection timed out ######\n";
void* g_uartSignal = nullptr;

bool consoleUp(std::string* why)
{
    FW_BENCH_freshSim();
    memset(&DRV_uart_s, 0, sizeof DRV_uart_s);
    if (DRV_COMMON_Mutex_init() != DRV_COMMON_MUTEX_eERR_NOERROR) {
        *why = "driver mutexes not created";
        return false;
    }
    gUartHandle[CONFIG_UART0] = UART_open(CONFIG_UART0, nullptr);
    g_uartSignal = OSAL_createSignal("uartSignal");
    if (gUartHandle[CONFIG_UART0] == nullptr || g_uartSignal == nullptr) {
        *why = "console UART not opened";
        return false;
    }
    DRV_uart_s.handle = gUartHandle[CONFIG_UART0];
    DRV_uart_s.uartSignal = g_uartSignal;
    DRV_uart_s.isInitialized = true;
    OSAL_registerPrintOut(nullptr, DRV_UART_printf);
    return true;
}
void consoleRun()
{
    OSAL_printf("###### Stack Error: 0x%08x, %s ######\n", 0x00038003u, "connection timed out");
    DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, DRV_COMMON_MUTEX_WAIT_FOREVER);
    DRV_uart_s.uartReadPos = DRV_uart_s.uartWritePos;
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
}
bool consoleCheck(std::string* why)
{
    uint32_t len = sizeof kLine - 1;
    uint32_t start = (DRV_uart_s.uartWritePos + DRV_UART_OUT_STREAM_SIZE - len) % DRV_UART_OUT_STREAM_SIZE;
    char last[sizeof kLine] = {0};
    for (uint32_t i = 0; i < len; i++)
        last[i] = DRV_uart_s.aOutStream[(start + i) % DRV_UART_OUT_STREAM_SIZE];
    if (DRV_UART_getDropCount() != 0 || strcmp(last, kLine) != 0) {
        *why = "the line did not reach the console ring";
        return false;
    }
    if (OSAL_waitSignal(g_uartSignal, 0) != 0) {
        *why = "the console task was not woken";
        return false;
    }
    return true;
}
void consoleDown()
{
    OSAL_registerPrintOut(nullptr, nullptr);
    memset(&DRV_uart_s, 0, sizeof DRV_uart_s);
    gUartHandle[CONFIG_UART0] = nullptr;
    g_uartSignal = nullptr;
    FW_BENCH_cleanup();
}

/* ---- one configuration capture ----
 * A scanner's Set_Attribute_Single of the TCP/IP object's TTL (attribute 8):
 * the stack's setter takes the new value, then the profile's configuration
 * callback reads the group back, finds it changed, copies it into the record
 * and marks the record changed; the run loop takes the flag. The value
 * alternates, so every capture takes the changed path. Captures come at least
 * 100 ms apart on the virtual clock, so the callback never waits. */
const uint16_t kClassTcpIp = 0xF5;
const uint16_t kAttrTtl = 8;
DEVICE_PROFILE_CFG_SInit_t g_cfgParams;
EI_API_ADP_T* g_adapter = nullptr;
unsigned long g_captures = 0;
unsigned long g_missed = 0;

bool captureUp(std::string* why)
{
    FW_BENCH_freshSim();
    SIM_setClockMode(SIM_CLOCK_VIRTUAL);
    SIM_advanceUs(1000000);
    g_captures = 0;
    g_missed = 0;
    g_cfgParams = {DEVICE_PROFILE_NVM_eTYPE_RPMSG, 0u, 0u};
    if (DEVICE_PROFILE_INTF_init() != 0 || (g_adapter = EI_API_ADP_new(1)) == nullptr ||
        !DEVICE_PROFILE_CFG_init(g_adapter, &g_cfgParams)) {
        *why = "device profile not initialised";
        return false;
    }
    /* First start: the defaults, pushed into the adapter. */
    DEVICE_PROFILE_CFG_setDefault();
    if (DEVICE_PROFILE_CFG_apply(g_adapter) != 0) {
        *why = "defaults not applied";
        return false;
    }
    (void)DEVICE_PROFILE_CFG_isChanged();
    return true;
}
void captureRun()
{
    uint8_t ttl = static_cast<uint8_t>(2u + (g_captures & 1u));
    g_captures++;
    SIM_advanceUs(100000);
    if (EI_API_ADP_setIpTTL(g_adapter, ttl) != 0)
        g_missed++;
    DEVICE_PROFILE_CFG_callback(nullptr, kClassTcpIp, 1, kAttrTtl, EI_API_CIP_eSC_SETATTRSINGLE, 0);
    if (!DEVICE_PROFILE_CFG_isChanged())
        g_missed++;
}
bool captureCheck(std::string* why)
{
    const DEVICE_PROFILE_CFG_Data_t* rec =
        static_cast<const DEVICE_PROFILE_CFG_Data_t*>(DEVICE_PROFILE_CFG_getRuntimeData());
    uint8_t last = static_cast<uint8_t>(2u + ((g_captures - 1u) & 1u));
    if (g_missed != 0 || rec == nullptr || rec->adapter.ttlValue != last) {
        *why = std::to_string(g_missed) + " Sets not captured";
        return false;
    }
    return true;
}
void captureDown()
{
    g_adapter = nullptr;
    FW_BENCH_cleanup();
}

} // namespace

const FW_BenchCase FW_BENCH_cases[] = {
    {"coswenna/console_line", "OSAL_printf through DRV_UART_printf into the console ring", false, consoleUp,
     consoleRun, consoleCheck, consoleDown},
    {"coswenna/config_capture", "Set_Attribute_Single of TCP/IP TTL through the configuration callback", false,
     captureUp, captureRun, captureCheck, captureDown},
};
const size_t FW_BENCH_caseCount = sizeof FW_BENCH_cases / sizeof FW_BENCH_cases[0];
