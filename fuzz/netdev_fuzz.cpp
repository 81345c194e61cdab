// /proc/net/dev, whatever it holds: the table rebuilt from it, and each line split directly in
// every layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QZRNetworkInterface.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzr::fuzz::put("net/dev", data, size);
  qzr::network::readInterfaces();
  // Each line, the last one too when no newline ends it, is fed to the parsers on its own.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    char name[16];
    const char* rest = qzr::network::get_name(name, sizeof name, line.c_str());
    // Every layout's field parser sees every line, whichever version procnetdev_version would pick
    // for it.
    for (int vsn = 1; vsn <= 3; ++vsn) {
      qzr::network::ifaceStruct iface{};
      qzr::network::get_fields(vsn, rest, &iface);
    }
    qzr::network::procnetdev_version(line.c_str());
    start = end + 1;
  }
  return 0;
}
