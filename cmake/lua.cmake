# The Lua interpreter from Debian's source package (fetched by tools/fetch-source
# into the dependency cache), built by us as C++ so that a Lua error unwinds the C++
# frames it passes through as an exception and runs their cleanups. Only the core,
# the auxiliary library and the libraries the init program opens are compiled; no
# POSIX or dynamic-loading features (no popen, no C modules).
#
# kestal_lua_library(NAME FLAGS...) makes the static library NAME; users of lua.h
# link it and get its include path and the climits pre-include that lua.h needs in
# C++ (the cross compiler's limits.h gives LLONG_MAX only to C99).
set(KESTAL_DEPS_DIR "${CMAKE_BINARY_DIR}/../deps" CACHE PATH "unpacked dependency sources")
file(GLOB lua_h ${KESTAL_DEPS_DIR}/lua/*/src/lua.h)
if(NOT lua_h)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fetch-source
                          ${KESTAL_DEPS_DIR} lua RESULT_VARIABLE fetch_result)
  file(GLOB lua_h ${KESTAL_DEPS_DIR}/lua/*/src/lua.h)
  if(NOT fetch_result EQUAL 0 OR NOT lua_h)
    message(FATAL_ERROR "the Lua sources could not be fetched into ${KESTAL_DEPS_DIR}/lua")
  endif()
endif()
get_filename_component(KESTAL_LUA_SRC ${lua_h} DIRECTORY)

set(KESTAL_LUA_FILES lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject
    lopcodes lparser lstate lstring ltable ltm lundump lvm lzio
    lauxlib lbaselib loadlib ltablib liolib lstrlib ldblib)

function(kestal_lua_library name)
  set(sources "")
  foreach(f ${KESTAL_LUA_FILES})
    list(APPEND sources ${KESTAL_LUA_SRC}/${f}.c)
  endforeach()
  set_source_files_properties(${sources} PROPERTIES LANGUAGE CXX)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} SYSTEM PUBLIC ${KESTAL_LUA_SRC} ${CMAKE_SOURCE_DIR}/tesk/lua)
  target_compile_options(${name} PUBLIC "SHELL:-include climits")
  target_compile_options(${name} PRIVATE ${ARGN} -w)
  target_compile_definitions(${name} PRIVATE
    "LUA_PATH_DEFAULT=\"rom/?.lua\"" "LUA_CPATH_DEFAULT=\"\"")
endfunction()

# kestal_embed(OUT SYMBOL FILE): a C++ source OUT that defines the bytes of FILE as
# `extern const char SYMBOL[]` and their number as `extern const unsigned SYMBOL_size`.
function(kestal_embed out symbol file)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
endfunction()
