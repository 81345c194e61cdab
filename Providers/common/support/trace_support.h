// How a provider writes its trace records: every record names its site (the component and the
// module's source path, one definition per module in its library's header), a function and the
// context word "none".
//
//   QZR_TRACE_AS(kSite, "getMemInfo", 2, "Entry");             // the function, written out
//   QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot ...");     // or a named constant
//
// The function name is part of what trace readers match on, so it is written at the site as a
// text and never taken from the C++ name: renaming a function leaves its records as they are.
// The macro calls trace_log directly, so the compiler checks every format against its values.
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


#endif
