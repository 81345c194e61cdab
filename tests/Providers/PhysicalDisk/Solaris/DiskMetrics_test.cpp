// The eleven metrics of one disk from the changes a walk stored, with the records of each.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk_test_support.h"

namespace qzr::disk::test {
namespace {

// Every record this file checks must name this function, so the tests compare against one shared
// string.
const char* const kFn = "get_disk_data";

// Changes that one walk would have stored for a disk, all zero unless a case names them with a
// designated initializer, so each case sets only the fields its metric reads.
struct Deltas {
  float nread = 0, nwritten = 0, reads = 0, writes = 0, rtime = 0, wlastupdate = 0;
};

// Puts a record with these changes into slot `i`, as a walk would have left it.
void store(int i, const char* name, const Deltas& d) {
  // calloc zeroes every field of the record, so any count or time that store does not set below
  // reads as zero to get_disk_data.
  auto* r = static_cast<diskinfo*>(std::calloc(1, sizeof(diskinfo)));
  r->disk = ::strdup(name);
  r->delta_nread = d.nread;
  r->delta_nwritten = d.nwritten;
  r->delta_reads = d.reads;
  r->delta_writes = d.writes;
  r->delta_rtime = d.rtime;
  r->delta_wlastupdate = d.wlastupdate;
  // The totals are derived here as a walk would derive them: with nread 300 and nwritten 700 the
  // byte total is 1000, which TOTAL_BYTES_SEC then divides by the interval.
  r->delta_totBytes = d.nread + d.nwritten;
  r->delta_totXfers = d.reads + d.writes;
  disk_io_info[i] = r;
  // n_disks only grows, so filling slot 3 after slots 0 to 2 leaves it at 4, and a test that wants
  // a shorter table must lower it afterwards.
  if (n_disks <= i) n_disks = i + 1;
}

// One metric request: the stored changes, the interval between the last two walks, the metric
// number and the value expected from get_disk_data.
struct MetricCase {
  const char* name;
  int32_t interval;
  Deltas deltas;
  int32_t metric;
  float want;
  std::vector<std::string> details;  // "level format|text" of the records between the lookup and the exit
};

// Runs each MetricCase against a table that store fills, with DiskTest providing the shared state
// between cases.
class Metric : public DiskTest, public ::testing::WithParamInterface<MetricCase> {};

// The expected records are three fixed lines (entry, interval, the disk being worked on), then the
// case's own detail lines, then the exit line carrying the value returned.
TEST_P(Metric, ComputesItsValueWithItsRecords) {
  const MetricCase& c = GetParam();
  store(0, "sd3", c.deltas);
  interval_between_last_fetches = c.interval;
  TraceCapture capture;
  const float got = get_disk_data("sd3", c.metric);
  EXPECT_FLOAT_EQ(got, c.want);
  auto recs = capture.records();
  // Four records is the least any case gives (three fixed lines and the exit), so the indexing
  // below stays in range.
  ASSERT_GE(recs.size(), 4u);
  EXPECT_EQ(recs[0], rec(3, kFn, "Entry to fetch data for %s, %d",
                         "Entry to fetch data for sd3, " + std::to_string(c.metric)));
  EXPECT_EQ(recs[1], rec(3, kFn, "interval between fetches = %d ",
                         "interval between fetches = " + std::to_string(c.interval) + " "));
  EXPECT_EQ(recs[2], rec(2, kFn, " calculating metrics for %s", " calculating metrics for sd3"));
  std::vector<std::string> details;
  // The bound i + 1 < size stops before the last record, so only the lines between the fixed head
  // and the exit are collected as details.
  for (size_t i = 3; i + 1 < recs.size(); ++i) {
    EXPECT_EQ(recs[i].function, kFn);
    details.push_back(std::to_string(recs[i].level) + " " + recs[i].format + "|" + recs[i].text);
  }
  EXPECT_EQ(details, c.details);
  char exitText[64];
  // The exit text is built with the same %f format the function logs, so a value such as 12.5 must
  // appear as 12.500000.
  std::snprintf(exitText, sizeof exitText, "Exit calculated %f", static_cast<double>(got));
  EXPECT_EQ(recs.back(), rec(2, kFn, "Exit calculated %f", exitText));
  // Asking again changes nothing.
  EXPECT_EQ(get_disk_data("sd3", c.metric), got);
}

// Worked values: 1000 bytes over 2 seconds gives 500; rtime 5e8 over wlastupdate 1e9 gives 50
// percent busy, and RACTIVE scales that by 300 of 1200 bytes to 12.5; with wlastupdate zero, any
// rtime counts as 100 percent and no rtime as 0; 2e7 over 10 transfers, divided by 1e9, gives
// 0.002; metrics 11 and -1 give 0 with a level 0 record.
INSTANTIATE_TEST_SUITE_P(
    Metrics, Metric,
    ::testing::Values(
        MetricCase{"ReadBytesSec", 2, {.nread = 1000}, READ_BYTES_SEC, 500.0f,
                   {"3 READ_BYTES_SEC, %f, %d|READ_BYTES_SEC, 1000.000000, 2"}},
        MetricCase{"WriteBytesSec", 4, {.nwritten = 1000}, WRITE_BYTES_SEC, 250.0f,
                   {"3 WRITE_BYTES_SEC, %f,  %d|WRITE_BYTES_SEC, 1000.000000,  4"}},
        MetricCase{"TotalBytesSec", 10, {.nread = 300, .nwritten = 700}, TOTAL_BYTES_SEC, 100.0f,
                   {"3 TOTAL_BYTES_SEC, %f,  %d|TOTAL_BYTES_SEC, 1000.000000,  10"}},
        MetricCase{"ReadsSec", 11, {.reads = 22}, NUM_READS_SEC, 2.0f,
                   {"3 NUM_READS_SEC, %f, %d|NUM_READS_SEC, 22.000000, 11"}},
        MetricCase{"WritesSec", 11, {.writes = 33}, NUM_WRITES_SEC, 3.0f,
                   {"3 NUM_WRITES_SEC, %f, %d|NUM_WRITES_SEC, 33.000000, 11"}},
        MetricCase{"TotalSec", 11, {.reads = 22, .writes = 33}, NUM_TOTAL_SEC, 5.0f,
                   {"3 NUM_TOTAL_SEC, %f, %d|NUM_TOTAL_SEC, 55.000000, 11"}},
        MetricCase{"Active", 11, {.rtime = 5e8f, .wlastupdate = 1e9f}, ACTIVE, 50.0f,
                   {"3 ACTIVE (f1), %f, %f|ACTIVE (f1), 500000000.000000, 1000000000.000000",
                    "3 ret = %f|ret = 50.000000"}},
        MetricCase{"ActiveWithoutElapsedTime", 11, {.rtime = 7}, ACTIVE, 100.0f,
                   {"3 ACTIVE (f1), %f, %f|ACTIVE (f1), 7.000000, 0.000000",
                    "3 ACTIVE wlastupdate is ZERO, setting ACTIVE ret = %f|ACTIVE wlastupdate is "
                    "ZERO, setting ACTIVE ret = 100.000000",
                    "3 ret = %f|ret = 100.000000"}},
        // Nothing moved at all: the disk was idle, not busy.
        MetricCase{"ActiveIdle", 11, {}, ACTIVE, 0.0f,
                   {"3 ACTIVE (f1), %f, %f|ACTIVE (f1), 0.000000, 0.000000",
                    "3 ACTIVE wlastupdate is ZERO, setting ACTIVE ret = %f|ACTIVE wlastupdate is "
                    "ZERO, setting ACTIVE ret = 0.000000",
                    "3 ret = %f|ret = 0.000000"}},
        MetricCase{"ReadActive", 11,
                   {.nread = 300, .nwritten = 900, .rtime = 5e8f, .wlastupdate = 1e9f}, RACTIVE,
                   12.5f,
                   {"3 RACTIVE (f1), %f, %f, %f, %f|RACTIVE (f1), 500000000.000000, 300.000000, "
                    "1200.000000, 1000000000.000000"}},
        MetricCase{"ReadActiveWithoutReads", 11,
                   {.nwritten = 900, .rtime = 5e8f, .wlastupdate = 1e9f}, RACTIVE, 0.0f,
                   {"3 RACTIVE (f1), %f, %f, %f, %f|RACTIVE (f1), 500000000.000000, 0.000000, "
                    "900.000000, 1000000000.000000",
                    "3 RACTIVE, delta_nread == 0 or delta_totBytes ==0, returning 0|RACTIVE, "
                    "delta_nread == 0 or delta_totBytes ==0, returning 0"}},
        MetricCase{"ReadActiveWithoutElapsedTime", 11, {.nread = 100, .nwritten = 300, .rtime = 1},
                   RACTIVE, 25.0f,
                   {"3 RACTIVE (f1), %f, %f, %f, %f|RACTIVE (f1), 1.000000, 100.000000, "
                    "400.000000, 0.000000",
                    "3 RACTIVE wlastupdate is ZERO, setting utilization = %f|RACTIVE wlastupdate "
                    "is ZERO, setting utilization = 100.000000"}},
        MetricCase{"WriteActive", 11,
                   {.nread = 300, .nwritten = 900, .rtime = 5e8f, .wlastupdate = 1e9f}, WACTIVE,
                   37.5f,
                   {"3 WACTIVE (f1), %f, %f, %f, %f|WACTIVE (f1), 500000000.000000, 900.000000, "
                    "1200.000000, 1000000000.000000"}},
        MetricCase{"WriteActiveWithoutWrites", 11, {.nread = 5, .rtime = 1, .wlastupdate = 2},
                   WACTIVE, 0.0f,
                   {"3 WACTIVE (f1), %f, %f, %f, %f|WACTIVE (f1), 1.000000, 0.000000, 5.000000, "
                    "2.000000",
                    "3 WACTIVE, delta_written == 0 or delta_totBytes ==0, returning 0|WACTIVE, "
                    "delta_written == 0 or delta_totBytes ==0, returning 0"}},
        MetricCase{"WriteActiveWithoutElapsedTime", 11, {.nwritten = 8, .rtime = 3}, WACTIVE,
                   100.0f,
                   {"3 WACTIVE (f1), %f, %f, %f, %f|WACTIVE (f1), 3.000000, 8.000000, 8.000000, "
                    "0.000000",
                    "3 WACTIVE wlastupdate is ZERO, setting utilization = %f|WACTIVE wlastupdate "
                    "is ZERO, setting utilization = 100.000000"}},
        MetricCase{"BytesPerTransfer", 11, {.nread = 4096, .nwritten = 4096, .reads = 1, .writes = 1},
                   AVG_DISK_BYTES_XFER, 4096.0f,
                   {"3 AVG_DISK_BYTES_XFER, %f, %f|AVG_DISK_BYTES_XFER, 8192.000000, 2.000000"}},
        MetricCase{"BytesPerTransferWithoutTransfers", 11, {.nread = 4096}, AVG_DISK_BYTES_XFER,
                   0.0f,
                   {"3 AVG_DISK_BYTES_XFER, %f, %f|AVG_DISK_BYTES_XFER, 4096.000000, 0.000000",
                    "3 AVG_DISK_BYES_XFER, Xfers == 0, returning 0|AVG_DISK_BYES_XFER, Xfers == 0, "
                    "returning 0"}},
        MetricCase{"SecondsPerTransfer", 11, {.reads = 4, .writes = 6, .rtime = 2e7f},
                   AVG_DISK_SEC_XFER, 0.002f,
                   {"3 AVG_DISK_SEC_XFER, %f, %f|AVG_DISK_SEC_XFER, 10.000000, 20000000.000000"}},
        MetricCase{"SecondsPerTransferWithoutTransfers", 11, {.rtime = 2e7f}, AVG_DISK_SEC_XFER,
                   0.0f,
                   {"3 AVG_DISK_SEC_XFER, %f, %f|AVG_DISK_SEC_XFER, 0.000000, 20000000.000000",
                    "3 AVG_DISK_SEC_XFER, rtime == 0, returning 0|AVG_DISK_SEC_XFER, rtime == 0, "
                    "returning 0"}},
        MetricCase{"UnknownMetric", 11, {.nread = 1}, 11, 0.0f,
                   {"0 unable to compute metric %d|unable to compute metric 11"}},
        MetricCase{"NegativeMetric", 11, {.nread = 1}, -1, 0.0f,
                   {"0 unable to compute metric %d|unable to compute metric -1"}}),
    [](const auto& i) { return std::string(i.param.name); });

// Slots 1 and 2 share the name sd1; the answer 20 is 220 over 11, so the search stops at the lower
// slot and never reaches 330.
TEST_F(DiskTest, NamesAreMatchedExactlyAndTheLowerSlotAnswers) {
  store(0, "sd0", {.nread = 110});
  store(1, "sd1", {.nread = 220});
  store(2, "sd1", {.nread = 330});
  store(3, "gone", {.nread = 440});
  // With n_disks lowered to 3, slot 3 still holds a record, but the lookup must not look past
  // n_disks, so "gone" is reported as not found.
  n_disks = 3;  // slot 3 is a leftover beyond the latest walk
  interval_between_last_fetches = 11;
  EXPECT_FLOAT_EQ(get_disk_data("sd1", READ_BYTES_SEC), 20.0f);
  // Each name differs from a stored one only by case, a missing digit, a trailing space or
  // emptiness, showing that the match is exact; each gives 0 with a level 0 record and then the
  // exit line.
  for (const char* name : {"SD0", "sd", "sd0 ", "", "gone"}) {
    TraceCapture capture;
    EXPECT_EQ(get_disk_data(name, READ_BYTES_SEC), 0.0f) << name;
    auto recs = capture.records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[2], rec(0, kFn, "Could not find metrics for Disk %s",
                           std::string("Could not find metrics for Disk ") + name));
    EXPECT_EQ(recs[3], rec(2, kFn, "Exit calculated %f", "Exit calculated 0.000000"));
  }
}

// An interval of 1 is treated the same as zero or negative ones here: both a rate and a
// per-transfer average answer -1 rather than dividing by it.
TEST_F(DiskTest, APeriodOfNoLengthGivesMinusOne) {
  store(0, "sd0", {.nread = 110});
  for (int32_t interval : {1, 0, -1, -2000000000}) {
    interval_between_last_fetches = interval;
    EXPECT_EQ(get_disk_data("sd0", READ_BYTES_SEC), -1.0f) << interval;
    EXPECT_EQ(get_disk_data("sd0", AVG_DISK_BYTES_XFER), -1.0f) << interval;
  }
}

}  // namespace
}  // namespace qzr::disk::test
