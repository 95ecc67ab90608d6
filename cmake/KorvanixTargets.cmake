# Project-wide compile settings and helper functions for libraries, tests and fuzz targets.

add_library(kx_options INTERFACE)
target_compile_options(kx_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
if(WIN32)
  target_compile_definitions(kx_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_options(kx_options INTERFACE -static -static-libgcc -static-libstdc++)
  # GCC 12 warns falsely inside libstdc++'s string code at -O2 (-Wrestrict).
  target_compile_options(kx_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(KORVANIX_SANITIZE)
  target_compile_options(kx_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kx_options INTERFACE -fsanitize=address,undefined)
endif()
# kx_gl_tests(test...): tests whose programs load the system's OpenGL driver
# (Mesa's, with its threads). Under the sanitizers the leak check at such a
# program's end now and then follows a stale entry of its record of dynamic
# TLS ("Tracer caught signal 11", a DTLS block at a small address) and the
# program ends with 1; without that record (its __tls_get_addr hook off) it
# does not. Leaks are still checked.
function(kx_gl_tests)
  if(KORVANIX_SANITIZE)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
  endif()
endfunction()

if(KORVANIX_FUZZ)
  target_compile_options(kx_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(kx_options INTERFACE -fsanitize=address,undefined)
endif()

# kx_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [DIR dir])
# A static library whose public headers live in <dir>/include (dir: the
# current source folder unless given).
function(kx_library name)
  cmake_parse_arguments(A "" "DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_DIR}/include PRIVATE ${A_DIR}/src)
  target_link_libraries(${name} PUBLIC kx_options ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# kx_test(name SOURCES ... LIBS ... [LINUX_ONLY] [WINDOWS_ONLY])
# One GoogleTest program, registered as one ctest test. Under the Windows
# cross build ctest runs it through wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(kx_test name)
  cmake_parse_arguments(A "LINUX_ONLY;WINDOWS_ONLY" "" "SOURCES;LIBS" ${ARGN})
  if(KORVANIX_FUZZ)
    return()
  endif()
  if(A_LINUX_ONLY AND WIN32)
    return()
  endif()
  if(A_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kx_options ${A_LIBS} kx::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/testing)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR};KX_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# kx_fuzz(name SOURCES ... LIBS ...)
# The fuzz target's corpus lives in fuzz/corpus/<name>, its committed crashes in
# fuzz/crashes/<name>. With KORVANIX_FUZZ the target is a libFuzzer program;
# otherwise it is linked with a plain driver that replays every corpus and
# crash file, and that replay is a test.
# The fuzz targets are Linux tools: the Windows build has none.
function(kx_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    return()
  endif()
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(crashes ${PROJECT_SOURCE_DIR}/fuzz/crashes/${name})
  if(KORVANIX_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE kx_options ${A_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_${name} PRIVATE kx_options ${A_LIBS})
    add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${corpus} ${crashes})
  endif()
endfunction()

# kx_module(name [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [EXCLUDE ...]
#           [DIR dir] [SOURCE_DIRS dir...] [INCLUDE_DIR dir] [TESTS_DIR dir] [FUZZ_DIR dir]
#           [TESTSUPPORT_DIR dir] [TESTSUPPORT_NAME name])
# The standard shape of a library folder:
#   src/*.cpp          the library (files ending _win32.cpp build only for
#                      Windows, files ending _linux.cpp only for Linux; names
#                      listed in EXCLUDE stay out, e.g. a program's main.cpp)
#   include/           its public headers
#   testsupport/*.cpp  an optional test-support library <name>_testsupport
#                      (payload builders and the like), with headers in testsupport/
#                      (files ending _win32.cpp / _linux.cpp: that platform only)
#   tests/*.cpp        one GoogleTest program <name>_tests (files ending
#                      _win32_test.cpp / _linux_test.cpp: that platform only)
#   fuzz/*.cpp         one fuzz target per file, named after the file
# A module laid out otherwise names its folders: DIR (default the current
# source folder) holds include/, and relative to it SOURCE_DIRS (default src),
# TESTS_DIR (tests), FUZZ_DIR (fuzz) and TESTSUPPORT_DIR (testsupport), NONE
# for a part it does not have; TESTSUPPORT_NAME names the test-support library.
# INCLUDE_DIR (relative to DIR) is a further public header folder: a program
# in layered libraries keeps each layer's headers beside its sources and
# includes them by layer (apps/tessarwind: INCLUDE_DIR src,
# "core/settings.hpp").
function(kx_module name)
  cmake_parse_arguments(A "" "DIR;INCLUDE_DIR;TESTS_DIR;FUZZ_DIR;TESTSUPPORT_DIR;TESTSUPPORT_NAME"
                        "DEPS;PRIVATE_DEPS;TEST_DEPS;EXCLUDE;SOURCE_DIRS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT A_SOURCE_DIRS)
    set(A_SOURCE_DIRS src)
  endif()
  foreach(part TESTS FUZZ TESTSUPPORT)
    string(TOLOWER ${part} folder)
    if(NOT A_${part}_DIR)
      set(A_${part}_DIR ${folder})
    endif()
  endforeach()
  if(NOT A_TESTSUPPORT_NAME)
    set(A_TESTSUPPORT_NAME ${name}_testsupport)
  endif()
  set(src_dirs "")
  set(srcs "")
  foreach(d IN LISTS A_SOURCE_DIRS)
    list(APPEND src_dirs ${A_DIR}/${d})
    file(GLOB part_srcs CONFIGURE_DEPENDS ${A_DIR}/${d}/*.cpp)
    list(APPEND srcs ${part_srcs})
  endforeach()
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  kx_library(${name} SOURCES ${srcs} PUBLIC_LIBS ${A_DEPS} PRIVATE_LIBS ${A_PRIVATE_DEPS} DIR ${A_DIR})
  if(A_INCLUDE_DIR)
    target_include_directories(${name} PUBLIC ${A_DIR}/${A_INCLUDE_DIR})
  endif()

  set(support_lib "")
  set(ts "")
  if(NOT A_TESTSUPPORT_DIR STREQUAL "NONE")
    file(GLOB ts CONFIGURE_DEPENDS ${A_DIR}/${A_TESTSUPPORT_DIR}/*.cpp)
  endif()
  if(WIN32)
    list(FILTER ts EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER ts EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(ts)
    add_library(${A_TESTSUPPORT_NAME} STATIC ${ts})
    target_include_directories(${A_TESTSUPPORT_NAME} PUBLIC ${A_DIR}/${A_TESTSUPPORT_DIR})
    target_link_libraries(${A_TESTSUPPORT_NAME} PUBLIC ${name} ${A_TEST_DEPS})
    set(support_lib ${A_TESTSUPPORT_NAME})
  endif()

  set(tests "")
  if(NOT A_TESTS_DIR STREQUAL "NONE")
    file(GLOB tests CONFIGURE_DEPENDS ${A_DIR}/${A_TESTS_DIR}/*.cpp)
  endif()
  if(WIN32)
    list(FILTER tests EXCLUDE REGEX "_linux_test\\.cpp$")
  else()
    list(FILTER tests EXCLUDE REGEX "_win32_test\\.cpp$")
  endif()
  if(tests)
    kx_test(${name}_tests SOURCES ${tests} LIBS ${name} ${support_lib} ${A_TEST_DEPS})
    if(TARGET ${name}_tests)
      target_include_directories(${name}_tests PRIVATE ${src_dirs} ${A_DIR}/${A_TESTS_DIR})
    endif()
  endif()

  set(fuzzers "")
  if(NOT A_FUZZ_DIR STREQUAL "NONE")
    file(GLOB fuzzers CONFIGURE_DEPENDS ${A_DIR}/${A_FUZZ_DIR}/*.cpp)
  endif()
  foreach(f IN LISTS fuzzers)
    get_filename_component(fname ${f} NAME_WE)
    kx_fuzz(${fname} SOURCES ${f} LIBS ${name} ${support_lib})
  endforeach()
endfunction()

# kx_forbid_links(<library> TARGETS <target>...)
# A layer that must stay portable (a program's core, the portable helpers)
# may not link <library>, neither itself nor through anything it links
# (private links of static libraries included): configuring fails if one
# does. The check runs once every folder has defined its targets, so a
# library defined later is followed too.
function(kx_forbid_links library)
  cmake_parse_arguments(A "" "" "TARGETS" ${ARGN})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _kx_check_forbidden_link ${library} ${A_TARGETS})")
endfunction()

function(_kx_check_forbidden_link library)
  foreach(root IN LISTS ARGN)
    if(NOT TARGET ${root})
      continue()
    endif()
    set(seen "")
    set(queue ${root})
    set(via_${root} "")
    while(queue)
      list(POP_FRONT queue t)
      if(t IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${t})
      set(libs "")
      if(t STREQUAL root)
        get_target_property(libs ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
      foreach(l IN LISTS libs ilibs)
        if(l MATCHES "^\\$<LINK_ONLY:([^>$]+)>$")
          set(l ${CMAKE_MATCH_1})
        endif()
        if(l STREQUAL "" OR l MATCHES "-NOTFOUND$" OR l MATCHES "\\$<" OR NOT TARGET ${l})
          continue()
        endif()
        get_target_property(aliased ${l} ALIASED_TARGET)
        if(aliased)
          set(l ${aliased})
        endif()
        if(l STREQUAL library)
          set(chain ${root} ${via_${t}})
          if(NOT t STREQUAL root)
            list(APPEND chain ${t})
          endif()
          list(APPEND chain ${library})
          list(REMOVE_DUPLICATES chain)
          list(JOIN chain " -> " text)
          message(FATAL_ERROR "${root} may not link ${library}, but does: ${text}")
        endif()
        if(NOT l IN_LIST seen)
          set(via_${l} ${via_${t}})
          if(NOT t STREQUAL root)
            list(APPEND via_${l} ${t})
          endif()
          list(APPEND queue ${l})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()

# The Windows programs are linked statically: none may need a DLL of the
# compiler's runtime (libstdc++, libgcc, winpthread) or of a third-party library.
if(WIN32 AND NOT KORVANIX_FUZZ)
  enable_testing()
  add_test(NAME windows_static_link
           COMMAND ${CMAKE_COMMAND} -DKX_BINARY_DIR=${CMAKE_BINARY_DIR} -DKX_OBJDUMP=${CMAKE_OBJDUMP}
                   -P ${CMAKE_CURRENT_LIST_DIR}/CheckStaticImports.cmake)
endif()

# The program folder: the three programs and every file they read beside
# themselves (opcode tables, page, icons, map tiles, skill icons) live in one
# folder, build/<preset>/bin, and the install tree has the same layout.
set(KX_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)

# kx_program(target): a program of the product, built into the program folder
# and installed at the top of the install tree.
function(kx_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KX_PROGRAM_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION .)
endfunction()

# kx_program_data(source_dir dest_subdir): installs a folder that the build
# copies into the program folder at the same place of the install tree.
function(kx_program_data src dest)
  install(DIRECTORY ${src}/ DESTINATION ${dest})
endfunction()
