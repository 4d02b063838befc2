# The archive extraction on real archives the tests write (and one Info-ZIP zip makes), and
# its installation all or nothing.
add_executable(extract_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_rules_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_fuzz_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/install_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/installer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/extract_test_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/windows_like_file_system.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/zip_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native/archive_signature_test.cpp)
# The signature tests sign with the release tool and check with OpenSSL.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(extract_tests PRIVATE installer_logic update_archive vexora_zlib OpenSSL::Crypto GTest::gtest_main)
target_compile_definitions(extract_tests PRIVATE "UPDATE_SIGNING_TOOL=\"${PROJECT_SOURCE_DIR}/tools/update_signing.py\"")
vexora_target_settings(extract_tests)
gtest_discover_tests(extract_tests DISCOVERY_MODE PRE_TEST)
