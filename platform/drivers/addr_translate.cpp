#include "addr_translate.h"

extern "C" void* AddrTranslateP_getLocalAddr(uint64_t systemAddr)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(systemAddr));
}
