# qzr_add_provider(<name> SOURCES <file>... EXPORTS <version script> [LIBS <target>...])
#
# Builds the provider library lib<name>.so from an object library <name>_core, which the C++ tests
# link directly (they reach the internal functions and the /proc seam). The library carries the
# shared support code, links the trace library, and exports exactly what its version script lists.
function(qzr_add_provider name)
  cmake_parse_arguments(P "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${name}_core OBJECT ${P_SOURCES})
  target_link_libraries(${name}_core PUBLIC qzr_support QZRNtvTrace_headers qzr_jni_headers ${P_LIBS})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_core> $<TARGET_OBJECTS:qzr_support>)
  target_link_libraries(${name} PRIVATE QZRNtvTrace ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN"
    LINK_DEPENDS ${P_EXPORTS})
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${P_EXPORTS}" "LINKER:--no-undefined" "LINKER:--exclude-libs,ALL")
  set_property(GLOBAL APPEND PROPERTY QZR_PROVIDERS ${name})
endfunction()
