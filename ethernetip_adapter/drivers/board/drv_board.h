/* Board information: the identity record a board carries in its EEPROM (main
 * header, then typed blocks, one listing the MAC addresses), and the reader
 * that keeps up to three MAC addresses (main board, port 1, port 2).
 *
 * Stored format, little-endian, no padding:
 *   main header (7): magicNum u32 = 0xEE3355AA, type u8 = 1, payloadSize u16
 *                    (end of the block area, from the start of the record)
 *   block header (3): type u8, length u16 (data bytes after the header);
 *                    the next block starts at offset + 3 + length
 *   block 0x10: board identity (46 bytes of character fields)
 *   block 0x13: u16 control word, then 6-byte MAC addresses */
#ifndef DRV_BOARD_H
#define DRV_BOARD_H

#include <stdint.h>
#include <stdbool.h>
#include "drv_eeprom.h"

#define DRV_BOARD_eERR_GENERALERROR       0x80000000u
#define DRV_BOARD_INFO_MAGIC              0xEE3355AAu
#define DRV_BOARD_INFO_TYPE_MAIN          1u
#define DRV_BOARD_INFO_MIN_PAYLOAD        8u
#define DRV_BOARD_INFO_BLOCK_IDENT        0x10u
#define DRV_BOARD_INFO_BLOCK_MAC          0x13u
#define DRV_BOARD_INFO_MAIN_HEADER_SIZE   7u
#define DRV_BOARD_INFO_BLOCK_HEADER_SIZE  3u
#define DRV_BOARD_INFO_MAC_CTRL_SIZE      2u
#define DRV_BOARD_MAC_ADDR_SIZE           6u
/* Reader's buffer: MAC block header, control word, three addresses. */
#define DRV_BOARD_MAC_DATA_MAX            20u
#define DRV_BOARD_MAC_BUF_SIZE            23u

typedef struct __attribute__((packed)) {
    uint32_t magicNum;
    uint8_t  type;
    uint16_t payloadSize;
} DRV_BOARD_INFO_SMainHeader;

typedef struct __attribute__((packed)) {
    uint8_t  type;
    uint16_t length;
} DRV_BOARD_INFO_SBlockHeader;

static_assert(sizeof(DRV_BOARD_INFO_SMainHeader) == DRV_BOARD_INFO_MAIN_HEADER_SIZE, "stored layout");
static_assert(sizeof(DRV_BOARD_INFO_SBlockHeader) == DRV_BOARD_INFO_BLOCK_HEADER_SIZE, "stored layout");

typedef enum : uint8_t {
    DRV_BOARD_eMACID_MAIN_BOARD = 0,
    DRV_BOARD_eMACID_PORT_1 = 1,
    DRV_BOARD_eMACID_PORT_2 = 2,
    DRV_BOARD_eMACID_MAX = 3
} DRV_BOARD_EMacId;

typedef struct {
    uint32_t count;                            /* board-information EEPROMs, 1 to 3 */
    uint32_t instance[DRV_BOARD_eMACID_MAX];   /* EEPROM instance per id */
} DRV_BOARD_SInit;

typedef struct {
    uint8_t           instance;
    DRV_EEPROM_Handle handle;
} DRV_BOARD_SEeprom;

typedef struct {
    uint8_t address[DRV_BOARD_MAC_ADDR_SIZE];
    bool    initialized;   /* taken whole from a record */
} DRV_BOARD_SMac;

typedef struct {
    uint32_t          count;
    DRV_BOARD_SEeprom eeprom[DRV_BOARD_eMACID_MAX];
    DRV_BOARD_SMac    mac[DRV_BOARD_eMACID_MAX];
} DRV_BOARD_SObject;

/* Reads the MAC addresses of every id; 0, or the first failing id's result. */
uint32_t DRV_BOARD_init(const DRV_BOARD_SInit* pParams);
uint32_t DRV_BOARD_initMac(uint32_t id);
/* Finds the MAC block: pData (23 bytes) gets its header and up to 20 data
 * bytes, zeros behind; cleared on failure. */
uint32_t DRV_BOARD_getInfoBlock(DRV_EEPROM_Handle handle, uint8_t* pData);
/* Copies a MAC address taken from a record; false when there is none. */
bool     DRV_BOARD_getMacAddr(DRV_BOARD_EMacId id, uint8_t* pMac);

#endif
