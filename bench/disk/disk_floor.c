/* The plain-C floor of the Java disk benchmark (one read of /proc/diskstats) and the clock it
 * runs under. bench/disk/QZRPhysicalDiskBench.sh preloads this library into the JVM, so its
 * gettimeofday answers every caller in the process, the disk library and its surface floor
 * included: the real time plus an offset that advanceClock moves on by eleven seconds. Each
 * round of the timing loop advances it once, so that round's refresh finds the ten seconds of a
 * host's period passed and walks, as a host's refresh does once a period. */
#define _GNU_SOURCE
#include <jni.h>

#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long offset;
static long calls;

int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  (void)tz;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tv->tv_sec = now.tv_sec + offset;
  tv->tv_usec = now.tv_nsec / 1000;
  ++calls;
  return 0;
}

/* Moves the clock on by eleven seconds; the number of times it was read so far, which stays 0
 * when the library was loaded without being preloaded (the disk library then reads the real
 * clock). */
JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDiskBench_advanceClock(
    JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  offset += 11;
  return calls;
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDiskBench_readDiskstats(
    JNIEnv* env, jclass cls) {
  (void)env;
  (void)cls;
  static char buf[65536];
  int fd = open("/proc/diskstats", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long total = 0;
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += n;
  close(fd);
  return total;
}
