# The check that a library exports exactly what its version script makes global.
set(QZR_CHECK_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/../scripts/check-exports.sh)
cmake_path(NORMAL_PATH QZR_CHECK_EXPORTS)

# The export check also reads the library's ELF sections (readelf, which reads any target's
# files): no library runs code of its own at load or unload. Not in the sanitizer builds, whose
# instrumentation registers a constructor of its own in every library.
if(NOT (QZR_SANITIZE OR QZR_SANITIZE_THREAD))
  if(NOT CMAKE_READELF)
    find_program(CMAKE_READELF readelf)
  endif()
  if(NOT CMAKE_READELF)
    message(FATAL_ERROR "readelf not found: the export check needs it (binutils)")
  endif()
  set(QZR_CHECK_LOAD_CODE ${CMAKE_READELF})
endif()

# qzr_check_exports(<target> <version script>)
#
# Registers the test exports.<target>: the defined dynamic symbols of the built library (nm -D)
# must be exactly the names under global: of its version script, the one list of what it exports;
# and, outside the sanitizer builds, its .init_array and .fini_array must hold only the
# toolchain's entry. A relative path is taken from the calling directory. Registered with the C++
# tests only, and in a cross build only where the target's nm is known (CMAKE_NM, required with
# QZR_REQUIRE_TEST_DEPS).
function(qzr_check_exports target map)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "qzr_check_exports: no target ${target}")
  endif()
  cmake_path(ABSOLUTE_PATH map BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  if(NOT EXISTS ${map})
    message(FATAL_ERROR "qzr_check_exports: no version script ${map}")
  endif()
  if(NOT QZR_BUILD_TESTS)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_NM)
    if(QZR_REQUIRE_TEST_DEPS)
      message(FATAL_ERROR "exports.${target}: no nm for the target (CMAKE_NM of the toolchain)")
    endif()
    return()
  endif()
  add_test(NAME exports.${target}
    COMMAND ${QZR_CHECK_EXPORTS} ${CMAKE_NM} $<TARGET_FILE:${target}> ${map}
            ${QZR_CHECK_LOAD_CODE})
  set_tests_properties(exports.${target} PROPERTIES LABELS exports)
endfunction()

# qzr_add_provider(<name> SOURCES <file>... EXPORTS <version script>
#                  [OBJECTS <object library>...] [LIBS <library>...])
#
# Builds the provider library lib<name>.so from an object library <name>_core plus the shared
# object libraries named in OBJECTS (the list modules). The library carries the support code,
# links the trace library, and exports exactly what its version script lists (test
# exports.<name>).
#
# C++ tests link <name>_testing: the same objects without the version script, so they reach the
# internal functions and the /proc seam.
function(qzr_add_provider name)
  cmake_parse_arguments(P "" "EXPORTS" "SOURCES;OBJECTS;LIBS" ${ARGN})
  if(NOT P_EXPORTS)
    message(FATAL_ERROR "qzr_add_provider(${name}): no EXPORTS version script")
  endif()
  cmake_path(ABSOLUTE_PATH P_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  add_library(${name}_core OBJECT ${P_SOURCES})
  target_link_libraries(${name}_core PUBLIC qzr_support QZRNtvTrace_headers qzr_jni_headers ${P_OBJECTS} ${P_LIBS})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  set(objects $<TARGET_OBJECTS:${name}_core>)
  foreach(o ${P_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()

  add_library(${name} SHARED ${objects} $<TARGET_OBJECTS:qzr_support>)
  target_link_libraries(${name} PRIVATE QZRNtvTrace ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN"
    LINK_DEPENDS ${P_EXPORTS})
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${P_EXPORTS}" ${QZR_NO_UNDEFINED} "LINKER:--exclude-libs,ALL")
  set_property(GLOBAL APPEND PROPERTY QZR_PROVIDERS ${name})
  qzr_check_exports(${name} ${P_EXPORTS})

  add_library(${name}_testing INTERFACE)
  target_sources(${name}_testing INTERFACE ${objects} $<TARGET_OBJECTS:qzr_support>)
  target_link_libraries(${name}_testing INTERFACE ${name}_core QZRNtvTrace_capture)
endfunction()
