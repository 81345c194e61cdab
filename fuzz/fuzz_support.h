// Feeding fuzz input to the kernel-file readers: the bytes become one file of a private /proc
// tree (in memory-backed /dev/shm where it exists) that the seam points at.
#ifndef QZR_FUZZ_SUPPORT_H
#define QZR_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qzr::fuzz {

// The tree's root, made once per process: "<root>/proc" exists.
const std::string& root();
// Writes the bytes to "<root>/proc/<relative>" (making folders), replacing what was there.
void put(const std::string& relative, const std::uint8_t* data, std::size_t size);
// Removes "<root>/proc/<relative>" if it exists.
void remove(const std::string& relative);

}  // namespace qzr::fuzz

#endif
