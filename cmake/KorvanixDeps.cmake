# Third-party libraries as imported targets (kx::name). On Linux they come from
# Debian's -dev packages; the Windows cross build finds the static libraries that
# scripts/setup.sh compiled from Debian's source packages (KX_WIN_DEPS prefix).

find_package(Threads REQUIRED)

# kx_import(name header lib [include_suffix]): the header is looked for in the
# include folders, or in their subfolder include_suffix, which then becomes the
# target's include folder (imgui: <prefix>/include/imgui).
function(kx_import name header lib)
  find_path(KX_${name}_INCLUDE ${header} PATH_SUFFIXES ${ARGN})
  find_library(KX_${name}_LIB NAMES ${lib})
  if(NOT KX_${name}_INCLUDE OR NOT KX_${name}_LIB)
    message(FATAL_ERROR "${name} not found (${header}, ${lib}); run scripts/setup.sh")
  endif()
  add_library(kx::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(kx::${name} PROPERTIES
    IMPORTED_LOCATION ${KX_${name}_LIB}
    INTERFACE_INCLUDE_DIRECTORIES ${KX_${name}_INCLUDE})
endfunction()

if(WIN32)
  kx_import(lz4 lz4.h liblz4.a)
  kx_import(zstd zstd.h libzstd.a)
  kx_import(sodium sodium.h libsodium.a)
  set_target_properties(kx::sodium PROPERTIES INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
else()
  kx_import(lz4 lz4.h lz4)
  kx_import(zstd zstd.h zstd)
  kx_import(sodium sodium.h sodium)
  kx_import(curl curl/curl.h curl)
  kx_import(pcap pcap/pcap.h pcap)
  # Tests: OpenSSL (certificates made by a test) and cpp-httplib (local HTTP
  # and HTTPS servers); Debian's build of cpp-httplib expects these macros.
  find_package(OpenSSL REQUIRED)
  add_library(kx::openssl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(kx::openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  kx_import(httplib_lib httplib.h cpp-httplib)
  kx_import(zlib zlib.h z)
  add_library(kx::httplib INTERFACE IMPORTED GLOBAL)
  target_link_libraries(kx::httplib INTERFACE kx::httplib_lib kx::zlib kx::openssl)
  target_compile_definitions(kx::httplib INTERFACE
    CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
endif()

# The overlay's GUI: Dear ImGui with its OpenGL 3 back end (and, for Windows,
# its win32 back end), libwebp for the map tiles; on Linux GLFW 3, OpenGL and
# X11/XCB (window hints and input shapes, key grabs, test input).
if(WIN32)
  kx_import(imgui imgui.h libimgui.a imgui)
  set_target_properties(kx::imgui PROPERTIES INTERFACE_LINK_LIBRARIES "opengl32;gdi32;dwmapi;imm32")
  kx_import(webp webp/decode.h libwebp.a)
else()
  kx_import(imgui imgui.h imgui imgui)
  # Debian's libimgui.a is built against the system's stb.
  find_library(KX_stb_LIB NAMES stb)
  if(NOT KX_stb_LIB)
    message(FATAL_ERROR "stb not found (libstb-dev); run scripts/setup.sh")
  endif()
  set_target_properties(kx::imgui PROPERTIES INTERFACE_LINK_LIBRARIES "${KX_stb_LIB};${CMAKE_DL_LIBS}")
  if(KORVANIX_FUZZ)
    # The fuzz targets see inside libwebp's decoder: the fuzz preset links a
    # libwebp built from Debian's source with the fuzzer's instrumentation
    # (scripts/setup-fuzz-deps.sh, into a cache outside the work tree that is
    # reused), unless KX_webp_LIB and KX_webp_INCLUDE name another.
    set(KX_FUZZ_DEPS "$ENV{HOME}/.cache/korvanix/fuzz" CACHE PATH "Instrumented libraries of the fuzz build")
    if(NOT KX_webp_LIB OR KX_webp_LIB STREQUAL "${KX_FUZZ_DEPS}/lib/libwebp.a")
      execute_process(COMMAND ${CMAKE_COMMAND} -E env KX_FUZZ_DEPS=${KX_FUZZ_DEPS}
                              ${PROJECT_SOURCE_DIR}/scripts/setup-fuzz-deps.sh ${CMAKE_C_COMPILER}
                      RESULT_VARIABLE fuzz_deps_rc)
      if(NOT fuzz_deps_rc EQUAL 0)
        message(FATAL_ERROR "scripts/setup-fuzz-deps.sh failed (${fuzz_deps_rc})")
      endif()
      set(KX_webp_LIB "${KX_FUZZ_DEPS}/lib/libwebp.a" CACHE FILEPATH "" FORCE)
      set(KX_webp_INCLUDE "${KX_FUZZ_DEPS}/include" CACHE PATH "" FORCE)
    endif()
  endif()
  kx_import(webp webp/decode.h webp)
  kx_import(glfw GLFW/glfw3.h glfw)
  kx_import(gl GL/gl.h GL)
  add_library(kx::x11 INTERFACE IMPORTED GLOBAL)
  foreach(lib X11 X11-xcb Xext xcb xcb-keysyms xcb-xkb xcb-shape)
    string(MAKE_C_IDENTIFIER ${lib} id)
    find_library(KX_x11_${id}_LIB NAMES ${lib})
    if(NOT KX_x11_${id}_LIB)
      message(FATAL_ERROR "${lib} not found; run scripts/setup.sh")
    endif()
    target_link_libraries(kx::x11 INTERFACE ${KX_x11_${id}_LIB})
  endforeach()
  kx_import(xcb_xtest xcb/xtest.h xcb-xtest)
endif()

if(WIN32)
  # GoogleTest is compiled from Debian's source tree for the cross build.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  add_library(kx::gtest_main ALIAS gtest_main)
  add_library(kx::gmock ALIAS gmock)
else()
  # Also in the fuzz build, where no test program is made: test-support
  # libraries that fuzz targets link may use GoogleMock's matchers.
  find_package(GTest REQUIRED)
  add_library(kx::gtest_main ALIAS GTest::gtest_main)
  add_library(kx::gmock ALIAS GTest::gmock)
endif()

if(KORVANIX_BENCH AND NOT WIN32 AND NOT KORVANIX_FUZZ)
  find_package(benchmark QUIET)
endif()
