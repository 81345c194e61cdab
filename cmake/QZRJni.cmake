# Finds jni.h. Only the headers are needed: the libraries are loaded by a JVM and never link one.
# JAVA_HOME (cache or environment) wins; otherwise the JDK that javac belongs to, then the
# system's JVM folder.
set(_jni_hints)
if(JAVA_HOME)
  list(APPEND _jni_hints ${JAVA_HOME})
endif()
if(DEFINED ENV{JAVA_HOME})
  list(APPEND _jni_hints $ENV{JAVA_HOME})
endif()
find_program(_qzr_javac javac NO_CMAKE_FIND_ROOT_PATH)
if(_qzr_javac)
  get_filename_component(_javac_real ${_qzr_javac} REALPATH)
  get_filename_component(_jdk_bin ${_javac_real} DIRECTORY)
  get_filename_component(_jdk_home ${_jdk_bin} DIRECTORY)
  list(APPEND _jni_hints ${_jdk_home})
endif()
file(GLOB _jvm_dirs /usr/lib/jvm/java-17-openjdk-* /usr/lib/jvm/*)
list(APPEND _jni_hints ${_jvm_dirs})

find_path(QZR_JNI_INCLUDE_DIR jni.h HINTS ${_jni_hints} PATH_SUFFIXES include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
find_path(QZR_JNI_MD_INCLUDE_DIR jni_md.h HINTS ${QZR_JNI_INCLUDE_DIR}/linux NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT QZR_JNI_INCLUDE_DIR OR NOT QZR_JNI_MD_INCLUDE_DIR)
  message(FATAL_ERROR "jni.h not found: install a JDK (openjdk-17-jdk) or set JAVA_HOME")
endif()
add_library(qzr_jni_headers INTERFACE)
target_include_directories(qzr_jni_headers SYSTEM INTERFACE ${QZR_JNI_INCLUDE_DIR} ${QZR_JNI_MD_INCLUDE_DIR})
