# The reusable record list, compiled into the process library (52-byte records) and the disk
# library (340-byte records).
foreach(size 52 340)
  add_library(qzr_procargList_${size} OBJECT ${CMAKE_CURRENT_LIST_DIR}/procargList.cpp)
  target_include_directories(qzr_procargList_${size} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(qzr_procargList_${size} PUBLIC QZR_RECORD_SIZE=${size})
  target_link_libraries(qzr_procargList_${size} PUBLIC qzr_support)
endforeach()
