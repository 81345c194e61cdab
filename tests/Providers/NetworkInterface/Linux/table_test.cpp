// The interface table and the nine queries: fixture files of /proc/net/dev, the flags of real
// interfaces in a private network namespace, and the native methods called through a fake JNI.
#include <gtest/gtest.h>

#include <jni.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

#include "QZRNetworkInterface.h"
#include "fake_jni.h"
#include "libQZRNetworkInterface.h"
#include "network_test_support.h"
#include "private_network.h"
#include "test_support.h"

namespace {

namespace net = qzr::network;
using namespace qzr::test::network;  // NOLINT(google-build-using-namespace)
using qzr::test::FakeJni;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;

// Drops the table, as at library load.
void forgetTable() { net::resetForTesting(); }

// The latest table's `list` (null without a table). The table stays the latest, and so alive,
// until the test's next enumeration.
const GenericList* latestList() {
  const std::lock_guard<std::mutex> hold(net::tableLock());
  return net::list;
}

// The latest table's record of that name, or null; alive as the table is.
const net::ifaceStruct* find(const char* name) {
  const std::lock_guard<std::mutex> hold(net::tableLock());
  return net::search_iface(name);
}

// Enumerates the given /proc tree through the native method; the names, or {"<null>"} for null.
std::vector<std::string> enumerate(FakeJni& jni, const std::string& root) {
  ProcRoot proc(root);
  jobjectArray a = QZR_NET(getNetworkInterfaces)(jni.env(), nullptr);
  return a ? FakeJni::strings(a) : std::vector<std::string>{"<null>"};
}

std::string netDev(const std::vector<std::string>& lines) {
  std::string s =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n";
  for (const auto& l : lines) s += l + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  return s;
}

const std::vector<std::string> kLayout3Names = {
    "abcdefghijklmno", "ppp0", "eth1", "wlan0", "tr0", "eth0:1", "eth0", "lo"};

TEST(InterfaceTable, ListsTypesStatesAndCountersOfTheFile) {
  QZR_REQUIRE_PRIVATE_NETWORK();
  FakeJni jni;
  // The array is the reverse of the file's order: the table adds in front.
  ASSERT_EQ(enumerate(jni, fixture("net-layout3")), kLayout3Names);
  EXPECT_EQ(latestList()->count, 8);
  struct Want {
    const char* name;
    const char* type;
    const char* status;
  };
  for (const Want& w : std::initializer_list<Want>{
           {"lo", "LOOPBACK", "UP_RUNNING"},
           {"eth0", "ETHERNET", "UP_RUNNING"},
           {"eth0:1", "ETHERNET", "UP_RUNNING"},  // the kernel answers for an alias as its device
           {"tr0", "TOKENRING", "DOWN"},
           {"wlan0", "UNSUPPORTED", "UP_NOTRUNNING"},  // its peer is down
           {"eth1", "ETHERNET", "UP_RUNNING"},         // flags 0x9043: the top bit is a flag
           {"ppp0", "UNSUPPORTED", "UP_NOTRUNNING"},   // no such interface
           {"abcdefghijklmno", "UNSUPPORTED", "DOWN"}}) {
    const net::ifaceStruct* i = find(w.name);
    ASSERT_NE(i, nullptr) << w.name;
    EXPECT_STREQ(i->name, w.name);
    EXPECT_STREQ(i->ifaceType, w.type) << w.name;
    EXPECT_STREQ(i->status, w.status) << w.name;
  }
  const net::ifaceStruct* eth0 = find("eth0");
  EXPECT_EQ(eth0->inBytes, 134789146);
  EXPECT_EQ(eth0->inPackets, 4131);
  EXPECT_EQ(eth0->inPacketsErr, 1);
  EXPECT_EQ(eth0->outBytes, 136148);
  EXPECT_EQ(eth0->outPackets, 1905);
  EXPECT_EQ(eth0->outPacketsErr, 7);
  EXPECT_EQ(eth0->collisions, 10);
  EXPECT_EQ(find("eth0:1")->collisions, 13);
}

TEST(InterfaceTable, TypeComesFromTheStartOfTheName) {
  TempDir dir;
  dir.write("proc/net/dev", netDev({"lo", "loopy", "eth0", "eth1", "eth0:1", "tr0", "ppp0", "sit0",
                                    "wlan0", "Eth0", "et", "t"}));
  FakeJni jni;
  TraceCapture capture;
  enumerate(jni, dir.path());
  std::vector<std::string> types;
  for (const Record& r : of(capture.records(), kEnum))
    if (r.level == 3) types.push_back(r.text);
  const std::string L = "Setting ifaceType to LOOPBACK.", E = "Setting ifaceType to ETHERNET.",
                    T = "Setting ifaceType to TOKENRING.", U = "Setting ifaceType to UNSUPPORTED.";
  EXPECT_EQ(types, (std::vector<std::string>{L, L, E, E, E, T, U, U, U, U, U, U}));
  EXPECT_STREQ(find("loopy")->ifaceType, "LOOPBACK");
  EXPECT_STREQ(find("Eth0")->ifaceType, "UNSUPPORTED");
}

TEST(InterfaceTable, TraceOfOneInterfaceLine) {
  QZR_REQUIRE_PRIVATE_NETWORK();
  TempDir dir;
  const std::string line = "  eth0: 100 5 6 0 0 0 0 0 200 11 12 0 0 13 0 0\n";
  const std::string text = netDev({}) + line;
  dir.write("proc/net/dev", text);
  const int flags = net::if_fetch("eth0");
  ASSERT_GT(flags, 0);
  forgetTable();
  FakeJni jni;
  TraceCapture capture;
  ASSERT_EQ(enumerate(jni, dir.path()), (std::vector<std::string>{"eth0"}));
  std::vector<Record> want = {
      rec(2, kEnum, "Entry"),
      rec(2, "procnetdev_version", "Entry"),
      rec(2, "procnetdev_version", "Exit.  Returning %d", "Exit.  Returning 3"),
      rec(2, "get_name", "Entry"),
      rec(2, "get_name", "Line from /proc/net/dev:  %s", "Line from /proc/net/dev:  " + line),
      rec(2, "get_name", "Exit.  Returning device name %s, properties %s",
          "Exit.  Returning device name eth0, properties " + line.substr(7)),
      rec(2, "get_fields", "Entry"),
      rec(2, "get_fields", "VSN = %d", "VSN = 3"),
      rec(2, "get_fields", "Exit."),
      rec(3, kEnum, "Setting ifaceType to ETHERNET."),
      rec(2, "if_fetch", "Entry"),
      rec(2, "if_fetch", "Exit.  Returning %d.", "Exit.  Returning " + std::to_string(flags) + "."),
      rec(2, kEnum, "Setting status to UPRUNNING."),
      rec(2, kEnum, "Exit.  Returning object array."),
  };
  EXPECT_EQ(capture.records(), want);
}

TEST(InterfaceTable, FailedFlagsQueryListsTheInterfaceUpNotRunning) {
  QZR_REQUIRE_PRIVATE_NETWORK();
  // A name the kernel does not know (gone between the read and the query), and names too long
  // for a request: 16 bytes leave no room for the terminator, 40 would run far past the field.
  const std::string n16(16, 'x'), n40 = "eth" + std::string(37, 'y');
  TempDir dir;
  dir.write("proc/net/dev", netDev({"gone0", n16, n40}));
  FakeJni jni;
  TraceCapture capture;
  ASSERT_EQ(enumerate(jni, dir.path()), (std::vector<std::string>{n40, n16, "gone0"}));
  const std::vector<Record> failed = {
      rec(2, "if_fetch", "Entry"),
      rec(0, "if_fetch", "Exit.  Failed setting socket control flags.  Returning -1."),
      rec(1, kEnum, "Function if_fetch failed.  Setting status to UPNOTRUNNING."),
  };
  const auto all = capture.records();
  int seen = 0;
  for (std::size_t i = 0; i + failed.size() <= all.size(); ++i) {
    if (all[i] == failed[0]) {
      EXPECT_EQ(std::vector<Record>(all.begin() + static_cast<long>(i),
                                    all.begin() + static_cast<long>(i + failed.size())),
                failed);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 3);
  for (const auto& n : {std::string("gone0"), n16, n40})
    EXPECT_STREQ(find(n.c_str())->status, "UP_NOTRUNNING") << n;
  EXPECT_EQ(net::if_fetch(nullptr), -1);
}

// With no descriptor to spare after the file's, no socket can be had: every interface is still
// listed, each query having tried a socket of its own and said so.
TEST(InterfaceTable, WithoutASocketEveryFlagsQueryFails) {
  TempDir dir;
  dir.write("proc/net/dev", netDev({"lo", "eth0"}));
  const int first = ::open("/dev/null", O_RDONLY), second = ::open("/dev/null", O_RDONLY);
  ::close(first);
  ::close(second);
  ASSERT_LT(first, second);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  FakeJni jni;
  TraceCapture capture;
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(second);  // the file gets `first`; nothing is left after it
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto names = enumerate(jni, dir.path());
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "lo"}));
  std::vector<Record> fetch;
  for (const Record& r : capture.records())
    if (r.function == "if_fetch" || r.text.find("Setting status") != std::string::npos) fetch.push_back(r);
  const std::vector<Record> once = {
      rec(2, "if_fetch", "Entry"),
      rec(0, "if_fetch", "Exit.  Socket initialization failed.  Returning -1."),
      rec(1, kEnum, "Function if_fetch failed.  Setting status to UPNOTRUNNING."),
  };
  std::vector<Record> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(fetch, twice);
}

TEST(InterfaceTable, FlagsWordIsSixteenBitsUnsigned) {
  QZR_REQUIRE_PRIVATE_NETWORK();
  const int eth1 = net::if_fetch("eth1");  // up, running, dynamic
  EXPECT_EQ(eth1 & (IFF_DYNAMIC | IFF_UP | IFF_RUNNING), IFF_DYNAMIC | IFF_UP | IFF_RUNNING);
  EXPECT_LE(eth1, 0xFFFF);
  EXPECT_EQ(net::if_fetch("tr0") & IFF_UP, 0);
  EXPECT_EQ(net::if_fetch("wlan0") & (IFF_UP | IFF_RUNNING), IFF_UP);
  EXPECT_EQ(net::if_fetch("lo") & IFF_LOOPBACK, IFF_LOOPBACK);
  EXPECT_GE(net::if_fetch("abcdefghijklmno"), 0);  // the longest name the kernel takes
}

TEST(InterfaceTable, EmptyMissingAndRepeatedFiles) {
  FakeJni jni;
  EXPECT_EQ(enumerate(jni, fixture("net-headers-only")), std::vector<std::string>{});
  EXPECT_EQ(jni.callsOf("FindClass"), 1);  // no string to take the class from
  ASSERT_NE(latestList(), nullptr);
  EXPECT_EQ(latestList()->count, 0);

  TempDir nothing;
  TraceCapture capture;
  EXPECT_EQ(enumerate(jni, nothing.path()), std::vector<std::string>{"<null>"});
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{rec(2, kEnum, "Entry"),
                                 rec(0, kEnum, "Exit.  Failed to open file: %s.  Returning NULL object array.",
                                     "Exit.  Failed to open file: /proc/net/dev.  Returning NULL object array.")}));
  // The table is there but empty: the queries look and find nothing.
  capture.clear();
  EXPECT_EQ(QZR_NET(getInPackets)(jni.env(), nullptr, jni.string("lo")), -1);
  EXPECT_EQ(of(capture.records(), "search_iface"),
            (std::vector<Record>{rec(2, "search_iface", "Entry"),
                                 rec(1, "search_iface", "Exit.  List is NULL.  Returning NULL")}));

  // A second enumeration releases the first table before it reads the file again.
  TempDir two;
  two.write("proc/net/dev", netDev({"lo", "eth0"}));
  EXPECT_EQ(enumerate(jni, two.path()), (std::vector<std::string>{"eth0", "lo"}));
  capture.clear();
  EXPECT_EQ(enumerate(jni, two.path()), (std::vector<std::string>{"eth0", "lo"}));
  const auto recs = capture.records();
  ASSERT_GE(recs.size(), 6u);
  EXPECT_EQ(std::vector<Record>(recs.begin(), recs.begin() + 6),
            (std::vector<Record>{rec(2, kEnum, "Entry"), rec(2, "ifaceDealloc", "Entry"),
                                 rec(2, "ifaceDealloc", "Exit"), rec(2, "ifaceDealloc", "Entry"),
                                 rec(2, "ifaceDealloc", "Exit"), rec(2, "procnetdev_version", "Entry")}));
}

TEST(InterfaceTable, FirstHeaderLineIsNotLookedAt) {
  TempDir dir;
  dir.write("proc/net/dev",
            "Inter-| compressed bytes\n face |bytes packets errs drop fifo frame|bytes packets\n"
            "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13\n");
  FakeJni jni;
  enumerate(jni, dir.path());
  const net::ifaceStruct* eth0 = find("eth0");
  ASSERT_NE(eth0, nullptr);
  EXPECT_EQ(eth0->outBytes, 7);  // layout 2
  EXPECT_EQ(eth0->collisions, 12);
}

TEST(InterfaceTable, ShortLinesReadZeroForWhatTheyLack) {
  TempDir dir;
  dir.write("proc/net/dev", netDev({}) + "  eth0: 100 5\nnocolon\n");
  FakeJni jni;
  EXPECT_EQ(enumerate(jni, dir.path()), (std::vector<std::string>{"nocolon", "eth0"}));
  const net::ifaceStruct* eth0 = find("eth0");
  EXPECT_EQ(eth0->inBytes, 100);
  EXPECT_EQ(eth0->inPackets, 5);
  EXPECT_EQ(eth0->outBytes, 0);
  EXPECT_EQ(eth0->collisions, 0);
  EXPECT_EQ(find("nocolon")->inBytes, 0);
}

// The queries before any enumeration: the table's absence, with each method's own texts.
TEST(Queries, WithoutATable) {
  forgetTable();
  FakeJni jni;
  jstring lo = jni.string("lo");
  struct Case {
    const char* method;
    jlong (*call)(JNIEnv*, jobject, jstring);
    const char* nullFunction;
    const char* nullText;
  };
  const Case cases[] = {
      {"getInPackets", QZR_NET(getInPackets), "getInPackets", "Exit.  The list is NULL.  Returning -1."},
      {"getInBytes", QZR_NET(getInBytes), "getInbytes", "Exit.  The list is NULL.  Returning -1."},
      {"getOutBytes", QZR_NET(getOutBytes), "getOutBytes", "Exit.  The list is NULL.  Returning -1."},
      {"getInPacketsErr", QZR_NET(getInPacketsErr), "getInPacketsErr", "Exit.  The list is NULL.  Returning -1"},
      {"getOutPackets", QZR_NET(getOutPackets), "getOutPackets", "Exit.  The list is NULL.  Returning -1."},
      {"getOutPacketsErr", QZR_NET(getOutPacketsErr), "getOutPacketsErr", "Exit.  The list is NULL.  Returning -1"},
      {"getCollisions", QZR_NET(getCollisions), "getCollisions", "Exit.  The list is NULL.  Returning -1"},
  };
  for (const Case& c : cases) {
    TraceCapture capture;
    EXPECT_EQ(c.call(jni.env(), nullptr, lo), -1) << c.method;
    EXPECT_EQ(capture.records(),
              (std::vector<Record>{rec(2, kPrefix + c.method, "Entry"),
                                   rec(2, kPrefix + c.nullFunction, c.nullText)}));
  }
  TraceCapture capture;
  EXPECT_EQ(QZR_NET(getType)(jni.env(), nullptr, lo), nullptr);
  EXPECT_EQ(QZR_NET(getStatus)(jni.env(), nullptr, lo), nullptr);
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{rec(2, kPrefix + "getType", "Entry"),
                                 rec(2, kPrefix + "getType", "Exit.  The list is NULL.  Returning NULL"),
                                 rec(2, kPrefix + "getStatus", "Entry"),
                                 rec(2, kPrefix + "getStatus", "Exit.  The list is NULL.  Returning NULL.")}));
  EXPECT_EQ(jni.liveRefs(), 0);
}

TEST(Queries, AnswerFromTheTableByExactName) {
  QZR_REQUIRE_PRIVATE_NETWORK();
  FakeJni jni;
  enumerate(jni, fixture("net-layout3"));
  auto ask = [&](const char* name) {
    jstring s = jni.string(name);
    return std::vector<std::string>{
        FakeJni::text(QZR_NET(getType)(jni.env(), nullptr, s)),
        FakeJni::text(QZR_NET(getStatus)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getInPackets)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getInBytes)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getOutBytes)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getInPacketsErr)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getOutPackets)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getOutPacketsErr)(jni.env(), nullptr, s)),
        std::to_string(QZR_NET(getCollisions)(jni.env(), nullptr, s))};
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ask("eth0"), (V{"ETHERNET", "UP_RUNNING", "4131", "134789146", "136148", "1", "1905", "7", "10"}));
  EXPECT_EQ(ask("eth0:1"), (V{"ETHERNET", "UP_RUNNING", "5", "100", "200", "6", "11", "12", "13"}));
  EXPECT_EQ(ask("tr0"), (V{"TOKENRING", "DOWN", "0", "0", "0", "0", "0", "0", "0"}));
  const V missing{"<null>", "<null>", "-1", "-1", "-1", "-1", "-1", "-1", "-1"};
  for (const char* name : {"ETH0", "eth0 ", "eth", "eth0:", ""}) EXPECT_EQ(ask(name), missing) << name;

  // A name not listed: the lookup's own records, then the exit with -1; a text method writes no
  // exit record.
  TraceCapture capture;
  jstring ppp9 = jni.string("ppp9");
  EXPECT_EQ(QZR_NET(getCollisions)(jni.env(), nullptr, ppp9), -1);
  EXPECT_EQ(QZR_NET(getStatus)(jni.env(), nullptr, ppp9), nullptr);
  const std::string coll = kPrefix + "getCollisions", status = kPrefix + "getStatus";
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{rec(2, coll, "Entry"), rec(2, "search_iface", "Entry"),
                                 rec(1, "search_iface", "Exit.  List is NULL.  Returning NULL"),
                                 rec(2, coll, "Exit.  Returning: %lld", "Exit.  Returning: -1"),
                                 rec(2, status, "Entry"), rec(2, "search_iface", "Entry"),
                                 rec(1, "search_iface", "Exit.  List is NULL.  Returning NULL")}));
  capture.clear();
  QZR_NET(getType)(jni.env(), nullptr, jni.string("lo"));
  const std::string type = kPrefix + "getType";
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{rec(2, type, "Entry"), rec(2, "search_iface", "Entry"),
                                 rec(2, "search_iface", "Exit.  ifaceName found.  Returning ifaceStruct"),
                                 rec(2, type, "Exit.  Returning %s", "Exit.  Returning LOOPBACK")}));
  // Each query releases the characters it took (checked when jni goes) and keeps only its answer.
}

TEST(Queries, OldestLayoutHasNoByteCounters) {
  FakeJni jni;
  ASSERT_EQ(enumerate(jni, fixture("net-layout1")), (std::vector<std::string>{"eth0", "lo"}));
  for (const char* name : {"lo", "eth0"}) {
    jstring s = jni.string(name);
    EXPECT_EQ(QZR_NET(getInBytes)(jni.env(), nullptr, s), -1) << name;
    EXPECT_EQ(QZR_NET(getOutBytes)(jni.env(), nullptr, s), -1) << name;
  }
  jstring eth0 = jni.string("eth0");
  EXPECT_EQ(QZR_NET(getInPackets)(jni.env(), nullptr, eth0), 300);
  EXPECT_EQ(QZR_NET(getInPacketsErr)(jni.env(), nullptr, eth0), 2);
  EXPECT_EQ(QZR_NET(getOutPackets)(jni.env(), nullptr, eth0), 200);
  EXPECT_EQ(QZR_NET(getOutPacketsErr)(jni.env(), nullptr, eth0), 6);
  EXPECT_EQ(QZR_NET(getCollisions)(jni.env(), nullptr, eth0), 9);

  ASSERT_EQ(enumerate(jni, fixture("net-layout2")), (std::vector<std::string>{"eth0", "lo"}));
  EXPECT_EQ(QZR_NET(getInBytes)(jni.env(), nullptr, eth0), 91000);
  EXPECT_EQ(QZR_NET(getOutBytes)(jni.env(), nullptr, eth0), 42000);
  EXPECT_EQ(QZR_NET(getCollisions)(jni.env(), nullptr, eth0), 9);
}

TEST(Queries, NullNameGivesTheFailureValue) {
  FakeJni jni;
  enumerate(jni, fixture("net-layout1"));
  TraceCapture capture;
  EXPECT_EQ(QZR_NET(getType)(jni.env(), nullptr, nullptr), nullptr);
  EXPECT_EQ(QZR_NET(getStatus)(jni.env(), nullptr, nullptr), nullptr);
  for (auto call : {QZR_NET(getInPackets), QZR_NET(getInBytes), QZR_NET(getOutBytes),
                    QZR_NET(getInPacketsErr), QZR_NET(getOutPackets), QZR_NET(getOutPacketsErr),
                    QZR_NET(getCollisions)})
    EXPECT_EQ(call(jni.env(), nullptr, nullptr), -1);
  const auto recs = capture.records();
  EXPECT_TRUE(of(recs, "search_iface").empty());
  EXPECT_EQ(of(recs, kPrefix + "getInPackets"),
            (std::vector<Record>{rec(2, kPrefix + "getInPackets", "Entry"),
                                 rec(2, kPrefix + "getInPackets", "Exit.  Returning %lld", "Exit.  Returning -1")}));
  EXPECT_EQ(of(recs, kPrefix + "getType"), (std::vector<Record>{rec(2, kPrefix + "getType", "Entry")}));
}

// Names reach Java as modified UTF-8, and the name Java received finds its interface again.
TEST(Queries, NamesOutsideUtf8RoundTrip) {
  TempDir dir;
  const std::string smile = "x\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair in Java
  const std::string smileJava = "x\xED\xA0\xBD\xED\xB8\x80";
  const std::string bad = "n\xFF", badJava = "n\xEF\xBF\xBD";  // U+FFFD for a stray byte
  const std::string acute = "eth\xC3\xA9";                      // valid and in the BMP: unchanged
  dir.write("proc/net/dev", netDev({smile, bad, acute}));
  FakeJni jni;
  EXPECT_EQ(enumerate(jni, dir.path()), (std::vector<std::string>{acute, badJava, smileJava}));
  for (const auto& [java, counter] : {std::pair{smileJava, 1}, {badJava, 1}, {acute, 1}}) {
    jstring s = jni.string(java);
    EXPECT_EQ(QZR_NET(getInBytes)(jni.env(), nullptr, s), counter);
    EXPECT_EQ(FakeJni::text(QZR_NET(getType)(jni.env(), nullptr, s)),
              java == acute ? "ETHERNET" : "UNSUPPORTED");
  }
  EXPECT_NE(find(smile.c_str()), nullptr);  // the kernel's own bytes as well
}

// Where several records answer to one name, the lookup finds the one nearer the head (the later
// line of the file), whether the name is a record's own bytes or the name Java received for
// another's; a table without its index (a short one, or out of memory) finds the same by walking
// its list.
TEST(Queries, LookupFindsTheRecordNearestTheHead) {
  const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD: what a stray byte becomes for Java
  const std::vector<std::string> lines = {
      "dup",       // 0
      "dup",       // 1
      "n\xFF",     // 2: reaches Java as "n" U+FFFD, the bytes of the later line 3
      "n" + fffd,  // 3
      "m" + fffd,  // 4
      "m\xFF",     // 5: reaches Java as the bytes of the earlier line 4
      "p\xFE",     // 6: "p" U+FFFD for Java,
      "p\xFF",     // 7: and so is this one
      "eth0",      // 8
  };
  // Each line's received bytes are its number, so an answer tells which line it came from.
  std::string text = netDev({});
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += "  " + lines[i] + ": " + std::to_string(i) + " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n";
  TempDir dir;
  dir.write("proc/net/dev", text);
  FakeJni jni;
  const auto names = enumerate(jni, dir.path());
  {
    const std::lock_guard<std::mutex> hold(net::tableLock());
    ASSERT_NE(net::list, nullptr);
    ASSERT_TRUE(net::indexed);
    const std::pair<std::string, long long> cases[] = {
        {"dup", 1},   {"n\xFF", 2}, {"n" + fffd, 3}, {"m" + fffd, 5}, {"m\xFF", 5},
        {"p\xFE", 6}, {"p\xFF", 7}, {"p" + fffd, 7}, {"eth0", 8},     {"du", -1},
        {"dup ", -1}, {"n", -1},    {"", -1},       {"ETH0", -1},    {"\xFF", -1}};
    auto line = [](const net::ifaceStruct* r) { return r ? r->inBytes : -1; };
    // The index finds what a walk of the list finds.
    for (const auto& [name, want] : cases) {
      EXPECT_EQ(line(net::search_iface(name.c_str())), want) << name;
      EXPECT_EQ(line(net::walk(net::list, name.c_str())), want) << name;
    }
  }
  // The names Java received find the same lines through the native methods.
  std::vector<jlong> got;
  for (const std::string& n : names)
    got.push_back(QZR_NET(getInBytes)(jni.env(), nullptr, jni.string(n)));
  EXPECT_EQ(got, (std::vector<jlong>{8, 7, 7, 5, 5, 3, 3, 1, 1}));
}

TEST(Queries, HundredsOfInterfacesHoldFewLocalReferences) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("veth" + std::to_string(i));
  TempDir dir;
  dir.write("proc/net/dev", netDev(names));
  FakeJni jni;
  const auto got = enumerate(jni, dir.path());
  ASSERT_EQ(got.size(), 600u);
  EXPECT_EQ(got.front(), "veth599");
  EXPECT_EQ(got.back(), "veth0");
  // The class, the array, the first name (the class came from it) and one more at a time.
  EXPECT_LE(jni.peakRefs(), 4);
  EXPECT_EQ(jni.liveRefs(), 1);  // the array handed back
  EXPECT_EQ(jni.callsOf("FindClass"), 0);
}

TEST(Queries, FailedStringLeavesNoArray) {
  TempDir dir;
  dir.write("proc/net/dev", netDev({"lo", "eth0", "eth1", "eth2"}));
  for (int failing : {0, 2}) {  // the first name (the array's class comes from it), a later one
    FakeJni jni;
    jni.failCall("NewStringUTF", failing + 1, true);  // this call and every later one
    TraceCapture capture;
    EXPECT_EQ(enumerate(jni, dir.path()), std::vector<std::string>{"<null>"}) << failing;
    EXPECT_TRUE(jni.exceptionPending());
    EXPECT_EQ(jni.liveRefs(), 0);
    EXPECT_EQ(capture.records().back(),
              rec(0, kEnum, "Exit.  Could not make the array of interface names.  Returning NULL object array."));
    EXPECT_EQ(latestList()->count, 4);  // the table stands; the queries answer from it
  }
}

}  // namespace
