/* Host stand-in of the UART driver: blocking writes that take the configured
 * time per byte on the sim clock and end in the console capture. */
#include "uart.h"
#include "sim.h"

#include <cstring>

namespace {

// Simulates a blocking UART. A write is checked, waits while writes are held, sleeps for the time
// its bytes take, then appends them to the captured output and hands them to the console. One
// mutex guards the instances, the test settings and the counters, but is not held during the sleep
// or the console call. A handle is the address of an entry in the instance array and counts only
// while that entry is open.
struct UartObject {
    uint32_t index;
    bool     open;
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    UartObject uarts[CONFIG_UART_NUM_INSTANCES];
    uint32_t byteTimeUs = 0;
    int failWrites = 0;
    bool hold = false;
    bool off = false; /* the domain was reset: nothing more goes out */
    int inProgress = 0;
    std::string output;
    uint32_t writes = 0;
    uint32_t flushes = 0;
};
State& st()
{
    // Allocated once and never deleted, so the state stays usable while other statics are
    // destroyed at exit.
    static State* s = new State;
    return *s;
}

UartObject* lookup(UART_Handle h)
{
    auto& s = st();
    // Only addresses are compared, so a null or foreign handle is rejected without being
    // dereferenced. The caller must hold the mutex.
    for (auto& u : s.uarts)
        if (h == &u && u.open)
            return &u;
    return nullptr;
}

void resetUart()
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        for (uint32_t i = 0; i < CONFIG_UART_NUM_INSTANCES; i++)
            s.uarts[i] = UartObject{i, false};
        s.byteTimeUs = 0;
        s.failWrites = 0;
        s.hold = false;
        s.off = false;
        s.output.clear();
        s.writes = 0;
        s.flushes = 0;
        s.inProgress = 0;
    }
    // Wakes writes that were waiting on hold, which has just been cleared.
    s.cv.notify_all();
}

struct Registrar {
    Registrar()
    {
        // Needed at start-up as well, because the uarts entries have no initial values of their
        // own.
        resetUart();
        SIM_registerReset("uart", resetUart);
    }
} registrar;

} // namespace

void UART_Params_init(UART_Params* params)
{
    if (!params)
        return;
    params->baudRate = 115200;
}

UART_Handle UART_open(uint32_t index, const UART_Params* params)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    if (index >= CONFIG_UART_NUM_INSTANCES || s.uarts[index].open)
        return nullptr;
    (void)params; /* the stand-in sends at no particular rate */
    // Only resetUart clears this flag, so a second open of the same index returns null until then.
    s.uarts[index].open = true;
    return &s.uarts[index];
}

void UART_Transaction_init(UART_Transaction* trans)
{
    if (!trans)
        return;
    trans->buf = nullptr;
    trans->count = 0;
    trans->timeout = SystemP_WAIT_FOREVER;
    trans->status = UART_TRANSFER_STATUS_SUCCESS;
    trans->args = nullptr;
}

int32_t UART_write(UART_Handle handle, UART_Transaction* trans)
{
    SIM_checkKilled();
    auto& s = st();
    uint32_t byteTime;
    {
        std::unique_lock<std::mutex> lk(s.m);
        if (!trans)
            return SystemP_FAILURE;
        if (!lookup(handle) || (trans->count > 0 && !trans->buf)) {
            trans->status = UART_TRANSFER_STATUS_ERROR_OTHER;
            return SystemP_FAILURE;
        }
        // Counted before the injected failure, so a write failed by failWrites still raises the
        // count, while one with a bad handle or buffer does not.
        s.writes++;
        if (s.failWrites > 0) {
            s.failWrites--;
            trans->status = UART_TRANSFER_STATUS_ERROR_OTHER;
            return SystemP_FAILURE;
        }
        s.inProgress++;
        SIM_waitUntil(lk, s.cv, UINT64_MAX, [&] { return !s.hold; });
        // Read after the hold ends, so a byte time set while the write was held applies to it.
        byteTime = s.byteTimeUs;
    }
    // The cast widens before multiplying: 1000 us for each of 5000000 bytes is 5000000000 us, more
    // than 32 bits can hold.
    if (byteTime > 0 && trans->count > 0)
        SIM_sleepUs(static_cast<uint64_t>(byteTime) * trans->count);
    bool off;
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Checked after the sleep, so a warm reset in the meantime drops the whole write, yet the
        // caller still gets SystemP_SUCCESS.
        off = s.off;
        if (!off)
            s.output.append(static_cast<const char*>(trans->buf), trans->count);
        s.inProgress--;
    }
    if (!off)
        SIM_consoleWrite(static_cast<const char*>(trans->buf), trans->count);
    trans->status = UART_TRANSFER_STATUS_SUCCESS;
    return SystemP_SUCCESS;
}

int32_t UART_flushTxFifo(UART_Handle handle)
{
    std::lock_guard<std::mutex> lk(st().m);
    if (!lookup(handle))
        return SystemP_FAILURE;
    st().flushes++; /* blocking writes leave the FIFO empty */
    return SystemP_SUCCESS;
}

void UART_SIM_setByteTimeUs(uint32_t us)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().byteTimeUs = us;
}

void UART_SIM_failWrites(int n)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failWrites = n;
}

void UART_SIM_holdWrites(bool hold)
{
    {
        std::lock_guard<std::mutex> lk(st().m);
        st().hold = hold;
    }
    // Matters on release; when hold is being set, woken writes test it again and keep waiting.
    st().cv.notify_all();
}

void UART_SIM_warmReset()
{
    std::lock_guard<std::mutex> lk(st().m);
    st().off = true;
}

int UART_SIM_writesInProgress()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().inProgress;
}

std::string UART_SIM_output()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().output;
}

uint32_t UART_SIM_writeCount()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().writes;
}

uint32_t UART_SIM_flushCount()
{
    std::lock_guard<std::mutex> lk(st().m);
    return st().flushes;
}

bool UART_SIM_isOpen(uint32_t index)
{
    std::lock_guard<std::mutex> lk(st().m);
    // The range test comes first so that an index past the array never reaches uarts.
    return index < CONFIG_UART_NUM_INSTANCES && st().uarts[index].open;
}

