#include "cmn_os.h"
#include "eip_startup_board.h"
#include "soc.h"

void CMN_OS_init(void)
{
    System_init();
}

void CMN_OS_reset(void)
{
    SOC_generateSwWarmResetMcuDomain();
}
