# SHA-256 against published and hashlib digests, in pieces, and its two implementations
# against each other.
add_executable(sha256_tests ${CMAKE_CURRENT_SOURCE_DIR}/native/sha256_test.cpp)
target_link_libraries(sha256_tests PRIVATE vx_shared GTest::gtest_main)
vexora_target_settings(sha256_tests)
gtest_discover_tests(sha256_tests DISCOVERY_MODE PRE_TEST)
