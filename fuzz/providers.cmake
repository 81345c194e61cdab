qzr_add_fuzzer(mounts SOURCES ${CMAKE_CURRENT_LIST_DIR}/mounts_fuzz.cpp LIBS QZRFileSystem_testing)
qzr_add_fuzzer(diskstats SOURCES ${CMAKE_CURRENT_LIST_DIR}/diskstats_fuzz.cpp LIBS QZRPhysicalDisk_testing)
qzr_add_fuzzer(netdev SOURCES ${CMAKE_CURRENT_LIST_DIR}/netdev_fuzz.cpp LIBS QZRNetworkInterface_testing)
qzr_add_fuzzer(process SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_fuzz.cpp LIBS QZRProcess_testing)
