# zlib and minizip's archive reader (unzip.c, ioapi.c, and iowin32.c on Windows) as the static
# libraries `vexora_zlib` and `minizip`, both built from one Debian source package of zlib:
# the version cmake/zlib-source-version records, in every configuration. The sources are not
# part of this repository: tools/setup.sh fetches exactly that version and unpacks it into
# ${VEXORA_DEPS:-$HOME/.cache/vexora-deps}/zlib with a stamp of the version, which is checked
# here.
include_guard(GLOBAL)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/zlib-source-version VEXORA_ZLIB_SOURCE_VERSION LIMIT_COUNT 1)
string(STRIP "${VEXORA_ZLIB_SOURCE_VERSION}" VEXORA_ZLIB_SOURCE_VERSION)
if(NOT VEXORA_ZLIB_SOURCE_DIR)
  if(DEFINED ENV{VEXORA_DEPS} AND NOT "$ENV{VEXORA_DEPS}" STREQUAL "")
    set(VEXORA_ZLIB_SOURCE_DIR "$ENV{VEXORA_DEPS}/zlib")
  else()
    set(VEXORA_ZLIB_SOURCE_DIR "$ENV{HOME}/.cache/vexora-deps/zlib")
  endif()
endif()
set(_vexora_zlib_stamp "${VEXORA_ZLIB_SOURCE_DIR}/.vexora-zlib-source-version")
set(_vexora_zlib_found "none")
if(EXISTS "${_vexora_zlib_stamp}")
  file(STRINGS "${_vexora_zlib_stamp}" _vexora_zlib_found LIMIT_COUNT 1)
endif()
if(NOT _vexora_zlib_found STREQUAL VEXORA_ZLIB_SOURCE_VERSION)
  message(FATAL_ERROR
    "${VEXORA_ZLIB_SOURCE_DIR} does not hold Debian's zlib source ${VEXORA_ZLIB_SOURCE_VERSION} "
    "(cmake/zlib-source-version); its stamp says ${_vexora_zlib_found}. Run tools/setup.sh: it fetches "
    "that version into \${VEXORA_DEPS:-\$HOME/.cache/vexora-deps}/zlib. Or point "
    "-DVEXORA_ZLIB_SOURCE_DIR=<dir> at a folder setup.sh unpacked.")
endif()
# A new recorded version, or a folder fetched again, configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/zlib-source-version "${_vexora_zlib_stamp}")
set(VEXORA_MINIZIP_DIR "${VEXORA_ZLIB_SOURCE_DIR}/contrib/minizip")
# The folder of the cache is nobody's business in a program (see the top-level CMakeLists.txt).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${VEXORA_ZLIB_SOURCE_DIR}=zlib>")

# Third-party code keeps its own flags: no -Werror, no GBK literals, warnings silenced.
# zlib: the inflater the extraction uses with its CRC-32 (the updater checks each file
# against it), and the deflater the tests write archives with. A static program takes only
# the parts it calls, so no zlib1.dll lies beside the programs.
set(_vexora_zlib_sources adler32.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c zutil.c)
list(TRANSFORM _vexora_zlib_sources PREPEND "${VEXORA_ZLIB_SOURCE_DIR}/")
add_library(vexora_zlib STATIC ${_vexora_zlib_sources})
target_compile_options(vexora_zlib PRIVATE -w)
target_include_directories(vexora_zlib SYSTEM PUBLIC "${VEXORA_ZLIB_SOURCE_DIR}")

set(_vexora_minizip_sources unzip.c ioapi.c)
if(WIN32)
  list(APPEND _vexora_minizip_sources iowin32.c)
endif()
list(TRANSFORM _vexora_minizip_sources PREPEND "${VEXORA_MINIZIP_DIR}/")
add_library(minizip STATIC ${_vexora_minizip_sources})
target_compile_options(minizip PRIVATE -w)
# Archives are only read; the traditional encryption stays out.
target_compile_definitions(minizip PUBLIC NOUNCRYPT)
target_include_directories(minizip SYSTEM PUBLIC "${VEXORA_MINIZIP_DIR}")
target_link_libraries(minizip PUBLIC vexora_zlib)
