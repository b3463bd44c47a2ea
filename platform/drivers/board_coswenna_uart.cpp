/* Board table of coswenna: the UART and I2C handles, filled when the driver
 * start-up opens the instances; and what its console sends before a warm
 * reset. */
#include "drv_common.h"
#include "drv_uart.h"
#include "i2c.h"
#include "sim.h"
#include "soc.h"
#include "uart.h"

UART_Handle gUartHandle[CONFIG_UART_NUM_INSTANCES] = {nullptr};
I2C_Handle  gI2cHandle[CONFIG_I2C_NUM_INSTANCES] = {nullptr, nullptr};

namespace {

/* How long the reset waits for the console task: far above what the ring
 * needs on the wire; a console task that is gone sends nothing. */
constexpr int      kSendPolls = 10000;
constexpr uint64_t kSendPollUs = 1000;
constexpr uint32_t kLockMs = 1000;

bool consoleHoldsText()
{
    if (DRV_COMMON_Mutex_Lock(DRV_COMMON_MUTEX_UART, kLockMs) != DRV_COMMON_MUTEX_eERR_NOERROR)
        return false;
    bool pending = DRV_uart_s.isInitialized && DRV_uart_s.uartReadPos != DRV_uart_s.uartWritePos;
    DRV_COMMON_Mutex_Unlock(DRV_COMMON_MUTEX_UART);
    return pending;
}

/* The firmware pauses before its reset so that the console task sends the
 * last lines; a loaded host may not run that task within the pause. The reset
 * waits until the ring is empty, as the UART shifts out what it holds. */
void sendConsoleText()
{
    for (int i = 0; i < kSendPolls && consoleHoldsText(); i++)
        SIM_sleepUs(kSendPollUs);
}

const bool s_wired = [] {
    SOC_SIM_setBeforeWarmReset(sendConsoleText);
    return true;
}();

} // namespace
