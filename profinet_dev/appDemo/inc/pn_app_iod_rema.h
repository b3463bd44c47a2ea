/* Remanent data of the stack and of the application, kept in the saved-data
 * record and written back to Linux after every change. */
#ifndef PN_APP_IOD_REMA_H
#define PN_APP_IOD_REMA_H

#include <stdbool.h>
#include <stdint.h>
#include "pn_api_iod.h"
#include "pn_app_iod_nvdata.h"

/* Failed writes retried for each change before waiting for the next change. */
#define PN_APP_IOD_REMA_WRITE_RETRIES 3u
/* Reads of the record tried at start-up before starting from the reset record,
 * and the pause before each further try. */
#define PN_APP_IOD_REMA_READ_TRIES    3u
#define PN_APP_IOD_REMA_READ_RETRY_MS 100u
/* Restored copies lent out at once: one for each task that restores, each
 * giving its copy back before it restores again ("app_main" at start-up, the
 * stack's two peripheral-bridge tasks). */
#define PN_APP_IOD_REMA_RESTORE_SLOTS 3u
/* PN_APP_IOD_remaInit: the record's lock could not be created; nothing was opened. */
#define PN_APP_IOD_REMA_NO_LOCK 2u

/* Where one kind of remanent data lives; actuallen null = not kept. */
typedef struct PN_APP_IOD_RemaEntry {
    uint8_t*  data;
    uint16_t  maxlen;
    uint16_t* actuallen;
} PN_APP_IOD_RemaEntry_t;

typedef struct PN_APP_IOD_RemaContext {
    /* The latest I&M store taken (kinds 4 to 7), which a controller's I&M
     * write waits for: its handle until a write carrying it has reached
     * Linux (NULL: none waits), its size and the change that took it. */
    const PN_API_IOD_Handle_t* handle;
    uint32_t                   bytesToWrite;
    uint32_t                   imSeq;
    bool                       retriggerAfterComplete;
    bool                       writing;       /* one of our writes is queued or running */
    uint32_t                   failedWrites;  /* failed writes since the latest change */
    uint32_t                   changeSeq;     /* counts changes of the record */
    uint32_t                   writeSeq;      /* change the running write carries */
    uint32_t                   writtenSeq;    /* change the latest successful write carried */
} PN_APP_IOD_RemaContext_t;

extern PN_APP_IOD_Nvdata_t      ramNvData;
extern PN_APP_IOD_RemaContext_t remaContext;

uint32_t PN_APP_IOD_remaInit(void);
void     PN_APP_IOD_getRemaEntry(PN_APP_IOD_RemaEntry_t* entry, PN_API_IOD_RemaDataType_t type, uint32_t instance);
uint32_t PN_APP_IOD_cbStoreRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RemaDataType_t type,
                                   uint32_t instance, uint32_t memSize, const uint8_t* srcMem);
uint32_t PN_APP_IOD_cbRestoreRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RemaDataType_t type,
                                     uint32_t instance, const uint8_t** destMem, uint32_t* memSize);
uint32_t PN_APP_IOD_cbFreeRemaMem(const PN_API_IOD_Handle_t* pnHandle, const uint8_t* destMem);
uint32_t PN_APP_IOD_remaTriggerStore(void);
void     PN_APP_IOD_remaNvmCallback(uint32_t status);
uint32_t PN_APP_IOD_factoryResetRemaMem(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RtfOption_t rtfOption);
/* The stack's resetToFactory callback. */
uint32_t PN_APP_IOD_cbResetToFactory(const PN_API_IOD_Handle_t* pnHandle, PN_API_IOD_RtfOption_t rtfOption);

#endif
