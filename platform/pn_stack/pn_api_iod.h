/* PROFINET IO device stack API (host stand-in of the stack). Every call returns
 * 0 (PN_API_IOD_OK) on success and 0x1003 for an invalid handle or argument
 * unless stated otherwise. */
#ifndef PN_API_IOD_H
#define PN_API_IOD_H

#include <stdint.h>
#include <stdbool.h>
#include "pn_api_iod_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- device identity kept by the stack (set through the setters) ---- */
extern char     PN_API_IOD_DEV_TYPE[PN_API_IOD_DEV_TYPE_MAX + 1];
extern uint32_t PN_API_IOD_DEV_TYPE_SIZE;
extern char     PN_API_IOD_DEV_ANNOTATION_ORDER_ID[PN_API_IOD_ORDER_ID_MAX + 1];
extern uint32_t PN_API_IOD_DEV_ANNOTATION_ORDER_ID_SIZE;
extern char     PN_API_IOD_IM0_SERIAL_NUM[PN_API_IOD_SERIAL_NUM_MAX + 1];
extern uint32_t PN_API_IOD_IM0_SERIAL_NUM_SIZE;
extern uint16_t PN_API_IOD_HW_REV;
extern char     PN_API_IOD_VER_PREFIX;
extern uint8_t  PN_API_IOD_VER_HH;
extern uint8_t  PN_API_IOD_VER_H;
extern uint8_t  PN_API_IOD_VER_L;
extern uint8_t  PN_API_IOD_VER_LL;

/* The application's cyclic-data event (an OSAL event). The stack's OS layer sets
 * it for every cyclic frame received while cyclic exchange is on, for every
 * ready-for-input indication and for every read of record 0x8028 or 0x8029.
 * Defined by the application; null until it is created. */
extern void* dataExchangeEvent;

/* ---- set-up ---- */
uint32_t PN_API_IOD_initStack(void);
/* A new zeroed device, or null. */
PN_API_IOD_Handle_t* PN_API_IOD_new(void);
/* Non-zero when the handle is not null. */
uint32_t PN_API_IOD_isHandleValid(const PN_API_IOD_Handle_t* pnHandle);
/* Texts: 1 when stored (cut to the stack's limit), 0 for a missing text. */
uint32_t PN_API_IOD_setDeviceType(const PN_API_IOD_Handle_t* pnHandle, const char* devType);
uint32_t PN_API_IOD_setDeviceOrderId(const PN_API_IOD_Handle_t* pnHandle, const char* orderId);
uint32_t PN_API_IOD_setDeviceSerialNumber(const PN_API_IOD_Handle_t* pnHandle, const char* serialNum);
uint32_t PN_API_IOD_setDeviceHWRevision(const PN_API_IOD_Handle_t* pnHandle, uint16_t hwRevision);
uint32_t PN_API_IOD_setDeviceVersionNumber(const PN_API_IOD_Handle_t* pnHandle, const char* prefix, uint8_t hh,
                                           uint8_t h, uint8_t l, uint8_t ll);
/* Copies the 28 entries; 1 if any entry is null. */
uint32_t PN_API_IOD_registerCallbacks(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_Callbacks_t* callbacks);
/* Restores station name and IP suite through the callbacks, reads the board
 * information, sets up the Ethernet driver (PRU hook), opens the device and
 * plugs the initial submodules in list order (exactly one must carry the
 * device's I&M0, bit 2). Frees the I&M0 list (OSAL_MEMORY_free) in every case.
 * 0x1005 when the diagnosis table cannot be allocated. */
uint32_t PN_API_IOD_startup(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_IodInstance_t* instance,
                            const PN_API_IOD_DevAnnotation_t* annotation,
                            const PN_API_IOD_SubmodListEntry_t* submodList, uint32_t submodListSize,
                            PN_API_IOD_Im0ListEntry_t* im0List, uint32_t im0ListSize);
/* Stops the device: from then on the stack serves it no longer. */
uint32_t PN_API_IOD_stopDevice(const PN_API_IOD_Handle_t* pnHandle);

/* ---- cyclic data ---- */
/* readData once per output submodule of every AR in data exchange, with the
 * latest frame's data and OPS; readIOxSDataOnly with OPS 0x00 for a submodule
 * being pulled. Returns the number of callbacks made. */
uint32_t PN_API_IOD_initiateDataRead(const PN_API_IOD_Handle_t* pnHandle);
/* writeData once per input submodule of every AR in data exchange (null buffer
 * and length 0 for submodules without cyclic data); writeIOxSDataOnly with ICS
 * 0x00 for a submodule being pulled. Returns the number of callbacks made. */
uint32_t PN_API_IOD_initiateDataWrite(const PN_API_IOD_Handle_t* pnHandle);
uint32_t PN_API_IOD_activateCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle);
uint32_t PN_API_IOD_deactivateCyclicDataExchange(const PN_API_IOD_Handle_t* pnHandle);
uint32_t PN_API_IOD_setIops(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot, uint32_t subslot,
                            uint8_t iops);

/* ---- ARs and the real configuration ---- */
/* The AR's type; PN_API_IOD_ArTypeReserved (33) for an invalid handle or AR. */
PN_API_IOD_ArType_t PN_API_IOD_arGetType(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum);
/* 0 and *realSubmod set; 1 when nothing is plugged there. */
uint32_t PN_API_IOD_getRealSubmod(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RealSubmod_t** realSubmod,
                                  uint32_t api, uint32_t slot, uint32_t subslot);
uint32_t PN_API_IOD_setRealSubmodStatus(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RealSubmod_t* realSubmod,
                                        PN_API_IOD_RealSubmodStatus_t status);
/* The whole real configuration: *list points at the stack's table of *count entries. */
uint32_t PN_API_IOD_getRealSubmodList(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RealSubmod_t** list,
                                      uint32_t* count);
uint32_t PN_API_IOD_plugSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, const PN_API_IOD_DevAddr_t* addr,
                               uint32_t modId, uint32_t submodId, uint32_t inDataLen, uint32_t outDataLen,
                               uint8_t im0Support, const PN_API_IOD_Im0Data_t* im0Data, uint8_t iops);
uint32_t PN_API_IOD_pullSubmod(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, const PN_API_IOD_DevAddr_t* addr);

/* ---- remanent data ---- */
/* A store the stack asked for is done; ignored unless the stack waits for one. */
uint32_t PN_API_IOD_dataStoreComplete(const PN_API_IOD_Handle_t* pnHandle, uint32_t byteCount);

/* ---- records ---- */
/* Keeps the record request being handled open for a later answer. */
uint32_t PN_API_IOD_recordSetResponseAsync(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RecReqHandle_t* reqHandle);
/* Complete an open request: data (read) or the written length (write) when the
 * first four bytes of the error state are 0, else the error state. */
uint32_t PN_API_IOD_recordReadResponse(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RecReqHandle_t reqHandle,
                                       const uint8_t* data, uint32_t length, const PN_API_IOD_ErrState_t* errState);
uint32_t PN_API_IOD_recordWriteResponse(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RecReqHandle_t reqHandle,
                                        uint32_t length, const PN_API_IOD_ErrState_t* errState);

/* ---- isochronous mode ---- */
uint32_t PN_API_IOD_activateIsoGpioObj(const PN_API_IOD_Handle_t* pnHandle, uint32_t time, uint32_t duration,
                                       PN_API_IOD_IsoObjHndl_t* isoObj);
uint32_t PN_API_IOD_freeIsoObj(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_IsoObjHndl_t isoObj);

#ifdef __cplusplus
}
#endif
#endif
