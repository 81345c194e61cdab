# The generic list, compiled into the network interface and file libraries.
add_library(qzr_genericList OBJECT ${CMAKE_CURRENT_LIST_DIR}/genericList.cpp)
target_include_directories(qzr_genericList PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qzr_genericList PUBLIC qzr_support)
