# The resumable download routine: portable, tested natively with a scripted transport.
add_library(updater_download STATIC ${CMAKE_CURRENT_SOURCE_DIR}/download.cpp ${CMAKE_CURRENT_SOURCE_DIR}/updater_display.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stall_watchdog.cpp ${CMAKE_CURRENT_SOURCE_DIR}/background_pieces.cpp)
find_package(Threads REQUIRED)
target_link_libraries(updater_download PUBLIC vx_shared Threads::Threads)
vexora_target_settings(updater_download)

if(WIN32)
  # The updater window over the routine and the extraction; the program and its UI tests.
  add_library(updater_window STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/win/updater_window.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/wininet_transport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/win_download_files.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/archive_download.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/bcrypt_signature_check.cpp)
  target_link_libraries(updater_window PUBLIC updater_download update_archive vx_shared_win shell32 comctl32
    version bcrypt)
  vexora_target_settings(updater_window)
  if(NOT VEXORA_SKIP_TESTS)
    # The tests' build lets them shorten the stall period; the shipped build cannot.
    target_compile_definitions(updater_window PRIVATE VEXORA_TEST_HOOKS)
  endif()

  vexora_windows_program(update
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win/main.cpp
    RC ${CMAKE_CURRENT_SOURCE_DIR}/win/update.rc
    LIBS updater_window)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/win/update.rc PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/updater/update.ico;${PROJECT_SOURCE_DIR}/resources/updater/background.jpg")
endif()

if(WIN32)
  # bench/download_bench.sh runs it under Wine.
  add_executable(download_bench ${PROJECT_SOURCE_DIR}/bench/download_bench.cpp)
  target_link_libraries(download_bench PRIVATE updater_window psapi)
  vexora_target_settings(download_bench)
  target_link_options(download_bench PRIVATE -static)
endif()
