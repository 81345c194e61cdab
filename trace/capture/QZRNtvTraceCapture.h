// In-memory capture of trace records, for tests.
//
// While a capture runs, every record of every level is kept (copied) in call order, whatever the
// output settings; the records are also written out as usual. The pointers handed out stay valid
// until the next start or stop.
#ifndef QZR_NTV_TRACE_CAPTURE_H
#define QZR_NTV_TRACE_CAPTURE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qzr_trace_record {
  int level;
  const char* component;
  const char* sourcePath;
  const char* function;
  const char* context;
  const char* format;
  const char* text;  // the message as formatted
} qzr_trace_record;

void qzr_trace_capture_start(void);  // drops earlier records and starts keeping new ones
void qzr_trace_capture_stop(void);   // stops keeping and drops what was kept
size_t qzr_trace_capture_count(void);
// Copies record `index` into `out`; returns 0, or -1 when there is no such record.
int qzr_trace_capture_get(size_t index, qzr_trace_record* out);

#ifdef __cplusplus
}
#endif

#endif
