# zlib from Debian's source package (tools/fetch-source unpacks it into the build
# folder), built by us without a C library (Z_SOLO: the caller gives the memory).
set(KESTAL_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH "unpacked dependency sources")
file(GLOB zlib_dirs LIST_DIRECTORIES true "${KESTAL_DEPS_DIR}/zlib/zlib_*")
list(FILTER zlib_dirs EXCLUDE REGEX "\\.(tar|bz2|gz|xz)")
list(GET zlib_dirs 0 KESTAL_ZLIB_DIR)
if(NOT EXISTS "${KESTAL_ZLIB_DIR}/deflate.c")
  message(FATAL_ERROR "zlib sources missing under ${KESTAL_DEPS_DIR}/zlib (run make deps)")
endif()
set(KESTAL_ZLIB_DEFLATE_SOURCES deflate.c trees.c zutil.c crc32.c adler32.c)
list(TRANSFORM KESTAL_ZLIB_DEFLATE_SOURCES PREPEND ${KESTAL_ZLIB_DIR}/)
set(KESTAL_ZLIB_INFLATE_SOURCES inflate.c inftrees.c inffast.c)
list(TRANSFORM KESTAL_ZLIB_INFLATE_SOURCES PREPEND ${KESTAL_ZLIB_DIR}/)
