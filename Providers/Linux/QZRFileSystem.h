// Reading side of the file-system library: the real mounted file systems of /proc/mounts
// (QZRFileSystem.cpp) and the capacity and inode figures of a statvfs record
// (QZRFileSystemCommon.cpp). The Java face is QZRFileSystemJni.cpp.
#ifndef QZR_FILESYSTEM_H
#define QZR_FILESYSTEM_H

#include <sys/statvfs.h>

#include <chrono>
#include <string_view>

namespace qzr::filesystem {

// One kept mount point of a listing. Elements are linked in front, so the newest comes first.
struct MountElem {
  char* mountPoint;  // owned, NUL-terminated, the kernel's escapes decoded
  MountElem* next;   // the element added before this one; null for the first
};

// The newest element of the listing under way on the calling thread; null between listings.
MountElem* mountListHead();

// Empties the listing's list: frees every element and its mount point, sets the head to null.
void freeMemory();

// Reads /proc/mounts and builds the list of mount points that pass the filter, newest first.
// Returns how many were kept, or -1 when the file cannot be opened, its buffer cannot grow or an
// element cannot be allocated (the list is empty then). A read error halfway ends the file
// there: the bytes read before it are listed as if they were the whole file. The records carry
// the name of the listing method.
int buildMountList();

// Decodes, in place, the octal escapes the kernel writes for a blank, a tab, a newline and a
// backslash in a field of /proc/mounts (\040, \011, \012, \134). Other backslashes stay.
void decodeMountField(char* field);

// The device, mount point and type of a line of /proc/mounts (the part before a NUL byte), each
// made a C string where it lies in the line's writable buffer, which holds a terminator after
// its last line, and decoded. False when the line has fewer than three fields.
bool mountFields(std::string_view line, char* fields[3]);

// True when a mount with this device and file-system type is left out of the listing: pseudo
// and memory-backed types, the device "none" and devices of the form host:path.
bool isFilteredMount(const char* device, const char* type);

// The six figures of a statvfs record: space in kilobytes of 1024 bytes, inodes as counts.
// A "used" figure whose free count exceeds the total is 0, never a wrapped difference.
double totalKBytes(const struct statvfs& s);
double usedKBytes(const struct statvfs& s);
double availKBytes(const struct statvfs& s);
double totalInodes(const struct statvfs& s);
double usedInodes(const struct statvfs& s);
double availInodes(const struct statvfs& s);

// The longest a capacity question waits for the kernel's answer about a mount that could hang.
inline constexpr std::chrono::milliseconds kStatvfsBound{3000};

// statvfs of the path, never waiting longer than kStatvfsBound. A mount point whose type the
// kernel answers from its own memory (isLocalType), below no mount that could hang, is asked
// directly. Any other path is asked on a worker thread of that path's own while the caller waits
// up to the bound; past it the call is left to the worker and the answer is -1 with errno
// ETIMEDOUT. While that call stays in the kernel, questions about the same path answer the same
// at once and start nothing; a question about a path whose call is under way waits for that
// call. A worker ends a moment after its latest answer. Returns
// statvfs's result, or -1 with errno set (statvfs's own, ETIMEDOUT, or ENOMEM or EAGAIN when no
// worker could be started).
int boundedStatvfs(const char* path, struct statvfs* status);

// True when a file system of this type answers statvfs from the kernel's own memory, so the call
// cannot wait on a server, a daemon or a device.
bool isLocalType(const char* type);

// True when the path is a mount point of a local type, as the latest line for that path in
// /proc/mounts says, and no mount that is not local lies on the way to it. The table is read
// again when it is older than a second.
bool isLocalMountPoint(const char* path);

// For tests only. The statvfs the capacity side calls (null: the C library's), the bound it waits
// (0: kStatvfsBound), and forgetting the mount table, so the next question reads /proc/mounts.
using StatvfsFunction = int (*)(const char* path, struct statvfs* status);
void setStatvfsForTesting(StatvfsFunction function);
void setBoundForTesting(std::chrono::milliseconds bound);
void forgetMountTableForTesting();

}  // namespace qzr::filesystem

#endif
