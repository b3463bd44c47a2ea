/* ETHPHY layer: dispatch through each instance's operations table. The instance
 * table comes from the program's board library (board_ethphy.h); a build that
 * links none has no instances. */
#include "ethphy.h"

extern "C" ETHPHY_Config gEthPhyConfig[] __attribute__((weak));
extern "C" const uint32_t gEthPhyConfigNum __attribute__((weak));

extern "C" void ETHPHY_Params_init(ETHPHY_Params* params)
{
    if (params)
        params->reserved = 0;
}

extern "C" ETHPHY_Handle ETHPHY_open(uint32_t instance, ETHPHY_Params* params)
{
    if (&gEthPhyConfigNum == nullptr || instance >= gEthPhyConfigNum)
        return nullptr;
    ETHPHY_Config* config = &gEthPhyConfig[instance];
    if (config->fxns && config->fxns->openFxn && config->fxns->openFxn(config, params) != 0)
        return nullptr;
    return config;
}

extern "C" int32_t ETHPHY_command(ETHPHY_Handle handle, uint32_t command, void* data, uint32_t dataSize)
{
    if (!handle || !handle->fxns || !handle->fxns->commandFxn)
        return -1;
    return handle->fxns->commandFxn(handle, command, data, dataSize);
}

extern "C" void ETHPHY_close(ETHPHY_Handle handle)
{
    if (handle && handle->fxns && handle->fxns->closeFxn)
        handle->fxns->closeFxn(handle);
}
