/* Small pieces the OS-primitive stand-ins share (host only). */
#ifndef DPL_SIM_UTIL_H
#define DPL_SIM_UTIL_H

#include <cstring>

/* A parameter block's defaults: all zero, as the board's _Params_init leaves it. */
template <class Params>
void DPL_SIM_zeroParams(Params* params)
{
    if (params)
        std::memset(params, 0, sizeof *params);
}

/* Takes one of the construct failures a test asked for (the caller holds the
 * stand-in's lock); true when this construct must fail. */
inline bool DPL_SIM_takeFailure(int& pending)
{
    if (pending <= 0)
        return false;
    pending--;
    return true;
}

#endif
