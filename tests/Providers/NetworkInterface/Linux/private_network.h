// A network namespace of this test process's own, holding a known set of interfaces. Nothing in
// it reaches any other namespace, and it ends with the process.
#ifndef QZR_TEST_PRIVATE_NETWORK_H
#define QZR_TEST_PRIVATE_NETWORK_H

namespace qzr::test {

// Moves the process into a fresh network namespace (once) and makes these interfaces:
//   lo               up and running
//   eth0             veth, up; its peer eth0p up: up and running
//   eth1             veth, up with the dynamic flag (the top bit of the flags word); peer eth1p up
//   wlan0            veth, up; its peer tr0 administratively down: up but not running
//   abcdefghijklmno  veth of the longest name the kernel takes; peer abcdefghijklmnp, both down
// Returns false when that is not possible here (not root, no veth); the test then skips.
bool enterPrivateNetwork();

}  // namespace qzr::test

// Skips the test where the namespace cannot be had.
#define QZR_REQUIRE_PRIVATE_NETWORK()                                             \
  do {                                                                            \
    if (!::qzr::test::enterPrivateNetwork())                                      \
      GTEST_SKIP() << "needs root to make a private network namespace with veth"; \
  } while (0)

#endif
