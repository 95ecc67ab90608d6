# Turns one data file into a C++ source that holds its bytes as a
# `const unsigned char[]` and a function returning them as a string_view.
# Run in script mode on the build host (also for the Windows cross build):
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<identifier> -P embed_file.cmake
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
  message(FATAL_ERROR "embed_file.cmake: '${NAME}' is not an identifier")
endif()

file(SIZE "${INPUT}" size)
file(READ "${INPUT}" hex HEX)
# Sixteen bytes per line, each written as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

get_filename_component(source_name "${INPUT}" NAME)
set(text "// Generated from ${source_name} by embed_file.cmake at build time; do not edit.
#include <cstddef>
#include <string_view>

namespace model::embedded {
namespace {
// The document's bytes, followed by one zero byte that is not part of it (so
// that an empty document still makes a valid array).
const unsigned char ${NAME}_bytes[] = {
${bytes}
0x00};
}  // namespace

std::string_view ${NAME}() {
    return {reinterpret_cast<const char*>(${NAME}_bytes), ${size}};
}
}  // namespace model::embedded
")
# Rewrite only on change, so that an unchanged document does not recompile.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
