# The application below its window and page server, in three libraries whose
# headers are included by folder ("main/core/settings.hpp", "win/focus_watch.hpp"):
#   tessarwind_core      src/main/core: settings, the application record, the
#                        page's commands and records, live state, snapshot
#                        pump, collector link and control, overlay host,
#                        start-up logic, and the interfaces of the OS layers.
#                        Portable: no OS header, no OS library.
#   tessarwind_win       src/win: the game-focus watcher and the window in
#                        front (X11 through XCB, or Win32).
#   tessarwind_platform  src/main/platform: the OS layers behind the core's
#                        interfaces (autostart, child processes, collector
#                        starter, single instance, elevation guard) and the
#                        application's services on this system.
# Tests in tests/<layer>, fuzz targets in fuzz/<layer>.
if(NOT TARGET kx_model OR NOT TARGET kx_messages)
  return()
endif()

set(TW_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(tw_test_libs kx::gmock)
if(TARGET kx_messages_testsupport)
  list(APPEND tw_test_libs kx_messages_testsupport)
endif()

kx_module(tessarwind_core SOURCE_DIRS src/main/core INCLUDE_DIR src TESTS_DIR tests/core FUZZ_DIR fuzz/core
          TESTSUPPORT_DIR NONE
          DEPS kx_json kx_messages kx_model kx_overlay_lines Threads::Threads TEST_DEPS ${tw_test_libs})
# The version and the description (main/core/app_version.hpp) come from
# TESSARWIND_VERSION and TESSARWIND_DESCRIPTION.
target_compile_definitions(tessarwind_core PUBLIC TESSARWIND_VERSION_TEXT="${TESSARWIND_VERSION}"
                                                  TESSARWIND_DESCRIPTION_TEXT="${TESSARWIND_DESCRIPTION}")
# The core reaches the system only through the portable helpers' headers and
# the interfaces the OS layers implement: the OS-typed helpers are not its.
kx_forbid_links(kx_support_os TARGETS tessarwind_core)

if(WIN32)
  set(tw_win_os_libs "")
else()
  # The window in front (X11 through XCB).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TW_XCB REQUIRED IMPORTED_TARGET xcb)
  set(tw_win_os_libs PkgConfig::TW_XCB)
endif()
kx_module(tessarwind_win SOURCE_DIRS src/win INCLUDE_DIR src TESTS_DIR tests/win FUZZ_DIR NONE TESTSUPPORT_DIR NONE
          DEPS tessarwind_core PRIVATE_DEPS ${tw_win_os_libs} TEST_DEPS ${tw_test_libs})

if(WIN32)
  set(tw_platform_os_libs advapi32 shell32)
else()
  # The collector program's capture capability (setcap) decides how it is started.
  if(NOT TARGET kx::cap)
    kx_import(cap sys/capability.h cap)
  endif()
  set(tw_platform_os_libs kx::cap)
endif()
kx_module(tessarwind_platform SOURCE_DIRS src/main/platform INCLUDE_DIR src TESTS_DIR tests/platform
          FUZZ_DIR NONE TESTSUPPORT_DIR NONE
          DEPS tessarwind_core tessarwind_win PRIVATE_DEPS kx_support_os ${tw_platform_os_libs} TEST_DEPS ${tw_test_libs})

# Every test of these layers uses the core's fakes and temporary folders (tests/core).
foreach(t tessarwind_win_tests tessarwind_platform_tests)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${TW_DIR}/tests/core)
  endif()
endforeach()

if(TARGET tessarwind_platform_tests)
  set(t tessarwind_platform_tests)
  # The overlay stand-in (tools/fake-overlay, defined after this folder).
  if(EXISTS ${PROJECT_SOURCE_DIR}/tools/fake-overlay/CMakeLists.txt)
    target_compile_definitions(${t} PRIVATE KX_FAKE_OVERLAY="$<TARGET_FILE:fake-overlay>")
    add_dependencies(${t} fake-overlay)
  endif()
  # GLib's own key-file and shell parsers read back the autostart entry.
  if(NOT WIN32)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(TW_GLIB QUIET IMPORTED_TARGET glib-2.0)
      if(TW_GLIB_FOUND)
        target_link_libraries(${t} PRIVATE PkgConfig::TW_GLIB)
        target_compile_definitions(${t} PRIVATE KX_HAVE_GLIB=1)
      endif()
    endif()
  endif()
  # The stand-in child that reports what it inherited (libs/support-os).
  if(TARGET kx_child_report)
    target_compile_definitions(${t} PRIVATE KX_CHILD_REPORT_PROGRAM="$<TARGET_FILE:kx_child_report>")
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/libs/support-os/testprograms)
    add_dependencies(${t} kx_child_report)
  endif()
  # The real collector and the sample capture for the link's end-to-end tests.
  if(TARGET korvanix-collector)
    add_dependencies(${t} korvanix-collector)
    target_compile_definitions(${t} PRIVATE KX_COLLECTOR_EXE="$<TARGET_FILE:korvanix-collector>")
  endif()
endif()
