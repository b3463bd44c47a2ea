/* Error log of the PROFINET device stack. */
#include "pn_app_iod_utils.h"

#include <stddef.h>
#include "osal.h"

/* Console text by error level; levels 2 to 9. */
static const char* const s_errorLevelText[] = {
    NULL,
    NULL,
    "Error (ERROR_FATAL): IO device stopped\r\n",
    "Error (ERROR)\r\n",
    "Error (WARNING_HIGH)\r\n",
    "Error (WARNING)\r\n",
    "Error (NOTE_HIGH)\r\n",
    "Error (NOTE)\r\n",
    "Error (CHAT_HIGH)\r\n",
    "Error (CHAT)\r\n",
};

void PN_APP_IOD_cbErrorLog(const PN_API_IOD_Handle_t* pnHandle, uint32_t errorLevel)
{
    // The bound is tested before the lookup: the table has ten entries, so level 10 returns
    // without indexing it, and levels 0 and 1 return on their NULL text.
    if (errorLevel >= sizeof s_errorLevelText / sizeof s_errorLevelText[0] || s_errorLevelText[errorLevel] == NULL)
        return;
    OSAL_printf("%s", s_errorLevelText[errorLevel]);
    // Reached just for levels that have a text; a fatal level without one would return above and
    // leave the device running.
    if (errorLevel == PN_APP_IOD_ERROR_LEVEL_FATAL)
        (void)PN_API_IOD_stopDevice(pnHandle);
}
