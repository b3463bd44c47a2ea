/* Generic device profile: vendor class 0x70 instance 1 carrying the process
 * data, the assemblies 0x64 (produced), 0x65 (consumed), 0xFE and 0xFF, the
 * run step and the connection-manager callback. */
#ifndef GENERIC_DEVICE_H
#define GENERIC_DEVICE_H

#include <stdint.h>
#include <stdbool.h>
#include "ei_api_adp.h"
#include "ei_api_cip.h"

#define GENERIC_DEVICE_CLASS_ID      0x70u
#define GENERIC_DEVICE_INSTANCE_ID   1u
#define GENERIC_DEVICE_ASM_PRODUCED  0x64u
#define GENERIC_DEVICE_ASM_CONSUMED  0x65u
#define GENERIC_DEVICE_ASM_FE        0xFEu
#define GENERIC_DEVICE_ASM_FF        0xFFu

#define GENERIC_DEVICE_ATTR_INPUT0   0x310u /* .. 0x319: input words from Linux */
#define GENERIC_DEVICE_ATTR_OUTPUT0  0x320u /* .. 0x329: output words to Linux */
#define GENERIC_DEVICE_ATTR_ADC      0x330u
#define GENERIC_DEVICE_ATTR_KEY      0x331u
#define GENERIC_DEVICE_ATTR_LED      0x341u
#define GENERIC_DEVICE_WORDS         10u

#define GENERIC_DEVICE_EXT_STATUS_WORDS 255u

/* Builds the object-dictionary content; false when the class, its instance,
 * an attribute or an assembly could not be created (the run step then stays idle). */
bool GENERIC_DEVICE_init(EI_API_ADP_T* pAdapter, EI_API_CIP_NODE_T* pCipNode);
bool GENERIC_DEVICE_cipSetup(EI_API_CIP_NODE_T* pCipNode);
bool GENERIC_DEVICE_cipGenerateContent(EI_API_CIP_NODE_T* pCipNode, uint16_t classId, uint16_t instanceId);
/* One pass: LED, ten words each way, ADC, user key. */
void GENERIC_DEVICE_run(EI_API_CIP_NODE_T* pCipNode);
EI_API_ADP_SEipStatus GENERIC_DEVICE_cmgrCb(uint32_t serviceCode, EI_API_ADP_UCmgrInfo cmgrInfo);

#endif
