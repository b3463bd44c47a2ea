/* Submodule configuration of the device: the start-up list (saved or built-in),
 * the checks of a submodule against the catalogue, I&M0 data, plug and pull
 * indications. */
#ifndef PN_APP_IOD_DEVICE_H
#define PN_APP_IOD_DEVICE_H

#include <stdbool.h>
#include <stdint.h>
#include "pn_api_iod.h"
#include "pn_app_iod_mod_cfg.h"

/* I&M0 data values of every submodule. */
#define PN_APP_IOD_IM0_VENDOR_ID          0x01C4u
#define PN_APP_IOD_IM0_PROFILE_SPEC_DAP   5u
#define PN_APP_IOD_IM0_PROFILE_SPEC_IO    3u
#define PN_APP_IOD_IM0_IMX_ALL            0x003Eu
#define PN_APP_IOD_IM0_IMX_IO_SUBMOD      0x001Eu

/* Fills the start-up list (saved configuration when checkRemaData and it passes
 * every check, else the built-in list) and the I&M0 list, which the stack's
 * start-up frees. The saved list stays allocated; the built-in one is static. */
uint32_t PN_APP_IOD_loadSubmodConfig(const PN_API_IOD_Handle_t* pnHandle,
                                     const PN_API_IOD_SubmodListEntry_t** ioSubmodList, uint32_t* ioSubmodListSize,
                                     PN_API_IOD_Im0ListEntry_t** im0List, uint32_t* im0ListSize, bool checkRemaData);
uint32_t PN_APP_IOD_validateSubmod(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t modId, uint32_t submodId);
uint8_t  PN_APP_IOD_getIm0SupportInfo(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t modId,
                                      uint32_t submodId);
uint32_t PN_APP_IOD_buildIm0Data(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot, uint32_t subslot,
                                 PN_API_IOD_Im0Data_t* im0Data);

void PN_APP_IOD_cbNewModPlug(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr,
                             uint32_t inDataLen, uint32_t outDataLen);
void PN_APP_IOD_cbNewModPull(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_DevAddr_t* addr);

#endif
