# Tests of the file library.
qzr_add_gtest(file_test SOURCES QZRFile_test.cpp LIBS QZRFile_testing z)

# The attribute collection built for 32-bit big-endian PowerPC and run under the emulator: files
# of 2 GiB and more and time stamps past 2038 must be described there too.
if(NOT QZR_SANITIZE)
  get_target_property(_file_sources QZRFile_core SOURCES)
  set(_file_32bit_sources)
  foreach(s ${_file_sources})
    if(s MATCHES "Jni")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${s})
      set(s ${CMAKE_SOURCE_DIR}/Providers/common/${s})
    endif()
    list(APPEND _file_32bit_sources ${s})
  endforeach()
  add_test(NAME file_32bit
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/file_32bit.sh ${CMAKE_CURRENT_BINARY_DIR}/file_32bit
            ${_file_32bit_sources})
  set_tests_properties(file_32bit PROPERTIES LABELS cpp SKIP_RETURN_CODE 77)
endif()
