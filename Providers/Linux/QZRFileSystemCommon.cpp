// The capacity side of the file-system library: total, used and available space and inodes
// worked out of one statvfs record, and the statvfs call itself, bounded in time. The Java face
// asks statvfs afresh on every call; no figure is kept between calls.
//
// statvfs on a mount whose server is gone (a hard network mount, a FUSE daemon that hangs, an
// automount trigger) waits in the kernel until the server answers, which may be never, and no
// signal ends the wait. Such a path is asked on a worker thread of its own, which the caller
// waits for no longer than kStatvfsBound. A call still in the kernel past the bound is left to
// its worker; until the kernel answers, the path answers at once with ETIMEDOUT, so a dead mount
// holds one thread however often it is asked. A worker ends once no question has come for
// kWorkerLinger. The workers never call into the JVM.
//
// A mount that answers does so in some microseconds, and two sleeping hand-offs (the question to
// the worker, the answer back) would cost more than the call. So the caller, once its question
// is posted, watches for the answer for kSpin before it sleeps, and the worker, once it has
// answered, watches for the next question for kSpin before it sleeps: the figures a host asks
// back to back meet a worker that is awake. Both watch with the lock let go.
#include <pthread.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QZRFileSystem.h"
#include "file_reader.h"
#include "lasting.h"
#include "tokenizer.h"

namespace qzr::filesystem {

namespace {

constexpr double kKilobytesPerByte = 0.0009765625;  // exactly 1/1024

constexpr const char* kMounts = "/proc/mounts";
constexpr const char* kWorkerName = "qzr-statvfs";

// How long the table of local mount points is trusted before /proc/mounts is read again.
constexpr std::chrono::seconds kMountTableAge{1};

// How long a worker stays for the next question about its path before it ends: the host asks
// the six figures of a mount one after the other, and a thread handed a question costs far less
// than a new one.
constexpr std::chrono::milliseconds kWorkerLinger{100};

// How long the caller watches for its answer, and the worker for the next question, before
// either sleeps: a few calls of a mount that answers, and short against the CPU of a sleep.
constexpr std::chrono::microseconds kSpin{100};

// File systems whose statvfs the kernel answers from its own memory: disk file systems keep
// their counts in the superblock held in memory, in-memory ones have nothing else to ask. An
// overlay asks its upper layer, which lives on one of these. Network file systems, FUSE, autofs
// and every type not named here go to a worker.
constexpr const char* kLocalTypes[] = {
    // on a local device
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "vfat", "msdos", "exfat",
    "iso9660", "udf", "squashfs", "overlay",
    // in memory, or the kernel's own
    "tmpfs", "ramfs", "rootfs", "devtmpfs", "devpts", "proc", "sysfs", "cgroup", "cgroup2",
    "mqueue", "hugetlbfs", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs",
    "efivarfs", "binfmt_misc", "nsfs"};

std::atomic<StatvfsFunction> statvfsForTesting{nullptr};
// Milliseconds; 0: kStatvfsBound. A word the 32-bit targets store without a lock or libatomic.
std::atomic<long> boundForTesting{0};

int callStatvfs(const char* path, struct statvfs* status) {
  const StatvfsFunction f = statvfsForTesting.load(std::memory_order_relaxed);
  return f ? f(path, status) : ::statvfs(path, status);
}

std::chrono::milliseconds bound() {
  const long ms = boundForTesting.load(std::memory_order_relaxed);
  return ms > 0 ? std::chrono::milliseconds(ms) : kStatvfsBound;
}

// Waits until ready() holds or kSpin has passed, without sleeping; true when it holds. Each turn
// yields the core: the thread being waited for, or the daemon behind a FUSE mount, may be waiting
// for this very core, and a busy loop that kept it would delay the answer by the whole spin.
template <class Ready>
bool spin(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
}

// The mount points that may be asked directly, read from /proc/mounts.
struct MountTable {
  std::mutex lock;
  std::set<std::string, std::less<>> local;
  std::chrono::steady_clock::time_point readAt;
  bool fresh = false;
};

// Reads /proc/mounts into the table. The latest line for a mount point wins (a later mount hides
// the earlier one), and a local mount point below one that is not local is left out: the walk
// to it could wait on the mount above. False when the file cannot be read. May throw bad_alloc.
bool readMountTable(MountTable& table) {
  table.local.clear();
  WholeFile file;
  if (file.read(kMounts) != ReadResult::ok) return false;
  std::map<std::string, bool, std::less<>> latest;  // mount point -> local type
  std::string_view rest(file.data(), file.size());
  for (std::string_view line; text::nextLine(rest, line);) {
    char* fields[3];
    if (!mountFields(line, fields)) continue;
    const char* const mountPoint = fields[1];
    const char* const type = fields[2];
    latest[mountPoint] = isLocalType(type);
  }
  for (const auto& [path, local] : latest) {
    if (!local) continue;
    bool below = false;
    // Every mount point the walk passes: "/", then the path up to each further slash.
    for (std::size_t i = 0; !below && i < path.size(); i = path.find('/', i + 1)) {
      const auto above = latest.find(std::string_view(path).substr(0, i == 0 ? 1 : i));
      below = above != latest.end() && !above->second;
    }
    if (!below) table.local.insert(path);
  }
  return true;
}

// The worker of one path and its calls. The worker and every caller waiting for it share it, so
// it lives until the last of them lets go: a worker that returns long after its callers left
// frees it alone. The worker asks once for each question it is woken for; a question that comes
// while a call is under way waits for that call's answer instead.
struct Worker {
  std::string path;
  std::condition_variable wake;      // the worker waits here for a question
  std::condition_variable answered;  // callers wait here for the answer
  // Guarded by the lock of Workers.
  unsigned long long asked = 0;    // questions taken, numbered; one ahead of done while asking
  unsigned long long done = 0;     // the number of the latest answered
  // The low bits of asked and done, stored under the lock and read without it while a thread
  // watches for a change. A 32-bit word, which every target stores without a lock.
  std::atomic<unsigned> askedSeen{0};
  std::atomic<unsigned> doneSeen{0};
  bool stuck = false;              // a caller waited the whole bound for the call under way
  int result = -1;
  int error = 0;
  struct statvfs status{};
};

// The workers, at most one per path.
struct Workers {
  std::mutex lock;
  std::vector<std::shared_ptr<Worker>> active;
};

void* work(void* arg) {
  const std::unique_ptr<std::shared_ptr<Worker>> held(static_cast<std::shared_ptr<Worker>*>(arg));
  Worker& w = **held;
  // Named, so that a look at the process's threads tells a worker held by a dead mount.
  pthread_setname_np(pthread_self(), kWorkerName);
  Workers& workers = lasting<Workers>();
  std::unique_lock<std::mutex> guard(workers.lock);
  for (;;) {
    const auto lingerEnd = std::chrono::steady_clock::now() + kWorkerLinger;
    if (w.asked == w.done) {
      const auto done = static_cast<unsigned>(w.done);
      guard.unlock();
      spin([&] { return w.askedSeen.load(std::memory_order_acquire) != done; });
      guard.lock();
    }
    if (w.asked == w.done &&
        !w.wake.wait_until(guard, lingerEnd, [&] { return w.asked != w.done; })) {
      // Nobody asked for a while: leave, and the next question starts a new worker.
      auto& v = workers.active;
      v.erase(std::remove(v.begin(), v.end(), *held), v.end());
      return nullptr;
    }
    guard.unlock();
    struct statvfs status{};
    const int result = callStatvfs(w.path.c_str(), &status);
    const int error = errno;
    guard.lock();
    w.done = w.asked;
    w.doneSeen.store(static_cast<unsigned>(w.done), std::memory_order_release);
    w.stuck = false;
    w.result = result;
    w.error = error;
    w.status = status;
    w.answered.notify_all();
  }
}

// Starts a detached worker; 0 or the error of pthread_create. The worker starts with every
// signal blocked, so the host's signals never land on it.
int startWorker(const std::shared_ptr<Worker>& worker) {
  auto* held = new (std::nothrow) std::shared_ptr<Worker>(worker);
  if (!held) return ENOMEM;
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    error = pthread_create(&thread, &attr, work, held);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
  }
  if (error != 0) delete held;
  return error;
}

// statvfs of a path that could hang, on the path's worker, waited for at most the bound.
int statvfsOnWorker(const char* path, struct statvfs* status) {
  Workers& workers = lasting<Workers>();
  std::unique_lock<std::mutex> guard(workers.lock);
  std::shared_ptr<Worker> worker;
  for (const auto& w : workers.active) {
    if (w->path == path) worker = w;
  }
  if (worker && worker->stuck) {
    errno = ETIMEDOUT;
    return -1;
  }
  if (!worker) {
    try {
      worker = std::make_shared<Worker>();
      worker->path = path;
      workers.active.push_back(worker);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
    }
    if (const int error = startWorker(worker); error != 0) {
      workers.active.pop_back();
      errno = error;
      return -1;
    }
  }
  if (worker->asked == worker->done) {
    ++worker->asked;
    worker->askedSeen.store(static_cast<unsigned>(worker->asked), std::memory_order_release);
    worker->wake.notify_one();
  }
  const unsigned long long ticket = worker->asked;
  const auto deadline = std::chrono::steady_clock::now() + bound();
  if (worker->done < ticket) {
    // done is ticket - 1 until the call answers (asked runs at most one ahead of it).
    const auto before = static_cast<unsigned>(ticket - 1);
    guard.unlock();
    spin([&] { return worker->doneSeen.load(std::memory_order_acquire) != before; });
    guard.lock();
  }
  // The wait lets go of the lock: questions about other paths go on meanwhile.
  if (!worker->answered.wait_until(guard, deadline, [&] { return worker->done >= ticket; })) {
    worker->stuck = true;
    errno = ETIMEDOUT;
    return -1;
  }
  if (worker->result != 0) {
    errno = worker->error;
    return worker->result;
  }
  *status = worker->status;
  return 0;
}

// a - b of two unsigned counts, 0 where the free count exceeds the total: some file systems
// report a free figure above the total for a moment, and the wrapped difference would read as
// billions of terabytes in use.
double difference(unsigned long long a, unsigned long long b) {
  return a >= b ? static_cast<double>(a - b) : 0.0;
}

}  // namespace

double totalKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_blocks) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double usedKBytes(const struct statvfs& s) {
  return difference(s.f_blocks, s.f_bfree) *
         (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double availKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_bavail) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double totalInodes(const struct statvfs& s) { return static_cast<double>(s.f_files); }

double usedInodes(const struct statvfs& s) { return difference(s.f_files, s.f_ffree); }

double availInodes(const struct statvfs& s) { return static_cast<double>(s.f_favail); }

bool isLocalType(const char* type) {
  for (const char* t : kLocalTypes) {
    if (std::strcmp(type, t) == 0) return true;
  }
  return false;
}

bool isLocalMountPoint(const char* path) {
  MountTable& table = lasting<MountTable>();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto now = std::chrono::steady_clock::now();
  if (!table.fresh || now - table.readAt >= kMountTableAge) {
    try {
      table.fresh = readMountTable(table);
    } catch (const std::bad_alloc&) {
      table.local.clear();
      table.fresh = false;
    }
    table.readAt = now;
  }
  return table.local.find(std::string_view(path)) != table.local.end();
}

int boundedStatvfs(const char* path, struct statvfs* status) {
  if (isLocalMountPoint(path)) return callStatvfs(path, status);
  return statvfsOnWorker(path, status);
}

void setStatvfsForTesting(StatvfsFunction function) {
  statvfsForTesting.store(function, std::memory_order_relaxed);
}

void setBoundForTesting(std::chrono::milliseconds bound) {
  boundForTesting.store(static_cast<long>(bound.count()), std::memory_order_relaxed);
}

void forgetMountTableForTesting() {
  MountTable& table = lasting<MountTable>();
  std::lock_guard<std::mutex> guard(table.lock);
  table.local.clear();
  table.fresh = false;
}

}  // namespace qzr::filesystem
