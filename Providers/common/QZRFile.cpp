// Attribute collection of the file library: lstat, owner and group names, the mode string and the
// checksum of one file.
#include "QZRFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "alloc.h"
#include "crc4.h"
#include "libQZRFile.h"


// Sizes of 2 GiB and more, and time stamps past 2038, must be described on 32-bit builds too:
// the build asks for the large-file and 64-bit time forms of lstat.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "build with _TIME_BITS=64");

namespace qzr::file {

namespace {

// The outcome of a name lookup.
struct Lookup {
  char* name = nullptr;  // a copy of the name (released with free), when found
  int error = 0;         // when not found: 0 for an ID without a name, the lookup's error otherwise
  bool outOfMemory = false;
};

// Runs a reentrant lookup (getpwuid_r or getgrgid_r) with a buffer that grows while the lookup
// asks for more, and copies the name out. The reentrant forms fill a buffer of this call's own, so
// another thread's getpwuid (another library of the same JVM, say) cannot overwrite the entry
// while it is copied.
template <class Entry, class Call>
Lookup lookupName(Call call, char* Entry::*field) {
  Lookup out;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
  constexpr std::size_t kMaxBuffer = 64u << 20;  // a group with a very long member list
  for (;;) {
    char* buf = static_cast<char*>(mem::allocate(size));
    if (!buf) {
      out.outOfMemory = true;
      return out;
    }
    Entry entry;
    Entry* found = nullptr;
    int rc;
    do rc = call(&entry, buf, size, &found);
    while (rc == EINTR);
    if (rc == ERANGE && size < kMaxBuffer) {
      std::free(buf);
      size *= 2;
      continue;
    }
    if (rc == 0 && found) {
      out.name = mem::duplicate(found->*field);
      out.outOfMemory = out.name == nullptr;
    } else {
      out.error = rc;
    }
    std::free(buf);
    return out;
  }
}

// The letter of set-user-ID or set-group-ID at `position`. Its records are written in the name
// of getmode, whose part of the work this is.
void setExecutableLetter(char* buf, int position, bool executable) {
  if (executable) {
    buf[position] = 's';
    QZR_TRACE_AS(kSite, "getmode", 2, "File is executable.  Setting buffer flag to \"s\"");
  } else {
    buf[position] = 'S';
    QZR_TRACE_AS(kSite, "getmode", 2, "File is not executable.  Setting buffer flag to \"S\"");
  }
}

}  // namespace

int checkFileName(fileInfo* info, const char* path) {
  QZR_TRACE_AS(kSite, "checkFileName", 2, "Entry");
  struct stat st;
  if (::lstat(path, &st) != 0) {
    const int error = errno;  // the caller tells running out of memory from a missing file
    QZR_TRACE_AS(kSite, "checkFileName", 2, "stat failed with error: %s.", std::strerror(error));
    QZR_TRACE_AS(kSite, "checkFileName", 2, "Exit.  Returning %d.", -1);
    errno = error;
    return -1;
  }

  const uid_t uid = st.st_uid;
  Lookup owner = lookupName<passwd>(
      [uid](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); },
      &passwd::pw_name);
  if (!owner.name && !owner.outOfMemory) {
    QZR_TRACE_AS(kSite, "checkFileName", 0,
                 "getpwuid failed with error: %s.  File owner is not known.",
                 std::strerror(owner.error));
  }
  const gid_t gid = st.st_gid;
  Lookup group = lookupName<::group>(
      [gid](::group* e, char* b, std::size_t n, ::group** r) { return getgrgid_r(gid, e, b, n, r); },
      &::group::gr_name);
  if (!group.name && !group.outOfMemory) {
    QZR_TRACE_AS(kSite, "checkFileName", 0,
                 "getgrgid failed with error: %s.  File group is not known.",
                 std::strerror(group.error));
  }

  char modeString[11];
  getmode(modeString, static_cast<uint32_t>(st.st_mode));
  char* mode = mem::duplicate(modeString);

  // Without storage for the strings the record could only lie (an owner reported as unnamed, no
  // mode string): the file is not described.
  if (owner.outOfMemory || group.outOfMemory || !mode) {
    std::free(owner.name);
    std::free(group.name);
    std::free(mode);
    QZR_TRACE_AS(kSite, "checkFileName", 0, "Cannot allocate the names of the file's attributes.");
    QZR_TRACE_AS(kSite, "checkFileName", 2, "Exit.  Returning %d.", -1);
    errno = ENOMEM;
    return -1;
  }

  uint32_t crc = 0;
  if (modeString[0] == '-') {
    QZR_TRACE_AS(kSite, "checkFileName", 2, "Normal or unknown file mode.  Computing crc32.");
    // An empty file also gives 0; errno then still reads 0 rather than a stale error.
    errno = 0;
    // The file is read only if it is still a regular file when it is opened: one swapped for a
    // FIFO or a link to a device in the meantime must not hang or run the walk without end.
    crc = qzr::crc::regularFileCrc32(path);
    if (crc == 0) {
      const int error = errno;
      QZR_TRACE_AS(kSite, "checkFileName", 1, "compute_crc32 failed with error %s.",
                   std::strerror(error));
      // Without memory for the read the checksum is unknown, not 0: no record rather than a
      // wrong one.
      if (error == ENOMEM) {
        std::free(owner.name);
        std::free(group.name);
        std::free(mode);
        QZR_TRACE_AS(kSite, "checkFileName", 2, "Exit.  Returning %d.", -1);
        errno = ENOMEM;
        return -1;
      }
    }
  } else {
    QZR_TRACE_AS(kSite, "checkFileName", 2, "File mode set to %c. CRC set to 0", modeString[0]);
  }

  info->owner = owner.name;
  info->group = group.name;
  info->mode = mode;
  info->modeBits = static_cast<int32_t>(st.st_mode);
  info->size = static_cast<int64_t>(st.st_size);
  info->atime = static_cast<int64_t>(st.st_atime);
  info->mtime = static_cast<int64_t>(st.st_mtime);
  info->ctime = static_cast<int64_t>(st.st_ctime);
  info->crc = static_cast<int64_t>(crc);

  QZR_TRACE_AS(kSite, "checkFileName", 2, "Exit.  Returning %d.", 0);
  return 0;
}

void getmode(char* buf, uint32_t mode) {
  QZR_TRACE_AS(kSite, "getmode", 2, "Entry");
  std::memset(buf, '-', 10);

  switch (mode & S_IFMT) {
    case S_IFSOCK:
      buf[0] = 's';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = socket");
      break;
    case S_IFLNK:
      buf[0] = 'l';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = link");
      break;
    case S_IFREG:
      buf[0] = '-';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = normal");
      break;
    case S_IFCHR:
      buf[0] = 'c';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = character");
      break;
    case S_IFBLK:
      buf[0] = 'b';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = block");
      break;
    case S_IFDIR:
      buf[0] = 'd';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = directory");
      break;
    case S_IFIFO:
      buf[0] = 'p';
      QZR_TRACE_AS(kSite, "getmode", 2, "Mode = FIFO (named pipe)");
      break;
    default:
      QZR_TRACE_AS(kSite, "getmode", 1, "Exit.  Unknown mode: %d.", static_cast<int>(mode));
      buf[10] = '\0';
      return;
  }

  if (mode & 0400) {
    buf[1] = 'r';
    QZR_TRACE_AS(kSite, "getmode", 2, "User has read permission.");
  }
  if (mode & 0200) {
    buf[2] = 'w';
    QZR_TRACE_AS(kSite, "getmode", 2, "User has write permission.");
  }
  if (mode & 0100) {
    buf[3] = 'x';
    QZR_TRACE_AS(kSite, "getmode", 2, "User has execute permission.");
  }
  if (mode & 0040) {
    buf[4] = 'r';
    QZR_TRACE_AS(kSite, "getmode", 2, "Group has read permission.");
  }
  if (mode & 0020) {
    buf[5] = 'w';
    QZR_TRACE_AS(kSite, "getmode", 2, "Group has write permission.");
  }
  if (mode & 0010) {
    buf[6] = 'x';
    QZR_TRACE_AS(kSite, "getmode", 2, "Group has execute permission.");
  }
  if (mode & 0004) {
    buf[7] = 'r';
    QZR_TRACE_AS(kSite, "getmode", 2, "Other has read permission.");
  }
  if (mode & 0002) {
    buf[8] = 'w';
    QZR_TRACE_AS(kSite, "getmode", 2, "Other has write permission.");
  }
  if (mode & 0001) {
    buf[9] = 'x';
    QZR_TRACE_AS(kSite, "getmode", 2, "Other has execute permission.");
  }

  // Set-user-ID and set-group-ID take the execute place: s over x, S where execute is missing.
  if (mode & S_ISUID) {
    QZR_TRACE_AS(kSite, "getmode", 2, "setuid (S_ISUID) attribute enabled on file");
    setExecutableLetter(buf, 3, mode & 0100);
  } else {
    QZR_TRACE_AS(kSite, "getmode", 2, "setuid (S_ISUID) attribute disabled on file");
  }
  if (mode & S_ISGID) {
    QZR_TRACE_AS(kSite, "getmode", 2, "setgid (S_ISGID) attribute enabled on file");
    setExecutableLetter(buf, 6, mode & 0010);
  } else {
    QZR_TRACE_AS(kSite, "getmode", 2, "setgid (S_ISGID) attribute disabled on file");
  }
  // The sticky bit is always a lower-case t, with or without the others' execute permission.
  if (mode & S_ISVTX) {
    QZR_TRACE_AS(kSite, "getmode", 2, "Link/unlink (S_ISVTX) attribute enabled on directory");
    buf[9] = 't';
  } else {
    QZR_TRACE_AS(kSite, "getmode", 2, "Link/unlink (S_ISVTX) attribute disabled on directory");
  }

  buf[10] = '\0';
  QZR_TRACE_AS(kSite, "getmode", 2, "Exit.");
}

void fileReset(fileInfo* info) {
  QZR_TRACE_AS(kSite, "fileReset", 2, "Entry.");
  if (info->owner) {
    QZR_TRACE_AS(kSite, "fileReset", 2, "Resetting owner.");
    std::free(info->owner);
    info->owner = nullptr;
  }
  if (info->group) {
    QZR_TRACE_AS(kSite, "fileReset", 2, "Resetting group.");
    std::free(info->group);
    info->group = nullptr;
  }
  if (info->mode) {
    QZR_TRACE_AS(kSite, "fileReset", 2, "Resetting mode.");
    std::free(info->mode);
    info->mode = nullptr;
  }
  QZR_TRACE_AS(kSite, "fileReset", 2, "Exit.");
}

}  // namespace qzr::file
