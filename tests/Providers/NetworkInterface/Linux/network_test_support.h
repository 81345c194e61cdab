// What the network library's test files share: the native methods' names, the records that the
// library writes, and the names of a table's list.
#ifndef QZR_NETWORK_TEST_SUPPORT_H
#define QZR_NETWORK_TEST_SUPPORT_H

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "QZRNetworkInterface.h"
#include "libQZRNetworkInterface.h"
#include "test_support.h"

#define QZR_NET(m) Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_##m

namespace qzr::test::network {

inline const std::string kPrefix = "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_";
inline const std::string kEnum = kPrefix + "getNetworkInterfaces";

// A record of the network library, written by `function`.
inline Record rec(int level, const std::string& function, const char* format,
                  const std::string& text) {
  return Record{level,    qzr::network::kSite.component, qzr::network::kSite.sourcePath,
                function, "none",                        format,
                text};
}
inline Record rec(int level, const std::string& function, const char* text) {
  return rec(level, function, text, text);
}

// Records of one function only, in order.
inline std::vector<Record> of(const std::vector<Record>& all, const std::string& function) {
  std::vector<Record> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [&](const Record& r) { return r.function == function; });
  return out;
}

// The names of a table's list, head first.
inline std::vector<std::string> namesOf(const GenericList* table) {
  std::vector<std::string> out;
  if (!table) return out;
  for (const GenericElem* e = table->head; e; e = e->next)
    out.push_back(static_cast<const qzr::network::ifaceStruct*>(e->data)->name);
  return out;
}

}  // namespace qzr::test::network

#endif  // QZR_NETWORK_TEST_SUPPORT_H
