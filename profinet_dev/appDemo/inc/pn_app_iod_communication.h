/* Application relations: connect and disconnect bookkeeping, the ownership
 * decision on a controller's expected configuration, end of parameterisation,
 * ready for input and the fast-start-up record. */
#ifndef PN_APP_IOD_COMMUNICATION_H
#define PN_APP_IOD_COMMUNICATION_H

#include <stdbool.h>
#include <stdint.h>
#include "pn_api_iod.h"
#include "pn_app_iod_mod_cfg.h"

#define PN_APP_IOD_AR_COUNT        5u
#define PN_APP_IOD_AR_NUM_MIN      1u
#define PN_APP_IOD_AR_NUM_MAX      5u
#define PN_APP_IOD_CYCLE_DIVISOR   32u
/* A real configuration with fewer submodules than this is not saved. */
#define PN_APP_IOD_SAVE_MIN_SUBMODS 4u

extern PN_API_IOD_ArInfo_t arInfoList[PN_APP_IOD_AR_COUNT];
extern uint32_t            numOfRunningArs;
extern uint16_t            numOfRtc3Ars;
extern uint16_t            numOfRtcxArs;

/* Clears the table and the counters and creates the AR lock: 1 (with a
 * console line) when the lock cannot be created. */
uint32_t PN_APP_IOD_initArInfo(void);

void PN_APP_IOD_cbArConnectInd(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_ArType_t arType, uint32_t arNum,
                               uint16_t arSessionKey, uint16_t sendClock, uint16_t redRatioIoCrIn,
                               uint16_t redRatioIoCrOut, uint32_t hostIpAddr);
void PN_APP_IOD_cbArDisconn(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum, uint16_t arSessionKey,
                            PN_API_IOD_ArReason_t reasonCode);
void PN_APP_IOD_cbArOwnershipInd(const PN_API_IOD_Handle_t* pnHandle, uint32_t arNum,
                                 PN_API_IOD_Exp_t* expSubmodsCfg);
PN_API_IOD_SubmodStatus_t PN_APP_IOD_cbParamEnd(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                                uint16_t sessionKey, uint32_t api, uint16_t slot, uint16_t subslot,
                                                bool moreFollows);
void PN_APP_IOD_cbReadyForInputUpdate(const PN_API_IOD_Handle_t* pnHandle, uint16_t arNum,
                                      PN_API_IOD_InputUpdateState_t inputUpdateState);
void PN_APP_IOD_cbReportArFSURecord(const PN_API_IOD_Handle_t* pnHandle, uint8_t arFsuEnabled, uint8_t arFsuChanged);

/* Steps of the ownership decision. */
bool PN_APP_IOD_verifySubmodCompatibility(const PN_API_IOD_ExpSubmod_t* expSubmod);
bool PN_APP_IOD_verifySubmodProps(const PN_APP_IOD_SubmodCfgEntry_t* submodCfg,
                                  const PN_API_IOD_ExpSubmod_t* expSubmod);
/* True when the expected submodule sits at its place afterwards (found or plugged). */
bool PN_APP_IOD_updateSubmodLocation(const PN_API_IOD_Handle_t* pnHandle, const PN_API_IOD_ExpSubmod_t* expSubmod);
void PN_APP_IOD_pullAllSlotSubmods(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint32_t slot);

#endif
