/*
 * Checks mailbox notification against the simulator: how client and value share one 32-bit word,
 * how a word from Linux reaches its client's callback, and how a sent word is recorded. Callbacks
 * write into a Got passed at registration, which the tests then inspect.
 */
#include "sim_test.h"
#include "ipc_notify.h"
#include "ipc_sim.h"

namespace {

class IpcNotify : public SimTest {};

struct Got {
    uint32_t core = 0, value = 0;
    uint16_t client = 0;
    bool isr = false;
    int calls = 0;
};

void mboxCb(uint32_t core, uint16_t client, uint32_t value, int32_t, void* args)
{
    auto* g = static_cast<Got*>(args);
    g->core = core;
    g->client = client;
    g->value = value;
    g->isr = SIM_inIsr();
    g->calls++;
}

TEST_F(IpcNotify, MailboxWordPacking)
{
    struct Case {
        uint16_t client;
        uint32_t value;
        uint32_t word;
    } cases[] = {
        {15, 0x0FFFFF14u, 0xFFFFFF14u},
        {15, 0x0FFFFF15u, 0xFFFFFF15u},
        {0, 0x00000001u, 0x00000001u},
        {3, 0xFFFFFFFFu, 0x3FFFFFFFu}, /* value keeps 28 bits only */
        {1, 0x0ABCDEF0u, 0x1ABCDEF0u},
    };
    // The client takes the top four bits, so client 3 with 0xFFFFFFFF packs to 0x3FFFFFFF and
    // decodes to 0x0FFFFFFF.
    for (const auto& c : cases) {
        EXPECT_EQ(IPC_SIM_mailboxWord(c.client, c.value), c.word);
        EXPECT_EQ(IPC_SIM_mailboxClient(c.word), c.client);
        EXPECT_EQ(IPC_SIM_mailboxValue(c.word), c.value & 0x0FFFFFFFu);
    }
}

TEST_F(IpcNotify, LinuxWordReachesItsClientInInterruptContext)
{
    Got g;
    ASSERT_EQ(IpcNotify_registerClient(15, mboxCb, &g), SystemP_SUCCESS);
    EXPECT_NE(IpcNotify_registerClient(15, mboxCb, &g), SystemP_SUCCESS) << "client taken twice";
    EXPECT_TRUE(IPC_SIM_clientRegistered(15));

    // No wait follows, so the callback must have run before this returns.
    EXPECT_TRUE(IPC_SIM_mailboxFromLinux(0xFFFFFF14u));
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.client, 15);
    EXPECT_EQ(g.value, 0x0FFFFF14u);
    EXPECT_EQ(g.core, 5u);
    EXPECT_TRUE(g.isr);
    // Only seven hex digits: the top four bits are zero, which selects client 0.
    EXPECT_FALSE(IPC_SIM_mailboxFromLinux(0x7000001u)) << "client 0 is not registered";
    EXPECT_EQ(g.calls, 1);
}

TEST_F(IpcNotify, FirmwareWordIsPackedAndRecorded)
{
    EXPECT_EQ(IpcNotify_sendMsg(5, 15, 0x0FFFFF15u, 1), SystemP_SUCCESS);
    // Client 16 does not fit in four bits; the refused send must leave no record.
    EXPECT_NE(IpcNotify_sendMsg(5, 16, 1, 1), SystemP_SUCCESS);
    auto sent = IPC_SIM_mailboxSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].core, 5u);
    EXPECT_EQ(sent[0].word, 0xFFFFFF15u);
}

TEST_F(IpcNotify, RegistrationFailureFace)
{
    Got g;
    // Fails one registration only, and client 15 must stay free for the retry.
    IPC_SIM_failRegisterClient(1);
    EXPECT_NE(IpcNotify_registerClient(15, mboxCb, &g), SystemP_SUCCESS);
    EXPECT_EQ(IpcNotify_registerClient(15, mboxCb, &g), SystemP_SUCCESS);
}

} // namespace
