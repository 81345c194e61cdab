// Writes one trace record from the calling function: its own name and the context word "none".
// Each module wraps it with its component and source path.
#ifndef QZR_TRACE_SUPPORT_H
#define QZR_TRACE_SUPPORT_H

#include "QZRNtvTrace.h"

#define QZR_TRACE(level, component, sourcePath, ...) \
  trace_log((level), (component), (sourcePath), __func__, "none", __VA_ARGS__)

#endif
