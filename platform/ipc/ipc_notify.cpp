/* Mailbox between cores on the host: 16 clients, 32-bit words with the client
 * id in bits 31:28; callbacks run in interrupt context. */
#include "ipc_notify.h"
#include "ipc_sim.h"
#include "rpmessage.h"
#include "sim.h"

namespace {

// Models a mailbox between cores. Outgoing words are packed, recorded and passed to an optional
// sink; words from Linux are unpacked and dispatched to the callback registered for their client
// id. The client table, the record, the sink and the failure budget share one mutex, which is
// released before a sink or callback runs, so that either may call back in here.
struct Client {
    IpcNotify_FxnCallback cb = nullptr;
    void*                 args = nullptr;
};

struct State {
    std::mutex                                      m;
    Client                                          clients[IPC_NOTIFY_CLIENT_ID_MAX];
    std::vector<IPC_SIM_MailboxWord>                sent;
    std::function<void(const IPC_SIM_MailboxWord&)> sink;
    int                                             failRegister = 0;
};

State& st()
{
    static State s;
    return s;
}

void resetState()
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    for (auto& c : s.clients)
        c = Client{};
    s.sent.clear();
    s.sink = nullptr;
    s.failRegister = 0;
}

struct Registrar {
    Registrar() { SIM_registerReset("ipc_notify", resetState); }
} s_registrar;

} // namespace

uint32_t IPC_SIM_mailboxWord(uint16_t clientId, uint32_t value)
{
    // Client 3 with value 0x12345678 gives 0x32345678: the top four bits of the value are dropped
    // to make room for the id.
    return (static_cast<uint32_t>(clientId & 0xFu) << 28) | (value & 0x0FFFFFFFu);
}

uint16_t IPC_SIM_mailboxClient(uint32_t word)
{
    return static_cast<uint16_t>(word >> 28);
}

uint32_t IPC_SIM_mailboxValue(uint32_t word)
{
    return word & 0x0FFFFFFFu;
}

extern "C" int32_t IpcNotify_registerClient(uint16_t localClientId, IpcNotify_FxnCallback msgCallback, void* args)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // An injected failure is used up before the arguments are checked, so an invalid call consumes
    // one too.
    if (s.failRegister > 0) {
        --s.failRegister;
        return SystemP_FAILURE;
    }
    // A client id can be taken once; a second registration is refused until the reset empties the
    // table.
    if (localClientId >= IPC_NOTIFY_CLIENT_ID_MAX || msgCallback == nullptr ||
        s.clients[localClientId].cb != nullptr)
        return SystemP_FAILURE;
    s.clients[localClientId] = Client{msgCallback, args};
    return SystemP_SUCCESS;
}

extern "C" int32_t IpcNotify_sendMsg(uint32_t remoteCoreId, uint16_t remoteClientId, uint32_t msgValue,
                                     uint32_t waitForFifoNotFull)
{
    (void)waitForFifoNotFull; /* the host mailbox never fills */
    if (remoteClientId >= IPC_NOTIFY_CLIENT_ID_MAX)
        return SystemP_FAILURE;
    IPC_SIM_MailboxWord w{remoteCoreId, IPC_SIM_mailboxWord(remoteClientId, msgValue)};
    std::function<void(const IPC_SIM_MailboxWord&)> sink;
    {
        auto& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.sent.push_back(w);
        // The sink is copied under the lock and called after it, so one replaced meanwhile may
        // still receive this word.
        sink = s.sink;
    }
    if (sink)
        sink(w);
    return SystemP_SUCCESS;
}

bool IPC_SIM_mailboxFromLinux(uint32_t word)
{
    uint16_t client = IPC_SIM_mailboxClient(word);
    // Held until the callback returns, so mailbox callbacks and RPMsg deliveries do not overlap
    // between threads. It is taken before the state mutex.
    std::lock_guard<std::recursive_mutex> isr(IPC_SIM_isrLock());
    Client c;
    {
        std::lock_guard<std::mutex> lk(st().m);
        // The id comes from four bits, so it is at most 15 and stays inside the table of 16.
        c = st().clients[client];
    }
    if (c.cb == nullptr)
        return false;
    SIM_IsrScope scope;
    c.cb(IPC_LINUX_CORE_ID, client, IPC_SIM_mailboxValue(word), SystemP_SUCCESS, c.args);
    return true;
}

std::vector<IPC_SIM_MailboxWord> IPC_SIM_mailboxSent()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().sent;
}

void IPC_SIM_setMailboxSink(std::function<void(const IPC_SIM_MailboxWord&)> sink)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().sink = std::move(sink);
}

bool IPC_SIM_clientRegistered(uint16_t clientId)
{
    std::lock_guard<std::mutex> lk(st().m);
    return clientId < IPC_NOTIFY_CLIENT_ID_MAX && st().clients[clientId].cb != nullptr;
}

void IPC_SIM_failRegisterClient(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failRegister = n;
}
