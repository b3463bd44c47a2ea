/* Board layer of the PROFINET application: process-data bridge to Linux, LEDs,
 * debounced GPIO input, ADC and the send-clock timer. */
#ifndef PN_APP_IOD_BSP_H
#define PN_APP_IOD_BSP_H

#include <stdint.h>
#include <stdbool.h>
#include "pn_api_iod.h"
#include "ClockP.h"
#include "HwiP.h"

#define PN_APP_IOD_IPC_WORDS        10u
#define PN_APP_IOD_IPC_DATA_SIZE    40u

#define PN_APP_IOD_ADC_BASE         0x28001000u
#define PN_APP_IOD_ADC_INT_NUM      128u
#define PN_APP_IOD_ADC_INT_PRIO     8u
#define PN_APP_IOD_ADC_STEP         0u
#define PN_APP_IOD_ADC_FIFO         0u
#define PN_APP_IOD_ADC_FIFO_THRESHOLD 40u
#define PN_APP_IOD_ADC_CLOCK_HZ     60000000u
#define PN_APP_IOD_ADC_INTR_MASK    0x119u
#define PN_APP_IOD_ADC_RESTART_MASK 0x18u
/* Sequencer polls before a wait for idle gives up (the ISR must not hang). */
#define PN_APP_IOD_ADC_IDLE_POLLS   1000u

#define PN_APP_IOD_GPIO_BASE        0x00601000u
#define PN_APP_IOD_GPIO_INPUT_PIN   51u

#define PN_APP_IOD_LED_BOARD_INSTANCE 1u
#define PN_APP_IOD_LED_ON           0x3FFu
#define PN_APP_IOD_LED_OFF          0u
#define PN_APP_IOD_LED_BLINK        31u

#define PN_APP_IOD_TIMER_INSTANCE   1u
#define PN_APP_IOD_TIMER_INT_NUM    153u

typedef struct PN_APP_IOD_Led {
    uint32_t setState;    /* 0 off, 0x3FF on, 31 DCP signal active */
    bool     actualState; /* what the LED shows */
} PN_APP_IOD_Led_t;

typedef struct PN_APP_IOD_LedContext {
    void*            threadHandle;
    uint32_t         state;
    PN_APP_IOD_Led_t led[PN_API_IOD_LedMaxLeds];
} PN_APP_IOD_LedContext_t;

extern PN_APP_IOD_LedContext_t ledContext;
extern HwiP_Object gAdcHwiObject;

/* ---- process-data bridge to Linux ---- */
uint32_t PN_APP_IOD_ipcInit(void);
int32_t  PN_APP_IOD_ipcDataExchange(uint32_t* set_data, uint32_t* get_data);
uint32_t PN_APP_IOD_ipcGetProcessData(uint8_t* ptr);
uint32_t PN_APP_IOD_ipcSetProcessData(const uint8_t* ptr);
void     PN_APP_IOD_ipcExit(void);
uint16_t PN_APP_IOD_htons(uint16_t hostshort);

/* ---- LEDs ---- */
uint32_t PN_APP_IOD_ledInit(void);
uint32_t PN_APP_IOD_cbSetLed(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_Led_t led, bool state);
void     PN_APP_IOD_updateLed(PN_API_IOD_Led_t led);
uint32_t PN_APP_IOD_cbStartLedBlink(const PN_API_IOD_Handle_t* pnHandle, uint32_t portNum, uint32_t frequency);
uint32_t PN_APP_IOD_cbStopLedBlink(const PN_API_IOD_Handle_t* pnHandle, uint32_t portNum);

/* ---- digital input ---- */
uint32_t PN_APP_IOD_GpioInit(void);
void     PN_APP_IOD_gpioDebounce(ClockP_Object* obj, void* arg);
uint8_t  PN_APP_IOD_gpioGet(void);

/* ---- ADC ---- */
uint32_t PN_APP_IOD_adcInit(uint32_t baseAddr);
uint32_t PN_APP_IOD_adcEnable(uint32_t baseAddr);
void     PN_APP_IOD_adcStart(uint32_t baseAddr);
void     PN_APP_IOD_adcISR(void* handle);

/* ---- send clock ---- */
uint32_t PN_APP_IOD_updateAppCycle(const PN_API_IOD_Handle_t* pnHandle, uint32_t timeNs);

#endif
