// The disk library's surface floor. A refresh walks when more than ten seconds have passed since
// the walk before, as ours does: it reads /proc/diskstats whole, keeps the lines of whole disks
// a device backs (learnt from /sys/block when the device list changes) and stores each disk's
// changes since the walk before; each getter works its metric out of the named disk's changes.
#include <jni.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "floor.h"

namespace {

// Per whole disk: the raw totals of the last walk (bytes, operation counts, busy nanoseconds,
// clock nanoseconds) and, as floats, their changes since the walk before.
struct Disk {
  std::string name;
  unsigned long long nread = 0, nwritten = 0, reads = 0, writes = 0, rtime = 0, taken = 0;
  float dRead = 0, dWritten = 0, dReads = 0, dWrites = 0, dTime = 0, dTaken = 0;
};

// One /proc/diskstats line's name and whether /sys/block backs it, cached so the lstat runs only
// when the name on that line changes.
struct Device {
  std::string name;
  bool disk;
};

std::vector<Device> devices;  // every line of the latest read, in file order
// Backed devices in file order; a walk matches them to earlier entries by position, not by name.
std::vector<Disk> disks;
// Seconds of the wall clock when the last walk ended; 0 before the first walk.
long long lastWalk = 0;
// Whole seconds between the last two walks, the divisor of every rate; 1 after the first walk.
int interval = 0;

// Whether /sys/block/NAME/device is there (a name with '/' shows there with '!').
bool backed(std::string name) {
  std::replace(name.begin(), name.end(), '/', '!');
  struct stat st;
  // lstat checks the device entry itself without following it.
  return ::lstat(("/sys/block/" + name + "/device").c_str(), &st) == 0;
}

void walk() {
  static surface::Buffer buf;
  // On a failed read the previous devices and disks stay as they were.
  if (!surface::readAll("/proc/diskstats", buf)) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic nanoseconds, the base of the busy share; walks 12 s apart give a dTaken of 1.2e10.
  const unsigned long long taken =
      static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec;
  std::size_t line = 0, slot = 0;
  for (const char* p = buf.data; *p; p = surface::nextLine(p), ++line) {
    const char* q = p;
    // Skips the major and minor numbers before the name.
    surface::number(q);
    surface::number(q);
    while (*q == ' ') ++q;
    const char* name = q;
    while (*q != ' ') ++q;
    const std::size_t length = static_cast<std::size_t>(q - name);
    // Once a name differs at line i, the cache from i on is dropped, so that line and every later
    // one get a fresh lstat.
    if (line == devices.size() || devices[line].name.compare(0, std::string::npos, name, length) != 0) {
      devices.resize(line);
      devices.push_back(Device{std::string(name, length), false});
      devices[line].disk = backed(devices[line].name);
    }
    if (!devices[line].disk) continue;
    unsigned long long v[11];
    for (unsigned long long& x : v) x = static_cast<unsigned long long>(surface::number(q));
    // A new disk starts with zero totals, so its first changes are its whole totals.
    if (slot == disks.size()) disks.push_back(Disk{devices[line].name});
    Disk& d = disks[slot++];
    // Sectors times 512 give bytes; busy milliseconds times 1e6 give nanoseconds, the unit of
    // taken.
    const unsigned long long nread = v[2] * 512, nwritten = v[6] * 512, rtime = v[9] * 1000000;
    d.dRead = static_cast<float>(nread - d.nread);
    d.dWritten = static_cast<float>(nwritten - d.nwritten);
    d.dReads = static_cast<float>(v[0] - d.reads);
    d.dWrites = static_cast<float>(v[4] - d.writes);
    d.dTime = static_cast<float>(rtime - d.rtime);
    d.dTaken = static_cast<float>(taken - d.taken);
    d.nread = nread;
    d.nwritten = nwritten;
    d.reads = v[0];
    d.writes = v[4];
    d.rtime = rtime;
    d.taken = taken;
  }
  // Trims both lists to what this read held, so removed devices and disks drop off.
  devices.resize(line);
  disks.resize(slot);
}

void walkIfDue() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  // Walks only when more than ten seconds have passed; the first call always walks.
  if (lastWalk != 0 && tv.tv_sec - lastWalk <= 10) return;
  // The first walk's changes are whole totals, so interval 1 marks them for query to refuse.
  interval = lastWalk == 0 ? 1 : static_cast<int>(tv.tv_sec - lastWalk);
  walk();
  ::gettimeofday(&tv, nullptr);
  lastWalk = tv.tv_sec;
}

enum Metric {
  kReadBytes, kWriteBytes, kTotalBytes, kReads, kWrites, kXfers, kBusy, kReadBusy, kWriteBusy,
  kBytesPerXfer, kSecondsPerXfer
};

float metric(const Disk& d, Metric m) {
  const float seconds = static_cast<float>(interval);
  const float bytes = d.dRead + d.dWritten;
  const float xfers = d.dReads + d.dWrites;
  // Share of elapsed time spent doing I/O: dTime 3e9 over dTaken 1.2e10 gives 25; with no elapsed
  // time, any busy time reads 100.
  const float busy = d.dTaken != 0.0f ? d.dTime * 100.0f / d.dTaken : (d.dTime == 0.0f ? 0.0f : 100.0f);
  switch (m) {
    case kReadBytes: return d.dRead / seconds;
    case kWriteBytes: return d.dWritten / seconds;
    case kTotalBytes: return bytes / seconds;
    case kReads: return d.dReads / seconds;
    case kWrites: return d.dWrites / seconds;
    case kXfers: return xfers / seconds;
    case kBusy: return busy;
    // Splits busy by the read share of bytes: 25 busy with 3 MB of 4 MB read gives 18.75.
    case kReadBusy: return d.dRead < 1.0f || bytes < 1.0f ? 0.0f : busy * d.dRead / bytes;
    case kWriteBusy: return d.dWritten < 1.0f || bytes < 1.0f ? 0.0f : busy * d.dWritten / bytes;
    case kBytesPerXfer: return xfers < 1.0f ? 0.0f : bytes / xfers;
    // dTime is in nanoseconds, hence the 1e9 to get seconds.
    case kSecondsPerXfer: return xfers < 1.0f ? 0.0f : d.dTime / (xfers * 1e9f);
  }
  // Reached only for a value outside the enum.
  return 0.0f;
}

jfloat query(JNIEnv* env, jstring name, Metric m) {
  // Gives -1 until a second walk has run; getters never walk themselves and read what the last
  // fetch left.
  if (interval <= 1) return -1.0f;
  const char* chars = env->GetStringUTFChars(name, nullptr);
  float result = 0.0f;
  // An unknown disk name gives 0.
  for (const Disk& d : disks) {
    if (d.name == chars) {
      result = metric(d, m);
      break;
    }
  }
  env->ReleaseStringUTFChars(name, chars);
  return result;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo(JNIEnv*,
                                                                                         jobject) {
  walkIfDue();
}

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(JNIEnv* env, jobject) {
  walkIfDue();
  const jsize n = static_cast<jsize>(disks.size());
  // The first name doubles as the array's fill value and supplies its class without a FindClass;
  // with no disks, FindClass gives an empty array.
  jstring first = n > 0 ? env->NewStringUTF(disks[0].name.c_str()) : nullptr;
  jclass stringClass = first ? env->GetObjectClass(first) : env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(n, stringClass, first);
  // Starts at 1 because slot 0 already holds the first name; each string's local ref is freed
  // after it is stored.
  for (jsize i = 1; i < n; ++i) {
    jstring s = env->NewStringUTF(disks[i].name.c_str());
    env->SetObjectArrayElement(array, i, s);
    env->DeleteLocalRef(s);
  }
  return array;
}

// Each getter is a JNI export that hands its metric to query.
#define QZR_SURFACE_GETTER(method, which)                                                        \
  JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_##method(         \
      JNIEnv* env, jobject, jstring disk) {                                                      \
    return query(env, disk, which);                                                             \
  }

QZR_SURFACE_GETTER(getDiskReadBytesSec, kReadBytes)
QZR_SURFACE_GETTER(getDiskWriteBytesSec, kWriteBytes)
QZR_SURFACE_GETTER(getDiskTotalBytesSec, kTotalBytes)
QZR_SURFACE_GETTER(getNumDiskReadsSec, kReads)
QZR_SURFACE_GETTER(getNumDiskWritesSec, kWrites)
QZR_SURFACE_GETTER(getNumDiskXfersSec, kXfers)
QZR_SURFACE_GETTER(getPercentDiskTime, kBusy)
QZR_SURFACE_GETTER(getPercentDiskReadTime, kReadBusy)
QZR_SURFACE_GETTER(getPercentDiskWriteTime, kWriteBusy)
QZR_SURFACE_GETTER(getAvgDiskBytesXfer, kBytesPerXfer)
QZR_SURFACE_GETTER(getAvgDiskSecXfer, kSecondsPerXfer)

}  // extern "C"
