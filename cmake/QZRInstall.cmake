# What `cmake --install <build> --prefix <P>` puts in place, and the release archive CPack makes of
# it, in the GNUInstallDirs layout:
#
#   <libdir>/      the six provider libraries and libQZRNtvTrace (lib<Name>.so, .so.1, .so.1.0.0),
#                  and our libkstat.so.1 where it is built; each provider finds the libraries it
#                  needs beside itself (RUNPATH $ORIGIN)
#   <includedir>/  QZRNtvTrace.h, the trace interface
#   <datadir>/qzr-providers/java/qzr-host.jar   the Java host          } builds with Java only
#   <bindir>/qzr-snapshot                       the snapshot launcher  }
#
# Nothing else has an install rule: no tests, benchmarks and their floors, fuzzers, or the capture
# build of the trace library. Included at the end of the top CMakeLists.txt, once every target
# exists.
include(GNUInstallDirs)

get_property(_qzr_shipped GLOBAL PROPERTY QZR_PROVIDERS)
install(TARGETS ${_qzr_shipped} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET kstat)
  # Only the disk library's runtime dependency: kstat.h is not installed, so no libkstat.so link
  # for linkers either, where it would stand in for the platform's own library.
  install(TARGETS kstat LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/trace/include/QZRNtvTrace.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# _qzr_from_bindir(<var> <install path>)
#
# Sets <var> to where <install path> lies seen from the launcher's folder: relative, so the
# installed tree may be moved, unless the install dirs were given as absolute paths.
function(_qzr_from_bindir var path)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${path}")
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
    set(${var} ${path} PARENT_SCOPE)
  else()
    file(RELATIVE_PATH rel /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${path})
    set(${var} ${rel} PARENT_SCOPE)
  endif()
endfunction()

if(TARGET qzr_host)
  set(QZR_INSTALL_JAVADIR ${CMAKE_INSTALL_DATADIR}/qzr-providers/java)
  get_target_property(_qzr_jar qzr_host JAR_FILE)
  get_filename_component(_qzr_jar_name ${_qzr_jar} NAME)
  install(FILES ${_qzr_jar} DESTINATION ${QZR_INSTALL_JAVADIR})

  _qzr_from_bindir(QZR_LAUNCHER_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  _qzr_from_bindir(QZR_LAUNCHER_JAR ${QZR_INSTALL_JAVADIR}/${_qzr_jar_name})
  configure_file(${PROJECT_SOURCE_DIR}/scripts/qzr-snapshot.in
                 ${CMAKE_BINARY_DIR}/install/qzr-snapshot @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/qzr-snapshot DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The test installs into an empty prefix and runs the launcher with the build tree hidden.
  # Absolute install dirs would land outside any prefix, so it needs the usual relative ones.
  if(QZR_BUILD_TESTS AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}"
     AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}"
     AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
    get_filename_component(_qzr_java ${Java_JAVA_EXECUTABLE} REALPATH)
    if(TARGET kstat)
      set(_qzr_kstat 1)
    else()
      set(_qzr_kstat 0)
    endif()
    add_test(NAME install
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
              ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${_qzr_java}
              ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_BINDIR}
              ${QZR_INSTALL_JAVADIR}/${_qzr_jar_name} ${_qzr_kstat} ${PROJECT_VERSION})
    set_tests_properties(install PROPERTIES LABELS install SKIP_RETURN_CODE 77)
    # The Debian package of this build, installed with dpkg, run, removed and purged.
    add_test(NAME deb_install
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/deb_test.sh
              ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${_qzr_java})
    set_tests_properties(deb_install PROPERTIES LABELS install SKIP_RETURN_CODE 77)
  endif()
endif()

# One archive a target: qzr-providers-<version>-<system>-<processor>.tar.gz, the processor as the
# build (or its toolchain file) names it: x86_64, powerpc, sparc, aarch64. scripts/release.sh
# makes them, and the Debian packages from the same install (packaging/debian/mkdeb.sh).
set(CPACK_PACKAGE_NAME qzr-providers)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Native resource providers of the endpoint and their Java host")
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_GENERATOR TGZ)
include(CPack)
