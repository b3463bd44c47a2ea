/* Checksum, reset state and validity of the saved-data record. */
#include "pn_app_iod_nvdata.h"

#include <string.h>

// Built byte by byte, so the result depends neither on the processor's byte order nor on the
// alignment of p.
static uint32_t PN_APP_IOD_loadLe32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t PN_APP_IOD_nvdataChecksum(const PN_APP_IOD_Nvdata_t* pData)
{
    const uint8_t* bytes = (const uint8_t*)pData;
    uint32_t       sum = PN_APP_IOD_NVDATA_CHECK_SEED;
    uint32_t       offset;

    // The first four bytes stay out, so a checksum kept there does not feed into itself. The size
    // has to be a multiple of four because each step loads a whole word.
    for (offset = 4u; offset < PN_APP_IOD_NVDATA_SIZE; offset += 4u) {
        sum ^= PN_APP_IOD_loadLe32(&bytes[offset]);
        // Rotating by one bit makes the order of the words count. The top bit comes back at the
        // bottom: 0x80000001 becomes 0x00000003.
        sum = (sum << 1) | (sum >> 31);
    }
    return sum;
}

// The checksum is left at zero, so it has to be computed and stored after the last change before
// the record can pass PN_APP_IOD_nvdataValid. The I&M range holds blanks because its texts are
// blank-padded.
void PN_APP_IOD_nvdataReset(PN_APP_IOD_Nvdata_t* pData)
{
    memset(pData, 0, sizeof(*pData));
    memset((uint8_t*)pData + PN_APP_IOD_NVDATA_IM_START, ' ', PN_APP_IOD_NVDATA_IM_END - PN_APP_IOD_NVDATA_IM_START);
    pData->version = PN_APP_IOD_NVDATA_VERSION;
}

/* 0xFFFF is an erased length and reads as 0; anything else must fit its field. */
static bool PN_APP_IOD_lengthFits(uint16_t length, uint32_t fieldSize)
{
    return (length == 0xFFFFu) || (length <= fieldSize);
}

bool PN_APP_IOD_nvdataValid(const PN_APP_IOD_Nvdata_t* pData)
{
    if ((pData->version != PN_APP_IOD_NVDATA_VERSION) || (PN_APP_IOD_nvdataChecksum(pData) != pData->checkSum)) {
        return false;
    }
    /* Lengths come from Linux: one that overruns its field makes the record unusable. */
    return PN_APP_IOD_lengthFits(pData->ipSuiteLen, sizeof(pData->ipSuite)) &&
           PN_APP_IOD_lengthFits(pData->snmpSysNameLen, sizeof(pData->snmpSysName)) &&
           PN_APP_IOD_lengthFits(pData->snmpSysContLen, sizeof(pData->snmpSysCont)) &&
           PN_APP_IOD_lengthFits(pData->snmpSysLocLen, sizeof(pData->snmpSysLoc)) &&
           PN_APP_IOD_lengthFits(pData->devNameLen, sizeof(pData->devName)) &&
           PN_APP_IOD_lengthFits(pData->pdevLen, sizeof(pData->pdev)) &&
           PN_APP_IOD_lengthFits(pData->arfsuLen, sizeof(pData->arfsu)) &&
           PN_APP_IOD_lengthFits(pData->subCfgLen, sizeof(pData->subCfgList));
}
