# The key that signs the update archive, and its public half built into the updater.
#
# VEXORA_SIGNING_KEY (a cache setting, or the environment variable of that name at the first
# configure) names the publisher's private key: a P-256 key in a PEM file that stays outside
# the repository. Without it, the build folder makes its own development key once, in
# signing/development-key.pem, and its programs accept only archives signed with that key.
include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(VEXORA_OPENSSL openssl)
if(NOT VEXORA_OPENSSL)
  message(FATAL_ERROR "openssl is missing: run tools/setup.sh (it signs the update archive).")
endif()

set(VEXORA_SIGNING_KEY "$ENV{VEXORA_SIGNING_KEY}" CACHE FILEPATH
  "the publisher's P-256 private key (PEM) that signs gx.zip; empty: this build folder's development key")
set(VEXORA_SIGNING_TOOL ${PROJECT_SOURCE_DIR}/tools/update_signing.py)

if(VEXORA_SIGNING_KEY)
  if(NOT IS_ABSOLUTE "${VEXORA_SIGNING_KEY}" OR NOT EXISTS "${VEXORA_SIGNING_KEY}")
    message(FATAL_ERROR "VEXORA_SIGNING_KEY must name an existing key file by its full path: ${VEXORA_SIGNING_KEY}")
  endif()
  set(VEXORA_SIGNING_KEY_FILE "${VEXORA_SIGNING_KEY}")
else()
  set(VEXORA_SIGNING_KEY_FILE ${CMAKE_BINARY_DIR}/signing/development-key.pem)
  if(NOT EXISTS ${VEXORA_SIGNING_KEY_FILE})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/signing)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${VEXORA_SIGNING_TOOL} new-key ${VEXORA_SIGNING_KEY_FILE}
      RESULT_VARIABLE _vexora_key_result)
    if(NOT _vexora_key_result EQUAL 0)
      message(FATAL_ERROR "could not make the development signing key ${VEXORA_SIGNING_KEY_FILE}")
    endif()
  endif()
  message(STATUS "gx.zip is signed with this build folder's development key ${VEXORA_SIGNING_KEY_FILE}")
endif()
# Another key file means other programs.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEXORA_SIGNING_KEY_FILE})

execute_process(COMMAND ${Python3_EXECUTABLE} ${VEXORA_SIGNING_TOOL} public-key ${VEXORA_SIGNING_KEY_FILE}
  OUTPUT_VARIABLE _vexora_public_key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _vexora_key_result)
if(NOT _vexora_key_result EQUAL 0)
  message(FATAL_ERROR "no P-256 public key in ${VEXORA_SIGNING_KEY_FILE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " VEXORA_UPDATE_KEY_BYTES "${_vexora_public_key}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/update_key.h.in ${CMAKE_BINARY_DIR}/generated/updater/update_key.h @ONLY)
