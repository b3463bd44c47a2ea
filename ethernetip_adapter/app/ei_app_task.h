/* Application task of the EtherNet/IP adapter: start-up of drivers, profile
 * and stack, the run loop with configuration writes and the restart after an
 * Identity reset, the service hooks and the two error handlers. */
#ifndef EI_APP_TASK_H
#define EI_APP_TASK_H

#include <stdint.h>
#include <stdbool.h>
#include <stdarg.h>
#include "ei_api_adp.h"
#include "ei_api_cip.h"
#include "ei_app_main.h"

/* Locally administered unicast address kept when Linux gives none. */
#define EI_APP_TASK_DEFAULT_MAC {0x02u, 0x43u, 0x57u, 0x45u, 0x00u, 0x01u}
#define EI_APP_TASK_ADC_BASE_ADDR 0x28001000u
/* A failed configuration write is tried again after this long. */
#define EI_APP_TASK_WRITE_RETRY_MS 1000u
/* The console task gets this long to send the last line before a restart. */
#define EI_APP_TASK_RESET_DRAIN_MS 100u
/* Tries of the last write before a restart. */
#define EI_APP_TASK_FINAL_WRITE_TRIES 3u

/* Body of "cmn_app_task"; pArg is the APP_SInstance. */
void EI_APP_TASK_main(void* pArg);
/* Run loop: stack and profile work, configuration writes (a failed one is
 * tried again later); ends in the restart once an Identity reset is due, after
 * writing what changed. A fatal stack error frees node and adapter here and
 * halts the task. Never returns. */
void EI_APP_TASK_loop(void);
/* True when the adapter is up. */
bool EI_APP_TASK_init(APP_SParams* pParams);
void EI_APP_TASK_adpInit(EI_API_ADP_T* pAdapter);
/* Loads and starts the PRU-ICSS; false when the load failed. */
bool EI_APP_TASK_stackInit(APP_SParams* pParams);
/* Installs each service hook on its own; false when any could not be set. */
bool EI_APP_TASK_cipCreateCallback(EI_API_CIP_NODE_T* pCipNode);
void EI_APP_TASK_run(EI_API_CIP_NODE_T* pCipNode);
int  EI_APP_TASK_cleanup(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode);
void EI_APP_TASK_stackErrorHandlerCb(uint32_t errorCode, uint8_t fatal, uint8_t numOfPara, va_list argPtr);
void EI_APP_TASK_osErrorHandlerCb(uint32_t errorCode, bool fatal, uint8_t paraCnt, va_list argptr);
/* main marks the time before the scheduler runs (false until it starts it):
 * a fatal handler then may not block. */
void EI_APP_TASK_setSchedulerRunning(bool running);

#endif
