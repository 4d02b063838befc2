# The archive extraction: portable rules over minizip (cmake/Minizip.cmake, included by the
# top-level CMakeLists.txt) and a file-system seam, tested natively.

set(_updater_extract_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/extract.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_system.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/install.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_record.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/archive_paths.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/entry_times.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/archive_signature.cpp)
if(WIN32)
  list(APPEND _updater_extract_sources ${CMAKE_CURRENT_SOURCE_DIR}/win/win_file_system.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/run_directory_tidy.cpp)
else()
  list(APPEND _updater_extract_sources ${CMAKE_CURRENT_SOURCE_DIR}/posix_file_system.cpp)
endif()
add_library(updater_extract STATIC ${_updater_extract_sources})
target_link_libraries(updater_extract PUBLIC vx_shared PRIVATE minizip)
if(WIN32)
  target_link_libraries(updater_extract PUBLIC vx_shared_win)
endif()
vexora_target_settings(updater_extract)

if(NOT WIN32)
  # The driver bench/extract_bench.sh times against Info-ZIP unzip.
  add_executable(extract_bench ${PROJECT_SOURCE_DIR}/bench/extract_bench.cpp)
  target_link_libraries(extract_bench PRIVATE updater_extract)
  vexora_target_settings(extract_bench)
endif()
