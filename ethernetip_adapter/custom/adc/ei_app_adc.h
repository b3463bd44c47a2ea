/* On-chip ADC: channels 0 to 3 converted in software-started sequences (steps
 * 0 to 3, FIFO 0, step tags on); the latest raw sample of each is kept. */
#ifndef EI_APP_ADC_H
#define EI_APP_ADC_H

#include <stdint.h>

#define APP_ADC_NUM_CH         4u
#define EI_APP_ADC_BASE_ADDR   0x28001000u
#define EI_APP_ADC_INT_NUM     128u
#define EI_APP_ADC_INT_PRIO    8u
#define EI_APP_ADC_FCLK_HZ     60000000u

void    EI_APP_ADC_init(uint32_t baseAddr);
void    EI_APP_ADC_config(uint32_t baseAddr);
void    EI_APP_ADC_start(uint32_t baseAddr);
/* 0 when steps 0..3 were armed, -1 while a sequence is running. */
int32_t EI_APP_ADC_enable(void);
/* Collects one finished sequence and arms the next; never waits. */
void    EI_APP_ADC_run(void);
/* Latest raw 12-bit sample of channel index (below 4, asserted). */
void    EI_APP_ADC_industrialGet(uint8_t index, uint16_t* value);
void    EI_APP_ADC_stop(void);
void    EI_APP_ADC_isr(void* pArg);

#endif
