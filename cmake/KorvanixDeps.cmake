# Third-party libraries as imported targets (kx::name). On Linux they come from
# Debian's -dev packages; the Windows cross build finds the static libraries that
# scripts/setup.sh compiled from Debian's source packages (KX_WIN_DEPS prefix).

find_package(Threads REQUIRED)

function(kx_import name header lib)
  find_path(KX_${name}_INCLUDE ${header})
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
