/* Board table of coswenna: the UART and I2C handles, filled when the driver
 * start-up opens the instances. */
#include "i2c.h"
#include "uart.h"

UART_Handle gUartHandle[CONFIG_UART_NUM_INSTANCES] = {nullptr};
I2C_Handle  gI2cHandle[CONFIG_I2C_NUM_INSTANCES] = {nullptr, nullptr};
