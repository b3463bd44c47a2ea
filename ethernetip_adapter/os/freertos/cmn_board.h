/* Board adapter of the application: the generated board set-up. */
#ifndef CMN_BOARD_H
#define CMN_BOARD_H

#include <stdint.h>

/* Always 0. */
uint32_t CMN_BOARD_init(void);

#endif
