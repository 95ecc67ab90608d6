# The application's portable core, tessarwind_core (src/core, headers included
# by folder: "core/settings.hpp"): settings, the application record, the
# page's commands and records, live state, snapshot pump, collector link and
# control, the overlay child, the game-focus watcher, start-up logic, and the
# interfaces of the OS layers (platform.cmake). No OS header, no OS library.
# Tests in tests/core (also the fakes and temporary folders every layer's
# tests use), fuzz targets in fuzz/core.
if(NOT TARGET kx_model OR NOT TARGET kx_messages)
  return()
endif()

set(TW_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(tw_test_libs kx::gmock)
if(TARGET kx_messages_testsupport)
  list(APPEND tw_test_libs kx_messages_testsupport)
endif()

kx_module(tessarwind_core SOURCE_DIRS src/core INCLUDE_DIR src TESTS_DIR tests/core FUZZ_DIR fuzz/core
          TESTSUPPORT_DIR NONE
          DEPS kx_json kx_messages kx_model kx_overlay_lines Threads::Threads TEST_DEPS ${tw_test_libs})
# The core reaches the system only through the portable helpers' headers and
# the interfaces the OS layers implement: the OS-typed helpers are not its.
kx_forbid_links(kx_support_os TARGETS tessarwind_core)
# The version and the description (core/app_version.hpp) come from
# TESSARWIND_VERSION and TESSARWIND_DESCRIPTION.
target_compile_definitions(tessarwind_core PUBLIC TESSARWIND_VERSION_TEXT="${TESSARWIND_VERSION}"
                                                  TESSARWIND_DESCRIPTION_TEXT="${TESSARWIND_DESCRIPTION}")
