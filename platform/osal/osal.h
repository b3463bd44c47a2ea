/* OS abstraction of the industrial-communications SDK (host stand-in). */
#ifndef OSAL_H
#define OSAL_H

#include <stdint.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    OSAL_TASK_Prio_0 = 0, OSAL_TASK_Prio_1, OSAL_TASK_Prio_2, OSAL_TASK_Prio_3,
    OSAL_TASK_Prio_4, OSAL_TASK_Prio_5, OSAL_TASK_Prio_6, OSAL_TASK_Prio_7,
    OSAL_TASK_Prio_8, OSAL_TASK_Prio_9, OSAL_TASK_Prio_10, OSAL_TASK_Prio_11,
    OSAL_TASK_Prio_12, OSAL_TASK_Prio_13, OSAL_TASK_Prio_14, OSAL_TASK_Prio_15,
    OSAL_TASK_Prio_16, OSAL_TASK_Prio_17, OSAL_TASK_Prio_18, OSAL_TASK_Prio_19,
    OSAL_TASK_Prio_20, OSAL_TASK_Prio_21, OSAL_TASK_Prio_22, OSAL_TASK_Prio_23,
    OSAL_TASK_Prio_24, OSAL_TASK_Prio_25, OSAL_TASK_Prio_26, OSAL_TASK_Prio_27,
    OSAL_TASK_Prio_28, OSAL_TASK_Prio_29, OSAL_TASK_Prio_30, OSAL_TASK_Prio_31
} OSAL_TASK_Priority_t;
typedef OSAL_TASK_Priority_t OSAL_TASK_Priority;

typedef enum {
    OSAL_eERR_NOERROR = 0,
    OSAL_eERR_FAIL = 1,
    OSAL_eERR_TIMEOUT = 2,
    OSAL_eERR_INVALIDPARM = 3,
    OSAL_eERR_NOMEMORY = 4
} OSAL_Error;

#define OSAL_WAIT_INFINITE 0xFFFFFFFFu

typedef void (*OSAL_SCHED_CBTask_t)(void* pArg);
typedef void (*OSAL_CBPrintOut_t)(void* pContext, const char* pFormat, va_list arg);
typedef void (*OSAL_CBErrorHandler_t)(uint32_t errorCode, bool fatal, uint8_t paramCnt, va_list argptr);

uint32_t OSAL_init(void);
/* Starts the scheduler; on the host it returns when the simulation stops. */
void     OSAL_startOs(void);

/* Task body starts about 10 ms after creation. Null on failure. */
void*    OSAL_SCHED_startTask(OSAL_SCHED_CBTask_t cbTask, void* pArg, OSAL_TASK_Priority_t priority,
                              uint8_t* pStack, uint32_t stackSize, uint32_t flags, const char* pName);
void     OSAL_SCHED_sleep(uint32_t ms);
void     OSAL_SCHED_yield(void);

/* Binary signals: posts do not count beyond one. */
void*    OSAL_createSignal(const char* pName);
void     OSAL_postSignal(void* pSignal);
/* timeoutMs OSAL_WAIT_INFINITE waits forever. 0 when signalled, non-zero on timeout or error. */
uint32_t OSAL_waitSignal(void* pSignal, uint32_t timeoutMs);
void     OSAL_deleteSignal(void* pSignal);

/* Events (binary, auto-clearing on a successful wait). */
void*    OSAL_EVTCTRLBLK_alloc(void);
void     OSAL_EVTCTRLBLK_free(void* pEvt);
void     OSAL_EVT_init(void* pEvt);
void     OSAL_EVT_set(void* pEvt);
/* timeoutMs -1 (OSAL_WAIT_INFINITE) waits forever; 0 when set, non-zero otherwise. */
uint32_t OSAL_EVT_wait(void* pEvt, uint32_t timeoutMs, bool* pTimedOut);

/* Named mutexes (recursive). */
void*    OSAL_createNamedMutex(const char* pName);
void     OSAL_deleteNamedMutex(void* pMutex);
uint32_t OSAL_lockNamedMutex(void* pMutex, uint32_t timeoutMs);
void     OSAL_unLockNamedMutex(void* pMutex);

void*    OSAL_MEMORY_calloc(uint32_t count, uint32_t size);
void     OSAL_MEMORY_free(void* ptr);
void*    OSAL_MEMORY_memcpy(void* dst, const void* src, size_t len);
void*    OSAL_MEMORY_memset(void* dst, int32_t value, size_t len);
int32_t  OSAL_MEMORY_memcmp(const void* a, const void* b, size_t len);

uint32_t OSAL_getMsTick(void);
void     OSAL_waitTimerUs(uint32_t us);

void     OSAL_registerPrintOut(void* pContext, OSAL_CBPrintOut_t cbFunc);
/* Text printed before a hook is registered is discarded. */
void     OSAL_printf(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

void     OSAL_registerErrorHandler(OSAL_CBErrorHandler_t cbErrorHandler);
/* Prints "%s: 0x%lx EC is fatal=%d, SRC:%s:%lu\r\n", then calls the handler with the extra words.
 * For a fatal error whose handler returns, prints "Fatal Error: %4.4lx" and parks the task. */
void     OSAL_error(const char* pFunction, uint32_t line, uint32_t errorCode, bool fatal, uint32_t paramCnt, ...);

/* Byte order (network is big-endian; the core is little-endian). */
uint16_t OsHtons(uint16_t v);
uint16_t OsNtohs(uint16_t v);
uint32_t OsHtonl(uint32_t v);
uint32_t OsNtohl(uint32_t v);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
#include <functional>
#include <string>
#include <vector>
struct OSAL_TaskRecord {
    std::string name;
    uint32_t    priority;
    uint32_t    stackSize;
    bool        hasStack;
    uint32_t    flags;
};
std::vector<OSAL_TaskRecord> OSAL_SIM_tasks();
/* True when a task of that name was created. */
bool OSAL_SIM_hasTask(const std::string& name);
/* The next n task creations (OSAL_SCHED_startTask and TaskP_construct) fail. */
void OSAL_SIM_failTaskCreate(int n);
/* The next n OSAL_MEMORY_calloc calls fail; signal, event and named mutex creation likewise. */
void OSAL_SIM_failCalloc(int n);
void OSAL_SIM_failSignalCreate(int n);
void OSAL_SIM_failMutexCreate(int n);
/* The next creation of the named mutex of that name fails. */
void OSAL_SIM_failNamedMutexCreate(const char* pName);
void OSAL_SIM_failEventAlloc(int n);
/* True while work handed out through a signal of that name is pending: the
 * signal is posted and not yet taken, or the task that took it has not come
 * back to wait on it. */
bool OSAL_SIM_signalWorkPending(const char* pName);
/* With this environment variable naming a signal, a post of that signal is
 * not taken until the run ends (SIM_runEnding) and is said on standard error
 * ("[sim] signal <name> posted, held until the run ends"): a test face for
 * programs run as processes. */
#define OSAL_SIM_HOLD_SIGNAL_ENV "OSAL_SIM_HOLD_SIGNAL"
/* The next n OSAL_waitSignal (OSAL_EVT_wait) calls fail with OSAL_eERR_FAIL, a
 * wait already under way included; the signal (event) stays as it was. */
void OSAL_SIM_failSignalWait(int n);
void OSAL_SIM_failEventWait(int n);
/* Count of blocks handed out by OSAL_MEMORY_calloc and not yet freed. */
int  OSAL_SIM_liveAllocations();
/* The next n OSAL_init calls fail. */
void OSAL_SIM_failInit(int n);
/* A point where another task may run: hook is called in the reading task at
 * each OSAL_getMsTick, before the tick is read (null: none). */
void OSAL_SIM_onMsTick(std::function<void()> hook);
/* Shared by OSAL_SCHED_startTask and TaskP_construct: honours OSAL_SIM_failTaskCreate,
 * records the task and runs body in a task thread about 10 ms later.
 * Returns the task handle, null when creation fails (also when the host
 * refuses the thread: SIM_startThread). */
void* OSAL_SIM_createTask(const char* pName, uint32_t priority, uint32_t stackSize, bool hasStack,
                          uint32_t flags, std::function<void()> body);
#endif

#endif
