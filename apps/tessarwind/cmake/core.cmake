# The portable core of tessarwind and its OS layers: the library tessarwind_core
# (settings, collector link, overlay host, autostart, game-focus watcher, the
# application record and start-up logic). Sources are every .cpp of src/main
# and src/win except the bridge (bridge_*.cpp, bridge.cmake), the window shell
# (shell_*.cpp, program.cmake) and the program's entry (main.cpp); files ending
# _linux.cpp / _win32.cpp build only for their platform.
if(NOT TARGET kx_model OR NOT TARGET kx_messages)
  return()
endif()

set(TW_DIR ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB tw_core_srcs CONFIGURE_DEPENDS ${TW_DIR}/src/main/*.cpp ${TW_DIR}/src/win/*.cpp)
list(FILTER tw_core_srcs EXCLUDE REGEX "/(bridge|shell)_[^/]*\\.cpp$")
list(FILTER tw_core_srcs EXCLUDE REGEX "/src/main/main\\.cpp$")
if(WIN32)
  list(FILTER tw_core_srcs EXCLUDE REGEX "_linux\\.cpp$")
else()
  list(FILTER tw_core_srcs EXCLUDE REGEX "_win32\\.cpp$")
endif()

add_library(tessarwind_core STATIC ${tw_core_srcs})
# Headers are included by area: "main/settings.hpp", "win/focus_watch.hpp".
target_include_directories(tessarwind_core PUBLIC ${TW_DIR}/src)
target_link_libraries(tessarwind_core PUBLIC kx_options kx_support kx_messages kx_model Threads::Threads)
# The version and the description (main/app_version.hpp) come from
# TESSARWIND_VERSION and TESSARWIND_DESCRIPTION.
target_compile_definitions(tessarwind_core PUBLIC TESSARWIND_VERSION_TEXT="${TESSARWIND_VERSION}"
                                                  TESSARWIND_DESCRIPTION_TEXT="${TESSARWIND_DESCRIPTION}")
if(WIN32)
  target_link_libraries(tessarwind_core PUBLIC advapi32 shell32)
else()
  # The collector program's capture capability (setcap) decides how it is started.
  if(NOT TARGET kx::cap)
    kx_import(cap sys/capability.h cap)
  endif()
  target_link_libraries(tessarwind_core PRIVATE kx::cap)
  # The window in front, for the game-focus watcher (X11 through XCB).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TW_XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(tessarwind_core PRIVATE PkgConfig::TW_XCB)
endif()

# Portable tests (both builds) and platform tests (_linux_test.cpp / _win32_test.cpp).
file(GLOB tw_core_tests CONFIGURE_DEPENDS ${TW_DIR}/tests/core/*.cpp)
if(WIN32)
  list(FILTER tw_core_tests EXCLUDE REGEX "_linux_test\\.cpp$")
else()
  list(FILTER tw_core_tests EXCLUDE REGEX "_win32_test\\.cpp$")
endif()
if(tw_core_tests)
  set(tw_test_libs tessarwind_core kx::gmock)
  if(TARGET kx_messages_testsupport)
    list(APPEND tw_test_libs kx_messages_testsupport)
  endif()
  kx_test(tessarwind_core_tests SOURCES ${tw_core_tests} LIBS ${tw_test_libs})
  if(TARGET tessarwind_core_tests)
    target_include_directories(tessarwind_core_tests PRIVATE ${TW_DIR}/tests/core)
    # The overlay stand-in (tools/fake-overlay, defined after this folder).
    if(EXISTS ${PROJECT_SOURCE_DIR}/tools/fake-overlay/CMakeLists.txt)
      target_compile_definitions(tessarwind_core_tests PRIVATE KX_FAKE_OVERLAY="$<TARGET_FILE:fake-overlay>")
      add_dependencies(tessarwind_core_tests fake-overlay)
    endif()
    # GLib's own key-file and shell parsers read back the autostart entry.
    if(NOT WIN32)
      find_package(PkgConfig QUIET)
      if(PkgConfig_FOUND)
        pkg_check_modules(TW_GLIB QUIET IMPORTED_TARGET glib-2.0)
        if(TW_GLIB_FOUND)
          target_link_libraries(tessarwind_core_tests PRIVATE PkgConfig::TW_GLIB)
          target_compile_definitions(tessarwind_core_tests PRIVATE KX_HAVE_GLIB=1)
        endif()
      endif()
    endif()
    # The stand-in child that reports what it inherited (libs/support).
    if(TARGET kx_child_report)
      target_compile_definitions(tessarwind_core_tests PRIVATE KX_CHILD_REPORT_PROGRAM="$<TARGET_FILE:kx_child_report>")
      target_include_directories(tessarwind_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/support/testprograms)
      add_dependencies(tessarwind_core_tests kx_child_report)
    endif()
    # The real collector and the sample capture for the link's end-to-end tests.
    if(TARGET korvanix-collector)
      add_dependencies(tessarwind_core_tests korvanix-collector)
      target_compile_definitions(tessarwind_core_tests PRIVATE KX_COLLECTOR_EXE="$<TARGET_FILE:korvanix-collector>")
    endif()
  endif()
endif()

# One fuzz target per file of fuzz/core.
file(GLOB tw_fuzzers CONFIGURE_DEPENDS ${TW_DIR}/fuzz/core/*.cpp)
foreach(f IN LISTS tw_fuzzers)
  get_filename_component(fname ${f} NAME_WE)
  kx_fuzz(${fname} SOURCES ${f} LIBS tessarwind_core)
endforeach()
