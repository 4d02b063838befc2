# Windows test executables run under Wine in the WoW64 environment (tests/wine/wow64.sh),
# in a private prefix inside the build tree, on a private Xvfb display, with one Wine server
# kept alive for the whole run. The i686 build, which users get, is the one tested; see
# VEXORA_WINE_TESTS for what the x86-64 build runs.
set(VEXORA_WINE_SESSION ${CMAKE_BINARY_DIR}/wine)
set(VEXORA_WINE_TESTS "all" CACHE STRING
  "which Windows tests run under Wine: all, or a regular expression of test executables")

if(NOT VEXORA_SKIP_TESTS)
  set(VEXORA_WOW64 "$ENV{VEXORA_WOW64}")
  if(NOT VEXORA_WOW64)
    set(VEXORA_WOW64 /var/cache/vexora/sid)
  endif()
  if(NOT IS_DIRECTORY ${VEXORA_WOW64}/usr/lib/x86_64-linux-gnu/wine/i386-windows)
    message(FATAL_ERROR "no WoW64 Wine in ${VEXORA_WOW64}: run tools/setup.sh")
  endif()
  set(VEXORA_RUN_WINE_TESTS ON)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/wine-run.sh ${VEXORA_WINE_SESSION})

  add_test(NAME wine_session_start COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/session.sh start ${VEXORA_WINE_SESSION})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_session_stop COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/session.sh stop ${VEXORA_WINE_SESSION})
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)

  # A second session, a standard user's (see session.sh): what the suite's users are on
  # Windows, where the system folders and Program Files take no file from them.
  set(VEXORA_WINE_USER_SESSION ${CMAKE_BINARY_DIR}/wine-user)
  add_test(NAME wine_user_session_start COMMAND env VEXORA_WINE_USER=vexora-user
    ${PROJECT_SOURCE_DIR}/tests/wine/session.sh start ${VEXORA_WINE_USER_SESSION})
  set_tests_properties(wine_user_session_start PROPERTIES FIXTURES_SETUP wine_user TIMEOUT 300)
  add_test(NAME wine_user_session_stop COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/session.sh stop ${VEXORA_WINE_USER_SESSION})
  set_tests_properties(wine_user_session_stop PROPERTIES FIXTURES_CLEANUP wine_user)
else()
  set(VEXORA_RUN_WINE_TESTS OFF)
endif()

# A Windows test executable: built in every Windows configuration, run under Wine where
# the configuration runs it. Tests of one session run one at a time: they share the
# display, the mouse and the keyboard. Returns in RUNS whether it runs here.
function(vexora_wine_test target)
  if(VEXORA_RUN_WINE_TESTS AND (VEXORA_WINE_TESTS STREQUAL "all" OR target MATCHES "${VEXORA_WINE_TESTS}"))
    add_test(NAME ${target} COMMAND ${target})
    # The updater's tests hold real stall periods (about 160 s) beside everything the i686
    # programs do, which may run emulated on a busy machine: the time-out is a safety net.
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop TIMEOUT 1200)
  endif()
endfunction()

# A Windows test executable run as the standard user, in that user's session.
function(vexora_standard_user_test target)
  if(VEXORA_RUN_WINE_TESTS AND (VEXORA_WINE_TESTS STREQUAL "all" OR target MATCHES "${VEXORA_WINE_TESTS}"))
    add_test(NAME ${target} COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-run.sh ${VEXORA_WINE_USER_SESSION}
      $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_user RESOURCE_LOCK wine_user_desktop TIMEOUT 900)
  endif()
endfunction()

# A loopback site as a fixture of the Wine tests: SCRIPT start DIR START_ARGS... before the
# first test that requires NAME, SCRIPT stop DIR after the last.
function(vexora_site_fixture name script dir)
  if(VEXORA_RUN_WINE_TESTS)
    add_test(NAME ${name}_start COMMAND ${script} start ${dir} ${ARGN})
    set_tests_properties(${name}_start PROPERTIES FIXTURES_SETUP ${name})
    add_test(NAME ${name}_stop COMMAND ${script} stop ${dir})
    set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${name})
  endif()
endfunction()
