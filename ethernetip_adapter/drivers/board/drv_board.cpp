/* Board-information reader. The record comes from an EEPROM, so every length
 * in it is checked before it sizes a read. */
#include <stddef.h>
#include "drv_board.h"
#include "osal.h"

static DRV_BOARD_SObject DRV_BOARD_object_s;

static uint16_t DRV_BOARD_le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static uint32_t DRV_BOARD_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t DRV_BOARD_fail(uint8_t* pData, uint32_t result)
{
    OSAL_MEMORY_memset(pData, 0, DRV_BOARD_MAC_BUF_SIZE);
    return result;
}

uint32_t DRV_BOARD_getInfoBlock(DRV_EEPROM_Handle handle, uint8_t* pData)
{
    if (pData == NULL)
        return DRV_BOARD_eERR_GENERALERROR;
    OSAL_MEMORY_memset(pData, 0, DRV_BOARD_MAC_BUF_SIZE);

    uint32_t err = DRV_EEPROM_read(handle, 0, pData, DRV_BOARD_INFO_MAIN_HEADER_SIZE);
    if (err != 0)
        return DRV_BOARD_fail(pData, err);
    uint32_t magic = DRV_BOARD_le32(&pData[0]);
    uint8_t type = pData[4];
    uint32_t payloadSize = DRV_BOARD_le16(&pData[5]);
    if (magic != DRV_BOARD_INFO_MAGIC || type != DRV_BOARD_INFO_TYPE_MAIN || payloadSize < DRV_BOARD_INFO_MIN_PAYLOAD)
        return DRV_BOARD_fail(pData, DRV_BOARD_eERR_GENERALERROR);
    /* The header bytes must not show through where a short MAC block ends. */
    OSAL_MEMORY_memset(pData, 0, DRV_BOARD_MAC_BUF_SIZE);

    uint32_t offset = DRV_BOARD_INFO_MAIN_HEADER_SIZE;
    while (offset < payloadSize) {
        err = DRV_EEPROM_read(handle, offset, pData, DRV_BOARD_INFO_BLOCK_HEADER_SIZE);
        if (err != 0)
            return DRV_BOARD_fail(pData, err);
        uint32_t length = DRV_BOARD_le16(&pData[1]);
        if (pData[0] == DRV_BOARD_INFO_BLOCK_MAC) {
            uint32_t n = length < DRV_BOARD_MAC_DATA_MAX ? length : DRV_BOARD_MAC_DATA_MAX;
            if (n > 0) {
                err = DRV_EEPROM_read(handle, offset + DRV_BOARD_INFO_BLOCK_HEADER_SIZE,
                                      &pData[DRV_BOARD_INFO_BLOCK_HEADER_SIZE], n);
                if (err != 0)
                    return DRV_BOARD_fail(pData, err);
            }
            return 0;
        }
        /* 32-bit arithmetic on 16-bit lengths: always moves forward */
        offset += DRV_BOARD_INFO_BLOCK_HEADER_SIZE + length;
    }
    return DRV_BOARD_fail(pData, DRV_BOARD_eERR_GENERALERROR);
}

/* Address i is in the block only if the block holds all six of its bytes. */
static bool DRV_BOARD_takeMac(const uint8_t* pData, uint32_t i, DRV_BOARD_SMac* pMac)
{
    uint32_t length = DRV_BOARD_le16(&pData[1]);
    if (length < DRV_BOARD_INFO_MAC_CTRL_SIZE + DRV_BOARD_MAC_ADDR_SIZE * (i + 1u))
        return false;
    OSAL_MEMORY_memcpy(pMac->address,
                       &pData[DRV_BOARD_INFO_BLOCK_HEADER_SIZE + DRV_BOARD_INFO_MAC_CTRL_SIZE + DRV_BOARD_MAC_ADDR_SIZE * i],
                       DRV_BOARD_MAC_ADDR_SIZE);
    pMac->initialized = true;
    return true;
}

uint32_t DRV_BOARD_initMac(uint32_t id)
{
    uint8_t buf[DRV_BOARD_MAC_BUF_SIZE];
    OSAL_MEMORY_memset(buf, 0, sizeof buf);
    if (id >= DRV_BOARD_eMACID_MAX)
        return DRV_BOARD_eERR_GENERALERROR;

    uint32_t err = DRV_BOARD_getInfoBlock(DRV_BOARD_object_s.eeprom[id].handle, buf);
    if (err != 0)
        return err;

    if (DRV_BOARD_object_s.count == 1u) {
        /* one EEPROM for the whole board: it lists all three addresses */
        bool any = false;
        for (uint32_t i = 0; i < DRV_BOARD_eMACID_MAX; i++)
            any = DRV_BOARD_takeMac(buf, i, &DRV_BOARD_object_s.mac[i]) || any;
        return any ? 0 : DRV_BOARD_eERR_GENERALERROR;
    }
    /* one EEPROM per id: its first address is the id's */
    return DRV_BOARD_takeMac(buf, 0, &DRV_BOARD_object_s.mac[id]) ? 0 : DRV_BOARD_eERR_GENERALERROR;
}

uint32_t DRV_BOARD_init(const DRV_BOARD_SInit* pParams)
{
    if (pParams == NULL || pParams->count == 0)
        return DRV_BOARD_eERR_GENERALERROR;
    OSAL_MEMORY_memset(&DRV_BOARD_object_s, 0, sizeof DRV_BOARD_object_s);
    DRV_BOARD_object_s.count = pParams->count;

    /* Ids beyond the table all fail alike: one of them is enough to report. */
    uint32_t ids = pParams->count < DRV_BOARD_eMACID_MAX + 1u ? pParams->count : DRV_BOARD_eMACID_MAX + 1u;
    uint32_t result = 0;
    for (uint32_t id = 0; id < ids; id++) {
        uint32_t r = DRV_BOARD_eERR_GENERALERROR;
        if (id < DRV_BOARD_eMACID_MAX) {
            DRV_BOARD_object_s.eeprom[id].instance = (uint8_t)pParams->instance[id];
            DRV_BOARD_object_s.eeprom[id].handle = DRV_EEPROM_getHandle(pParams->instance[id]);
            r = DRV_BOARD_initMac(id);
        }
        if (r != 0 && result == 0)
            result = r; /* the first failing id is the one reported */
    }
    return result;
}

bool DRV_BOARD_getMacAddr(DRV_BOARD_EMacId id, uint8_t* pMac)
{
    if (id >= DRV_BOARD_eMACID_MAX || pMac == NULL || !DRV_BOARD_object_s.mac[id].initialized)
        return false;
    OSAL_MEMORY_memcpy(pMac, DRV_BOARD_object_s.mac[id].address, DRV_BOARD_MAC_ADDR_SIZE);
    return true;
}
