# Windows test executables run under wine64, in a private prefix inside the build tree, on
# a private Xvfb display, with one Wine server kept alive for the whole run. 32-bit
# programs cannot execute on the build machines, so only the x86_64 build runs tests; the
# i686 build compiles the same tests to prove the code 32/64-clean.
set(VEXORA_WINE_SESSION ${CMAKE_BINARY_DIR}/wine)

if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT VEXORA_SKIP_TESTS)
  find_program(VEXORA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(VEXORA_WINE64 NAMES wine64)
  if(NOT VEXORA_WINE64)
    message(FATAL_ERROR "wine64 is missing: run tools/setup.sh")
  endif()
  set(VEXORA_RUN_WINE_TESTS ON)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/wine-run.sh ${VEXORA_WINE_SESSION})

  add_test(NAME wine_session_start COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/session.sh start ${VEXORA_WINE_SESSION})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_session_stop COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/session.sh stop ${VEXORA_WINE_SESSION})
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine)
else()
  set(VEXORA_RUN_WINE_TESTS OFF)
endif()

# A Windows test executable: built in every Windows configuration, run under Wine where
# the build can run it. Tests of one session run one at a time: they share the display,
# the mouse and the keyboard.
function(vexora_wine_test target)
  if(VEXORA_RUN_WINE_TESTS)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop TIMEOUT 600)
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
