// How a provider writes its trace records: every record names its site (the component and the
// module's source path, one definition per module in its library's header), the calling
// function and the context word "none".
//
//   QZR_TRACE(kSite, 2, "Entry");                              // the calling function's name
//   QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot ...");     // records of another function
//
// The macros call trace_log directly, so the compiler checks every format against its values.
#ifndef QZR_TRACE_SUPPORT_H
#define QZR_TRACE_SUPPORT_H

#include "QZRNtvTrace.h"

namespace qzr::trace {

// Where a module's records come from.
struct Site {
  const char* component;   // the provider's class name ("QZRMemory", ...)
  const char* sourcePath;  // the module's place in the tree ("Providers/Memory/Linux/QZRMemory")
};

}  // namespace qzr::trace

#define QZR_TRACE_AS(site, function, level, ...) \
  trace_log((level), (site).component, (site).sourcePath, (function), "none", __VA_ARGS__)

#define QZR_TRACE(site, level, ...) QZR_TRACE_AS(site, __func__, level, __VA_ARGS__)

#endif
