/* The Linux peer of the two RPMsg links (host only): handshake, MAC address,
 * non-volatile records kept as files, process-data requests, shutdown. */
#ifndef LINUX_SIDE_H
#define LINUX_SIDE_H

#include <stdint.h>
#include <array>
#include <string>
#include <vector>

struct LINUX_Config {
    std::string              dataDir = ".";            /* where record-<id>.bin live */
    std::array<uint8_t, 6>   mac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint16_t                 handshakeFlags = 0x0003;   /* bits 0 and 1: ready */
    bool                     sendHandshake = true;      /* on the control endpoint's announcement */
};

/* Ways to answer wrongly, to reach the firmware's error paths. */
enum LINUX_Fault {
    LINUX_FAULT_NONE = 0,
    LINUX_FAULT_SILENT,        /* no answer at all */
    LINUX_FAULT_SHORT,         /* answer one byte short of the header/size */
    LINUX_FAULT_WRONG_TYPE,    /* answer with an unexpected message type */
    LINUX_FAULT_WRONG_CMD,     /* non-volatile answer with cmd != READ_DATA */
    LINUX_FAULT_WRONG_ID,      /* non-volatile answer for another id */
    LINUX_FAULT_WRONG_OFFSET,  /* non-volatile answer for another offset */
    LINUX_FAULT_SHORT_DATA,    /* read answer holding fewer bytes than asked */
    LINUX_FAULT_WRITE_FAIL     /* write acknowledged with a type word != 0 */
};
enum LINUX_Request { LINUX_REQ_MAC = 0, LINUX_REQ_NVM_READ, LINUX_REQ_NVM_WRITE, LINUX_REQ_COUNT };

/* Start the model: makes RPMsg ready and installs itself as the peer. Re-startable after SIM_reset. */
void LINUX_start(const LINUX_Config& cfg);
void LINUX_stop();
const LINUX_Config& LINUX_config();

/* Send the handshake (600) with the given flags to the control endpoint. */
void LINUX_sendHandshake(uint16_t flags);
/* The firmware's handshake answers seen (raw 58-byte messages). */
std::vector<std::vector<uint8_t>> LINUX_handshakeAnswers();

/* The next n requests of that kind get the fault (n = -1: all). */
void LINUX_setFault(LINUX_Request req, LINUX_Fault fault, int n = 1);
/* Counts of requests seen, and of non-volatile pieces per record id. */
int  LINUX_requestCount(LINUX_Request req);

/* File store. */
std::string LINUX_recordPath(uint32_t id);
bool LINUX_readRecordFile(uint32_t id, std::vector<uint8_t>& out);
bool LINUX_writeRecordFile(uint32_t id, const std::vector<uint8_t>& data); /* atomic: temp + rename */
/* Test face for crash safety: a write that stops after writing the temporary file. */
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

/* Shutdown: sends the mailbox word 0xFFFFFF14; returns true when 0xFFFFFF15 came back within timeoutMs. */
bool LINUX_shutdown(int timeoutMs = 2000);
int  LINUX_shutdownAcks();

#endif
