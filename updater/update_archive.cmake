# The update archive: its extraction (portable rules over minizip, cmake/Minizip.cmake,
# included by the top-level CMakeLists.txt) into an installation transaction, the entries'
# times and the publisher's signature; tested natively.
add_library(update_archive STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/extract.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/entry_times.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/archive_signature.cpp)
target_link_libraries(update_archive PUBLIC installation PRIVATE minizip)
vexora_target_settings(update_archive)

if(NOT WIN32)
  # The driver bench/extract_bench.sh times against Info-ZIP unzip.
  add_executable(extract_bench ${PROJECT_SOURCE_DIR}/bench/extract_bench.cpp)
  target_link_libraries(extract_bench PRIVATE update_archive)
  vexora_target_settings(extract_bench)
endif()
