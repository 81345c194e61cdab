# 32-bit big-endian SPARC (V8+), Debian's 64-bit SPARC cross compiler with its 32-bit multilib
# (g++-12-multilib-sparc64-linux-gnu) and -m32. Tests run under qemu-sparc32plus-static
# (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc)
set(CMAKE_C_COMPILER sparc64-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER sparc64-linux-gnu-g++-12)
set(CMAKE_NM sparc64-linux-gnu-nm)
# SPARC traps on a misaligned load where qemu quietly does it, so the build reports every cast
# that raises a pointer's alignment.
set(CMAKE_C_FLAGS_INIT "-m32 -Wcast-align=strict")
set(CMAKE_CXX_FLAGS_INIT "-m32 -Wcast-align=strict")
set(CMAKE_FIND_ROOT_PATH /usr/sparc64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The 32-bit libraries sit in lib32 of the cross root, while the binaries ask for
# /lib/ld-linux.so.2 and qemu looks for it under <-L folder>/lib. So the build tree gets a folder
# whose lib is a link to lib32, and qemu is pointed there. Test projects CMake builds to probe the
# compiler read this file too; they run nothing and get no link.
set(QZR_SPARC32_LIBS /usr/sparc64-linux-gnu/lib32)
set(QZR_SPARC32_ROOT ${CMAKE_BINARY_DIR}/sparc32-root)
get_property(_qzr_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _qzr_in_try_compile AND NOT EXISTS ${QZR_SPARC32_ROOT}/lib)
  file(MAKE_DIRECTORY ${QZR_SPARC32_ROOT})
  file(CREATE_LINK ${QZR_SPARC32_LIBS} ${QZR_SPARC32_ROOT}/lib SYMBOLIC)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc32plus-static -L ${QZR_SPARC32_ROOT})
