/* OS adapter of the application: platform system start-up and warm reset. */
#ifndef CMN_OS_H
#define CMN_OS_H

#include <stdint.h>

void CMN_OS_init(void);
/* Software warm reset of the MCU domain: does not return. */
void CMN_OS_reset(void);

#endif
