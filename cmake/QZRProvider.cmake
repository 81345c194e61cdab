# qzr_add_provider(<name> SOURCES <file>... EXPORTS <version script>
#                  [OBJECTS <object library>...] [LIBS <library>...])
#
# Builds the provider library lib<name>.so from an object library <name>_core plus the shared
# object libraries named in OBJECTS (the list modules). The library carries the support code,
# links the trace library, and exports exactly what its version script lists.
#
# C++ tests link <name>_testing: the same objects without the version script, so they reach the
# internal functions and the /proc seam.
function(qzr_add_provider name)
  cmake_parse_arguments(P "" "EXPORTS" "SOURCES;OBJECTS;LIBS" ${ARGN})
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

  add_library(${name}_testing INTERFACE)
  target_sources(${name}_testing INTERFACE ${objects} $<TARGET_OBJECTS:qzr_support>)
  target_link_libraries(${name}_testing INTERFACE ${name}_core QZRNtvTrace_capture)
endfunction()
