/* Process-data image between Linux and the scanner: ten 32-bit words each way,
 * passed through unchanged (processor byte order). Every access holds the
 * process-data driver mutex. */
#ifndef EI_APP_IPC_H
#define EI_APP_IPC_H

#include <stdint.h>

#define EI_APP_IPC_WORDS 10u

/* Result of an access that could not take the process-data mutex, or of a word
 * index outside 0..9. */
#define EI_APP_IPC_eERR_FAILED (-1)

typedef struct {
    uint32_t output[EI_APP_IPC_WORDS]; /* scanner -> Linux (attributes 0x320..0x329) */
    uint32_t input[EI_APP_IPC_WORDS];  /* Linux -> scanner (attributes 0x310..0x319) */
} EI_APP_Industrial;

/* The exchange: Linux's 40 bytes at inputs become input, output goes to the 40
 * bytes at outputs, as one consistent set. 0, or EI_APP_IPC_eERR_FAILED with
 * nothing copied when the mutex cannot be taken. */
int32_t EI_APP_IPC_setGetForIpc(void* inputs, void* outputs);
/* Stores output word index (0..9). 0, or EI_APP_IPC_eERR_FAILED (nothing stored). */
int32_t EI_APP_IPC_industrialSet(uint8_t index, uint32_t value);
/* Reads input word index (0..9); *value stays as it was on a failure. */
void    EI_APP_IPC_industrialGet(uint8_t index, uint32_t* value);

#endif
