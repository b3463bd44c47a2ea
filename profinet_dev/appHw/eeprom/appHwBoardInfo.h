/* Board information of the PROFINET device: a fixed record in RAM in the
 * board-information layout (main header, typed blocks), whose MAC address comes
 * from Linux. */
#ifndef APP_HW_BOARD_INFO_H
#define APP_HW_BOARD_INFO_H

#include <stdbool.h>
#include <stdint.h>

typedef enum APP_HW_EError {
    APP_HW_eNO_ERROR = 0,
    /* No MAC address: Linux gave none (or all zero) and none was taken before. */
    APP_HW_eERR_NO_MAC_ADDRESS = 1
} APP_HW_EError_t;

#define APP_HW_BOARD_INFO_IDENT_TYPE   0x10u
#define APP_HW_BOARD_INFO_IDENT_LENGTH 46u
#define APP_HW_BOARD_INFO_MAC_TYPE     0x13u
#define APP_HW_BOARD_INFO_MAC_LENGTH   6u
#define APP_HW_BOARD_INFO_MAC_CTRL     0x0010u
#define APP_HW_BOARD_INFO_MAC_BYTES    192u
#define APP_HW_BOARD_INFO_SIZE         259u

typedef struct __attribute__((packed)) APP_HW_BOARD_INFO_SHeader {
    uint32_t magicNum;
    uint8_t  type;
    uint16_t payloadSize;
} APP_HW_BOARD_INFO_SHeader_t;

typedef struct __attribute__((packed)) APP_HW_BOARD_INFO_SIdent {
    uint8_t  type;
    uint16_t length;
    char     name[16];
    char     designRev[2];
    char     procNum[4];
    char     variant[2];
    char     pcbRev[2];
    char     schBomRev[2];
    char     swrRev[2];
    char     vendorId[2];
    char     buildWeek[2];
    char     buildYear[2];
    char     boardId[6];
    char     serialNum[4];
} APP_HW_BOARD_INFO_SIdent_t;

typedef struct __attribute__((packed)) APP_HW_BOARD_INFO_SDDRRam {
    uint8_t  type;
    uint16_t length;
    uint16_t ctrl;
} APP_HW_BOARD_INFO_SDDRRam_t;

typedef struct __attribute__((packed)) APP_HW_BOARD_INFO_SMAC_Addr {
    uint8_t  type;
    uint16_t length;
    uint16_t ctrl;
    uint8_t  macAddr[APP_HW_BOARD_INFO_MAC_BYTES];
} APP_HW_BOARD_INFO_SMAC_Addr_t;

typedef struct __attribute__((packed)) APP_HW_BOARD_INFO_SData {
    APP_HW_BOARD_INFO_SHeader_t   header;
    APP_HW_BOARD_INFO_SIdent_t    boardIdent;
    APP_HW_BOARD_INFO_SDDRRam_t   ddr;
    APP_HW_BOARD_INFO_SMAC_Addr_t mac;
    uint8_t                       endList;
} APP_HW_BOARD_INFO_SData_t;

static_assert(sizeof(APP_HW_BOARD_INFO_SIdent_t) == 49u, "identification block size");
static_assert(sizeof(APP_HW_BOARD_INFO_SMAC_Addr_t) == 197u, "MAC block size");
static_assert(sizeof(APP_HW_BOARD_INFO_SData_t) == APP_HW_BOARD_INFO_SIZE, "board information size");

extern APP_HW_BOARD_INFO_SData_t APP_HW_BOARD_INFO_data_g;

/* Set by the first reading that found no station address; from then on every
 * reading fails. Clear at program start. */
extern bool APP_HW_BOARD_INFO_macFailed_g;

/* Fills the identification and MAC blocks and asks Linux for the MAC address
 * (a failed request keeps the address of an earlier reading).
 * APP_HW_eERR_NO_MAC_ADDRESS, with a console line, when there is then no
 * station address (all zero or a group address), or an earlier reading had
 * none: the device must not run with an address that did not come from Linux. */
APP_HW_EError_t APP_HW_BOARD_INFO_read(void);
/* The MAC block of the board information (valid after a reading). */
APP_HW_BOARD_INFO_SMAC_Addr_t* APP_HW_BOARD_INFO_getMacInfo(void);

#endif
