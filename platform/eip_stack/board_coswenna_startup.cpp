/* Generated board configuration of coswenna: the PRU-ICSS table, the SDK
 * driver instances that Drivers_open opens (the console UART and the I2C
 * buses) and the board drivers' opening. */
#include "board_startup.h"
#include "board_startup_sim.h"
#include "eip_pruicss_config.h"

#include "DebugP.h"
#include "SystemP.h"
#include "board_ethphy.h"
#include "i2c.h"
#include "led.h"
#include "uart.h"
#include "sim.h"

static const PRUICSS_HwAttrs gPruIcssHwAttrs[CONFIG_PRU_ICSS_NUM_INSTANCES] = {
    {0u, PRUICSS0_BASE_ADDR},
};

extern "C" {
PRUICSS_Config gPruIcssConfig[CONFIG_PRU_ICSS_NUM_INSTANCES] = {
    {nullptr, &gPruIcssHwAttrs[0]},
};
const uint32_t gPruIcssConfigNum = CONFIG_PRU_ICSS_NUM_INSTANCES;
}

/* An instance a test opened already stays as it is. */
extern "C" void Drivers_openInstances(void)
{
    if (gUartHandle[CONFIG_UART0] == nullptr || !UART_SIM_isOpen(CONFIG_UART0)) {
        UART_Params params;
        UART_Params_init(&params);
        UART_Handle h = UART_open(CONFIG_UART0, &params);
        if (h != nullptr)
            gUartHandle[CONFIG_UART0] = h;
    }
    for (uint32_t i = 0; i < CONFIG_I2C_NUM_INSTANCES; i++) {
        if (gI2cHandle[i] == nullptr || !I2C_SIM_isOpen(i)) {
            I2C_Handle h = I2C_open(i);
            if (h != nullptr)
                gI2cHandle[i] = h;
        }
    }
}

/* The handles are filled only by Board_driversOpen: a fresh simulation starts
 * without them, as the board does. */
static const bool s_ledReset = [] {
    SIM_registerReset("board_coswenna_led", [] {
        for (auto& h : gLedHandle)
            h = nullptr;
    });
    return true;
}();

extern "C" int32_t Board_driversOpen(void)
{
    (void)s_ledReset;
    BOARD_STARTUP_SIM_note("Board_driversOpen");
    return BOARD_STARTUP_openBoardDrivers(gLedHandle, CONFIG_LED_NUM_INSTANCES);
}
