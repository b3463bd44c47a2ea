/* Record reads and writes that the stack leaves to the application: the user
 * record 0x1000 and the isochronous-mode data record 0x8030. */
#ifndef PN_APP_IOD_RECORD_H
#define PN_APP_IOD_RECORD_H

#include <stdbool.h>
#include <stdint.h>
#include "pn_api_iod.h"

/* Connects the stack's record callbacks with the application's handling of two record indexes. The
   main program registers the two cb functions, and the synchronous handlers take the same
   arguments. An answer can also be deferred: a shared handle marks the waiting request until the
   main task calls the matching response function. PN_APP_IOD_initRecordInfo comes first, and a
   non-zero result stops the start-up before the stack is initialised. */
#define PN_APP_IOD_REC_USER_INDEX     0x1000u
#define PN_APP_IOD_REC_ISO_INDEX      0x8030u
#define PN_APP_IOD_REC_TABLE_SIZE     91u
#define PN_APP_IOD_REC_DATA_MAX       40u
#define PN_APP_IOD_REC_USER_MIN       16u
/* Size of the block in the record: a 6-byte PROFINET block header, five 16-bit fields (10 bytes)
   and four 32-bit times (16 bytes) make 32. */
#define PN_APP_IOD_REC_ISO_SIZE       32u

/* PROFINET record error codes (PNIORW). */
#define PN_APP_IOD_REC_ERR_READ         0xDEu
#define PN_APP_IOD_REC_ERR_WRITE        0xDFu
#define PN_APP_IOD_REC_ERR_DECODE       0x80u
/* From here on the values are for errCode1: the high four bits give the error class, the low four
   the code. 0xB1 is class 11 (access), code 1 (write length). */
#define PN_APP_IOD_REC_ERR_BUSY         0xA7u
#define PN_APP_IOD_REC_ERR_FEATURE      0xA9u
#define PN_APP_IOD_REC_ERR_INDEX        0xB0u
#define PN_APP_IOD_REC_ERR_WRITE_LENGTH 0xB1u
#define PN_APP_IOD_REC_ERR_SLOT         0xB2u
#define PN_APP_IOD_REC_ERR_PARAM        0xB8u
#define PN_APP_IOD_REC_ERR_TYPE         0xB9u
#define PN_APP_IOD_REC_ERR_READ_CONSTR  0xC0u
#define PN_APP_IOD_REC_ERR_UNAVAILABLE  0xC3u

typedef struct PN_APP_IOD_userRec {
    uint32_t index;
    uint32_t periphRealCfgInd;
    uint32_t dataSize;
    uint8_t  dataByteArray[PN_APP_IOD_REC_DATA_MAX];
} PN_APP_IOD_userRec_t;

/* Stored form of the isochronous-mode block (host byte order). */
typedef struct PN_APP_IOD_isoDataBlock {
    PN_API_IOD_ioBlockHeader_t blockHeader;
    uint16_t                   padding;
    uint16_t                   slot;
    uint16_t                   subslot;
    uint16_t                   cycleFactor;
    uint16_t                   dataCycleTime;
    uint32_t                   ioInputTime;
    uint32_t                   ioOutputTime;
    uint32_t                   ioInputValidTime;
    uint32_t                   ioOutputValidTime;
} PN_APP_IOD_isoDataBlock_t;

/* Keeps one request beyond the callback that brought it. Address, length and error state are held
   by value because the callback gets them only through pointers; pnHandle and buffer remain
   pointers, so their targets must still exist when the answer is made. */
typedef struct PN_APP_IOD_asyncReqParams {
    const PN_API_IOD_Handle_t* pnHandle;
    uint32_t                   api;
    uint16_t                   arNum;
    uint16_t                   sessionKey;
    uint32_t                   sequenceNum;
    PN_API_IOD_DevAddr_t       addr;
    uint32_t                   recordIndex;
    uint32_t                   bufLen;
    uint8_t*                   buffer;
    PN_API_IOD_ErrState_t      errState;
} PN_APP_IOD_asyncReqParams_t;

/* Pending asynchronous answers; null = none. The main task polls them. */
extern PN_API_IOD_RecReqHandle_t asyncRecReadHandle;
/* One handle per direction lets a read and a write wait side by side. The main task loads both
   with acquire order, so a request's parameters must be complete before its handle is set. */
extern PN_API_IOD_RecReqHandle_t asyncRecWriteHandle;

uint32_t PN_APP_IOD_initRecordInfo(bool asyncRead, bool asyncWrite);
void     PN_APP_IOD_clearRecordListElement(uint16_t index);

uint32_t PN_APP_IOD_cbRecordRead(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                 uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                 uint32_t recordIndex, uint32_t* bufLen, uint8_t* buffer,
                                 PN_API_IOD_ErrState_t* errState);
uint32_t PN_APP_IOD_cbRecordWrite(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                  uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                  uint32_t recordIndex, const uint32_t* bufLen, const uint8_t* buffer,
                                  PN_API_IOD_ErrState_t* errState);
/* Synchronous handlers: set only errCode1. */
uint32_t PN_APP_IOD_recordRead(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                               uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                               uint32_t recordIndex, uint32_t* bufLen, uint8_t* buffer,
                               PN_API_IOD_ErrState_t* errState);
uint32_t PN_APP_IOD_recordWrite(const PN_API_IOD_Handle_t* pnHandle, uint32_t api, uint16_t arNum,
                                uint16_t sessionKey, uint32_t sequenceNum, const PN_API_IOD_DevAddr_t* addr,
                                uint32_t recordIndex, const uint32_t* bufLen, const uint8_t* buffer,
                                PN_API_IOD_ErrState_t* errState);
/* Called from the main loop once the read handle has been seen set on PN_APP_ASYNC_ANSWER_PASSES
   passes. The count then restarts, so a handle left set brings another call. */
void     PN_APP_IOD_recordReadAsyncResponse(void);
void     PN_APP_IOD_recordWriteAsyncResponse(void);
void     PN_APP_IOD_setupTiTo(const PN_API_IOD_Handle_t* pnHandle, uint32_t ti, uint32_t to, uint32_t tcyc);

#endif
