// A process's files and the system-wide tick and uptime files, whatever they hold. The input is
// cut at each "@@\n" into the status file, the stat file, the command line, /proc/stat and
// /proc/uptime, in that order; missing parts are empty files. The seeds of fuzz/seeds/process hold
// the extreme numbers (2^63 - 1, -2^63, 2^64, 2^64 + 1, twenty digits, a lone minus) in each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QZRProcess.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* files[] = {"77/status", "77/stat", "77/cmdline", "stat", "uptime"};
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    std::size_t cut = in.find("@@\n");
    std::string_view part = in.substr(0, cut);
    qzr::fuzz::put(file, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 3);
  }
  const std::uint64_t jiffies = getSystemJiffies();
  const std::uint64_t uptime = getSystemUptime();
  qzr::process::ProcessValues v;
  qzr::process::readProcess(77, uptime ? uptime : 1000, jiffies ? jiffies : 100, v);
  if (v.arguments) {
    for (int which = -1; which <= 2; ++which) std::free(extractArgument(v.arguments, which));
  }
  getStatus(static_cast<unsigned char>(v.state));
  // The largest share of the smallest tick total, times the uptime as read: the float range's edge.
  getProcessTime(77, uptime ? uptime : 1, 1);
  return 0;
}
