/* Module and submodule configuration tables of the device. */
#include "pn_app_iod_mod_cfg.h"

#include <stddef.h>

static const PN_API_IOD_SubmodListEntry_t defaultIoSubmodList[PN_APP_IOD_DEFAULT_SUBMOD_COUNT] = {
    {0, 0, 0x0001, 0x64020000u, 0x64020001u, 0, 0, 5},
    {0, 0, 0x8000, 0x64020000u, 0x64028000u, 0, 0, 1},
    {0, 0, 0x8001, 0x64020000u, 0x64028001u, 0, 0, 1},
    {0, 0, 0x8002, 0x64020000u, 0x64028002u, 0, 0, 1},
    {0, 1, 0x0001, 0x03010300u, 0x03010301u, 0, 0, 3},
    {0, 1, 0x0002, 0x03010300u, 0x31030004u, 44, 42, 1},
};

void PN_APP_IOD_getDefaultIoSubmodList(const PN_API_IOD_SubmodListEntry_t** list, uint32_t* listSize)
{
    if (list == NULL || listSize == NULL)
        return;
    *list = defaultIoSubmodList;
    *listSize = PN_APP_IOD_DEFAULT_SUBMOD_COUNT;
}
