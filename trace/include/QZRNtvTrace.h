// The trace interface every provider library reports through.
//
// One call writes one record: a level (0 failures, 1 lesser failures, 2 entry/exit and progress,
// 3 details), the component (the provider's class name), the calling module's source path, the
// calling function's name, a context word and a printf-style message. The call accepts anything,
// keeps nothing past its return and may change errno.
#ifndef QZR_NTV_TRACE_H
#define QZR_NTV_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void trace_log(int level, const char* component, const char* sourcePath, const char* function,
               const char* context, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
