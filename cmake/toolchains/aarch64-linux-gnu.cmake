# 64-bit ARM (ARMv8-A, little-endian), Debian's cross compiler (g++-aarch64-linux-gnu). The code is
# built for the base architecture; the CRC-32 module turns to the CRC32 and PMULL instructions at
# run time where the processor has them. Tests run under qemu-aarch64-static with the target's
# libraries (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_NM aarch64-linux-gnu-nm)
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
# Atomics inline (the base architecture's exclusive loads and stores) rather than through libgcc's
# outline helpers, which bring a constructor that reads the processor's capabilities at load: the
# libraries run no code at load.
set(CMAKE_C_FLAGS_INIT "-mno-outline-atomics")
set(CMAKE_CXX_FLAGS_INIT "-mno-outline-atomics")
