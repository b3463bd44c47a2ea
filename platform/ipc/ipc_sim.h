/* Host-only face of the RPMsg and mailbox stand-ins: what the peer (the Linux
 * side model, tests) uses. */
#ifndef IPC_SIM_H
#define IPC_SIM_H

#include <stdint.h>
#include <stddef.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/* Core id the firmware's messages carry as their source. */
#define IPC_SIM_R5F_CORE 1u

struct IPC_SIM_Message {
    uint16_t             srcCore;
    uint16_t             srcEndPt;
    uint16_t             dstEndPt;
    std::vector<uint8_t> data;
    uint16_t             dstCore = 0;
};

/* Linux's RPMsg device comes up: RPMessage_waitForLinuxReady returns. */
void IPC_SIM_setLinuxReady(bool ready);
bool IPC_SIM_linuxReady();
/* Deliver a message from Linux (core 5, endpoint srcEndPt) to the firmware's local endpoint
 * dstEndPt: queued, then the endpoint's notify callback runs in interrupt context.
 * Deliveries and mailbox interrupts are serialised, as one interrupt line would be.
 * False when no such endpoint exists or the message exceeds RPMESSAGE_MAX_MSG_SIZE (dropped). */
bool IPC_SIM_deliver(uint16_t dstEndPt, uint16_t srcEndPt, const void* data, size_t len);
/* Messages the firmware sent towards Linux: handed to the sink if one is set
 * (called in the sender's thread, outside the stand-in's locks), else kept for IPC_SIM_takeSent.
 * Each message holds one of a bounded number of transmit buffers until Linux
 * has read it: a send waits for a free one (RPMessage_send's time-out; with
 * SystemP_NO_WAIT it fails at once). A sink reads each message as it gets it,
 * unless readsLater: then the peer says when with IPC_SIM_linuxRead. Messages
 * kept for IPC_SIM_takeSent are read when taken. */
void IPC_SIM_setLinuxSink(std::function<void(const IPC_SIM_Message&)> sink, bool readsLater = false);
std::vector<IPC_SIM_Message> IPC_SIM_takeSent();
void IPC_SIM_linuxRead(size_t n = 1);
/* Transmit buffers (a reset restores the default of 8); buffers holding unread messages. */
void IPC_SIM_setTxBuffers(int n);
int  IPC_SIM_txInUse();
/* RPMessage_recv / RPMessage_send calls made in interrupt context with a time-out other than
 * SystemP_NO_WAIT (each could block the interrupt forever on the board). */
int IPC_SIM_blockingCallsInIsr();
/* Messages queued on a local endpoint and not yet received. */
size_t IPC_SIM_pending(uint16_t localEndPt);
/* Announcements seen: (remote core, local endpoint, name). */
struct IPC_SIM_Announce {
    uint16_t    remoteCore;
    uint16_t    localEndPt;
    std::string name;
};
std::vector<IPC_SIM_Announce> IPC_SIM_announcements();
/* Called (in the announcing thread) for each successful announcement. */
void IPC_SIM_setAnnounceSink(std::function<void(const IPC_SIM_Announce&)> sink);
bool IPC_SIM_endpointExists(uint16_t localEndPt);
/* Makes the next n RPMessage_construct / announce / send / waitForLinuxReady calls fail. */
void IPC_SIM_failConstruct(int n);
void IPC_SIM_failAnnounce(int n);
void IPC_SIM_failSend(int n);
void IPC_SIM_failLinuxReady(int n);
/* The next n RPMessage_recv calls on that local endpoint fail (one already
 * waiting fails at once); a queued message stays for a later receive.
 * Failures set and not yet taken: IPC_SIM_recvFailuresLeft. */
void IPC_SIM_failRecv(uint16_t localEndPt, int n);
int  IPC_SIM_recvFailuresLeft(uint16_t localEndPt);

/* One "interrupt line" for RPMsg notify callbacks and mailbox callbacks: held while they run. */
std::recursive_mutex& IPC_SIM_isrLock();

/* Mailbox: pack and unpack a 32-bit mailbox word (client id in bits 31:28, value in 27:0). */
uint32_t IPC_SIM_mailboxWord(uint16_t clientId, uint32_t value);
uint16_t IPC_SIM_mailboxClient(uint32_t word);
uint32_t IPC_SIM_mailboxValue(uint32_t word);
/* Linux sends a full 32-bit mailbox word; the client in bits 31:28 gets the
 * lower 28 bits in interrupt context (remote core 5). False if that client is not registered. */
bool IPC_SIM_mailboxFromLinux(uint32_t word);
/* Mailbox words the firmware sent (client id packed in bits 31:28), with their target core. */
struct IPC_SIM_MailboxWord {
    uint32_t core;
    uint32_t word;
};
std::vector<IPC_SIM_MailboxWord> IPC_SIM_mailboxSent();
/* Called (in the sending thread) for each word the firmware sends; words are recorded as well. */
void IPC_SIM_setMailboxSink(std::function<void(const IPC_SIM_MailboxWord&)> sink);
bool IPC_SIM_clientRegistered(uint16_t clientId);
/* The next n IpcNotify_registerClient calls fail. */
void IPC_SIM_failRegisterClient(int n);

#endif
