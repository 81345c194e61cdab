// The listing side of the file-system library: the mount points of /proc/mounts that pass a fixed
// filter on device and file-system type, kept in a list for the Java face to hand over.
#include "QZRFileSystem.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "file_reader.h"
#include "libQZRFileSystem.h"
#include "tokenizer.h"

namespace qzr::filesystem {

thread_local MountElem* head = nullptr;

namespace {

constexpr const char* kMounts = "/proc/mounts";

// Pseudo and memory-backed file-system types, compared whole and case-sensitively.
constexpr const char* kFilteredTypes[] = {"devpts", "autofs", "proc",  "usbdevfs", "usbfs",
                                          "subfs",  "binfmt_misc",     "shm",      "tmpfs",
                                          "rootfs", "devfs"};

// The fields of a line are separated by blanks and tabs only: the kernel escapes those two inside
// a field, but not a carriage return, vertical tab or form feed, which therefore belong to it.
constexpr text::Separators kFieldSeparators{" \t"};

// Links a copy of the mount point in front of the list; false (with the failure record
// written) when storage runs out.
bool addMountPoint(const char* mountPoint) {
  auto* elem = static_cast<MountElem*>(mem::allocate(sizeof(MountElem)));
  if (!elem) {
    QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
                 static_cast<int>(sizeof(MountElem)));
    return false;
  }
  elem->mountPoint = mem::duplicate(mountPoint);
  if (!elem->mountPoint) {
    std::free(elem);
    QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
                 static_cast<int>(std::strlen(mountPoint) + 1));
    return false;
  }
  elem->next = head;
  head = elem;
  return true;
}

}  // namespace

MountElem* mountListHead() { return head; }

void freeMemory() {
  QZR_TRACE_AS(kSite, "freeMemory", 2, "Entry.");
  MountElem* elem = head;
  while (elem) {
    MountElem* next = elem->next;
    std::free(elem->mountPoint);
    std::free(elem);
    elem = next;
  }
  head = nullptr;
  QZR_TRACE_AS(kSite, "freeMemory", 2, "Exit.");
}

void decodeMountField(char* field) {
  char* out = field;
  for (const char* in = field; *in;) {
    if (in[0] == '\\' && in[1] && in[2] && in[3]) {
      const char c = in[1] == '0' && in[2] == '4' && in[3] == '0'   ? ' '
                     : in[1] == '0' && in[2] == '1' && in[3] == '1' ? '\t'
                     : in[1] == '0' && in[2] == '1' && in[3] == '2' ? '\n'
                     : in[1] == '1' && in[2] == '3' && in[3] == '4' ? '\\'
                                                                    : '\0';
      if (c) {
        *out++ = c;
        in += 4;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
}

bool mountFields(std::string_view line, char* fields[3]) {
  // A NUL byte ends the line as it would a C string.
  line = line.substr(0, strnlen(line.data(), line.size()));
  std::string_view words[3];
  if (text::splitWords(line, kFieldSeparators, words, 3) < 3) return false;
  // Each field becomes a C string where it lies in the buffer: the byte after it is a separator,
  // the line's newline or NUL, or the buffer's terminator.
  for (int i = 0; i < 3; ++i) {
    fields[i] = const_cast<char*>(words[i].data());
    fields[i][words[i].size()] = '\0';
    decodeMountField(fields[i]);
  }
  return true;
}

bool isFilteredMount(const char* device, const char* type) {
  if (std::strcmp(device, "none") == 0 || std::strchr(device, ':')) return true;
  for (const char* t : kFilteredTypes) {
    if (std::strcmp(type, t) == 0) return true;
  }
  return false;
}

int buildMountList() {
  // Read whole, so that every line is seen whole however long it is (a mount with many overlay
  // layers writes options of several kilobytes). The buffer starts at 16 KiB and doubles up to
  // 1 GiB. A read error halfway keeps the bytes before it, and they are listed as they are.
  WholeFile file;
  const ReadResult read = file.read(kMounts);
  if (read == ReadResult::cannotOpen) {
    QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot open %s, returning NULL.", kMounts);
    return -1;
  }
  if (read == ReadResult::noMemory) {
    const std::size_t failedSize = file.failedSize();
    QZR_TRACE_AS(kSite, kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
                 failedSize > INT_MAX ? INT_MAX : static_cast<int>(failedSize));
    return -1;
  }
  head = nullptr;
  int count = 0;
  char* const buffer = file.data();
  std::string_view rest(buffer, file.size());
  for (std::string_view line; text::nextLine(rest, line);) {
    char* fields[3];
    if (!mountFields(line, fields)) continue;  // nothing to list
    char* const device = fields[0];
    char* const mountPoint = fields[1];
    char* const type = fields[2];
    QZR_TRACE_AS(kSite, kGetMountPoints, 3,
                 "Mount properties:  device: %s, type: %s, mount point: %s.", device, type,
                 mountPoint);
    if (isFilteredMount(device, type)) continue;
    QZR_TRACE_AS(kSite, kGetMountPoints, 3, "Mount point meets test criteria and will be added.");
    if (!addMountPoint(mountPoint)) {
      freeMemory();
      return -1;
    }
    ++count;
  }
  return count;
}

}  // namespace qzr::filesystem
