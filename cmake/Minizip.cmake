# minizip's archive reader (unzip.c, ioapi.c, and iowin32.c on Windows) as the static library
# `minizip`, over zlib. The sources are not part of this repository: tools/setup.sh unpacks
# them from Debian's zlib source package into ${VEXORA_DEPS:-$HOME/.cache/vexora-deps}.
include_guard(GLOBAL)

if(NOT VEXORA_MINIZIP_DIR)
  if(DEFINED ENV{VEXORA_DEPS} AND NOT "$ENV{VEXORA_DEPS}" STREQUAL "")
    set(VEXORA_MINIZIP_DIR "$ENV{VEXORA_DEPS}/zlib/contrib/minizip")
  else()
    set(VEXORA_MINIZIP_DIR "$ENV{HOME}/.cache/vexora-deps/zlib/contrib/minizip")
  endif()
endif()

set(_vexora_minizip_sources unzip.c ioapi.c)
if(WIN32)
  list(APPEND _vexora_minizip_sources iowin32.c)
endif()
foreach(_file IN LISTS _vexora_minizip_sources ITEMS unzip.h ioapi.h)
  if(NOT EXISTS "${VEXORA_MINIZIP_DIR}/${_file}")
    message(FATAL_ERROR
      "minizip source ${VEXORA_MINIZIP_DIR}/${_file} is missing. Run tools/setup.sh: it unpacks "
      "minizip from Debian's zlib source package into \${VEXORA_DEPS:-\$HOME/.cache/vexora-deps}. "
      "Or point -DVEXORA_MINIZIP_DIR=<dir> at an unpacked zlib/contrib/minizip.")
  endif()
endforeach()

if(WIN32)
  # Static zlib from Debian's libz-mingw-w64-dev, so the programs need no zlib1.dll beside them.
  set(_vexora_zlib_root "/usr/${VEXORA_MINGW_TRIPLE}")
  if(NOT VEXORA_MINGW_TRIPLE OR NOT EXISTS "${_vexora_zlib_root}/lib/libz.a" OR NOT EXISTS "${_vexora_zlib_root}/include/zlib.h")
    message(FATAL_ERROR "static zlib for ${VEXORA_MINGW_TRIPLE} not found in ${_vexora_zlib_root}: run tools/setup.sh (package libz-mingw-w64-dev).")
  endif()
  add_library(vexora_zlib STATIC IMPORTED GLOBAL)
  set_target_properties(vexora_zlib PROPERTIES
    IMPORTED_LOCATION "${_vexora_zlib_root}/lib/libz.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_vexora_zlib_root}/include")
  set(VEXORA_ZLIB vexora_zlib)
else()
  find_package(ZLIB REQUIRED)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_GLOBAL TRUE)
  set(VEXORA_ZLIB ZLIB::ZLIB)
endif()

list(TRANSFORM _vexora_minizip_sources PREPEND "${VEXORA_MINIZIP_DIR}/")
add_library(minizip STATIC ${_vexora_minizip_sources})
# Third-party code keeps its own flags: no -Werror, no GBK literals, warnings silenced.
target_compile_options(minizip PRIVATE -w)
# Archives are only read; the traditional encryption stays out.
target_compile_definitions(minizip PUBLIC NOUNCRYPT)
target_include_directories(minizip SYSTEM PUBLIC "${VEXORA_MINIZIP_DIR}")
target_link_libraries(minizip PUBLIC ${VEXORA_ZLIB})
