# Sources of the CRC-32 module of the file library.
set(QZR_CRC4_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crc4.cpp
)
