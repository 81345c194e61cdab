// Attribute collection of the file library against a tree made at run time: mode strings,
// every kind of file, owners without names, checksums with their zero rule, large sparse files
// and time stamps past 2038 (which the 32-bit build must describe too), and the exact records of
// each path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "QZRFile.h"
#include "allocation_failure.h"
#include "fake_jni.h"
#include "libQZRFile.h"
#include "test_support.h"

namespace {

using qzr::file::checkFileName;
using qzr::file::fileInfo;
using qzr::file::fileReset;
using qzr::file::getmode;
using qzr::file::kSite;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;

// Builds the record the trace should hold for a call in the file library. Component and source
// path come from kSite, the fifth field is "none", and format and text are kept apart, so that a
// record made with a conversion such as %d is matched on both its template and its expanded text.
Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kSite.component, kSite.sourcePath, function, "none", format, text};
}
// For messages without conversions, the format and the text are the same string, as in rec(2,
// "getmode", "Entry").
Record rec(int level, const char* function, const char* text) {
  return rec(level, function, text, text);
}

// Keeps the records of one function, in their order, so that a checkFileName test can ignore the
// records getmode writes beneath it.
std::vector<Record> only(const std::vector<Record>& all, const char* function) {
  std::vector<Record> out;
  for (const Record& r : all)
    if (r.function == function) out.push_back(r);
  return out;
}

// ---- getmode ----------------------------------------------------------------------------------

struct ModeCase {
  // Becomes the suffix of the generated test name, through the lambda at the end of the
  // instantiation.
  const char* name;
  // The whole st_mode value, type bits and permission bits together.
  uint32_t mode;
  const char* want;
};

class GetMode : public ::testing::TestWithParam<ModeCase> {};

// The buffer starts as 16 bytes of 'X'. A missing terminator makes EXPECT_STREQ run into the 'X's,
// and any write past the eleven bytes that ten letters and a NUL need shows up in the loop below.
TEST_P(GetMode, BuildsTheStringInElevenBytes) {
  char buf[16];
  std::memset(buf, 'X', sizeof buf);
  getmode(buf, GetParam().mode);
  EXPECT_STREQ(buf, GetParam().want);
  // Ten letters end at index 9 and the NUL sits at index 10, so bytes 11 to 15 must still be 'X'.
  for (size_t i = 11; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'X') << "byte " << i << " written";
}

// Setuid and setgid show lower case over a set execute bit and upper case over a clear one: 04755
// gives "-rwsr-xr-x" but 04644 gives "-rwSr--r--". In every expected string the sticky bit shows
// 't', even over a clear others-execute bit (01770 and 07000).
INSTANTIATE_TEST_SUITE_P(
    Modes, GetMode,
    ::testing::Values(
        ModeCase{"Regular0644", S_IFREG | 0644, "-rw-r--r--"},
        ModeCase{"Regular0755", S_IFREG | 0755, "-rwxr-xr-x"},
        ModeCase{"NoPermissions", S_IFREG, "----------"},
        ModeCase{"SetuidExecutable", S_IFREG | 04755, "-rwsr-xr-x"},
        ModeCase{"SetuidNotExecutable", S_IFREG | 04644, "-rwSr--r--"},
        ModeCase{"SetgidExecutable", S_IFREG | 02754, "-rwxr-sr--"},
        ModeCase{"SetgidNotExecutable", S_IFREG | 02744, "-rwxr-Sr--"},
        ModeCase{"StickyWithOthersExecute", S_IFDIR | 01777, "drwxrwxrwt"},
        ModeCase{"StickyWithoutOthersExecute", S_IFDIR | 01770, "drwxrwx--t"},
        ModeCase{"EverySpecialBit", S_IFREG | 07777, "-rwsrwsrwt"},
        ModeCase{"SpecialBitsOnly", S_IFREG | 07000, "---S--S--t"},
        ModeCase{"Link", S_IFLNK | 0777, "lrwxrwxrwx"},
        ModeCase{"Socket", S_IFSOCK | 0755, "srwxr-xr-x"},
        ModeCase{"CharacterDevice", S_IFCHR | 0666, "crw-rw-rw-"},
        ModeCase{"BlockDevice", S_IFBLK | 0660, "brw-rw----"},
        ModeCase{"Fifo", S_IFIFO | 0644, "prw-r--r--"},
        // Types the kernel does not have: ten '-', no permission letters.
        ModeCase{"UnknownType", 0170755, "----------"},
        ModeCase{"TypeZero", 04755, "----------"}),
    [](const auto& i) { return std::string(i.param.name); });

// getmode writes one record for each permission bit that is set and none for a clear one. It then
// writes one record each for setuid, setgid and sticky, and the order is part of what is checked.
TEST(GetModeRecords, SetuidProgramWritesEachBitInOrder) {
  TraceCapture capture;
  char buf[11];
  // 04750 is user rwx, group r-x and others nothing, with setuid over a set user execute bit, so
  // the "s" branch runs.
  getmode(buf, S_IFREG | 04750);
  const std::vector<Record> want = {
      rec(2, "getmode", "Entry"),
      rec(2, "getmode", "Mode = normal"),
      rec(2, "getmode", "User has read permission."),
      rec(2, "getmode", "User has write permission."),
      rec(2, "getmode", "User has execute permission."),
      rec(2, "getmode", "Group has read permission."),
      rec(2, "getmode", "Group has execute permission."),
      rec(2, "getmode", "setuid (S_ISUID) attribute enabled on file"),
      rec(2, "getmode", "File is executable.  Setting buffer flag to \"s\""),
      rec(2, "getmode", "setgid (S_ISGID) attribute disabled on file"),
      rec(2, "getmode", "Link/unlink (S_ISVTX) attribute disabled on directory"),
      rec(2, "getmode", "Exit."),
  };
  EXPECT_EQ(capture.records(), want);
}

TEST(GetModeRecords, SetgidWithoutExecuteAndSticky) {
  TraceCapture capture;
  char buf[11];
  // Group execute is clear under setgid, so the "S" branch runs. The sticky bit is set, so its
  // record says enabled.
  getmode(buf, S_IFDIR | 03700);
  const std::vector<Record> want = {
      rec(2, "getmode", "Entry"),
      rec(2, "getmode", "Mode = directory"),
      rec(2, "getmode", "User has read permission."),
      rec(2, "getmode", "User has write permission."),
      rec(2, "getmode", "User has execute permission."),
      rec(2, "getmode", "setuid (S_ISUID) attribute disabled on file"),
      rec(2, "getmode", "setgid (S_ISGID) attribute enabled on file"),
      rec(2, "getmode", "File is not executable.  Setting buffer flag to \"S\""),
      rec(2, "getmode", "Link/unlink (S_ISVTX) attribute enabled on directory"),
      rec(2, "getmode", "Exit."),
  };
  EXPECT_EQ(capture.records(), want);
}

TEST(GetModeRecords, UnknownTypeStopsAfterOneRecord) {
  TraceCapture capture;
  char buf[11];
  // 0170755 has every type bit set, which matches no file type. 0170755 octal is 61933 decimal,
  // the number in the level 1 record, and no permission records follow.
  getmode(buf, 0170755);
  const std::vector<Record> want = {
      rec(2, "getmode", "Entry"),
      rec(1, "getmode", "Exit.  Unknown mode: %d.", "Exit.  Unknown mode: 61933."),
  };
  EXPECT_EQ(capture.records(), want);
}

// ---- checkFileName ----------------------------------------------------------------------------

// Takes away, for the calling thread and the length of a scope, the capabilities that let root
// read any file, so that a file without read permission is unreadable here too. Capabilities are
// per thread on Linux; the raw system calls leave the other threads alone.
class NoDacOverride {
 public:
  // capget with version 3 fills two data structs, one for capabilities 0 to 31 and one for 32 to
  // 63. Both DAC capabilities are below 32, so only the first struct's effective set changes.
  NoDacOverride() {
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    // If reading fails, ok_ stays false, nothing is dropped and nothing is restored. The caller
    // must check for itself that the file really is unreadable.
    ok_ = syscall(SYS_capget, &header_, saved_) == 0;
    if (!ok_) return;
    __user_cap_data_struct dropped[2];
    std::memcpy(dropped, saved_, sizeof dropped);
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // ok_ now says whether the drop itself worked, since only then is there something to put back.
    ok_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  // Puts the saved effective set back, so later tests on this thread read files with their earlier
  // capabilities.
  ~NoDacOverride() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }
  // Copying is deleted so that the saved set is restored once, by one object.
  NoDacOverride(const NoDacOverride&) = delete;
  NoDacOverride& operator=(const NoDacOverride&) = delete;

 private:
  // The same header, naming version 3 and pid 0 (the calling thread), is reused by the
  // destructor's capset.
  __user_cap_header_struct header_;
  __user_cap_data_struct saved_[2];
  bool ok_ = false;
};

// A record whose every field is a sentinel, to see what a call wrote.
fileInfo sentinel() {
  // Every number field starts at -7, so a test can tell a field the call wrote from one it left
  // alone. The string fields are not set here.
  fileInfo f;
  f.modeBits = -7;
  f.size = f.atime = f.mtime = f.ctime = f.crc = -7;
  return f;
}

// The names of this process's user and group, which own the files the tests make.
struct Names {
  std::string user, group;
};
// Returns false when either ID has no entry in the passwd or group database; the test that
// compares names is then skipped.
bool ownNames(Names* out) {
  const passwd* pw = getpwuid(geteuid());
  const group* gr = getgrgid(getegid());
  if (!pw || !gr) return false;
  *out = Names{pw->pw_name, gr->gr_name};
  return true;
}

// The standard CRC-32 of the bytes, a bit at a time, sharing nothing with the library.
uint32_t referenceCrc(const std::string& bytes) {
  // Reflected CRC-32 with polynomial 0xEDB88320: the register starts at all ones and is inverted
  // at the end. For "123456789" this gives the standard check value 0xCBF43926.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // For each bit, shift right, and XOR in the polynomial when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(CheckFileName, RegularFileAllFieldsAndRecords) {
  Names names;
  if (!ownNames(&names)) GTEST_SKIP() << "this user or group has no name";
  TempDir dir;
  const std::string path = dir.write("digits", "123456789");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  struct timespec times[2] = {{1000000000, 0}, {4102444800, 0}};  // 2001, and 2100 (past 2038)
  // Flag 0 follows no link; the file itself gets the times. 4102444800 is above 2147483647, so any
  // 32-bit time in the library would lose the mtime.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat st;
  // The ctime cannot be chosen, so it is read after utimensat, which itself moves the ctime.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);

  TraceCapture capture;
  fileInfo info = sentinel();
  ASSERT_EQ(checkFileName(&info, path.c_str()), 0);
  EXPECT_EQ(std::string(info.owner), names.user);
  EXPECT_EQ(std::string(info.group), names.group);
  EXPECT_STREQ(info.mode, "-rw-r--r--");
  EXPECT_EQ(info.modeBits, static_cast<int32_t>(S_IFREG | 0644));
  EXPECT_EQ(info.size, 9);
  EXPECT_EQ(info.atime, 1000000000);
  EXPECT_EQ(info.mtime, 4102444800);
  EXPECT_EQ(info.ctime, static_cast<int64_t>(st.st_ctime));
  EXPECT_EQ(info.crc, 0xCBF43926);

  // getmode's records sit between checkFileName's Entry and its checksum record, so the mode
  // string is built before the file is read.
  const std::vector<Record> want = {
      rec(2, "checkFileName", "Entry"),
      rec(2, "getmode", "Entry"),
      rec(2, "getmode", "Mode = normal"),
      rec(2, "getmode", "User has read permission."),
      rec(2, "getmode", "User has write permission."),
      rec(2, "getmode", "Group has read permission."),
      rec(2, "getmode", "Other has read permission."),
      rec(2, "getmode", "setuid (S_ISUID) attribute disabled on file"),
      rec(2, "getmode", "setgid (S_ISGID) attribute disabled on file"),
      rec(2, "getmode", "Link/unlink (S_ISVTX) attribute disabled on directory"),
      rec(2, "getmode", "Exit."),
      rec(2, "checkFileName", "Normal or unknown file mode.  Computing crc32."),
      rec(2, "checkFileName", "Exit.  Returning %d.", "Exit.  Returning 0."),
  };
  EXPECT_EQ(capture.records(), want);

  capture.clear();
  // fileReset releases the three strings and sets them to null, but leaves the numbers as they
  // were.
  fileReset(&info);
  EXPECT_EQ(info.owner, nullptr);
  EXPECT_EQ(info.group, nullptr);
  EXPECT_EQ(info.mode, nullptr);
  EXPECT_EQ(info.crc, 0xCBF43926);  // the numbers stay
  const std::vector<Record> reset = {
      rec(2, "fileReset", "Entry."),           rec(2, "fileReset", "Resetting owner."),
      rec(2, "fileReset", "Resetting group."), rec(2, "fileReset", "Resetting mode."),
      rec(2, "fileReset", "Exit."),
  };
  EXPECT_EQ(capture.records(), reset);
}

TEST(CheckFileName, StatusFailuresLeaveTheRecordAlone) {
  TempDir dir;
  const std::string file = dir.write("plain", "x");
  struct Case {
    std::string path;
    const char* error;
  };
  // A 300-byte component is longer than the 255 bytes a file name may have, so it gives
  // ENAMETOOLONG, and the empty path gives ENOENT. Each record carries the error's message text.
  const Case cases[] = {
      {dir.path() + "/missing", "No such file or directory"},
      {file + "/below", "Not a directory"},
      {dir.path() + "/" + std::string(300, 'n'), "File name too long"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    // Keeps the trace short for the 300-byte name.
    SCOPED_TRACE(c.path.substr(0, 80));
    TraceCapture capture;
    fileInfo info = sentinel();
    // -1 with the pointers still null and the numbers still -7: nothing is written before the stat
    // succeeds.
    EXPECT_EQ(checkFileName(&info, c.path.c_str()), -1);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_EQ(info.mode, nullptr);
    EXPECT_EQ(info.size, -7);
    EXPECT_EQ(info.crc, -7);
    const std::vector<Record> want = {
        rec(2, "checkFileName", "Entry"),
        rec(2, "checkFileName", "stat failed with error: %s.",
            std::string("stat failed with error: ") + c.error + "."),
        rec(2, "checkFileName", "Exit.  Returning %d.", "Exit.  Returning -1."),
    };
    EXPECT_EQ(capture.records(), want);
  }
}

TEST(CheckFileName, OtherKindsAreNeverOpened) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO, or the link to it, for the checksum would block until the alarm ends the
  // test.
  const std::string link = dir.path() + "/link";
  // The link points at the FIFO, so following it would block too. The lstat values expected below
  // require checkFileName to describe the link itself.
  ASSERT_EQ(symlink("fifo", link.c_str()), 0);
  const std::string sub = dir.mkdir("sub");
  // chmod after creation sets 01770 whatever the umask is, giving "drwxrwx--t".
  ASSERT_EQ(chmod(sub.c_str(), 01770), 0);
  const std::string sock = dir.path() + "/sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path has a fixed size, and the path with its NUL must fit in it.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  // bind creates the socket file with permission bits that depend on the umask, so only the "srwx"
  // prefix is compared.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // 1,3 are the device numbers of /dev/null. Making the node usually needs privilege, so on
  // failure the test uses /dev/null itself, and the chmod undoes the umask.
  std::string device = dir.path() + "/null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || chmod(device.c_str(), 0666) != 0)
    device = "/dev/null";

  struct Case {
    std::string path;
    char letter;
    const char* modePrefix;
  };
  const Case cases[] = {
      {fifo, 'p', "prw-------"}, {link, 'l', "lrwxrwxrwx"}, {sub, 'd', "drwxrwx--t"},
      {sock, 's', "srwx"},       {device, 'c', "crw-rw-rw-"},
  };
  // If an open blocks, SIGALRM's default action ends the process after 60 seconds, so the test
  // fails instead of hanging.
  alarm(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
    TraceCapture capture;
    fileInfo info = sentinel();
    ASSERT_EQ(checkFileName(&info, c.path.c_str()), 0);
    EXPECT_EQ(std::string(info.mode).substr(0, std::strlen(c.modePrefix)), c.modePrefix);
    EXPECT_EQ(info.modeBits, static_cast<int32_t>(st.st_mode));
    EXPECT_EQ(info.size, static_cast<int64_t>(st.st_size));
    // None of these kinds is read, so each must report CRC 0 and a record naming its type letter.
    EXPECT_EQ(info.crc, 0);
    const std::vector<Record> want = {
        rec(2, "checkFileName", "Entry"),
        rec(2, "checkFileName", "File mode set to %c. CRC set to 0",
            std::string("File mode set to ") + c.letter + ". CRC set to 0"),
        rec(2, "checkFileName", "Exit.  Returning %d.", "Exit.  Returning 0."),
    };
    // getmode's records differ from kind to kind and are checked elsewhere, so only
    // checkFileName's are compared.
    std::vector<Record> got = only(capture.records(), "checkFileName");
    EXPECT_EQ(got, want);
    fileReset(&info);
  }
  // Cancels the alarm before it can fire in a later test.
  alarm(0);
  close(fd);
}

// Contents whose standard CRC-32 is 0xFFFFFFFF: a prefix followed by its own raw register,
// little-endian, drives the register to 0.
std::string allOnesCrc() {
  std::string b = "123456789";
  // The raw register after the nine digits, before the final inversion.
  const uint32_t reg = ~referenceCrc(b);
  // Appending the register low byte first XORs each byte into the register's low byte as it shifts
  // out, which drives it to 0. The final inversion then yields 0xFFFFFFFF.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(reg >> (8 * i)));
  return b;
}

TEST(CheckFileName, ChecksumsAndTheirZeroRule) {
  TempDir dir;
  // One MiB plus 7 bytes, so the length is not a multiple of any power-of-two buffer size and the
  // last read is partial.
  std::string random((1 << 20) + 7, '\0');
  uint32_t x = 12345;
  // A linear congruential step that keeps the top byte. The fixed seed gives the same contents on
  // every run.
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // Makes sure the all-ones contents really have CRC 0xFFFFFFFF before that case relies on them.
  ASSERT_EQ(referenceCrc(allOnesCrc()), 0xFFFFFFFFu);

  struct Case {
    const char* name;
    std::string contents;
    mode_t mode;
    uint32_t want;
    const char* error;  // the text of the level 1 record when the result is 0
  };
  // The empty and all-ones files both report 0 with a level 1 record whose errno text is
  // "Success", that is errno 0. The unreadable file reports 0 with EACCES's text.
  const Case cases[] = {
      {"digits", "123456789", 0644, 0xCBF43926u, nullptr},
      {"random", random, 0755, referenceCrc(random), nullptr},
      {"empty", "", 0644, 0, "Success"},
      {"all-ones", allOnesCrc(), 0644, 0, "Success"},
      {"unreadable", "secret", 0000, 0, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.contents);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Made anew on each pass and restored at the end of it, also when the pass ends through
    // continue.
    NoDacOverride noOverride;
    // If the capabilities could not be dropped and the mode 0 file still opens, the case is
    // reported as failed and skipped, since its expected records would not hold.
    if (c.mode == 0) {
      const int probe = open(path.c_str(), O_RDONLY);
      if (probe >= 0) {
        close(probe);
        ADD_FAILURE() << "the unreadable file can be read here";
        continue;
      }
    }
    TraceCapture capture;
    fileInfo info = sentinel();
    // The call still returns 0 when the checksum fails; the failure shows only in the CRC and the
    // level 1 record.
    ASSERT_EQ(checkFileName(&info, path.c_str()), 0);
    EXPECT_EQ(info.crc, static_cast<int64_t>(c.want));
    EXPECT_EQ(info.size, static_cast<int64_t>(c.contents.size()));
    std::vector<Record> want = {
        rec(2, "checkFileName", "Entry"),
        rec(2, "checkFileName", "Normal or unknown file mode.  Computing crc32."),
    };
    if (c.error) {
      want.push_back(rec(1, "checkFileName", "compute_crc32 failed with error %s.",
                         std::string("compute_crc32 failed with error ") + c.error + "."));
    }
    want.push_back(rec(2, "checkFileName", "Exit.  Returning %d.", "Exit.  Returning 0."));
    EXPECT_EQ(only(capture.records(), "checkFileName"), want);
    fileReset(&info);
  }
}

// An ID at or above `from` that has no name in the user (or group) database.
template <class Lookup>
unsigned unnamedId(unsigned from, Lookup lookup) {
  // Scans at most 1000 IDs from `from` and returns 0 when all of them have names. Callers start at
  // 54321, so 0 can only mean none was found.
  for (unsigned id = from; id < from + 1000; ++id)
    if (!lookup(id)) return id;
  return 0;
}

TEST(CheckFileName, OwnerAndGroupWithoutNames) {
  // Only root may give a file to another owner.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const unsigned uid = unnamedId(54321, [](unsigned id) { return getpwuid(id) != nullptr; });
  const unsigned gid = unnamedId(54321, [](unsigned id) { return getgrgid(id) != nullptr; });
  ASSERT_NE(uid, 0u);
  ASSERT_NE(gid, 0u);
  TempDir dir;
  const std::string path = dir.write("orphan", "x");
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0);

  TraceCapture capture;
  fileInfo info = sentinel();
  ASSERT_EQ(checkFileName(&info, path.c_str()), 0);
  EXPECT_EQ(info.owner, nullptr);
  EXPECT_EQ(info.group, nullptr);
  EXPECT_STREQ(info.mode, "-rw-r--r--");
  EXPECT_EQ(info.crc, static_cast<int64_t>(referenceCrc("x")));
  const std::vector<Record> got = only(capture.records(), "checkFileName");
  ASSERT_GE(got.size(), 3u);
  // getpwuid and getgrgid return null without setting errno when there is no entry, hence
  // "Success". Owner and group stay null while mode and CRC are still filled.
  EXPECT_EQ(got[1], rec(0, "checkFileName",
                        "getpwuid failed with error: %s.  File owner is not known.",
                        "getpwuid failed with error: Success.  File owner is not known."));
  EXPECT_EQ(got[2], rec(0, "checkFileName",
                        "getgrgid failed with error: %s.  File group is not known.",
                        "getgrgid failed with error: Success.  File group is not known."));

  capture.clear();
  // Only "Resetting mode." appears: fileReset writes a reset record only for strings that are set.
  fileReset(&info);
  const std::vector<Record> reset = {
      rec(2, "fileReset", "Entry."),
      rec(2, "fileReset", "Resetting mode."),
      rec(2, "fileReset", "Exit."),
  };
  EXPECT_EQ(capture.records(), reset);
}

TEST(CheckFileName, SparseFileOfTwoAndAHalfGiB) {
  TempDir dir;
  const std::string path = dir.path() + "/sparse";
  // 5 << 29 is 2684354560 bytes, past 2147483647, so a 32-bit size would wrap.
  const uint64_t size = 5ull << 29;  // 2.5 GiB
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate extends the file without writing, leaving a hole that reads back as zeros and uses
  // no disk space.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);

  fileInfo info = sentinel();
  ASSERT_EQ(checkFileName(&info, path.c_str()), 0);
  EXPECT_EQ(info.size, static_cast<int64_t>(size));
  EXPECT_EQ(info.crc, 0x4B667A2E);  // zlib's CRC-32 of 2.5 GiB of zero bytes
  fileReset(&info);
}

TEST(CheckFileName, NameWithBytesOutsideAscii) {
  TempDir dir;
  // Latin-1 bytes, not valid UTF-8: the path is used as the bytes it is.
  const std::string path = dir.write("caf\xe9-\xff", "123456789");
  fileInfo info = sentinel();
  ASSERT_EQ(checkFileName(&info, path.c_str()), 0);
  EXPECT_EQ(info.crc, 0xCBF43926);
  fileReset(&info);
}

// ---- getValues when memory runs out -------------------------------------------------------

// checkFileName out of memory: every allocation failing in turn gives the whole record or -1
// with ENOMEM, a level 0 record, the record left alone and nothing leaked.
TEST(CheckFileName, EveryAllocationFailureIsReported) {
  TempDir dir;
  const std::string path = dir.write("big", std::string(20000, 'x'));  // past the stack buffer
  fileInfo full;
  // The reference record from a call where no allocation fails.
  ASSERT_EQ(checkFileName(&full, path.c_str()), 0);
  TraceCapture capture;
  fileInfo info = sentinel();
  int result = 0, error = 0;
  // The check below treats n as the point number, used only in messages, and failed as whether an
  // allocation was made to fail.
  const long points = qzr::test::sweepAllocations(
      [&] {
        result = checkFileName(&info, path.c_str());
        // Saved at once, before the check runs code that may change errno.
        error = errno;
      },
      [&](long n, bool failed) {
        const std::vector<Record> records = capture.records();
        capture.clear();
        // A 0 result must match the reference, for example when the failed allocation was one of
        // the trace's own. The record is released and refilled with sentinels for the next point.
        if (result == 0) {
          EXPECT_STREQ(info.owner, full.owner) << n;
          EXPECT_STREQ(info.mode, full.mode) << n;
          EXPECT_EQ(info.crc, full.crc) << n;
          fileReset(&info);
          info = sentinel();
          return;
        }
        // A -1 result must come from an injected failure, with ENOMEM, the record still untouched
        // and a level 0 record in the trace.
        EXPECT_TRUE(failed) << n;
        EXPECT_EQ(error, ENOMEM) << n;
        EXPECT_EQ(info.owner, nullptr) << n;
        EXPECT_EQ(info.modeBits, -7) << n;
        EXPECT_TRUE(qzr::test::hasLevelZero(records)) << n;
      });
  fileReset(&full);
  std::cout << "[ points   ] checkFileName of a 20000-byte file: " << points
            << " failure points (the trace's own included)\n";
}

// getValues over [file, missing, file]: every allocation (native, C++ or the JVM's) failing in
// turn ends the walk with an OutOfMemoryError pending and a level 0 record, after a prefix of
// the fillData calls of the full walk; nothing is left held.
TEST(GetValues, EveryAllocationFailureLeavesAnErrorPending) {
  TempDir dir;
  const std::string a = dir.write("a", "alpha");
  const std::string b = dir.write("b", std::string(20000, 'b'));
  // The missing name in the middle shows that the walk goes past a path whose stat fails, without
  // a fillData call for it.
  const std::vector<std::optional<std::string>> names = {a, dir.path() + "/missing", b};
  const std::string kClass = "com/halvex/zelmox/ep/providers/QZRFile";
  std::optional<qzr::test::FakeJni> jni;
  auto run = [&] {
    // A fresh FakeJni for each run, so that its call log, references and pending exception start
    // empty.
    jni.emplace();
    jobject target = jni->instance(kClass);
    jobjectArray array = jni->strings(names);
    Java_com_halvex_zelmox_ep_providers_QZRFile_getValues(jni->env(), nullptr, target, array);
  };
  // Each walk reads the files for their CRC, and the kernel may move their access time
  // between walks (relatime, or a read that crosses a second), so that field is left out.
  auto fills = [&] {
    std::vector<std::vector<std::string>> out;
    for (auto call : jni->javaCalls()) {
      if (call[0] != "fillData") continue;
      // Index 7 of a fillData call holds the access time.
      if (call.size() > 7) call[7] = "(atime)";
      out.push_back(call);
    }
    return out;
  };
  run();
  const auto full = fills();
  // Two fillData calls for three names: the missing file gives none.
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0][1], a);
  EXPECT_EQ(full[1][1], b);

  TraceCapture capture;
  int ended = 0;
  const long points = qzr::test::sweepAllocations(run, [&](long n, bool failed) {
    const std::vector<Record> records = capture.records();
    capture.clear();
    const auto got = fills();
    // At every point, no local reference or string characters are left held and the JNI interface
    // is not misused.
    EXPECT_EQ(jni->liveRefs(), 0) << n;
    EXPECT_EQ(jni->heldChars(), 0) << n;
    EXPECT_TRUE(jni->misuse().empty()) << n;
    // Without a pending exception, the walk must match the full one.
    if (!jni->exceptionPending()) {  // also where the trace only lost a record of its own
      EXPECT_EQ(got, full) << n;
      return;
    }
    ++ended;
    EXPECT_TRUE(failed) << n;
    EXPECT_EQ(jni->pendingException(), "java/lang/OutOfMemoryError") << n;
    // An ended walk must have made strictly fewer fillData calls, and those calls must equal the
    // start of the full list.
    ASSERT_LT(got.size(), full.size()) << n;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin())) << n;
    EXPECT_TRUE(qzr::test::hasLevelZero(records)) << n;
  });
  // At least one failure point must end the walk.
  EXPECT_GT(ended, 0);
  std::cout << "[ points   ] getValues over two files and a missing one: " << points
            << " failure points (the trace's own included), " << ended << " of them end the walk\n";
}

}  // namespace
