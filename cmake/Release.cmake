# The release: the run directory as the install step, the update archive made from it and
# the installer around it. `cmake --build --preset win32 --target release` makes all three
# in the build folder: run/, gx.zip (signed with the build's signing key, cmake/Signing.cmake)
# and vexora-setup.exe.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/viewer/sk DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/resources/common/changelog.txt DESTINATION . RENAME "更新日志.txt")

find_program(MAKENSIS makensis REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  set(VEXORA_INSTALLER_ARCH amd64)
else()
  set(VEXORA_INSTALLER_ARCH x86)
endif()

set(VEXORA_RUN_DIR ${CMAKE_BINARY_DIR}/run)
set(VEXORA_UPDATE_ARCHIVE ${CMAKE_BINARY_DIR}/gx.zip)
set(VEXORA_INSTALLER ${CMAKE_BINARY_DIR}/vexora-setup.exe)
# The ceiling of each shipped program's size, in bytes (1.2 MiB).
set(VEXORA_PROGRAM_SIZE_LIMIT 1258291 CACHE STRING "largest size a shipped program may have, in bytes")
add_custom_target(release
  # A fresh folder each time: nothing a program made while it was tried lands in a release.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VEXORA_RUN_DIR}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${VEXORA_RUN_DIR}
  COMMAND ${CMAKE_COMMAND} -DLIMIT=${VEXORA_PROGRAM_SIZE_LIMIT}
          -DFILES=$<TARGET_FILE:vexora>|$<TARGET_FILE:update>|$<TARGET_FILE:powoff>
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckSizes.cmake
  COMMAND ${PROJECT_SOURCE_DIR}/tools/make_update_archive.sh ${VEXORA_RUN_DIR} ${VEXORA_UPDATE_ARCHIVE}
  # Signed as this release: an updater applies it only over an older one.
  COMMAND ${Python3_EXECUTABLE} ${VEXORA_SIGNING_TOOL} sign ${VEXORA_UPDATE_ARCHIVE} ${VEXORA_SIGNING_KEY_FILE} ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${MAKENSIS} -V2 -DARCH=${VEXORA_INSTALLER_ARCH} -DRUN_DIR=${VEXORA_RUN_DIR} -DUNINSTALLER=$<TARGET_FILE:uninst>
          -DVERSION=${PROJECT_VERSION} -DVERSION_QUAD=${VEXORA_VERSION_QUAD}
          -DICON=${PROJECT_SOURCE_DIR}/resources/viewer/vexora.ico -DOUT_FILE=${VEXORA_INSTALLER}
          ${PROJECT_SOURCE_DIR}/installer/vexora.nsi
  BYPRODUCTS ${VEXORA_UPDATE_ARCHIVE} ${VEXORA_INSTALLER}
  COMMENT "run directory, gx.zip and the installer"
  VERBATIM)
add_dependencies(release vexora update powoff uninst)
