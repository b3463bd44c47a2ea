/* Host-only face of the RPMsg and mailbox stand-ins: what the peer (the Linux
 * side model, tests) uses. */
#ifndef IPC_SIM_H
#define IPC_SIM_H

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

struct IPC_SIM_Message {
    uint16_t             srcCore;
    uint16_t             srcEndPt;
    uint16_t             dstEndPt;
    std::vector<uint8_t> data;
};

/* Linux's RPMsg device comes up: RPMessage_waitForLinuxReady returns. */
void IPC_SIM_setLinuxReady(bool ready);
/* Deliver a message from Linux (core 5, endpoint srcEndPt) to the firmware's local endpoint
 * dstEndPt: queued, then the endpoint's notify callback runs in interrupt context.
 * False when no such endpoint exists (the message is dropped). */
bool IPC_SIM_deliver(uint16_t dstEndPt, uint16_t srcEndPt, const void* data, size_t len);
/* Messages the firmware sent towards Linux: handed to the sink if one is set
 * (called in the sender's thread), else kept for IPC_SIM_takeSent. */
void IPC_SIM_setLinuxSink(std::function<void(const IPC_SIM_Message&)> sink);
std::vector<IPC_SIM_Message> IPC_SIM_takeSent();
/* Announcements seen: (remote core, local endpoint, name). */
struct IPC_SIM_Announce {
    uint16_t    remoteCore;
    uint16_t    localEndPt;
    std::string name;
};
std::vector<IPC_SIM_Announce> IPC_SIM_announcements();
bool IPC_SIM_endpointExists(uint16_t localEndPt);
/* Makes the next n RPMessage_construct / announce / send calls fail. */
void IPC_SIM_failConstruct(int n);
void IPC_SIM_failAnnounce(int n);
void IPC_SIM_failSend(int n);

/* Mailbox: Linux sends a full 32-bit mailbox word; the client in bits 31:28 gets the
 * lower 28 bits in interrupt context. False if that client is not registered. */
bool IPC_SIM_mailboxFromLinux(uint32_t word);
/* Mailbox words the firmware sent (client id packed in bits 31:28), with their target core. */
struct IPC_SIM_MailboxWord {
    uint32_t core;
    uint32_t word;
};
std::vector<IPC_SIM_MailboxWord> IPC_SIM_mailboxSent();
void IPC_SIM_setMailboxSink(std::function<void(const IPC_SIM_MailboxWord&)> sink);
bool IPC_SIM_clientRegistered(uint16_t clientId);

#endif
