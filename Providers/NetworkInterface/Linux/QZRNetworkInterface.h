// Reading side of the network interface library: the lines of /proc/net/dev, the interface flags
// and the process-wide interface table that the Java face lists and queries.
#ifndef QZR_NETWORK_INTERFACE_H
#define QZR_NETWORK_INTERFACE_H

#include <cstddef>
#include <string>
#include <vector>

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

// The record of that name in `list` (compared byte for byte, or as the Java side received it), or
// null: no table, an empty one, or no such name. Where two records answer to the name, the one
// nearer the head (the later line of the file). The caller holds tableLock().
const ifaceStruct* search_iface(const char* ifaceName);

// The first record from the head of `table` whose name, or the name Java received for it, is
// `name`: what search_iface finds, without the index.
const ifaceStruct* walk(const GenericList* table, const char* name);

// Releases one record and its name; the table's release function.
void ifaceDealloc(void* iface);

// What readInterfaces returns when the table was rebuilt but its names could not be copied.
constexpr int kNamesNotCopied = -2;

// The enumeration's work up to the Java array, under tableLock(): writes its
// "Entry" record, releases the previous table, builds the next one from /proc/net/dev in `list`
// and indexes it. Returns 0; or -1 after its failure record, the table it got so far being the
// latest then. Out of memory for a record, a name or the name's Java form is such a failure; the
// index alone may go missing (lookups then walk the list, with the same answers). Where `names`
// is given, the names of the table it built are copied there, head first, before the lock is let
// go; kNamesNotCopied when there was no memory for that (the table stands).
int readInterfaces(std::vector<std::string>* names = nullptr);

// For tests: no table, as at load.
void resetForTesting();

}  // namespace qzr::network

#endif
