#include "private_network.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qzr::test {

namespace {

bool setUp() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  // Every command runs inside the new namespace, which the shell inherits from this thread.
  const char* script =
      "set -e\n"
      "ip link set lo up\n"
      "ip link add eth0 type veth peer name eth0p\n"
      "ip link add eth1 type veth peer name eth1p\n"
      "ip link add wlan0 type veth peer name tr0\n"
      "ip link add abcdefghijklmno type veth peer name abcdefghijklmnp\n"
      "ip link set eth1 dynamic on\n"
      "for i in eth0 eth0p eth1 eth1p wlan0; do ip link set $i up; done\n"
      // The running state follows the carrier a moment later.
      "for n in $(seq 100); do\n"
      "  ip -o link show eth0 | grep -q \"state UP\" && ip -o link show eth1 | grep -q \"state UP\" && exit 0\n"
      "  sleep 0.05\n"
      "done\n"
      "exit 1\n";
  const int rc = std::system((std::string("sh -c '") + script + "' >/dev/null 2>&1").c_str());
  if (rc != 0) std::fprintf(stderr, "private network: setting up the interfaces failed\n");
  return rc == 0;
}

}  // namespace

bool enterPrivateNetwork() {
  static const bool ready = setUp();
  return ready;
}

}  // namespace qzr::test
