# Common settings of the suite's own targets (never applied to third-party code).
function(vexora_target_settings target)
  target_compile_options(${target} PRIVATE ${VEXORA_WARNINGS} ${VEXORA_CHARSET_FLAGS})
  if(WIN32)
    # The ANSI forms of the Windows functions, and nothing of the old min/max macros.
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  endif()
endfunction()

# A Windows program of the suite: static, GUI subsystem, with its resource script.
function(vexora_windows_program target)
  cmake_parse_arguments(P "" "OUTPUT_NAME;RC" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} WIN32 ${P_SOURCES} ${P_RC})
  vexora_target_settings(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  # Stripped (-s): users download these programs with every update, and symbols serve
  # nobody on their machines.
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -mwindows -s)
  if(P_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()
