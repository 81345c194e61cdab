# Tests of the file library. The 32-bit PowerPC build runs them under qemu as well, where sizes
# of 2 GiB and more and time stamps past 2038 must come out the same.
qzr_add_gtest(file_test SOURCES QZRFile_test.cpp LIBS QZRFile_testing)
target_compile_definitions(file_test PRIVATE _TIME_BITS=64)  # to set those time stamps

# The CRC-32 module against zlib, where the target has it (the cross build's sysroot does not).
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  qzr_add_gtest(crc4_test SOURCES crc4_test.cpp LIBS QZRFile_testing z)
else()
  message(STATUS "crc4_test: no zlib for this target, not built")
endif()
