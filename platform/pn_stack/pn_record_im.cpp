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
        PN_API_IOD_Callbacks_t cb;
        PN_API_IOD_Handle_t* dev;
        uint32_t instance;
        {
            std::lock_guard<std::mutex> lk(s.m);
            if (!deviceServes(s))
                return;
            if (index < kImFirst || index > kImLast) {
                early = refuse(0xDF, 0xB0);
                return;
            }
            if (data.size() != kImSizes[index - kImFirst]) {
                early = refuse(0xDF, 0xB1);
                return;
            }
            int r = PN_STACK_findReal(api, slot, subslot);
            if (r < 0) {
                early = refuse(0xDF, 0xC3);
                return;
            }
            before = s.storeCompletes.size();
            cb = s.cb;
            dev = s.dev;
            instance = s.real[r].index;
        }
        if (cb.storeRemaMem(dev, kindOf(index), instance, static_cast<uint32_t>(data.size()), data.data()) != 0) {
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
        PnStack& s = PN_STACK();
        PN_API_IOD_Callbacks_t cb;
        PN_API_IOD_Handle_t* dev;
        uint32_t instance;
        {
            std::lock_guard<std::mutex> lk(s.m);
            if (!deviceServes(s))
                return;
            if (index < kImFirst || index > kImLast) {
                res = refuse(0xDE, 0xB0);
                return;
            }
            int r = PN_STACK_findReal(api, slot, subslot);
            if (r < 0) {
                res = refuse(0xDE, 0xC3);
                return;
            }
            cb = s.cb;
            dev = s.dev;
            instance = s.real[r].index;
        }
        const uint8_t* p = nullptr;
        uint32_t       len = 0;
        uint32_t       size = kImSizes[index - kImFirst];
        if (cb.restoreRemaMem(dev, kindOf(index), instance, &p, &len) != 0 || p == nullptr) {
            if (p)
                cb.freeRemaMem(dev, p);
            res = refuse(0xDE, 0xC3);
            return;
        }
        res.status = PNC_REC_DONE;
        res.length = std::min(len, size);
        res.data.assign(p, p + res.length);
        cb.freeRemaMem(dev, p);
    });
    return res;
}
