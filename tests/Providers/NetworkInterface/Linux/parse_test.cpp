// One line of /proc/net/dev at a time: the layout of the header, the name and the counters.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "QZRNetworkInterface.h"
#include "libQZRNetworkInterface.h"
#include "test_support.h"

namespace {

using qzr::network::get_fields;
using qzr::network::get_name;
using qzr::network::ifaceStruct;
using qzr::network::kSite;
using qzr::network::procnetdev_version;
using qzr::test::Record;
using qzr::test::TraceCapture;

// Builds the record a trace capture should hold for one tracing call of the library: component and
// source path come from kSite, the fifth field is always "none", and the format differs from the
// text only when it has arguments.
Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kSite.component, kSite.sourcePath, function, "none", format, text};
}
// A format without arguments is its own text.
Record rec(int level, const char* function, const char* text) {
  return rec(level, function, text, text);
}

// The second header lines of /proc/net/dev for layouts 3, 2 and 1. The tests below show the rule
// procnetdev_version follows: "compressed" anywhere gives 3, otherwise "bytes" gives 2, otherwise
// 1.
const char* const kHeader3 =
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
    "fifo colls carrier compressed\n";
const char* const kHeader2 =
    " face |bytes    packets errs drop fifo frame|bytes    packets errs drop fifo colls carrier\n";
const char* const kHeader1 =
    " face |packets errs drop fifo frame|packets errs drop fifo colls carrier\n";

// "BYTES Compressed" gives 1 because neither word matches in its case, and the empty line also
// falls through to 1.
TEST(NetDevVersion, TheSecondHeaderLineNamesTheLayout) {
  EXPECT_EQ(procnetdev_version(kHeader3), 3);
  EXPECT_EQ(procnetdev_version(kHeader2), 2);
  EXPECT_EQ(procnetdev_version(kHeader1), 1);
  EXPECT_EQ(procnetdev_version("compressed only\n"), 3);
  EXPECT_EQ(procnetdev_version("BYTES Compressed\n"), 1);  // the search is case-sensitive
  EXPECT_EQ(procnetdev_version(""), 1);
  // The capture is made after the calls above, so only this one call's entry and exit are
  // expected.
  TraceCapture capture;
  procnetdev_version(kHeader2);
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{rec(2, "procnetdev_version", "Entry"),
                                 rec(2, "procnetdev_version", "Exit.  Returning %d",
                                     "Exit.  Returning 2")}));
}

// The seven counters, in the record's order; -7 marks a field that was left as it was.
struct Counters {
  long long inPackets, inPacketsErr, outPackets, outPacketsErr, collisions, inBytes, outBytes;
  bool operator==(const Counters&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Counters& c) {
  return os << "{in " << c.inPackets << "/" << c.inPacketsErr << "/" << c.inBytes << ", out "
            << c.outPackets << "/" << c.outPacketsErr << "/" << c.outBytes << ", colls "
            << c.collisions << "}";
}
// -7 is the preset for every counter because no case line yields it and it is not -1, which layout
// 1 writes for the byte counters. Any -7 left afterwards means get_fields did not touch that
// field.
constexpr long long U = -7;

// One line of the file: vsn is the layout passed to get_fields, and want holds the counters
// expected after it.
struct LineCase {
  const char* name;
  std::string line;
  int vsn;
  const char* wantName;
  const char* wantRest;  // where the counters begin
  Counters want;
};

class NetDevLine : public ::testing::TestWithParam<LineCase> {};

// Splits the line as the library does: get_name first, then get_fields on the part it returns.
TEST_P(NetDevLine, SplitsNameAndCounters) {
  const LineCase& c = GetParam();
  char name[4096];
  // The buffer is large enough that no case's name is cut; NameIsCutToItsBuffer covers the cut.
  const char* rest = get_name(name, sizeof name, c.line.c_str());
  EXPECT_STREQ(name, c.wantName);
  EXPECT_STREQ(rest, c.wantRest);
  ifaceStruct iface{};
  // Every counter starts at U so that a zero or -1 written by get_fields can be told apart from a
  // field it skipped.
  iface.inPackets = iface.inPacketsErr = iface.outPackets = iface.outPacketsErr = U;
  iface.collisions = iface.inBytes = iface.outBytes = U;
  get_fields(c.vsn, rest, &iface);
  EXPECT_EQ((Counters{iface.inPackets, iface.inPacketsErr, iface.outPackets, iface.outPacketsErr,
                      iface.collisions, iface.inBytes, iface.outBytes}),
            c.want);
}

// In layout 3 this line gives received bytes 100 (column 1), packets 5, errs 6, then transmitted
// bytes 200 (column 9), packets 11, errs 12 and colls 13 (column 14). In Counters order that is
// {5, 6, 11, 12, 13, 100, 200}.
const std::string kEth0 = " 100 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n";

// The lambda names each instance after its case's name, so a failure shows which line broke.
INSTANTIATE_TEST_SUITE_P(
    Lines, NetDevLine,
    ::testing::Values(
        LineCase{"Layout3", "  eth0:" + kEth0, 3, "eth0", kEth0.c_str(),
                 {5, 6, 11, 12, 13, 100, 200}},
        // Wider than its column, the first counter touches the colon.
        LineCase{"CounterTouchesTheColon", "  eth0:134789146 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n",
                 3, "eth0", "134789146 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n",
                 {5, 6, 11, 12, 13, 134789146, 200}},
        LineCase{"Alias", "eth0:1:" + kEth0, 3, "eth0:1", kEth0.c_str(), {5, 6, 11, 12, 13, 100, 200}},
        LineCase{"AliasWithoutNumber", "eth0::" + kEth0, 3, "eth0:", kEth0.c_str(),
                 {5, 6, 11, 12, 13, 100, 200}},
        LineCase{"AliasTouchingItsCounters", "eth0:12:100 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n", 3,
                 "eth0:12", "100 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n", {5, 6, 11, 12, 13, 100, 200}},
        LineCase{"TabsAndCarriageReturn", "\teth0:\t100\t5\t6 0 0 0 0 0 200 11 12 0 0 13 0 0\r\n", 3,
                 "eth0", "\t100\t5\t6 0 0 0 0 0 200 11 12 0 0 13 0 0\r\n", {5, 6, 11, 12, 13, 100, 200}},
        // Layout 2: thirteen columns, collisions in the twelfth, the carrier read and dropped.
        LineCase{"Layout2", "  eth0: 91000 300 2 3 4 5 42000 200 6 7 8 9 10\n", 2, "eth0",
                 " 91000 300 2 3 4 5 42000 200 6 7 8 9 10\n", {300, 2, 200, 6, 9, 91000, 42000}},
        LineCase{"Layout1HasNoBytes", "  eth0: 300 2 3 4 5 200 6 7 8 9 10\n", 1, "eth0",
                 " 300 2 3 4 5 200 6 7 8 9 10\n", {300, 2, 200, 6, 9, -1, -1}},
        LineCase{"Layout1EmptyLineStillClearsBytes", "eth0:\n", 1, "eth0", "\n", {U, U, U, U, U, -1, -1}},
        // A short line fills the counters it holds and leaves the rest.
        LineCase{"ShortLine", "  eth0: 100 5 6\n", 3, "eth0", " 100 5 6\n", {5, 6, U, U, U, 100, U}},
        LineCase{"GarbageEndsTheCounters", "eth0: 100 5x 6 0 0 0 0 0 200\n", 3, "eth0",
                 " 100 5x 6 0 0 0 0 0 200\n", {5, U, U, U, U, 100, U}},
        LineCase{"NoColon", "  eth0 100 5\n", 3, "eth0", " 100 5\n", {5, U, U, U, U, 100, U}},
        LineCase{"NoColonNoNumbers", "garbage here\n", 3, "garbage", " here\n", {U, U, U, U, U, U, U}},
        LineCase{"Empty", "", 3, "", "", {U, U, U, U, U, U, U}},
        LineCase{"AllWhiteSpace", " \t \n", 3, "", "", {U, U, U, U, U, U, U}},
        LineCase{"ColonFirst", ":5 6\n", 3, "", "5 6\n", {6, U, U, U, U, 5, U}},
        // The kernel's counters are unsigned 64-bit; past the signed range they are clamped.
        LineCase{"CountersBeyondSignedRange",
                 "eth0: 18446744073709551615 9223372036854775807 -9223372036854775808 0 0 0 0 0 "
                 "9223372036854775808 +4 -1\n",
                 3, "eth0",
                 " 18446744073709551615 9223372036854775807 -9223372036854775808 0 0 0 0 0 "
                 "9223372036854775808 +4 -1\n",
                 {LLONG_MAX, LLONG_MIN, 4, -1, U, LLONG_MAX, LLONG_MAX}}),
    [](const auto& i) { return std::string(i.param.name); });

// Five bytes hold "abcd" and the terminator. The rest of the name is still skipped, so the
// counters begin after the colon.
TEST(NetDevLine, NameIsCutToItsBuffer) {
  char name[5];
  const char* rest = get_name(name, sizeof name, "  abcdefgh: 1 2\n");
  EXPECT_STREQ(name, "abcd");
  EXPECT_STREQ(rest, " 1 2\n");
}

// Feeding get_name's result straight into get_fields checks the order of both functions' records
// for one line.
TEST(NetDevLine, TraceOfOneLine) {
  const std::string line = "  eth0:" + kEth0;
  TraceCapture capture;
  char name[64];
  ifaceStruct iface{};
  // The name buffer's 64 bytes fit "eth0" whole, so the exit record shows the full name.
  get_fields(3, get_name(name, sizeof name, line.c_str()), &iface);
  std::vector<Record> want = {
      rec(2, "get_name", "Entry"),
      rec(2, "get_name", "Line from /proc/net/dev:  %s", "Line from /proc/net/dev:  " + line),
      rec(2, "get_name", "Exit.  Returning device name %s, properties %s",
          "Exit.  Returning device name eth0, properties " + kEth0),
      rec(2, "get_fields", "Entry"),
      rec(2, "get_fields", "VSN = %d", "VSN = 3"),
      rec(2, "get_fields", "Exit."),
  };
  EXPECT_EQ(capture.records(), want);
}

// Layout 4 matches no case: get_fields warns at level 1 between its usual entry and exit records,
// and writes no counter.
TEST(NetDevLine, UnknownLayoutStoresNothing) {
  TraceCapture capture;
  ifaceStruct iface{};
  iface.inBytes = iface.outBytes = U;
  get_fields(4, " 100 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n", &iface);
  EXPECT_EQ(iface.inBytes, U);
  EXPECT_EQ(iface.outBytes, U);
  // inPackets stays 0 from the value-initialised struct, which shows that not even the first
  // counter was stored.
  EXPECT_EQ(iface.inPackets, 0);
  std::vector<Record> want = {
      rec(2, "get_fields", "Entry"),
      rec(2, "get_fields", "VSN = %d", "VSN = 4"),
      rec(1, "get_fields", "VSN variable %d, did not match switch cases.",
          "VSN variable 4, did not match switch cases."),
      rec(2, "get_fields", "Exit."),
  };
  // The warning is level 1 while the entry and exit records stay level 2.
  EXPECT_EQ(capture.records(), want);
}

}  // namespace
