/*
 * Shifts system addresses to this core's view and back, by offset arithmetic on one fixed window.
 */
#include "addr_translate.h"

extern "C" void* AddrTranslateP_getLocalAddr(uint64_t systemAddr)
{
    // The window's end is exclusive: 0x00601234 becomes 0x80601234, while 0x00700000 passes
    // through unchanged.
    if (systemAddr >= ADDR_TRANSLATE_SIM_SYS_BASE && systemAddr - ADDR_TRANSLATE_SIM_SYS_BASE < ADDR_TRANSLATE_SIM_SIZE)
        systemAddr = systemAddr - ADDR_TRANSLATE_SIM_SYS_BASE + ADDR_TRANSLATE_SIM_LOCAL_BASE;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(systemAddr));
}

bool AddrTranslateP_SIM_toSystem(uint32_t localAddr, uint32_t* systemAddr)
{
    if (localAddr < ADDR_TRANSLATE_SIM_LOCAL_BASE || localAddr - ADDR_TRANSLATE_SIM_LOCAL_BASE >= ADDR_TRANSLATE_SIM_SIZE)
        return false;
    *systemAddr = localAddr - ADDR_TRANSLATE_SIM_LOCAL_BASE + ADDR_TRANSLATE_SIM_SYS_BASE;
    return true;
}
