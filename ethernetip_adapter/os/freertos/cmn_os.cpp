/*
 * Thin forwarding layer that keeps platform calls out of the application.
 */
#include "cmn_os.h"
#include "board_startup.h"
#include "soc.h"

void CMN_OS_init(void)
{
    System_init();
}

void CMN_OS_reset(void)
{
    SOC_generateSwWarmResetMcuDomain();
}
