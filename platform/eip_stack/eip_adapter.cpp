/* EtherNet/IP stack stand-in: the adapter, its settings with the stack's
 * checks, the PRU load and the periodic work that serves the scanner model. */
#include <cstring>
#include <string>

#include "eip_pru_firmware.h"
#include "eip_stack_internal.h"
#include "osal.h"
#include "sim.h"

namespace eipsim {

namespace {
// The application gets the addresses of these objects as its handles. The settings are kept in
// st(), so a handle serves for comparison by address.
EI_API_ADP g_adapter;
EI_API_CIP_NODE g_node;

// Brings the shared state back to its start values and ends both stack tasks, which stop once
// stackRunning is false. stackEpoch is left as it is, so the next EI_API_ADP_init still hands out
// a number that no earlier task holds.
void resetAll()
{
    auto& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.adp = EIP_SIM_AdapterState{};
        s.nodeExists = false;
        s.node = Node{};
        s.queue.clear();
        s.done.clear();
        s.failServiceFunc.clear();
        s.failPru = false;
        s.failPruCode = 0;
        // These are the lengths the ACD getters report. They are kept apart from the arrays so
        // that EIP_SIM_setAcdLengths can change them alone.
        s.acdAddrLen = 6;
        s.acdHdrLen = 28;
        s.errors.clear();
        s.portBusy[0] = s.portBusy[1] = false;
        s.stackRunning = false;
    }
    // The lock is released before the wake-up, so a woken task can take it at once and see
    // stackRunning.
    s.cv.notify_all();
}

// The constructor of the static object below registers resetAll during static initialisation, so
// no explicit call is needed.
struct Registrar {
    Registrar() { SIM_registerReset("eip_stack", resetAll); }
} registrar;

constexpr uint32_t kLoopback = 0x7F000001u;

// Reads at most max + 1 characters, so an unterminated text is not followed further. With max =
// 32, a text of 32 characters gives 32, and one of 40 characters gives 33 after p[0] to p[32] were
// read.
size_t boundedLen(const char* p, size_t max)
{
    size_t n = 0;
    while (n <= max && p[n] != '\0')
        n++;
    return n; /* max + 1 means "longer than max" */
}

int countChar(const char* p, size_t len, char c)
{
    int n = 0;
    for (size_t i = 0; i < len; i++)
        n += p[i] == c;
    return n;
}

/* Stores text of at most max characters that holds at least minSemicolons ';'. */
uint32_t storeText(std::string& dst, const char* p, size_t max, int minSemicolons)
{
    // Length is judged before format, so a text that is too long and also lacks semicolons is
    // reported as a length error.
    size_t n = boundedLen(p, max);
    if (n > max)
        return EI_API_ADP_eERR_LENGTH;
    if (countChar(p, n, ';') < minSemicolons)
        return EI_API_ADP_eERR_FORMAT;
    // The target is written only after both checks, so a refused text leaves the earlier one in
    // place.
    dst.assign(p, n);
    return EI_API_ADP_eERR_OK;
}

/* Stores a fixed-size byte setting; the length must match it exactly. */
template <size_t N>
uint32_t storeBytes(uint8_t (&dst)[N], const EI_API_ADP_SParam& v)
{
    if (!v.data)
        return EI_API_ADP_eERR_NULL_POINTER;
    // N is deduced from the target array, so the accepted length follows the field's declared size
    // and the copy fills it exactly.
    if (v.len != N)
        return EI_API_ADP_eERR_LENGTH;
    std::memcpy(dst, v.data, N);
    return EI_API_ADP_eERR_OK;
}

/* Lends a fixed-size byte setting out by pointer, with the length the
 * stack reports for it. */
void lendBytes(EI_API_ADP_SParam& v, uint8_t* src, uint32_t len)
{
    // The caller receives a pointer into the stack's own state, not a copy, and sees later changes
    // to those bytes. The length is passed in separately and need not equal the array's size.
    v.len = len;
    v.data = src;
}

/* The count is promoted: va_start after a narrow parameter is undefined. */
void callHandler(EI_API_ADP_CBStackError_t cb, uint32_t code, uint8_t fatal, unsigned n, ...)
{
    // The handler takes the argument list itself, so the list is opened and closed around the
    // call. With n = 0, as packetTask passes it, there is nothing to read from the list.
    va_list ap;
    va_start(ap, n);
    cb(code, fatal, static_cast<uint8_t>(n), ap);
    va_end(ap);
}

/* The stack's packet task: serves the scanner's requests one after the
 * other and reports the stack's errors, calling the application's hooks and
 * handlers from here, never from the application's own task. */
void packetTask(uint32_t epoch)
{
    auto& s = st();
    while (true) {
        // These locals carry one piece of work out of the locked block, so that the handler or the
        // request can run without the lock.
        EI_API_ADP_CBStackError_t handler = nullptr;
        std::pair<uint32_t, bool> error{0, false};
        bool haveError = false;
        Pending p{};
        {
            std::unique_lock<std::mutex> lk(s.m);
            // The epoch tells this task from a later one. After a delete and a new init
            // stackRunning is true again, but stackEpoch has moved on, so the old task still ends
            // instead of taking work beside the new one.
            auto live = [&] { return s.stackRunning && s.stackEpoch == epoch; };
            SIM_waitUntil(lk, s.cv, UINT64_MAX,
                          [&] { return !live() || !s.queue.empty() || !s.errors.empty(); });
            if (!live())
                return;
            // Errors go before requests: while one is queued, no further request is taken.
            if (!s.errors.empty()) {
                error = s.errors.front();
                s.errors.pop_front();
                // The handler is copied under the lock and called after it is released. The API
                // functions lock the same non-recursive mutex, so a handler calling one of them
                // would otherwise block itself.
                handler = s.adp.errorHandler;
                haveError = true;
            } else {
                p = s.queue.front();
                s.queue.pop_front();
            }
        }
        // An error raised while no handler is set is dropped here, as it has already left the
        // queue.
        if (haveError) {
            if (handler)
                callHandler(handler, error.first, error.second ? 1 : 0, 0);
            continue;
        }
        EIP_SIM_Response r = serve(p.req);
        {
            // The lock was free during serve and is taken again only to file the response under
            // the request's ticket.
            std::lock_guard<std::mutex> lk(s.m);
            s.done[p.ticket] = std::move(r);
        }
        // One condition variable carries several kinds of waits, among them queued work and port
        // claims, so all waiters are woken and each tests its own condition.
        s.cv.notify_all();
    }
}

// The pause before each pass over the two ports is 100 ms.
constexpr uint64_t kLedPeriodUs = 100000;

CUST_PHY_SIM_PortConfig linkConfigOf(EI_API_ADP_UIntfConf c)
{
    // The speed comes from one bit: set gives 100, clear gives 10. The other two bits become plain
    // booleans.
    return CUST_PHY_SIM_PortConfig{c.bit.ETHIntfAutoNeg != 0, static_cast<uint16_t>(c.bit.ETHIntf100MB ? 100u : 10u),
                                   c.bit.ETHIntfFDuplex != 0};
}

/* The stack's LED-state handling: a port's LED is off while its PHY is powered
 * down, and a PHY whose power state differs from the port's admin state is
 * switched back to it. */
void ledTask(uint32_t epoch)
{
    auto& s = st();
    while (true) {
        {
            /* the ports have nothing to show until the PRU runs them */
            std::unique_lock<std::mutex> lk(s.m);
            // The end of the stack is part of the wait condition, since otherwise a task whose PRU
            // is never loaded would stay here after a delete.
            SIM_waitUntil(lk, s.cv, UINT64_MAX,
                          [&] { return !s.stackRunning || s.stackEpoch != epoch || s.adp.pruLoaded; });
            if (!s.stackRunning || s.stackEpoch != epoch)
                return;
        }
        // The sleep is made without the lock, so the state has to be tested anew for each port
        // afterwards. A delete during the sleep is noticed only when it is over.
        SIM_sleepUs(kLedPeriodUs);
        for (int port = 0; port < 2; port++) {
            bool active;
            {
                std::unique_lock<std::mutex> lk(s.m);
                if (!s.stackRunning || s.stackEpoch != epoch)
                    return;
                // EI_API_ADP_pruicssInit clears pruLoaded during a new load. Leaving the port loop
                // then leads back to the wait above.
                if (!s.adp.pruLoaded)
                    break;
                claimPorts(lk, port);
                // The admin state is read after the claim, so a setIntfConfig call still working
                // on this port has finished and its value is the one used.
                active = s.adp.intf[port].bit.ETHIntfActive != 0;
            }
            // From here the port claim, not the mutex, keeps other users away from the PHY, so the
            // rest of the stack can go on during the PHY calls.
            bool down = false;
            CUST_PHY_SIM_portGetPowerMode(static_cast<uint32_t>(port), &down);
            // Equal values mean a mismatch, because one flag says "down" and the other "active".
            // With down = true and active = true the PHY is powered up and down becomes false, so
            // the LED is recorded as on.
            if (down == active) {
                CUST_PHY_SIM_portSetPowerMode(static_cast<uint32_t>(port), !active);
                down = !active;
            }
            {
                std::lock_guard<std::mutex> lk(s.m);
                releasePorts(port);
                s.adp.portLed[port] = !down;
                if (port == 1)
                    s.adp.ledPasses++; /* a whole pass: both ports */
            }
            // releasePorts wakes nobody by itself, so threads waiting to claim this port depend on
            // this call.
            s.cv.notify_all();
        }
    }
}

} // namespace

// Reserves port 0 or 1, or both when port is negative, for PHY work done without the mutex. The
// caller passes the held lock; it is given up while waiting and held again on return. Whatever was
// read before the call may therefore be out of date.
void claimPorts(std::unique_lock<std::mutex>& lk, int port)
{
    auto& s = st();
    auto free = [&] {
        return port < 0 ? !s.portBusy[0] && !s.portBusy[1] : !s.portBusy[port];
    };
    // The test and the marking below happen under one hold of the lock, so two threads cannot both
    // find a port free. A claim for both ports takes neither until both are free, so it never
    // holds one while waiting for the other.
    SIM_waitUntil(lk, s.cv, UINT64_MAX, free);
    for (int i = 0; i < 2; i++)
        if (port < 0 || port == i)
            s.portBusy[i] = true;
}

void releasePorts(int port)
{
    auto& s = st();
    for (int i = 0; i < 2; i++)
        if (port < 0 || port == i)
            s.portBusy[i] = false;
}

State& st()
{
    // The state is created on first use, so it does not depend on the order of static
    // initialisation. It is never destroyed, so threads still running at program exit keep a valid
    // object.
    static State* s = new State;
    return *s;
}

EI_API_ADP_T* adapterObj() { return &g_adapter; }
EI_API_CIP_NODE_T* nodeObj() { return &g_node; }

// The lock must be held. A null pointer fails the comparison, and a handle kept after
// EI_API_ADP_delete is refused until EI_API_ADP_new is called again, which returns the same
// address.
bool validAdapter(const EI_API_ADP_T* p)
{
    return p == &g_adapter && st().adp.created;
}

} // namespace eipsim

using namespace eipsim;

/* Takes the lock and checks the handle; the body runs with s = state. */
#define ADP_GUARD(p)                                \
    auto& s = st();                                 \
    std::lock_guard<std::mutex> lk(s.m);            \
    if (!validAdapter(p))                           \
        return EI_API_ADP_eERR_INVALID_ADAPTER;
// The handle is checked before the argument, so a bad handle wins over a null pointer. The macro
// declares s and lk in the enclosing scope, so the lock is held until that scope ends.
#define ADP_GET(p, out)                             \
    ADP_GUARD(p)                                    \
    if (!(out))                                     \
        return EI_API_ADP_eERR_NULL_POINTER;

/* A setter that refuses a value when `bad` holds and otherwise stores it. */
#define ADP_CHECKED_SETTER(name, type, field, bad)      \
    uint32_t name(EI_API_ADP_T* pAdapter, type value)   \
    {                                                   \
        ADP_GUARD(pAdapter)                             \
        if (bad)                                        \
            return EI_API_ADP_eERR_INVALID_VALUE;       \
        s.adp.field = value;                            \
        return EI_API_ADP_eERR_OK;                      \
    }
// With a condition of false, the handle check is the only one left.
#define ADP_SIMPLE_SETTER(name, type, field) ADP_CHECKED_SETTER(name, type, field, false)

/* ---------------------------------------------------------------- life cycle */

EI_API_ADP_T* EI_API_ADP_new(uint8_t numInterfaces)
{
    if (numInterfaces != 1)
        return nullptr;
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // Calling this again while the adapter exists returns the same handle and keeps its settings.
    // Otherwise all adapter state starts afresh, including an error handler or PRU load from
    // before this call, so those steps belong after it.
    if (!s.adp.created) {
        // The hardware setting is carried over the reset so that EIP_SIM_setHwSetting can be used
        // before the adapter is created.
        bool hw = s.adp.hwSetting;
        s.adp = EIP_SIM_AdapterState{};
        s.adp.hwSetting = hw;
        s.adp.created = true;
    }
    return adapterObj();
}

uint32_t EI_API_ADP_delete(EI_API_ADP_T* pAdapter)
{
    {
        ADP_GUARD(pAdapter)
        s.adp.created = false;
        // Clearing initDone lets a later adapter be initialised. The other settings stay until
        // EI_API_ADP_new resets them, and the CIP node is not touched.
        s.adp.initDone = false;
        s.stackRunning = false; /* the packet task ends after what it is doing */
    }
    // Both tasks may be waiting for work or for the PRU, and would not notice the end without
    // this.
    st().cv.notify_all();
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_init(EI_API_ADP_T* pAdapter, EI_API_ADP_SInit initParams)
{
    uint32_t epoch;
    {
        ADP_GUARD(pAdapter)
        if (s.adp.initDone)
            return EI_API_ADP_eERR_WRONG_STATE;
        s.adp.initParams = initParams;
        s.adp.initDone = true;
        s.stackRunning = true;
        // Each start gets a number of its own. If this makes the epoch 5, a task still running
        // with 4 sees the difference and ends.
        epoch = ++s.stackEpoch;
    }
    // The threads start after the lock is released and capture epoch by value, because the local
    // is gone once this function returns.
    SIM_startThread("packet", [epoch] { packetTask(epoch); });
    SIM_startThread("led", [epoch] { ledTask(epoch); });
    return EI_API_ADP_eERR_OK;
}

void EI_API_ADP_run(void)
{
    /* Link state, address conflict detection and the core's timers: nothing
     * to model beyond the wait for the IP stack's events. */
    SIM_checkKilled();
    // The pause of 1 ms stands for that wait and keeps a caller that loops over this function from
    // spinning.
    SIM_sleepUs(1000);
}

uint32_t EI_API_ADP_pruicssInit(EIP_SLoadParameter* pParam)
{
    auto& s = st();
    // These copies are filled under the lock and used after it is released, so the PHY set-up
    // works on one consistent set of values.
    CUST_PHY_SIM_PortConfig port[2];
    bool powerDown[2];
    bool quickConnect;
    {
        std::unique_lock<std::mutex> lk(s.m);
        if (!pParam)
            return EI_API_ADP_eERR_NULL_POINTER;
        // The call is counted and its parameters are kept before any check, so failed loads are
        // recorded too.
        s.adp.pruInitCalls++;
        s.adp.load = *pParam;
        // The MAC address counts as known from here on, even if the load fails further down.
        std::memcpy(s.adp.mac, pParam->ai8uMacAddr, sizeof s.adp.mac);
        s.adp.macValid = true;
        // While this is false, ledTask keeps off the PHYs and EI_API_ADP_pruicssStart is refused,
        // also during a repeated load.
        s.adp.pruLoaded = false;
        // The forced failure is used up by one call, and the next load runs normally.
        if (s.failPru) {
            s.failPru = false;
            return s.failPruCode;
        }
        if (!pParam->pPruIcssCfg || !pParam->pPru0Firmware || pParam->pPru0FirmwareLength == 0 ||
            !pParam->pPru1Firmware || pParam->pPru1FirmwareLength == 0 || !pParam->pEthPhyCfg[0] ||
            !pParam->pEthPhyCfg[1])
            return EI_API_ADP_eERR_PRU_LOAD;
        // The additional firmware is required only when manual MDIO mode is switched on.
        if (pParam->mdioManualMode &&
            (!pParam->pMdioManualModeFirmware || pParam->mdioManualModeFirmwareLength == 0))
            return EI_API_ADP_eERR_PRU_LOAD;
        // The claim follows the last early return, so no refused call leaves the ports marked
        // busy. The port settings are read after it, since the wait can let a setIntfConfig call
        // finish first.
        claimPorts(lk, -1);
        for (int i = 0; i < 2; i++) {
            port[i] = linkConfigOf(s.adp.intf[i]);
            powerDown[i] = !s.adp.intf[i].bit.ETHIntfActive;
        }
        quickConnect = s.adp.quickConnect;
    }
    /* The PRU support sets up the PHYs through the registered PHY library,
     * which sleeps: the stack's lock is not held across it. */
    const bool ok = EIP_PRU_SIM_loadPhys(static_cast<ETHPHY_Config*>(const_cast<void*>(pParam->pEthPhyCfg[0])),
                                         static_cast<ETHPHY_Config*>(const_cast<void*>(pParam->pEthPhyCfg[1])),
                                         port, powerDown, quickConnect);
    {
        // The release and the new pruLoaded value become visible together. A setIntfConfig call
        // waiting for a port therefore sees the loaded state and passes its own change to the PHY,
        // instead of only storing it.
        std::lock_guard<std::mutex> lk(s.m);
        releasePorts(-1);
        s.adp.pruLoaded = ok;
    }
    // This wakes ledTask, which waits for pruLoaded, as well as threads waiting for a port.
    s.cv.notify_all();
    return ok ? EI_API_ADP_eERR_OK : EI_API_ADP_eERR_PRU_LOAD;
}

uint32_t EI_API_ADP_pruicssStart(void)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    // The start needs a completed load. A load that failed or is still running leaves pruLoaded
    // false.
    if (!s.adp.pruLoaded)
        return EI_API_ADP_eERR_WRONG_STATE;
    s.adp.pruStarted = true;
    return EI_API_ADP_eERR_OK;
}

// There is no handle to check here. The handler applies from the next error packetTask takes from
// the queue, and null makes it drop them.
uint32_t EI_API_ADP_setErrorHandlerFunc(EI_API_ADP_CBStackError_t cbErrorHandler)
{
    auto& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.adp.errorHandler = cbErrorHandler;
    return EI_API_ADP_eERR_OK;
}

ADP_SIMPLE_SETTER(EI_API_ADP_setCmgrCb, EI_API_ADP_CBCmgr, cmgrCb)

uint32_t EI_API_ADP_setTimeSyncSupported(EI_API_ADP_T* pAdapter)
{
    ADP_GUARD(pAdapter)
    s.adp.timeSyncSupported = true;
    // This covers a node that already exists; for a later one EI_API_CIP_NODE_new reads the flag.
    // The two calls can thus come in either order, and a repeated call does not replace the class.
    if (s.nodeExists && !s.node.classes.count(kClassTimeSync))
        addBuiltinClass(s.node, kClassTimeSync, {1}, true);
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_setAcdDelay(EI_API_ADP_T* pAdapter, uint16_t delayMs)
{
    ADP_GUARD(pAdapter)
    s.adp.acdDelay = delayMs;
    // The flag records that the call was made, since no delay value, not even 0, is refused.
    s.adp.acdDelaySet = true;
    return EI_API_ADP_eERR_OK;
}

// The address is known only once EI_API_ADP_pruicssInit has received it. Before that the result is
// still OK, with length 0 and a null pointer, so the caller has to look at the length.
uint32_t EI_API_ADP_getMacAddr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pMac)
{
    ADP_GET(pAdapter, pMac)
    if (s.adp.macValid) {
        pMac->len = 6;
        pMac->data = s.adp.mac;
    } else {
        pMac->len = 0;
        pMac->data = nullptr;
    }
    return EI_API_ADP_eERR_OK;
}

/* ---------------------------------------------------------------- identity */

ADP_CHECKED_SETTER(EI_API_ADP_setVendorId, uint16_t, vendorId, value == 0)
ADP_CHECKED_SETTER(EI_API_ADP_setDeviceType, uint16_t, deviceType, value == 0 || value == 200)
ADP_CHECKED_SETTER(EI_API_ADP_setProductCode, uint16_t, productCode, value == 0)

uint32_t EI_API_ADP_setRevision(EI_API_ADP_T* pAdapter, EI_API_ADP_SRevision revision)
{
    // An unusual revision is stored and reported, not refused. Major 0, minor 0 or a major with
    // bit 7 set counts as unusual: 1.1 passes quietly, 129.1 is warned about.
    bool warn = revision.major == 0 || revision.minor == 0 || (revision.major & 0x80u) != 0;
    {
        ADP_GUARD(pAdapter)
        s.adp.revision = revision;
        if (warn)
            s.adp.revisionWarnings++;
    }
    // The guard's block has ended, so the output is made without holding the stack's lock.
    if (warn)
        OSAL_printf("EI_API_ADP_setRevision: unusual revision %u.%u\n", revision.major, revision.minor);
    return EI_API_ADP_eERR_OK;
}

ADP_CHECKED_SETTER(EI_API_ADP_setSerialNumber, uint32_t, serialNumber, value == 0)

uint32_t EI_API_ADP_setProductName(EI_API_ADP_T* pAdapter, const char* pName)
{
    ADP_GET(pAdapter, pName)
    size_t n = boundedLen(pName, 32);
    // Unlike the other text setters, this one keeps the start of a name that is too long and still
    // returns the length error. For 40 characters boundedLen gives 33, and the first 32 are
    // stored.
    s.adp.productName.assign(pName, n > 32 ? 32 : n);
    return n > 32 ? EI_API_ADP_eERR_LENGTH : EI_API_ADP_eERR_OK;
}

/* ---------------------------------------------------------------- TCP/IP */

uint32_t EI_API_ADP_isHwSettingEnabled(EI_API_ADP_T* pAdapter, bool* pEnabled)
{
    ADP_GET(pAdapter, pEnabled)
    *pEnabled = s.adp.hwSetting;
    return EI_API_ADP_eERR_OK;
}

// The value is copied while the lock is held, so structures are read whole and never halfway
// through a setter.
#define ADP_SIMPLE_GETTER(name, type, field) \
    uint32_t name(EI_API_ADP_T* pAdapter, type* pValue) \
    {                                        \
        ADP_GET(pAdapter, pValue)            \
        *pValue = s.adp.field;               \
        return EI_API_ADP_eERR_OK;           \
    }

ADP_SIMPLE_GETTER(EI_API_ADP_getIpAddr, uint32_t, ipAddr)
ADP_SIMPLE_GETTER(EI_API_ADP_getIpNwMask, uint32_t, ipNwMask)
ADP_SIMPLE_GETTER(EI_API_ADP_getIpGateway, uint32_t, ipGateway)
ADP_SIMPLE_GETTER(EI_API_ADP_getIpPriNameServer, uint32_t, nameServer1)
ADP_SIMPLE_GETTER(EI_API_ADP_getIpSecNameServer, uint32_t, nameServer2)
ADP_SIMPLE_GETTER(EI_API_ADP_getConfigurationControl, uint32_t, configurationControl)
ADP_SIMPLE_GETTER(EI_API_ADP_getIpTTL, uint8_t, ttl)
ADP_SIMPLE_GETTER(EI_API_ADP_getMcastConfiguration, EI_API_ADP_SMcastConfig, mcast)
ADP_SIMPLE_GETTER(EI_API_ADP_getACD, bool, acdActive)
ADP_SIMPLE_GETTER(EI_API_ADP_getEnipAcdState, uint8_t, acdState)
ADP_SIMPLE_GETTER(EI_API_ADP_getEncapInactTimeout, uint16_t, encapInactTimeout)
ADP_SIMPLE_GETTER(EI_API_ADP_getQoS, EI_API_ADP_SQos, qos)
ADP_SIMPLE_GETTER(EI_API_ADP_getPtpEnable, bool, ptpEnable)
ADP_SIMPLE_GETTER(EI_API_ADP_getPortEnable, bool, portEnable)
ADP_SIMPLE_GETTER(EI_API_ADP_getPortLogAnnounceInterval, uint16_t, portLogAnnounceInterval)
ADP_SIMPLE_GETTER(EI_API_ADP_getPortLogSyncInterval, int16_t, portLogSyncInterval)
ADP_SIMPLE_GETTER(EI_API_ADP_getDomainNumber, uint8_t, domainNumber)
ADP_SIMPLE_GETTER(EI_API_ADP_getLldpParameter, EI_API_ADP_SLldp_Parameter, lldp)

uint32_t EI_API_ADP_getDomainName(EI_API_ADP_T* pAdapter, char* pBuf49)
{
    // The copy includes the terminating zero. EI_API_ADP_setIpConfig admits at most 48 characters,
    // which is why a buffer of 49 bytes is enough.
    ADP_GET(pAdapter, pBuf49)
    std::memcpy(pBuf49, s.adp.domainName.c_str(), s.adp.domainName.size() + 1); /* at most 48 + 1 */
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_getHostName(EI_API_ADP_T* pAdapter, char* pBuf65)
{
    ADP_GET(pAdapter, pBuf65)
    std::memcpy(pBuf65, s.adp.hostName.c_str(), s.adp.hostName.size() + 1); /* at most 64 + 1 */
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_getEnipAcdAddr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pValue)
{
    ADP_GET(pAdapter, pValue)
    lendBytes(*pValue, s.adp.acdAddr, s.acdAddrLen);
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_getEnipAcdHdr(EI_API_ADP_T* pAdapter, EI_API_ADP_SParam* pValue)
{
    ADP_GET(pAdapter, pValue)
    lendBytes(*pValue, s.adp.acdHdr, s.acdHdrLen);
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_setIpConfig(EI_API_ADP_T* pAdapter, uint8_t configurationControl, uint32_t ipAddr,
                                uint32_t ipNwMask, uint32_t ipGateway, uint32_t nameServer1, uint32_t nameServer2,
                                const char* pDomainName, bool applyNow)
{
    // An empty domain name is allowed, a null pointer is not. Only the low four bits of the
    // configuration control are checked: 0x03 is refused, while 0x12 passes and is stored with its
    // upper bits.
    ADP_GET(pAdapter, pDomainName)
    if ((configurationControl & 0x0Fu) > 2u || ipAddr == kLoopback || ipGateway == kLoopback)
        return EI_API_ADP_eERR_INVALID_VALUE;
    size_t n = boundedLen(pDomainName, 48);
    if (n > 48)
        return EI_API_ADP_eERR_LENGTH;
    // Nothing is stored until all checks have passed, so a refused call leaves the whole earlier
    // configuration intact.
    s.adp.configurationControl = configurationControl;
    s.adp.ipAddr = ipAddr;
    s.adp.ipNwMask = ipNwMask;
    s.adp.ipGateway = ipGateway;
    s.adp.nameServer1 = nameServer1;
    s.adp.nameServer2 = nameServer2;
    s.adp.domainName.assign(pDomainName, n);
    if (applyNow)
        s.adp.ipConfigPushed++;
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_setHostName(EI_API_ADP_T* pAdapter, const char* pHostName)
{
    ADP_GET(pAdapter, pHostName)
    return storeText(s.adp.hostName, pHostName, 64, 0);
}

ADP_CHECKED_SETTER(EI_API_ADP_setIpTTL, uint8_t, ttl, value == 0)

uint32_t EI_API_ADP_setMcastConfiguration(EI_API_ADP_T* pAdapter, const EI_API_ADP_SMcastConfig* pValue)
{
    ADP_GET(pAdapter, pValue)
    const EI_API_ADP_SMcastConfig& c = *pValue;
    if (c.allocControl > 2 || c.reserved != 0)
        return EI_API_ADP_eERR_INVALID_VALUE;
    if (c.allocControl == 0) {
        /* default allocation: no count, no start address */
        if (c.numMcast != 0 || c.mcastStartAddr != 0)
            return EI_API_ADP_eERR_INVALID_VALUE;
    } else {
        /* configured: 1..32 addresses, all inside the multicast range */
        uint64_t last = static_cast<uint64_t>(c.mcastStartAddr) + c.numMcast - 1u;
        if (c.numMcast == 0 || c.numMcast > 32 || (c.mcastStartAddr >> 28) != 0xEu || last > 0xEFFFFFFFu)
            return EI_API_ADP_eERR_INVALID_VALUE;
    }
    s.adp.mcast = c;
    return EI_API_ADP_eERR_OK;
}

ADP_SIMPLE_SETTER(EI_API_ADP_setACD, bool, acdActive)
ADP_CHECKED_SETTER(EI_API_ADP_setEnipAcdState, uint8_t, acdState, value > 3)

uint32_t EI_API_ADP_setEnipAcdAddr(EI_API_ADP_T* pAdapter, const EI_API_ADP_SParam* pValue)
{
    // This checks the parameter structure itself; storeBytes then checks the data pointer and
    // length inside it.
    ADP_GET(pAdapter, pValue)
    return storeBytes(s.adp.acdAddr, *pValue);
}

uint32_t EI_API_ADP_setEnipAcdHdr(EI_API_ADP_T* pAdapter, const EI_API_ADP_SParam* pValue)
{
    ADP_GET(pAdapter, pValue)
    return storeBytes(s.adp.acdHdr, *pValue);
}

ADP_CHECKED_SETTER(EI_API_ADP_setEncapInactTimeout, uint16_t, encapInactTimeout, value > 3600)

/* ---------------------------------------------------------------- Ethernet link */

uint32_t EI_API_ADP_getIntfConfig(EI_API_ADP_T* pAdapter, uint8_t portIndex, EI_API_ADP_UIntfConf* pValue)
{
    // The result is the configured value for port 0 or 1, not the link the PHY has negotiated.
    ADP_GET(pAdapter, pValue)
    if (portIndex > 1)
        return EI_API_ADP_eERR_INVALID_VALUE;
    *pValue = s.adp.intf[portIndex];
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_setIntfConfig(EI_API_ADP_T* pAdapter, uint8_t portIndex, EI_API_ADP_UIntfConf value)
{
    auto& s = st();
    EI_API_ADP_UIntfConf old;
    bool loaded;
    {
        // ADP_GUARD is not used here, because claimPorts has to give up the lock while it waits
        // and needs a unique_lock for that.
        std::unique_lock<std::mutex> lk(s.m);
        if (!validAdapter(pAdapter))
            return EI_API_ADP_eERR_INVALID_ADAPTER;
        if (portIndex > 1 || value.bit.rsvd != 0)
            return EI_API_ADP_eERR_INVALID_VALUE;
        // The claim is held from reading the old value until the PHY has been set, so two calls
        // for one port are applied one after the other. Without a loaded PRU the value is only
        // stored, and EI_API_ADP_pruicssInit picks it up.
        claimPorts(lk, portIndex);
        old = s.adp.intf[portIndex];
        s.adp.intf[portIndex] = value;
        loaded = s.adp.pruLoaded;
    }
    /* Once the PRU runs, a new configuration goes to the PHY at once, without
     * the stack's lock (the PHY library sleeps). setLinkConfig ends powered up. */
    const uint8_t linkBits = 0x0E;
    // Only bits 1 to 3 decide on a new link configuration. A change from 0x0F to 0x0D differs in
    // bit 1 and counts, while 0x0F to 0x0E differs only in bit 0 and does not.
    const bool link = loaded && (old.all & linkBits) != (value.all & linkBits);
    const bool power = loaded && (link || old.bit.ETHIntfActive != value.bit.ETHIntfActive);
    if (link)
        CUST_PHY_SIM_portSetLinkConfig(portIndex, linkConfigOf(value), nullptr);
    // An inactive port must be powered down again after a link change, so the order of the two
    // calls matters. An active port needs the power call only if the link was not set just before.
    if (power && (!value.bit.ETHIntfActive || !link))
        CUST_PHY_SIM_portSetPowerMode(portIndex, !value.bit.ETHIntfActive);
    {
        std::lock_guard<std::mutex> lk(s.m);
        releasePorts(portIndex);
        // This counts link changes sent to the PHY, not calls or mere power changes.
        s.adp.intfApplied[portIndex] += link ? 1 : 0;
    }
    s.cv.notify_all();
    return EI_API_ADP_eERR_OK;
}

/* ---------------------------------------------------------------- QoS */

uint32_t EI_API_ADP_setQoS(EI_API_ADP_T* pAdapter, const EI_API_ADP_SQos* pValue)
{
    ADP_GET(pAdapter, pValue)
    const EI_API_ADP_SQos& q = *pValue;
    if (q.Q_Tag_Enable != 0)
        return EI_API_ADP_eERR_INVALID_VALUE;
    const uint8_t dscp[] = {q.DSCP_PTP_Event, q.DSCP_PTP_General, q.DSCP_Urgent, q.DSCP_Scheduled,
                            q.DSCP_High,      q.DSCP_Low,        q.DSCP_Explicit};
    // A DSCP has six bits, so 63 is the highest value allowed. One value out of range refuses the
    // whole set, before anything is stored.
    for (uint8_t d : dscp)
        if (d >= 64)
            return EI_API_ADP_eERR_INVALID_VALUE;
    s.adp.qos = q;
    return EI_API_ADP_eERR_OK;
}

/* ---------------------------------------------------------------- Time Sync */

uint32_t EI_API_ADP_getTimeSyncUserDescription(EI_API_ADP_T* pAdapter, char* pBuf128)
{
    // No terminating zero is written, so 128 bytes hold the longest text. Bytes after a shorter
    // text keep what the caller had in them.
    ADP_GET(pAdapter, pBuf128)
    std::memcpy(pBuf128, s.adp.userDescription.data(), s.adp.userDescription.size()); /* at most 128 */
    return EI_API_ADP_eERR_OK;
}

ADP_SIMPLE_SETTER(EI_API_ADP_setPtpEnable, bool, ptpEnable)
ADP_SIMPLE_SETTER(EI_API_ADP_setPortEnable, bool, portEnable)
ADP_SIMPLE_SETTER(EI_API_ADP_setPortLogAnnounceInterval, uint16_t, portLogAnnounceInterval)
ADP_SIMPLE_SETTER(EI_API_ADP_setPortLogSyncInterval, int16_t, portLogSyncInterval)
ADP_SIMPLE_SETTER(EI_API_ADP_setDomainNumber, uint8_t, domainNumber)

uint32_t EI_API_ADP_setTimeSyncUserDescription(EI_API_ADP_T* pAdapter, const char* pText)
{
    // The text needs at least one semicolon: "name;place" is stored, "name" gives the format
    // error.
    ADP_GET(pAdapter, pText)
    return storeText(s.adp.userDescription, pText, 128, 1);
}

uint32_t EI_API_ADP_setTimeSyncManufactureID(EI_API_ADP_T* pAdapter, const uint8_t* pOui)
{
    // Exactly three bytes are read, so the pointer must lead to at least that many.
    ADP_GET(pAdapter, pOui)
    std::memcpy(s.adp.manufactureId, pOui, 3);
    return EI_API_ADP_eERR_OK;
}

uint32_t EI_API_ADP_setTimeSyncRevisionData(EI_API_ADP_T* pAdapter, const char* pText)
{
    // Two semicolons are the minimum, making three parts: "1;2;3" is stored, "1;2" is refused.
    // Empty parts and further semicolons pass.
    ADP_GET(pAdapter, pText)
    return storeText(s.adp.tsRevisionData, pText, 32, 2);
}

uint32_t EI_API_ADP_setTimeSyncProductDescription(EI_API_ADP_T* pAdapter, const char* pText)
{
    ADP_GET(pAdapter, pText)
    return storeText(s.adp.tsProductDescription, pText, 64, 2);
}

/* ---------------------------------------------------------------- LLDP */

/* One enable bit per port after the global one, at most 8; transmit interval
 * 1..3600 s and hold multiplier 1..100 as LLDP allows them. */
ADP_CHECKED_SETTER(EI_API_ADP_setLldpParameter, EI_API_ADP_SLldp_Parameter, lldp,
                   value.enableArrayLength == 0 || value.enableArrayLength > 8 ||
                       (value.enableArray.allBits >> value.enableArrayLength) != 0 || value.msgTxInterval == 0 ||
                       value.msgTxInterval > 3600 || value.msgTxHold == 0 || value.msgTxHold > 100)

/* ---------------------------------------------------------------- test face */

EIP_SIM_AdapterState EIP_SIM_adapter()
{
    // The caller gets a copy made under the lock, a snapshot that later activity of the stack does
    // not change.
    std::lock_guard<std::mutex> lk(st().m);
    return st().adp;
}

void EIP_SIM_setHwSetting(bool on)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().adp.hwSetting = on;
}

void EIP_SIM_failPruicssInit(uint32_t errorCode)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().failPru = true;
    st().failPruCode = errorCode;
}

// Only the lengths reported by the getters change. The stored bytes and the length the setters
// demand stay the same.
void EIP_SIM_setAcdLengths(uint32_t addrLen, uint32_t hdrLen)
{
    std::lock_guard<std::mutex> lk(st().m);
    st().acdAddrLen = addrLen;
    st().acdHdrLen = hdrLen;
}

void EIP_SIM_raiseStackError(uint32_t errorCode, bool fatal)
{
    {
        std::lock_guard<std::mutex> lk(st().m);
        // The error is only queued here, and packetTask delivers it. If the stack is not running,
        // it waits in the queue until the next init or reset.
        st().errors.emplace_back(errorCode, fatal);
    }
    st().cv.notify_all();
}
