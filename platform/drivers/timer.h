/* Hardware timers of the driver porting layer (host stand-in, TimerP). */
#ifndef TIMER_H
#define TIMER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONFIG_TIMER_NUM_INSTANCES 2u

typedef struct {
    uint32_t inputPreScaler;
    uint32_t inputClkHz;
    uint64_t periodInUsec;  /* used when periodInNsec is 0 */
    uint64_t periodInNsec;
    uint32_t oneshotMode;
    uint32_t enableOverflowInt;
    uint32_t enableDmaTrigger;
} TimerP_Params;

void TimerP_Params_init(TimerP_Params* params);
void TimerP_setup(uint32_t baseAddr, TimerP_Params* params);
void TimerP_start(uint32_t baseAddr);
void TimerP_stop(uint32_t baseAddr);

/* Generated board table: base address of each timer instance. */
extern uint32_t gTimerBaseAddr[CONFIG_TIMER_NUM_INSTANCES];

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(SIM_HOST)
/* ---- test face (host only) ---- */
#include <vector>
enum TimerP_SIM_Op { TIMERP_SIM_SETUP, TIMERP_SIM_START, TIMERP_SIM_STOP };
struct TimerP_SIM_Call {
    TimerP_SIM_Op op;
    uint32_t      baseAddr;
    TimerP_Params params; /* for TIMERP_SIM_SETUP */
};
std::vector<TimerP_SIM_Call> TimerP_SIM_calls();
void TimerP_SIM_clearCalls();
struct TimerP_SIM_State {
    bool          configured;
    bool          running;
    TimerP_Params params;
};
TimerP_SIM_State TimerP_SIM_state(uint32_t baseAddr);
#endif
#endif
