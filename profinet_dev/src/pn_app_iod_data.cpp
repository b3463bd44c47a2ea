/* Cyclic data exchange of the PROFINET application. */
#include "pn_app_iod_data.h"

#include <stddef.h>
#include <string.h>
#include "osal.h"
#include "adc.h"
#include "pn_app_iod_bsp.h"

// Holds the process images of the device, one fixed-size cell per slot and subslot index plus
// provider and consumer status bytes, and moves data between them and the PROFINET stack. A task
// sleeps on an event and then asks the stack for a read pass followed by a write pass. The read
// callback stores controller output and forwards it to Linux and the user LED, while the write
// callback hands out an input cell and then samples Linux, ADC and GPIO into it.
// PN_APP_IOD_initAppData has to run before PN_APP_IOD_initCyclicDataExchange, because it creates
// the event and clears the task handle.
void* dataExchangeEvent = NULL;
void* PN_APP_cyclicDataHandle = NULL;
// Static because the task goes on using this memory after the function that starts it has
// returned.
static uint8_t PN_APP_cyclicDataTaskStack[PN_APP_IOD_CYCLIC_TASK_STACK_SIZE];

static uint8_t demoOutData[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS][PN_APP_IOD_CELL_SIZE];
static uint8_t demoInData[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS][PN_APP_IOD_CELL_SIZE];
// Each "Old" array keeps the last status that was logged, so a status repeated every cycle prints
// only when it changes.
static uint8_t demoOutDataIops[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];
static uint8_t demoOutDataIopsOld[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];
static uint8_t demoOutDataIocs[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];
static uint8_t demoInDataIocs[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];
static uint8_t demoInDataIocsOld[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];
static uint8_t demoInDataIops[PN_APP_IOD_NUM_SLOTS][PN_APP_IOD_NUM_SUBSLOTS];

// Folds the high subslot numbers of slot 0 into small array indices: 0x8000 gives 2, 0x8001 gives
// 3, 0x8002 gives 4. Any other number comes back unchanged and may exceed the arrays, so callers
// must range-check the result before indexing.
uint32_t PN_APP_IOD_getSubslotIndex(uint32_t slot, uint32_t subslot)
{
    if (slot == 0 && subslot >= 0x8000u && subslot <= 0x8002u)
        return subslot - 0x8000u + 2u;
    return subslot;
}

/* The device's IOPS of a place is also set from the stack's tasks: single-byte
 * stores without a lock, made atomic so neither side sees a torn value. */
static uint8_t inIops(uint32_t slot, uint32_t index)
{
    return __atomic_load_n(&demoInDataIops[slot][index], __ATOMIC_RELAXED);
}

/* An output cell is written by "app_cyclic" and copied by the stack's record
 * task for substitute values, without a lock: such a copy may mix two passes,
 * but each byte is an atomic access, so neither side reads a byte the compiler
 * took for stable. */
static void storeOutCell(uint8_t* cell, const uint8_t* src, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++)
        __atomic_store_n(&cell[i], src[i], __ATOMIC_RELAXED);
}

static void loadOutCell(uint8_t* dst, const uint8_t* cell, uint32_t len)
{
    for (uint32_t i = 0; i < len; i++)
        dst[i] = __atomic_load_n(&cell[i], __ATOMIC_RELAXED);
}

/* Place of a slot and subslot in the images; false when it has no cell. */
static bool placeOf(uint32_t slot, uint32_t subslot, uint32_t* index)
{
    *index = PN_APP_IOD_getSubslotIndex(slot, subslot);
    // Both limits are inclusive. The index is written even when the result is false, so it may be
    // used only after a true result.
    return slot <= PN_APP_IOD_MAX_SLOT && *index <= PN_APP_IOD_MAX_SUBSLOT_INDEX;
}

// Bounds a copy by the cell size. Bytes of a longer stack buffer beyond the cell are neither
// stored nor filled.
static uint32_t cutLen(uint32_t len)
{
    return len > PN_APP_IOD_CELL_SIZE ? PN_APP_IOD_CELL_SIZE : len;
}

void PN_APP_IOD_initAppData(void)
{
    memset(demoOutData, 0, sizeof demoOutData);
    memset(demoInData, 0, sizeof demoInData);
    // Current and old status start out equal, so a controller that reports GOOD from the beginning
    // logs nothing and the first different value does.
    memset(demoOutDataIops, PN_APP_IOD_IOXS_GOOD, sizeof demoOutDataIops);
    memset(demoOutDataIopsOld, PN_APP_IOD_IOXS_GOOD, sizeof demoOutDataIopsOld);
    memset(demoOutDataIocs, PN_APP_IOD_IOXS_GOOD, sizeof demoOutDataIocs);
    memset(demoInDataIocs, PN_APP_IOD_IOXS_GOOD, sizeof demoInDataIocs);
    memset(demoInDataIocsOld, PN_APP_IOD_IOXS_GOOD, sizeof demoInDataIocsOld);
    memset(demoInDataIops, PN_APP_IOD_IOXS_GOOD, sizeof demoInDataIops);
    PN_APP_cyclicDataHandle = NULL;
    /* The event exists before the stack or the task can touch it. */
    void* evt = OSAL_EVTCTRLBLK_alloc();
    if (evt != NULL)
        OSAL_EVT_init(evt);
    // The release store pairs with the acquire loads in the task and in
    // PN_APP_IOD_cbReadyForInputUpdate: whoever sees the pointer also sees an initialised event. A
    // failed allocation publishes NULL, which the task start checks for.
    __atomic_store_n(&dataExchangeEvent, evt, __ATOMIC_RELEASE);
}

// Repeated calls are harmless: once a handle is stored, the function returns 0 without starting a
// second task. A failed start leaves the handle NULL, so it can be tried again.
uint32_t PN_APP_IOD_initCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle)
{
    if (PN_APP_cyclicDataHandle != NULL)
        return 0;
    if (dataExchangeEvent == NULL) {
        OSAL_printf("Error: cyclic data event missing, \"app_cyclic\" not started\r\n");
        return 1;
    }
    void* handle = OSAL_SCHED_startTask(PN_APP_IOD_cyclicDataTask, (void*)pnHandle, PN_APP_IOD_CYCLIC_TASK_PRIO,
                                        PN_APP_cyclicDataTaskStack, PN_APP_IOD_CYCLIC_TASK_STACK_SIZE, 0,
                                        "app_cyclic");
    if (handle == NULL) {
        OSAL_printf("Error: cyclic data task \"app_cyclic\" could not be created\r\n");
        return 1;
    }
    PN_APP_cyclicDataHandle = handle;
    return 0;
}

void PN_APP_IOD_cyclicDataTask(void* pvTaskArg)
{
    const PN_API_IOD_Handle_t* pnHandle = (const PN_API_IOD_Handle_t*)pvTaskArg;
    // Loaded once, so the task stays on this event for its whole life; replacing dataExchangeEvent
    // later would not reach it.
    void* evt = __atomic_load_n(&dataExchangeEvent, __ATOMIC_ACQUIRE);
    for (;;) {
        bool timedOut = false;
        if (OSAL_EVT_wait(evt, OSAL_WAIT_INFINITE, &timedOut) != 0)
            continue;
        (void)PN_API_IOD_initiateDataRead(pnHandle);
        (void)PN_API_IOD_initiateDataWrite(pnHandle);
    }
}

// Takes the image index, not the subslot number, so the log shows 0x8000 of slot 0 as 2.
static void noteOps(uint32_t slot, uint32_t index, uint8_t ops)
{
    demoOutDataIops[slot][index] = ops;
    if (ops != demoOutDataIopsOld[slot][index]) {
        OSAL_printf("New IO controller Output Provider Status (OPS) = 0x%x in slot %d, subslot %d\r\n",
                    (unsigned)ops, (int)slot, (int)index);
        demoOutDataIopsOld[slot][index] = ops;
    }
}

static void noteIcs(uint32_t slot, uint32_t index, uint8_t ics)
{
    demoInDataIocs[slot][index] = ics;
    if (ics != demoInDataIocsOld[slot][index]) {
        OSAL_printf("New IO controller Input Consumer Status (ICS) = 0x%x in slot %d, subslot %d\r\n",
                    (unsigned)ics, (int)slot, (int)index);
        demoInDataIocsOld[slot][index] = ics;
    }
}

// Stores the controller's output before passing it on, so Linux and the LED both work from the
// cell rather than the stack's buffer. Every output place forwards to the same Linux image and
// LED, so the last one read determines them. An unusable address or empty buffer returns 0 and
// changes nothing.
uint8_t PN_APP_IOD_cbDataRead(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr, uint32_t bufLen,
                              const uint8_t* buffer, uint8_t remoteIops)
{
    uint32_t index;
    if (addr == NULL || buffer == NULL || bufLen == 0 || !placeOf(addr->slot, addr->subslot, &index))
        return 0;
    uint32_t slot = addr->slot;
    uint8_t* cell = demoOutData[slot][index];
    storeOutCell(cell, buffer, cutLen(bufLen));
    noteOps(slot, index, remoteIops);
    demoOutDataIocs[slot][index] = PN_APP_IOD_IOXS_GOOD;
    (void)PN_APP_IOD_ipcSetProcessData(cell);
    (void)PN_APP_IOD_cbSetLed(pnHandle, PN_API_IOD_LedUser00, cell[PN_APP_IOD_OUT_LED_OFFSET] != 0);
    return PN_APP_IOD_IOXS_GOOD;
}

/* Samples the next input image: Linux words, one ADC word, the GPIO state. */
static void refreshInputCell(uint8_t* cell)
{
    // Counted before this pass takes its word: with one word or none left, the step is enabled
    // again so that later passes find samples.
    uint32_t words = ADCGetFIFOWordCount(PN_APP_IOD_ADC_BASE, ADC_FIFO_NUM_0);
    if (words < 2)
        (void)PN_APP_IOD_adcEnable(PN_APP_IOD_ADC_BASE);
    (void)PN_APP_IOD_ipcGetProcessData(&cell[PN_APP_IOD_IN_LINUX_OFFSET]);
    // With an empty FIFO the cell keeps its previous sample.
    if (words >= 1) {
        uint32_t word = ADCGetFIFOData(PN_APP_IOD_ADC_BASE, ADC_FIFO_NUM_0);
        uint32_t step = (word & ADC_FIFO_WORD_STEP_ID_MASK) >> ADC_FIFO_WORD_STEP_ID_SHIFT;
        uint16_t sample = (uint16_t)(word & ADC_FIFO_WORD_DATA_MASK);
        // The step tag in the FIFO word selects the 16-bit position: step 0 lands at the ADC
        // offset itself, step 3 six bytes further on.
        uint32_t offset = PN_APP_IOD_IN_ADC_OFFSET + 2u * step;
        // The step number comes from the hardware word, so a sample that would run past the end of
        // the cell is dropped.
        if (offset + 2u <= PN_APP_IOD_CELL_SIZE) {
            uint16_t be = PN_APP_IOD_htons(sample);
            memcpy(&cell[offset], &be, sizeof be);
        }
    }
    cell[PN_APP_IOD_IN_GPIO_OFFSET] = PN_APP_IOD_gpioGet();
}

// Copies the cell out first and refreshes it afterwards, so the controller receives what the
// previous call sampled, and zeros on the first call after initialisation. Each call with a buffer
// takes at most one ADC word from the shared FIFO.
uint8_t PN_APP_IOD_cbDataWrite(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                               uint32_t bufLen, uint8_t* buffer, uint8_t remoteIocs)
{
    (void)pnHandle;
    uint32_t index;
    if (addr == NULL || !placeOf(addr->slot, addr->subslot, &index))
        return 0;
    uint32_t slot = addr->slot;
    // Without a data buffer only the provider status is answered; nothing is sampled and the
    // controller's consumer status is not noted.
    if (buffer == NULL || bufLen == 0)
        return inIops(slot, index);
    uint8_t* cell = demoInData[slot][index];
    memcpy(buffer, cell, cutLen(bufLen));
    noteIcs(slot, index, remoteIocs);
    refreshInputCell(cell);
    /* The IOPS stays as set for the place: a submodule marked bad stays bad. */
    return inIops(slot, index);
}

// Status-only counterpart of PN_APP_IOD_cbDataRead: it tracks the controller's provider status and
// leaves the stored output, Linux and the LED alone.
uint8_t PN_APP_IOD_cbDataReadIOxSOnly(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                      uint8_t remoteIops)
{
    (void)pnHandle;
    uint32_t index;
    if (addr == NULL || !placeOf(addr->slot, addr->subslot, &index))
        return 0;
    noteOps(addr->slot, index, remoteIops);
    return demoOutDataIocs[addr->slot][index];
}

uint8_t PN_APP_IOD_cbDataWriteIOxSOnly(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                       uint8_t remoteIocs)
{
    (void)pnHandle;
    uint32_t index;
    if (addr == NULL || !placeOf(addr->slot, addr->subslot, &index))
        return 0;
    noteIcs(addr->slot, index, remoteIocs);
    return inIops(addr->slot, index);
}

// Serves the last output received as the substitute value. On a rejected argument it returns 0
// with the buffer and both result words untouched, so the caller must check the status first.
uint8_t PN_APP_IOD_cbOutSubmodSubstValRead(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                                           uint32_t bufLen, uint8_t* buffer, uint16_t* substMode,
                                           uint16_t* substActive)
{
    (void)pnHandle;
    uint32_t index;
    if (substActive == NULL || substMode == NULL || addr == NULL || buffer == NULL || bufLen == 0 ||
        !placeOf(addr->slot, addr->subslot, &index))
        return 0;
    loadOutCell(buffer, demoOutData[addr->slot][index], cutLen(bufLen));
    *substMode = 1;   /* last value */
    *substActive = 0; /* operation */
    return PN_APP_IOD_IOXS_GOOD;
}

void PN_APP_IOD_cbArInData(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum, uint16_t sessionKey)
{
    (void)pnHandle;
    OSAL_printf("AR in-data event indication received: AR = %d, session key = %d\r\n", (int)arNum, (int)sessionKey);
}

// The value persists until the next call or PN_APP_IOD_initAppData, and the write callbacks return
// it every cycle. The ownership decision also passes the same state to the stack itself. Places
// outside the images are ignored.
void PN_APP_IOD_setIops(uint32_t slot, uint32_t subslot, uint8_t state)
{
    uint32_t index;
    if (placeOf(slot, subslot, &index))
        __atomic_store_n(&demoInDataIops[slot][index], state, __ATOMIC_RELAXED);
}
