/* The floor for the network interface benchmark: the least work that yields every interface's
 * name and flags, in plain C. One read of /proc/net/dev, one flags request per interface (all on
 * one socket), no table, no tracing. Returns the number of interfaces that answered, or -1. */
#include <jni.h>

#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterfaceBench_floor(JNIEnv* env,
                                                                                         jclass cls) {
  (void)env;
  (void)cls;
  FILE* f = fopen("/proc/net/dev", "re");
  if (!f) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fclose(f);
    return -1;
  }
  char line[4096];
  int lineNo = 0, count = 0;
  while (fgets(line, sizeof line, f)) {
    if (lineNo++ < 2) continue;
    const char* p = line + strspn(line, " ");
    size_t n = strcspn(p, ":");
    struct ifreq request;
    memset(&request, 0, sizeof request);
    if (n >= IFNAMSIZ) continue;
    memcpy(request.ifr_name, p, n);
    if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) ++count;
  }
  close(fd);
  fclose(f);
  return count;
}
