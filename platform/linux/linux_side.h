/* The Linux peer of the two RPMsg links (host only): handshake, MAC address,
 * non-volatile records kept as files, process-data requests, shutdown.
 * The model runs its own thread "linux_side": everything it sends to the firmware
 * (handshakes, answers, process-data requests, mailbox words) is delivered from there. */
#ifndef LINUX_SIDE_H
#define LINUX_SIDE_H

#include <stdint.h>
#include <array>
#include <functional>
#include <string>
#include <vector>

/* Linux's own endpoints: the control link and the process-data link talk to these. */
#define LINUX_CTRL_ENDPT 1024u
#define LINUX_PDO_ENDPT  1025u
/* Firmware endpoints the model addresses. */
#define LINUX_FW_CTRL_ENDPT 14u
#define LINUX_FW_PDO_ENDPT  13u

struct LINUX_Config {
    std::string              dataDir = ".";            /* where record-<id>.bin live */
    std::array<uint8_t, 6>   mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint16_t                 handshakeFlags = 0x0003;   /* bits 0 and 1: ready */
    bool                     sendHandshake = true;      /* on the control endpoint's announcement */
    bool                     ready = true;              /* RPMsg side up at start (else LINUX_setReady) */
};

/* Ways to answer wrongly, to reach the firmware's error paths. A write piece
 * whose answer the firmware does not read as "taken" (silent, short, wrong
 * type, write fail) is not taken: its transfer ends with nothing stored. */
enum LINUX_Fault {
    LINUX_FAULT_NONE = 0,
    LINUX_FAULT_SILENT,        /* no answer at all */
    LINUX_FAULT_SHORT,         /* answer one byte short of its header (MAC: 9 bytes, read: 14, ack: 3) */
    LINUX_FAULT_LONG,          /* answer one byte longer (MAC: 11 bytes) */
    LINUX_FAULT_WRONG_TYPE,    /* answer with an unexpected message type (MAC/read: 401/500, ack: 401) */
    LINUX_FAULT_WRONG_CMD,     /* non-volatile answer with cmd WRITE instead of READ_DATA */
    LINUX_FAULT_WRONG_ID,      /* non-volatile answer for id + 1 */
    LINUX_FAULT_WRONG_OFFSET,  /* non-volatile answer for offset + 1 */
    LINUX_FAULT_SHORT_DATA,    /* read answer whose size and data are one byte short */
    LINUX_FAULT_TRUNCATED,     /* read answer whose size says all but whose message lacks the last byte */
    LINUX_FAULT_OVERSIZE,      /* read answer whose size claims 55 bytes more than asked */
    LINUX_FAULT_WRITE_FAIL     /* write not stored, acknowledged with type word 1 */
};
enum LINUX_Request { LINUX_REQ_MAC = 0, LINUX_REQ_NVM_READ, LINUX_REQ_NVM_WRITE, LINUX_REQ_COUNT };

/* Start the model: installs itself as the peer, starts its thread, and (cfg.ready) makes RPMsg ready.
 * Temporary record files of its own names in dataDir, which only a crash leaves, are removed
 * (a program takes LINUX_lockDataDir first). Re-startable after LINUX_stop or SIM_reset. */
void LINUX_start(const LINUX_Config& cfg);
/* When this environment variable is set (not "0"), Linux says on standard
 * error each record write transfer that begins ("[linux] record <id>:
 * transfer begun"): a test face for programs run as processes. */
#define LINUX_TRACE_ENV "LINUX_SIM_TRACE"

void LINUX_stop();
bool LINUX_running();
LINUX_Config LINUX_config();
void LINUX_setMac(const std::array<uint8_t, 6>& mac);
/* Linux's RPMsg side comes up (RPMessage_waitForLinuxReady returns). */
void LINUX_setReady(bool ready);

/* Send the handshake (600) with the given flags to the control endpoint. */
void LINUX_sendHandshake(uint16_t flags);
/* Send any bytes from Linux's endpoint of that link to firmware endpoint dstEndPt (14 or 13). */
void LINUX_sendRaw(uint16_t dstEndPt, const std::vector<uint8_t>& msg);
/* The firmware's handshake answers seen (raw messages of type 600). */
std::vector<std::vector<uint8_t>> LINUX_handshakeAnswers();
/* Waits (real time) until at least count handshake answers came. */
bool LINUX_waitHandshakeAnswers(size_t count, int timeoutMs = 30000);
/* Waits (real time) until the model has queued-and-delivered everything it was asked to send
 * (and, while it reads, has read what the firmware sent). */
bool LINUX_idle(int timeoutMs = 30000);

/* After `skip` requests of that kind answered well, the next n get the fault (n = -1: all). */
void LINUX_setFault(LINUX_Request req, LINUX_Fault fault, int n = 1, int skip = 0);
/* Requests seen of each kind (faulty answers included). */
int  LINUX_requestCount(LINUX_Request req);
/* Waits (real time) until at least count requests of that kind were seen. */
bool LINUX_waitRequests(LINUX_Request req, int count, int timeoutMs = 30000);
/* Every non-volatile request seen, in order. */
struct LINUX_NvmRequest {
    uint8_t  cmd;
    uint16_t id;
    uint32_t offset;
    uint32_t size;
    size_t   length;   /* bytes of the message */
};
std::vector<LINUX_NvmRequest> LINUX_nvmRequests();
/* Runs in the model's thread as each non-volatile request comes in, before it
 * is counted and served (the firmware waits for its answer meanwhile). */
void LINUX_setNvmRequestHook(std::function<void(const LINUX_NvmRequest&)> hook);

/* File store. A record is at most LINUX_MAX_RECORD_SIZE bytes, the most one
 * transfer of the control link carries; a larger file is not read. */
#define LINUX_MAX_RECORD_SIZE 65535u
enum LINUX_FileStatus { LINUX_FILE_OK = 0, LINUX_FILE_MISSING, LINUX_FILE_FAILED };
std::string LINUX_recordPath(uint32_t id);
/* Only a record that does not exist is LINUX_FILE_MISSING; a record that is
 * there but cannot be read whole (no permission, not a regular file, larger
 * than the bound, an I/O error) is LINUX_FILE_FAILED with the reason in why.
 * The control link answers a failed read with the failure word (type 1). */
LINUX_FileStatus LINUX_readRecord(uint32_t id, std::vector<uint8_t>& out, std::string* why = nullptr);
bool LINUX_readRecordFile(uint32_t id, std::vector<uint8_t>& out); /* LINUX_FILE_OK */
/* Replaces the record with exactly data, atomically (a temporary file of a
 * unique name, then a rename). Refused when the record is there but cannot be
 * read, so bytes Linux could not read are never overwritten. False with the
 * reason (errno text) on any failure. */
bool LINUX_storeRecord(uint32_t id, const std::vector<uint8_t>& data, std::string* why = nullptr);
bool LINUX_writeRecordFile(uint32_t id, const std::vector<uint8_t>& data);
/* Records whose last write by the firmware was not stored: "<path>: <reason>"
 * each. Every failed write is also said on standard error ("[linux] ..."). */
std::vector<std::string> LINUX_unsavedRecords();
/* For a program that ends (a signal, the end of its session, a halt): the
 * writes in flight, from the firmware's decision to write (its probe, see
 * LINUX_setFirmwareWriting) through pieces not yet read or served to a
 * transfer still open, have up to finishMs of real time in all to be stored
 * or refused. Then no record is stored any more. Returns what the program
 * says of its records, a line each: "a record was not saved: <path>:
 * <reason>" for a write Linux refused, "a record was not confirmed saved:
 * <path>: ..." for one still in flight (its record is the old one or the new
 * one, whole). The list is final. */
std::vector<std::string> LINUX_holdFiles(int finishMs);
/* What the program knows of its firmware: probe is true from the firmware's
 * decision to write record id until its write has been answered (called
 * under the model's lock). */
void LINUX_setFirmwareWriting(uint16_t id, std::function<bool()> probe);
/* Test face for programs run as processes: with this environment variable
 * a write piece is held before Linux serves it (the firmware waits for its
 * answer meanwhile): "first-until-end" the first piece of each transfer until
 * the program ends (LINUX_holdFiles), "last-until-end" the last one likewise,
 * "last-for-good" the last one for good; "first-lost" loses the first piece
 * of each transfer on its way, unseen by Linux (the firmware waits for good). */
#define LINUX_HOLD_ENV "LINUX_SIM_HOLD"
enum LINUX_Hold {
    LINUX_HOLD_NONE = 0,
    LINUX_HOLD_FIRST_UNTIL_END,
    LINUX_HOLD_LAST_UNTIL_END,
    LINUX_HOLD_LAST_FOR_GOOD,
    LINUX_HOLD_FIRST_LOST
};
/* Exclusive lock on the data directory until the process ends. False with the
 * reason when another process holds it or the directory cannot be opened. */
bool LINUX_lockDataDir(const std::string& dir, std::string& why);
/* Linux stops (on) or goes on (off) reading what the firmware sends: the
 * messages keep their transmit buffers until read, so the firmware's sends
 * wait once all are taken. Linux still sends meanwhile. */
void LINUX_SIM_stopReading(bool on);
/* Test face for crash safety: a write that stops after writing the temporary file
 * (LINUX_writeRecordFile returns false; the model then answers nothing, as a dead peer). */
void LINUX_SIM_crashBeforeRename(bool on);

/* Process data: send one request (type 100) with ten words and wait (real time, up to timeoutMs)
 * for the answer. Returns false when none came. state is the answer's byte 44. */
struct LINUX_PdoAnswer {
    uint32_t             type = 0;
    std::array<uint32_t, 10> words{};
    uint8_t              state = 0;
    size_t               length = 0;
    std::vector<uint8_t> raw;
};
bool LINUX_pdoExchange(const std::array<uint32_t, 10>& in, LINUX_PdoAnswer& out, int timeoutMs = 2000);
/* Raw process-data message (any type and length). */
bool LINUX_pdoSendRaw(const std::vector<uint8_t>& msg, LINUX_PdoAnswer& out, int timeoutMs = 2000);

/* Shutdown: refuses any record write that would begin from now on and, once
 * the one under way has ended, sends the mailbox word 0xFFFFFF14; returns true
 * when 0xFFFFFF15 came back within timeoutMs. */
bool LINUX_shutdown(int timeoutMs = 2000);
/* Shutdown acknowledgements that came to Linux's core. */
int  LINUX_shutdownAcks();
/* Test face: hook runs in the model thread as a write transfer begins, once
 * Linux has taken it and before its first piece is stored. */
void LINUX_SIM_onTransferBegun(std::function<void(uint16_t id)> hook);
/* Shutdowns that have decided whether a transfer is open (and wait for it). */
int  LINUX_SIM_shutdownChecks();
/* Linux takes only messages for its own core and endpoints (the control link's
 * LINUX_CTRL_ENDPT, the process-data link's LINUX_PDO_ENDPT) and mailbox words
 * for its core. Others reach nobody: they are dropped (a message once read,
 * as Linux reads in order) and counted here. */
int  LINUX_misaddressed();

#endif
