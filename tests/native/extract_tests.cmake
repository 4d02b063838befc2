# The archive extraction on real archives the tests write (and one Info-ZIP zip makes), and
# its installation all or nothing.
add_executable(extract_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_rules_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_fuzz_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/install_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_test_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/windows_like_file_system.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/zip_writer.cpp)
target_link_libraries(extract_tests PRIVATE updater_extract vexora_zlib GTest::gtest_main)
vexora_target_settings(extract_tests)
gtest_discover_tests(extract_tests DISCOVERY_MODE PRE_TEST)
