// The network interface library, reading side: /proc/net/dev in its three column layouts, the
// kernel's interface flags, and the process-wide table that the Java face lists and queries.
#include "QZRNetworkInterface.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/membarrier.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "alloc.h"
#include "libQZRNetworkInterface.h"
#include "line_reader.h"
#include "scan.h"
#include "tokenizer.h"
#include "utf8.h"

namespace qzr::network {

// Allocated once and never destroyed: the latest table outlives every call, as it always has, and
// no record is written at exit for its release.
TableSlot& current = *new TableSlot;  // see libQZRNetworkInterface.h

InterfaceTable::~InterfaceTable() {
  if (list) delete_list(list);
}

namespace {

constexpr const char* kNetDev = "/proc/net/dev";
constexpr int kLineSize = 4096;  // a longer line arrives in pieces, each taken for a line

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

// Indexes a table whose list is complete. Walking from the head, a name (its bytes, or the name
// Java received) keeps the first record that bears it, so the index finds what a walk finds.
// Out of memory, the table goes without an index and its lookups walk the list.
void indexTable(InterfaceTable& table) {
  if (table.list->count <= kWalkedUpTo) return;
  try {
    table.byName.reserve(static_cast<std::size_t>(table.list->count));
    for (const GenericElem* e = table.list->head; e; e = e->next) {
      const auto* iface = static_cast<const ifaceStruct*>(e->data);
      if (!iface || !iface->name) continue;
      table.byName.emplace(iface->name, iface);
      if (iface->javaName) table.byName.emplace(iface->javaName, iface);
    }
    table.indexed = true;
  } catch (const std::bad_alloc&) {
    table.byName.clear();
    table.indexed = false;
  }
}

// The first record from the head whose name, or the name Java received for it, is `name`.
const ifaceStruct* walk(const GenericList* list, const char* name) {
  for (const GenericElem* e = list->head; e; e = e->next) {
    const auto* iface = static_cast<const ifaceStruct*>(e->data);
    if (!iface || !iface->name) continue;
    if (std::strcmp(iface->name, name) == 0 ||
        (iface->javaName && std::strcmp(iface->javaName, name) == 0))
      return iface;
  }
  return nullptr;
}

// A query marks its table and then looks whether it is still the latest; an enumeration takes
// the table out and then looks at the marks. Either the enumeration sees the mark or the query
// sees the table gone, provided neither side's look passes ahead of its own write. Where the
// kernel offers it, the enumeration makes every thread of the process pass a full barrier
// (membarrier) before it looks, and the query needs only the compiler's ordering; elsewhere the
// query's mark is a sequentially consistent store, which costs a full barrier on every query.
const bool kernelBarrier = [] {
#ifdef __NR_membarrier
  return ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#else
  return false;
#endif
}();

void mark(Reader& me, const InterfaceTable* table) {
  if (kernelBarrier) {
    me.reading.store(table, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    me.reading.store(table);
  }
}

void barrierBeforeLooking() {
#ifdef __NR_membarrier
  // Once registered, the command does not fail.
  if (kernelBarrier) ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
}

// This thread's Reader, listed in the slot from the thread's first read to its end.
struct Registration {
  Reader reader;
  Registration() {
    std::lock_guard<std::mutex> hold(current.lock);
    reader.next = current.readers;
    if (current.readers) current.readers->prev = &reader;
    current.readers = &reader;
  }
  ~Registration() {
    std::lock_guard<std::mutex> hold(current.lock);
    if (reader.prev) reader.prev->next = reader.next;
    else current.readers = reader.next;
    if (reader.next) reader.next->prev = reader.prev;
  }
};

// This thread's Reader, or null before its first read.
thread_local Reader* mine = nullptr;

// This thread's Reader. A query finds it with one look at the thread's storage; the
// registration is made on the thread's first read.
Reader* thisThread() {
  if (!mine) {
    thread_local Registration registration;
    mine = &registration.reader;
  }
  return mine;
}

// Waits until no thread marks `table`; under the slot's lock (so no thread registers meanwhile),
// after the table was taken out. A query holds its mark for one call, so this is short; a thread
// that was put off the processor while marking is waited for more patiently. Where no other thread
// has read, there is nothing to wait for, and no barrier to pass.
void waitForReaders(const InterfaceTable* table) {
  bool others = false;
  for (const Reader* r = current.readers; r && !others; r = r->next) others = r != mine;
  if (!others) return;
  barrierBeforeLooking();
  for (const Reader* r = current.readers; r; r = r->next) {
    for (int tries = 0; r->reading.load() == table; ++tries) {
      if (tries < 100)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

}  // namespace

// One enumeration's turn at the table. Construction waits for any other enumeration to publish,
// sets `rebuilding` (queries from now on wait for the new table), takes the latest table out,
// waits until no query reads it and releases it, so that its records are released before the
// file is read again. publish() indexes what was built (null when the list could not be made),
// marks it for the caller's hold where one is given, and makes it the latest; the destructor
// publishes on the paths that fail.
class Rebuild {
 public:
  Rebuild() {
    const InterfaceTable* previous = nullptr;
    {
      std::unique_lock<std::mutex> hold(current.lock);
      current.published.wait(hold, [] { return !current.rebuilding.load(); });
      current.rebuilding.store(true);
      previous = current.table.exchange(nullptr);
      if (previous) waitForReaders(previous);
    }
    delete previous;
  }
  ~Rebuild() { publish(nullptr); }
  Rebuild(const Rebuild&) = delete;
  Rebuild& operator=(const Rebuild&) = delete;

  void publish(TableHold* built) {
    if (published_) return;
    published_ = true;
    if (table) {
      indexTable(*table);
      if (built) built->adopt(table.get());
    }
    {
      std::lock_guard<std::mutex> hold(current.lock);
      current.table.store(table.release());
      current.rebuilding.store(false);
    }
    current.published.notify_all();
  }

  std::unique_ptr<InterfaceTable> table;  // the one being built

 private:
  bool published_ = false;
};

TableHold::TableHold() : reader_(thisThread()) {
  Reader& me = *reader_;
  if (me.holds++ > 0) {
    table_ = me.reading.load(std::memory_order_relaxed);
    return;
  }
  for (;;) {
    const InterfaceTable* table = current.table.load();
    mark(me, table);
    if (!current.rebuilding.load() && current.table.load() == table) {
      table_ = table;
      return;
    }
    // An enumeration has begun: wait for its table, unmarked so that it need not wait for us.
    me.reading.store(nullptr, std::memory_order_release);
    std::unique_lock<std::mutex> hold(current.lock);
    current.published.wait(hold, [] { return !current.rebuilding.load(); });
  }
}

void TableHold::adopt(const InterfaceTable* table) {
  reader_ = thisThread();
  ++reader_->holds;
  reader_->reading.store(table, std::memory_order_relaxed);
  table_ = table;
}

TableHold::~TableHold() {
  if (reader_ && --reader_->holds == 0)
    reader_->reading.store(nullptr, std::memory_order_release);
}

int procnetdev_version(const char* line) {
  QZR_TRACE_AS(kSite, "procnetdev_version", 2, "Entry");
  int vsn = 1;
  if (std::strstr(line, "compressed")) {
    vsn = 3;
  } else if (std::strstr(line, "bytes")) {
    vsn = 2;
  }
  QZR_TRACE_AS(kSite, "procnetdev_version", 2, "Exit.  Returning %d", vsn);
  return vsn;
}

const char* get_name(char* name, std::size_t size, const char* line) {
  QZR_TRACE_AS(kSite, "get_name", 2, "Entry");
  QZR_TRACE_AS(kSite, "get_name", 2, "Line from /proc/net/dev:  %s", line);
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
  QZR_TRACE_AS(kSite, "get_name", 2, "Exit.  Returning device name %s, properties %s", size > 0 ? name : "", p);
  return p;
}

void get_fields(int vsn, const char* text, ifaceStruct* iface) {
  QZR_TRACE_AS(kSite, "get_fields", 2, "Entry");
  QZR_TRACE_AS(kSite, "get_fields", 2, "VSN = %d", vsn);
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
      QZR_TRACE_AS(kSite, "get_fields", 1, "VSN variable %d, did not match switch cases.", vsn);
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
  QZR_TRACE_AS(kSite, "get_fields", 2, "Exit.");
}

int if_fetch(const char* name, int sock) {
  QZR_TRACE_AS(kSite, "if_fetch", 2, "Entry");
  const int fd = sock >= 0 ? sock : openSocket();
  if (fd < 0) {
    QZR_TRACE_AS(kSite, "if_fetch", 0, "Exit.  Socket initialization failed.  Returning -1.");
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
    QZR_TRACE_AS(kSite, "if_fetch", 0, "Exit.  Failed setting socket control flags.  Returning -1.");
    return -1;
  }
  // The word is 16 bits unsigned: a top bit set (IFF_DYNAMIC) is a flag, not a failure.
  const int flags = static_cast<unsigned short>(request.ifr_flags);
  QZR_TRACE_AS(kSite, "if_fetch", 2, "Exit.  Returning %d.", flags);
  return flags;
}

const ifaceStruct* search_iface(const InterfaceTable* table, const char* ifaceName) {
  QZR_TRACE_AS(kSite, "search_iface", 2, "Entry");
  if (table && table->list && table->list->count > 0 && ifaceName) {
    const ifaceStruct* iface = nullptr;
    if (table->indexed) {
      const auto found = table->byName.find(std::string_view(ifaceName));
      if (found != table->byName.end()) iface = found->second;
    } else {
      iface = walk(table->list, ifaceName);
    }
    if (iface) {
      QZR_TRACE_AS(kSite, "search_iface", 2, "Exit.  ifaceName found.  Returning ifaceStruct");
      return iface;
    }
  }
  QZR_TRACE_AS(kSite, "search_iface", 1, "Exit.  List is NULL.  Returning NULL");
  return nullptr;
}

void ifaceDealloc(void* p) {
  QZR_TRACE_AS(kSite, "ifaceDealloc", 2, "Entry");
  if (p) releaseRecord(static_cast<ifaceStruct*>(p));
  QZR_TRACE_AS(kSite, "ifaceDealloc", 2, "Exit");
}

int readInterfaces(TableHold* built) {
  QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Entry");
  int vsn = 1;
  Rebuild rebuild;  // the previous table is released here
  rebuild.table.reset(new (std::nothrow) InterfaceTable);
  if (rebuild.table) rebuild.table->list = new_list(ifaceDealloc);
  if (!rebuild.table || !rebuild.table->list) {
    rebuild.table = nullptr;  // no table at all, as when the list itself could not be had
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
    if (add_elem(rebuild.table->list, iface) != 0) {
      QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                   "Exit.  Could not add element to network interface list.  Returning NULL object array.");
      releaseRecord(iface);
      return -1;
    }
  }
  rebuild.publish(built);
  return 0;
}

}  // namespace qzr::network
