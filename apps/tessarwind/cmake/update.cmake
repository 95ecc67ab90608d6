# The update check and install (src/update): library tessarwind_update, its
# tests (tests/update), fuzz targets (fuzz/update_*) and the end-to-end checks.

# Deployment settings, both empty by default: such a build runs, and its update
# commands answer that updates are not configured. The key is the base64 of a
# minisign public key file (152 characters); its private half signs the
# packages and is never kept in this repository.
set(TESSARWIND_UPDATE_URL "" CACHE STRING
    "Address of the update manifest (https://…/app/latest.json); empty: no updates")
set(TESSARWIND_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Base64 of the minisign public key file that update packages are signed with")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/update/build_settings.hpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/update/build_settings.hpp @ONLY)

file(GLOB kx_update_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/update/*.cpp)
list(FILTER kx_update_srcs EXCLUDE REGEX "/app_host\\.cpp$")
if(WIN32)
  list(FILTER kx_update_srcs EXCLUDE REGEX "_linux\\.cpp$")
else()
  list(FILTER kx_update_srcs EXCLUDE REGEX "_win32\\.cpp$")
endif()
add_library(tessarwind_update STATIC ${kx_update_srcs})
target_include_directories(tessarwind_update PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src
                                            PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(tessarwind_update PUBLIC kx_options kx_json kx_http PRIVATE kx_support_os kx::sodium)
if(WIN32)
  target_link_libraries(tessarwind_update PRIVATE shell32)
endif()

# The commands' view of the application record (the core), apart so that the
# update logic above builds and is tested without the application core.
if(TARGET tessarwind_core)
  add_library(tessarwind_update_app STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/update/app_host.cpp)
  target_link_libraries(tessarwind_update_app PUBLIC tessarwind_update tessarwind_core)
endif()

# Test support: minisign files made with libsodium (keys, signatures and the
# faulty ones the tests need), fakes of the transport, installer and host,
# and (Linux) running minisign itself.
set(kx_update_support_srcs
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/support/minisign_signer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/support/update_fakes.cpp)
if(NOT WIN32)
  list(APPEND kx_update_support_srcs ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/support/run_program_linux.cpp)
endif()
add_library(tessarwind_update_testsupport STATIC ${kx_update_support_srcs})
target_include_directories(tessarwind_update_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/support)
target_link_libraries(tessarwind_update_testsupport PUBLIC tessarwind_update kx::sodium)

file(GLOB kx_update_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/*_test.cpp)
if(WIN32)
  list(FILTER kx_update_tests EXCLUDE REGEX "_linux_test\\.cpp$")
else()
  list(FILTER kx_update_tests EXCLUDE REGEX "_win32_test\\.cpp$")
endif()
if(NOT TARGET tessarwind_update_app)
  list(FILTER kx_update_tests EXCLUDE REGEX "/app_host_test\\.cpp$")
endif()
kx_test(tessarwind_update_tests SOURCES ${kx_update_tests}
        LIBS tessarwind_update tessarwind_update_testsupport Threads::Threads)
if(TARGET tessarwind_update_tests)
  target_include_directories(tessarwind_update_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/update)
  if(TARGET tessarwind_update_app)
    # The application record over the core tests' fakes.
    target_link_libraries(tessarwind_update_tests PRIVATE tessarwind_update_app)
    target_include_directories(tessarwind_update_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/core)
  endif()
  if(WIN32)
    target_link_libraries(tessarwind_update_tests PRIVATE crypt32 ws2_32)
  else()
    # Local https servers (cpp-httplib) with certificates made by the test;
    # keys and signatures from minisign.
    target_link_libraries(tessarwind_update_tests PRIVATE kx::httplib kx_http_testtls)
  endif()
endif()

file(GLOB kx_update_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/update_*.cpp)
foreach(f IN LISTS kx_update_fuzzers)
  get_filename_component(fname ${f} NAME_WE)
  kx_fuzz(${fname} SOURCES ${f} LIBS tessarwind_update kx::sodium)
endforeach()

# Windows: a stand-in installer that records how it was started, for the
# installer test and for the WinHTTP end-to-end check, which runs against an
# https server on the Linux side (winhttp_e2e.sh: openssl, minisign, python3).
if(WIN32 AND TARGET tessarwind_update_tests)
  add_executable(update_fake_installer ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/windows/fake_installer.cpp)
  target_link_libraries(update_fake_installer PRIVATE kx_options)
  add_dependencies(tessarwind_update_tests update_fake_installer)
  target_compile_definitions(tessarwind_update_tests PRIVATE
    KX_FAKE_INSTALLER="$<TARGET_FILE:update_fake_installer>")

  add_executable(tessarwind_update_winhttp_e2e ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/windows/winhttp_e2e.cpp)
  target_link_libraries(tessarwind_update_winhttp_e2e PRIVATE kx_options tessarwind_update
                        tessarwind_update_testsupport crypt32 kx::gtest_main)
  add_test(NAME tessarwind_update_winhttp_e2e
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/update/windows/winhttp_e2e.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessarwind_update_winhttp_e2e>
                   $<TARGET_FILE:update_fake_installer>)
  set_tests_properties(tessarwind_update_winhttp_e2e PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
