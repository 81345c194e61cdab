// The network interface library, reading side: /proc/net/dev in its three column layouts, the
// kernel's interface flags, and the process-wide table that the Java face lists and queries.
#include "QZRNetworkInterface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alloc.h"
#include "lasting.h"
#include "libQZRNetworkInterface.h"
#include "line_reader.h"
#include "scan.h"
#include "tokenizer.h"
#include "utf8.h"

namespace qzr::network {

GenericList* list = nullptr;  // see libQZRNetworkInterface.h
bool indexed = false;

// The index lives as long as the table, until the process ends (lasting.h).
NameIndex& nameIndex() { return lasting<NameIndex>(); }

std::mutex& tableLock() {
  // Constant-initialised, with nothing to destroy: no code of ours runs at load or unload.
  static std::mutex lock;
  return lock;
}

namespace {

constexpr const char* kNetDev = "/proc/net/dev";
constexpr int kLineSize = 4096;  // a longer line arrives in pieces, each taken for a line

// The names under which the functions of this file write their records.
constexpr const char* kProcnetdevVersion = "procnetdev_version";
constexpr const char* kGetName = "get_name";
constexpr const char* kGetFields = "get_fields";
constexpr const char* kIfFetch = "if_fetch";
constexpr const char* kSearchIface = "search_iface";
constexpr const char* kIfaceDealloc = "ifaceDealloc";

// The type word that the interface's name announces, with its detail record.
const char* typeOf(const char* name) {
  if (std::strncmp(name, "lo", 2) == 0) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 3, "Setting ifaceType to LOOPBACK.");
    return "LOOPBACK";
  }
  if (std::strncmp(name, "eth", 3) == 0) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 3, "Setting ifaceType to ETHERNET.");
    return "ETHERNET";
  }
  if (std::strncmp(name, "tr", 2) == 0) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 3, "Setting ifaceType to TOKENRING.");
    return "TOKENRING";
  }
  QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 3, "Setting ifaceType to UNSUPPORTED.");
  return "UNSUPPORTED";
}

int openSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

struct SocketCloser {
  int fd;
  ~SocketCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The state word from the kernel's flags of the interface, with its record.
const char* statusOf(const char* name, int sock) {
  const int flags = if_fetch(name, sock);
  if (flags < 0) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 1,
                 "Function if_fetch failed.  Setting status to UPNOTRUNNING.");
    return "UP_NOTRUNNING";
  }
  if ((flags & IFF_UP) && (flags & IFF_RUNNING)) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Setting status to UPRUNNING.");
    return "UP_RUNNING";
  }
  if (flags & IFF_UP) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Setting status to UPNOTRUNNING.");
    return "UP_NOTRUNNING";
  }
  QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Setting status to DOWN.");
  return "DOWN";
}

// Stores in *javaName the name as the Java side receives it, when that differs from the
// kernel's bytes (bytes that are not UTF-8, characters outside the Basic Multilingual Plane), or
// null when they are the same. False when no storage could be had: the interface could not be
// found under the name Java lists for it, so the enumeration fails.
bool javaFormOf(const char* name, char** javaName) {
  *javaName = nullptr;
  const std::string_view bytes(name);
  if (utf8::isModifiedUtf8(bytes)) return true;
  try {
    std::string converted;
    utf8::appendModified(bytes, converted);
    *javaName = mem::duplicate(converted.c_str());
    return *javaName != nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void releaseRecord(ifaceStruct* iface) {
  std::free(iface->name);
  std::free(iface->javaName);
  std::free(iface);
}

// Up to this many records, a walk of the list finds a name as fast as the index would, and the
// table is made without one.
constexpr int kWalkedUpTo = 8;

// Indexes `list` as it stands. Walking from the head, a name (its bytes, or the name Java
// received) keeps the first record that bears it, so the index finds what a walk finds. Out of
// memory, the table goes without an index and its lookups walk the list.
void indexTable() {
  NameIndex& byName = nameIndex();
  byName.clear();
  indexed = false;
  if (!list || list->count <= kWalkedUpTo) return;
  try {
    byName.reserve(static_cast<std::size_t>(list->count));
    for (const GenericElem* e = list->head; e; e = e->next) {
      const auto* iface = static_cast<const ifaceStruct*>(e->data);
      if (!iface || !iface->name) continue;
      byName.emplace(iface->name, iface);
      if (iface->javaName) byName.emplace(iface->javaName, iface);
    }
    indexed = true;
  } catch (const std::bad_alloc&) {
    byName.clear();
  }
}

// Copies the names of `list`, head first. False when there is no memory for that.
bool copyNames(std::vector<std::string>& names) {
  try {
    names.clear();
    if (!list) return true;
    names.reserve(static_cast<std::size_t>(list->count));
    for (const GenericElem* e = list->head; e; e = e->next)
      names.emplace_back(static_cast<const ifaceStruct*>(e->data)->name);
    return true;
  } catch (const std::bad_alloc&) {
    names.clear();
    return false;
  }
}

}  // namespace

const ifaceStruct* walk(const GenericList* table, const char* name) {
  for (const GenericElem* e = table->head; e; e = e->next) {
    const auto* iface = static_cast<const ifaceStruct*>(e->data);
    if (!iface || !iface->name) continue;
    if (std::strcmp(iface->name, name) == 0 ||
        (iface->javaName && std::strcmp(iface->javaName, name) == 0))
      return iface;
  }
  return nullptr;
}

int procnetdev_version(const char* line) {
  QZR_TRACE_AS(kSite, kProcnetdevVersion, 2, "Entry");
  int vsn = 1;
  if (std::strstr(line, "compressed")) {
    vsn = 3;
  } else if (std::strstr(line, "bytes")) {
    vsn = 2;
  }
  QZR_TRACE_AS(kSite, kProcnetdevVersion, 2, "Exit.  Returning %d", vsn);
  return vsn;
}

const char* get_name(char* name, std::size_t size, const char* line) {
  QZR_TRACE_AS(kSite, kGetName, 2, "Entry");
  QZR_TRACE_AS(kSite, kGetName, 2, "Line from /proc/net/dev:  %s", line);
  // The name is the line's first word up to its colon; without a colon the counters follow the
  // white space after the word.
  std::string_view rest(line);
  const std::string_view word = text::nextWord(rest, text::kWhiteSpace);
  std::size_t length = word.find(':');
  const char* p = word.data() + word.size();
  if (length == std::string_view::npos) {
    length = word.size();
  } else {
    // "eth0:1:" is the alias eth0:1; any other colon ends the name, and the counters may follow
    // it without a blank once they are wider than their column ("eth0:123456789 ...").
    std::size_t q = length + 1;
    while (q < word.size() && scan::isDigit(word[q])) ++q;
    if (q < word.size() && word[q] == ':') length = q;
    p = word.data() + length + 1;
  }
  if (size > 0) {
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(name, word.data(), n);
    name[n] = '\0';
  }
  QZR_TRACE_AS(kSite, kGetName, 2, "Exit.  Returning device name %s, properties %s", size > 0 ? name : "", p);
  return p;
}

void get_fields(int vsn, const char* text, ifaceStruct* iface) {
  QZR_TRACE_AS(kSite, kGetFields, 2, "Entry");
  QZR_TRACE_AS(kSite, kGetFields, 2, "VSN = %d", vsn);
  // The columns each layout reads, in order; null slots are read and dropped. The trailing
  // columns that no field needs are not read at all.
  long long* const layout3[] = {&iface->inBytes,    &iface->inPackets,     &iface->inPacketsErr,
                                nullptr,            nullptr,               nullptr,
                                nullptr,            nullptr,               &iface->outBytes,
                                &iface->outPackets, &iface->outPacketsErr, nullptr,
                                nullptr,            &iface->collisions};
  long long* const layout2[] = {&iface->inBytes,       &iface->inPackets,  &iface->inPacketsErr,
                                nullptr,               nullptr,            nullptr,
                                &iface->outBytes,      &iface->outPackets, &iface->outPacketsErr,
                                nullptr,               nullptr,            &iface->collisions,
                                nullptr};
  long long* const layout1[] = {&iface->inPackets,  &iface->inPacketsErr,  nullptr, nullptr,
                                nullptr,            &iface->outPackets,    &iface->outPacketsErr,
                                nullptr,            nullptr,               &iface->collisions};
  long long* const* slots = nullptr;
  std::size_t count = 0;
  switch (vsn) {
    case 3:
      slots = layout3;
      count = std::size(layout3);
      break;
    case 2:
      slots = layout2;
      count = std::size(layout2);
      break;
    case 1:
      slots = layout1;
      count = std::size(layout1);
      break;
    default:
      QZR_TRACE_AS(kSite, kGetFields, 1, "VSN variable %d, did not match switch cases.", vsn);
      break;
  }
  // Each value is stored as it is read; the first one that does not parse ends the line.
  const char* p = text;
  for (std::size_t i = 0; i < count; ++i) {
    long long value;
    if (!scan::signedNumber(p, value)) break;
    if (slots[i]) *slots[i] = value;
  }
  if (vsn == 1) {
    iface->inBytes = -1;
    iface->outBytes = -1;
  }
  QZR_TRACE_AS(kSite, kGetFields, 2, "Exit.");
}

int if_fetch(const char* name, int sock) {
  QZR_TRACE_AS(kSite, kIfFetch, 2, "Entry");
  const int fd = sock >= 0 ? sock : openSocket();
  if (fd < 0) {
    QZR_TRACE_AS(kSite, kIfFetch, 0, "Exit.  Socket initialization failed.  Returning -1.");
    return -1;
  }
  // The request holds IFNAMSIZ bytes, terminator included: a longer name is no interface of
  // this kernel, and the query fails for it rather than write past the field.
  ifreq request{};
  const std::size_t length = name ? strnlen(name, IFNAMSIZ) : IFNAMSIZ;
  int rc = -1;
  if (length < IFNAMSIZ) {
    std::memcpy(request.ifr_name, name, length);
    rc = ::ioctl(fd, SIOCGIFFLAGS, &request);
  }
  if (fd != sock) ::close(fd);
  if (rc < 0) {
    QZR_TRACE_AS(kSite, kIfFetch, 0, "Exit.  Failed setting socket control flags.  Returning -1.");
    return -1;
  }
  // The word is 16 bits unsigned: a top bit set (IFF_DYNAMIC) is a flag, not a failure.
  const int flags = static_cast<unsigned short>(request.ifr_flags);
  QZR_TRACE_AS(kSite, kIfFetch, 2, "Exit.  Returning %d.", flags);
  return flags;
}

const ifaceStruct* search_iface(const char* ifaceName) {
  QZR_TRACE_AS(kSite, kSearchIface, 2, "Entry");
  if (list && list->count > 0 && ifaceName) {
    const ifaceStruct* iface = nullptr;
    if (indexed) {
      const NameIndex& byName = nameIndex();
      const auto found = byName.find(std::string_view(ifaceName));
      if (found != byName.end()) iface = found->second;
    } else {
      iface = walk(list, ifaceName);
    }
    if (iface) {
      QZR_TRACE_AS(kSite, kSearchIface, 2, "Exit.  ifaceName found.  Returning ifaceStruct");
      return iface;
    }
  }
  QZR_TRACE_AS(kSite, kSearchIface, 1, "Exit.  List is NULL.  Returning NULL");
  return nullptr;
}

void ifaceDealloc(void* p) {
  QZR_TRACE_AS(kSite, kIfaceDealloc, 2, "Entry");
  if (p) releaseRecord(static_cast<ifaceStruct*>(p));
  QZR_TRACE_AS(kSite, kIfaceDealloc, 2, "Exit");
}

namespace {

// Releases the table, its index first (it points into the records); the caller holds
// tableLock().
void dropTable() {
  nameIndex().clear();
  indexed = false;
  if (list) delete_list(list);
  list = nullptr;
}

// Releases the previous table and builds the next one in `list` from /proc/net/dev; the caller
// holds tableLock(). 0, or -1 after the failure record, `list` then holding what was
// made so far (null when the list itself could not be had).
int rebuild() {
  int vsn = 1;
  dropTable();
  list = new_list(ifaceDealloc);
  if (!list) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                 "Exit.  Failed to create new list for network interfaces.  Returning NULL object array.");
    return -1;
  }
  LineReader file(kNetDev);
  if (!file.isOpen()) {
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                 "Exit.  Failed to open file: %s.  Returning NULL object array.", kNetDev);
    return -1;
  }
  // One socket carries the flags requests of every interface: opening one costs more than the
  // request itself. Where it cannot be had, each query tries on its own and reports it.
  SocketCloser sock{openSocket()};
  char line[kLineSize];
  char name[kLineSize];
  int lineNo = 0;  // 0 and 1 are the headers; it stops counting at 2
  while (file.next(line, sizeof line)) {
    if (lineNo == 0) {
      lineNo = 1;
      continue;
    }
    if (lineNo == 1) {
      vsn = procnetdev_version(line);
      lineNo = 2;
      continue;
    }
    // Counters that the line does not hold read as 0.
    auto* iface = static_cast<ifaceStruct*>(mem::allocateZeroed(1, sizeof(ifaceStruct)));
    if (!iface) {
      QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                   "Exit.  Could not allocate %d bytes.  Returning NULL object array.",
                   static_cast<int>(sizeof(ifaceStruct)));
      return -1;
    }
    const char* counters = get_name(name, sizeof name, line);
    get_fields(vsn, counters, iface);
    iface->name = mem::duplicate(name);
    if (!iface->name) {
      QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                   "Exit.  Could not allocate %d bytes.  Returning NULL object array.",
                   static_cast<int>(std::strlen(name) + 1));
      releaseRecord(iface);
      return -1;
    }
    if (!javaFormOf(iface->name, &iface->javaName)) {
      QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                   "Exit.  Could not convert the name %s.  Returning NULL object array.",
                   iface->name);
      releaseRecord(iface);
      return -1;
    }
    iface->ifaceType = typeOf(iface->name);
    iface->status = statusOf(iface->name, sock.fd);
    if (add_elem(list, iface) != 0) {
      QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                   "Exit.  Could not add element to network interface list.  Returning NULL object array.");
      releaseRecord(iface);
      return -1;
    }
  }
  return 0;
}

}  // namespace

int readInterfaces(std::vector<std::string>* names) {
  QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Entry");
  const std::lock_guard<std::mutex> hold(tableLock());
  const int rc = rebuild();
  // A failed enumeration leaves what it made so far as the latest table, indexed like any other.
  indexTable();
  if (rc != 0 || !names) return rc;
  return copyNames(*names) ? 0 : kNamesNotCopied;
}

void resetForTesting() {
  const std::lock_guard<std::mutex> hold(tableLock());
  dropTable();
}

}  // namespace qzr::network
