/* Program entry and main task of the PROFINET device: start-up order, device
 * identity, the callback table, console hook and error handler. */
#ifndef PN_APP_IOD_MAIN_H
#define PN_APP_IOD_MAIN_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include "pn_api_iod.h"

#define PN_APP_IOD_VENDOR_ID          0x01C4u
#define PN_APP_IOD_DEVICE_ID          0xCAFFu
#define PN_APP_IOD_MAX_SUBSLOTS       90u
#define PN_APP_IOD_MAX_BYTES_SUBSLOT  64u
#define PN_APP_IOD_MAX_DIAGS          180u
#define PN_APP_IOD_DEVICE_TYPE        "Velmora-Saphine"
#define PN_APP_IOD_ORDER_ID           "Orbisco Velmora"
#define PN_APP_IOD_SERIAL_NUMBER      "0123456789"
#define PN_APP_IOD_HW_REVISION        201u
#define PN_APP_IOD_SW_PREFIX          "V"
#define PN_APP_IOD_SW_REVISION_1      4u
#define PN_APP_IOD_SW_REVISION_2      1u
#define PN_APP_IOD_SW_REVISION_3      1u
#define PN_APP_IOD_SW_REVISION_4      0u

#define PN_APP_MAIN_TASK_STACK_SIZE   2048u
#define PN_APP_PRINT_BUFFER_SIZE      512u
/* Loop passes (1 ms each at least) before a pending asynchronous record answer is sent. */
#define PN_APP_ASYNC_ANSWER_PASSES    5000u

/* PHY reset lines: pins 18 and 19 of the GPIO block, set and clear data registers. */
#define PN_APP_PHY_RESET_GPIO_BASE    0x00601000u
#define PN_APP_PHY_RESET_GPIO_SET     0x18u
#define PN_APP_PHY_RESET_GPIO_CLR     0x1Cu
#define PN_APP_PHY_RESET_PIN_1        18u
#define PN_APP_PHY_RESET_PIN_2        19u
#define PN_APP_PHY_RESET_WAIT_US      1000u

/* Board registers written once by main. */
#define PN_APP_PADCFG_REG             0x000F4274u
#define PN_APP_PADCFG_VALUE           0x00010005u
#define PN_APP_SOC_CTRL_REG           0x43008010u
#define PN_APP_SOC_CTRL_VALUE         0x11u

/* Counters of the main loop: passes during which each answer has been pending. */
typedef struct PN_APP_IOD_AsyncCounters {
    uint32_t read;
    uint32_t write;
} PN_APP_IOD_AsyncCounters_t;

extern void* PN_APP_mainHandle;

/* The program entry `main` is declared by the runtime (on the host it is renamed
 * fw_tavrinel_main). */
void PN_APP_IOD_mainTask(void* pvTaskArg);
/* One pass of the main loop after its 1 ms sleep: sends an answer that has
 * been pending for PN_APP_ASYNC_ANSWER_PASSES passes. */
void PN_APP_IOD_mainLoopPass(PN_APP_IOD_AsyncCounters_t* pCounters);
void reset_phys(void);
/* Builds the print hook's mutex; main calls it before it registers the hook,
 * which prints nothing without it. SystemP_SUCCESS or the failure. */
int32_t PN_APP_IOD_printInit(void);
void PN_APP_IOD_printf(void* pContext, const char* pFormat, va_list arg);
void PN_APP_IOD_errorHandlerCallback(uint32_t errorCode, bool fatal, uint8_t paramCnt, va_list argptr);

#endif
