/* Result codes of the driver porting layer (host stand-in). */
#ifndef SYSTEMP_H
#define SYSTEMP_H

#include <stdint.h>

#define SystemP_SUCCESS  ((int32_t)0)
#define SystemP_FAILURE  ((int32_t)-1)
#define SystemP_TIMEOUT  ((int32_t)-2)
#define SystemP_WAIT_FOREVER ((uint32_t)-1)
#define SystemP_NO_WAIT  ((uint32_t)0)

#endif
