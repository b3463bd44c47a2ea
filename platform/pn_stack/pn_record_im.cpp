/* I&M1 to I&M4 records as the stack serves them: kept by the application as
 * remanent data, a write answered only once the application confirms its store. */
#include "pn_controller.h"
#include "pn_stack_internal.h"
#include "sim.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kImFirst = 0xAFF1u;
constexpr uint32_t kImLast = 0xAFF4u;
constexpr uint32_t kImSizes[4] = {54u, 16u, 54u, 54u};

bool deviceServes(const PnStack& s)
{
    return s.dev && s.registered && s.started && !s.stopped;
}

PNC_RecordResult refuse(uint8_t errCode, uint8_t errCode1)
{
    PNC_RecordResult r;
    r.status = PNC_REC_REFUSED;
    r.callbackResult = 1;
    r.errState.errCode = errCode;
    r.errState.errDecode = 0x80;
    r.errState.errCode1 = errCode1;
    return r;
}

PN_API_IOD_RemaDataType_t kindOf(uint32_t index)
{
    return static_cast<PN_API_IOD_RemaDataType_t>(PN_API_IOD_RemaDataIm1 + (index - kImFirst));
}

/* What a served I&M request calls the application with, taken under the
 * stack's lock and used without it. */
struct ImTarget {
    PN_API_IOD_Callbacks_t cb;
    PN_API_IOD_Handle_t*   dev = nullptr;
    uint32_t               instance = 0;
};

/* The checks the stack makes before it hands an I&M request to the
 * application (errCode 0xDF for a write, 0xDE for a read; a write's length
 * is checked too). False when the request ends here: *early then holds the
 * refusal, or stays untouched when the device does not serve at all. */
bool imTarget(uint8_t errCode, uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
              const std::vector<uint8_t>* writeData, ImTarget* t, PNC_RecordResult* early)
{
    PnStack& s = PN_STACK();
    std::lock_guard<std::mutex> lk(s.m);
    if (!deviceServes(s))
        return false;
    if (index < kImFirst || index > kImLast) {
        *early = refuse(errCode, 0xB0);
        return false;
    }
    if (writeData && writeData->size() != kImSizes[index - kImFirst]) {
        *early = refuse(errCode, 0xB1);
        return false;
    }
    int r = PN_STACK_findReal(api, slot, subslot);
    if (r < 0) {
        *early = refuse(errCode, 0xC3);
        return false;
    }
    t->cb = s.cb;
    t->dev = s.dev;
    t->instance = s.real[r].index;
    return true;
}

} // namespace

PNC_RecordResult PNC_writeIm(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index,
                             const std::vector<uint8_t>& data, int timeoutMs)
{
    PnStack& s = PN_STACK();
    size_t   before = 0;
    bool     stored = false;
    PNC_RecordResult early;
    /* The store is handed over in the peripheral-bridge task, without the
     * stack's lock: the confirmation comes from another task and takes it. */
    bool ran = PN_STACK_runIn(PN_TASK_PNPB, [&] {
        ImTarget t;
        if (!imTarget(0xDF, api, slot, subslot, index, &data, &t, &early))
            return;
        {
            std::lock_guard<std::mutex> lk(s.m);
            before = s.storeCompletes.size();
        }
        if (t.cb.storeRemaMem(t.dev, kindOf(index), t.instance, static_cast<uint32_t>(data.size()), data.data()) != 0) {
            early = refuse(0xDF, 0xC3);
            return;
        }
        stored = true;
    });
    if (!ran || !stored)
        return early;
    PNC_RecordResult res;
    res.status = PNC_REC_PENDING;
    bool confirmed = SIM_pollUntil(
        [&] {
            std::lock_guard<std::mutex> lk(s.m);
            return s.storeCompletes.size() > before;
        },
        timeoutMs, 1);
    if (confirmed) {
        res.status = PNC_REC_DONE;
        res.length = static_cast<uint32_t>(data.size());
    }
    return res;
}

PNC_RecordResult PNC_readIm(uint32_t api, uint32_t slot, uint32_t subslot, uint32_t index)
{
    PNC_RecordResult res;
    (void)PN_STACK_runIn(PN_TASK_PNPB, [&] {
        ImTarget t;
        if (!imTarget(0xDE, api, slot, subslot, index, nullptr, &t, &res))
            return;
        const uint8_t* p = nullptr;
        uint32_t       len = 0;
        uint32_t       size = kImSizes[index - kImFirst];
        if (t.cb.restoreRemaMem(t.dev, kindOf(index), t.instance, &p, &len) != 0 || p == nullptr) {
            if (p)
                t.cb.freeRemaMem(t.dev, p);
            res = refuse(0xDE, 0xC3);
            return;
        }
        res.status = PNC_REC_DONE;
        res.length = std::min(len, size);
        res.data.assign(p, p + res.length);
        t.cb.freeRemaMem(t.dev, p);
    });
    return res;
}
