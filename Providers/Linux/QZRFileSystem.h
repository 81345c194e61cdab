// Reading side of the file-system library: the real mounted file systems of /proc/mounts
// (QZRFileSystem.cpp) and the capacity and inode figures of a statvfs record
// (QZRFileSystemCommon.cpp). The Java face is QZRFileSystemJni.cpp.
#ifndef QZR_FILESYSTEM_H
#define QZR_FILESYSTEM_H

#include <sys/statvfs.h>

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

}  // namespace qzr::filesystem

#endif
