// Reading side of the network interface library: the lines of /proc/net/dev, the interface flags
// and the process-wide interface table that the Java face lists and queries.
#ifndef QZR_NETWORK_INTERFACE_H
#define QZR_NETWORK_INTERFACE_H

#include <cstddef>

#include "libQZRNetworkInterface.h"  // the table (its `list`) these functions build and search

namespace qzr::network {

// One interface of the latest enumeration. The counters are those of /proc/net/dev; the two byte
// counters are -1 on a kernel whose file has no byte columns.
struct ifaceStruct {
  char* name;             // owned; an alias keeps its colon and number ("eth0:1")
  const char* ifaceType;  // constant: "LOOPBACK", "ETHERNET", "TOKENRING" or "UNSUPPORTED"
  const char* status;     // constant: "UP_RUNNING", "UP_NOTRUNNING" or "DOWN"
  long long inPackets;
  long long inPacketsErr;
  long long outPackets;
  long long outPacketsErr;
  long long collisions;
  long long inBytes;
  long long outBytes;
  char* javaName;  // owned; the name as Java receives it where that differs from its bytes, or null
};

// The column layout that the second header line of /proc/net/dev announces: 3 (bytes and
// compressed columns), 2 (bytes, no compressed) or 1 (packets only).
int procnetdev_version(const char* line);

// Splits one interface line: the name (with an alias number kept, "eth0:1") goes into `name`,
// which holds `size` bytes; the result points into `line` where the counters begin. The line is
// not changed. A name longer than the buffer is cut to fit.
const char* get_name(char* name, std::size_t size, const char* line);

// Converts the counters of one line in layout `vsn` into the record. Counters that do not parse
// (a short line) keep what the record held; layout 1 sets both byte counters to -1.
void get_fields(int vsn, const char* text, ifaceStruct* iface);

// The kernel's flags word of the interface (a 16-bit word, IFF_UP, IFF_RUNNING, ...), or -1 when
// it cannot be read: no socket, no such interface, or a name too long for a request. The request
// goes on `sock` when one is given (the enumeration keeps one for all its interfaces), otherwise
// on a socket opened and closed for this query.
int if_fetch(const char* name, int sock = -1);

// The record of that name in `table` (compared byte for byte, or as the Java side received it),
// or null: no table, an empty one, or no such name. Where two records answer to the name, the
// one nearer the head of `list` (the later line of the file).
const ifaceStruct* search_iface(const InterfaceTable* table, const char* ifaceName);

// A thread's hold on one table: while it lives, no enumeration on any thread releases that table.
// A thread holds one table at a time: a hold made while the thread holds one shows that same one.
// A thread must not enumerate while it holds a table (the enumeration would wait for it).
class TableHold {
 public:
  // The latest table, or null (before the first enumeration, or after one that could not make
  // its list). While an enumeration is rebuilding it, waits for the new one.
  TableHold();
  // A hold of nothing, for readInterfaces to fill with the table it builds.
  struct Empty {};
  static constexpr Empty empty{};
  explicit TableHold(Empty) {}
  ~TableHold();
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;

  const InterfaceTable* get() const { return table_; }

 private:
  friend class Rebuild;
  void adopt(const InterfaceTable* table);  // marks a table not yet published

  Reader* reader_ = nullptr;  // the thread's Reader; null for an empty hold until it is filled
  const InterfaceTable* table_ = nullptr;
};

// Releases one record and its name; the table's release function.
void ifaceDealloc(void* iface);

// The enumeration's work up to the Java array: writes its "Entry" record, replaces the table
// with one built from /proc/net/dev and returns 0, with *built (where given) holding that table;
// or writes its failure record and returns -1, the table it got so far being the latest then.
// Out of memory for a record, a name or the name's Java form is such a failure; the index alone
// may go missing (lookups then walk the list, with the same answers).
// One enumeration runs at a time: a second one waits for the first to publish.
int readInterfaces(TableHold* built = nullptr);

}  // namespace qzr::network

#endif
