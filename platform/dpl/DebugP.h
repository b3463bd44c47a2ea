/* Debug log and assertion of the driver porting layer (host stand-in). */
#ifndef DEBUGP_H
#define DEBUGP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DebugP_LOG_ZONE_ERROR  (1u << 0)
#define DebugP_LOG_ZONE_ALWAYS_ON DebugP_LOG_ZONE_ERROR

/* Prints under the log's own lock; nothing in interrupt context. */
void _DebugP_logZone(uint32_t zone, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* On a false expression prints
 * "ASSERT: %d.%ds: %s:%s:%d: %s failed !!!\r\n" (uptime seconds and
 * microseconds, file, function, line, expression) and halts. */
void _DebugP_assert(int expression, const char* file, const char* function, int line, const char* expressionString);
/* The same without a log line. */
void _DebugP_assertNoLog(int expression);

#define DebugP_log(format, ...)      _DebugP_logZone(DebugP_LOG_ZONE_ALWAYS_ON, format, ##__VA_ARGS__)
#define DebugP_logError(format, ...) \
    _DebugP_logZone(DebugP_LOG_ZONE_ERROR, "ERROR: %s:%d: " format, __func__, __LINE__, ##__VA_ARGS__)
#define DebugP_assert(expression) \
    _DebugP_assert((int)(expression), __FILE__, __func__, __LINE__, #expression)
#define DebugP_assertNoLog(expression) _DebugP_assertNoLog((int)(expression))

#ifdef __cplusplus
}
#endif
#endif
