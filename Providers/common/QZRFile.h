// Attribute collection of the file library: one file's owner, group, mode string, mode bits, size,
// time stamps and CRC-32, gathered into a plain record. The Java face (QZRFileJni.cpp) calls these
// once per name and hands the record to QZRFile.fillData.
#ifndef QZR_FILE_H
#define QZR_FILE_H

#include <cstdint>

namespace qzr::file {

// One file's attributes. checkFileName sets the three strings (owned by the record, released by
// fileReset); the numbers need no release.
struct fileInfo {
  char* owner = nullptr;  // user name of the owner; null when the user ID has no name
  char* group = nullptr;  // name of the group; null when the group ID has no name
  char* mode = nullptr;   // ten-character mode string, as a long directory listing shows it
  int32_t modeBits = 0;   // the whole st_mode: type and permission bits
  int64_t size = 0;       // bytes
  int64_t atime = 0;      // seconds since the epoch
  int64_t mtime = 0;
  int64_t ctime = 0;
  int64_t crc = 0;        // CRC-32 of the contents (0 to 0xFFFFFFFF), 0 when none was computed
};

// Describes the file at `path` itself (a symbolic link is not followed) into *info. Returns 0
// when its status could be read, -1 otherwise (or when the record's strings could not be
// allocated, or a regular file's checksum could not be read for want of memory: errno is ENOMEM
// then, as when lstat itself ran out of kernel memory); *info is left untouched on failure. A missing owner or group name is not a failure.
// Only files whose mode string starts with '-' are read, for the checksum.
int checkFileName(fileInfo* info, const char* path);

// Writes the ten-character mode string of `mode` (an st_mode value) and its NUL into buf, which
// holds at least 11 bytes: the type letter, then rwx for owner, group and others with s/S for
// set-user-ID and set-group-ID and t for the sticky bit. An unknown type gives ten '-'.
void getmode(char* buf, uint32_t mode);

// Releases the record's strings and sets them to null; the numbers stay.
void fileReset(fileInfo* info);

}  // namespace qzr::file

#endif
