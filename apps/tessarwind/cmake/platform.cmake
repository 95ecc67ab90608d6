# The OS layers behind the core's interfaces, tessarwind_platform
# (src/platform, "platform/system_services.hpp"): autostart, child processes,
# collector starter, single instance, elevation guard, the window in front
# (X11 through XCB, or Win32) and the application's services on this system.
# Tests in tests/platform. At the end of the folder: the layer check.
if(NOT TARGET tessarwind_core)
  return()
endif()

if(WIN32)
  set(tw_platform_os_libs advapi32 shell32)
else()
  # The collector program's capture capability (setcap) decides how it is
  # started; the window in front comes from the X server.
  if(NOT TARGET kx::cap)
    kx_import(cap sys/capability.h cap)
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TW_XCB REQUIRED IMPORTED_TARGET xcb)
  set(tw_platform_os_libs kx::cap PkgConfig::TW_XCB)
endif()
kx_module(tessarwind_platform SOURCE_DIRS src/platform INCLUDE_DIR src TESTS_DIR tests/platform
          FUZZ_DIR NONE TESTSUPPORT_DIR NONE
          DEPS tessarwind_core PRIVATE_DEPS kx_support_os ${tw_platform_os_libs} TEST_DEPS ${tw_test_libs})

if(TARGET tessarwind_platform_tests)
  set(t tessarwind_platform_tests)
  # The core's fakes and temporary folders (tests/core).
  target_include_directories(${t} PRIVATE ${TW_DIR}/tests/core)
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

# The layers, each a folder of src/ and a library, and what each may use:
#   core      portable: no OS header, no OS library, no other layer
#   update    the update check and install: no other layer (its
#             application side, update/app_host.cpp in tessarwind_update_app,
#             sees the core)
#   platform  the core
#   bridge    the core
#   shell     the core
#   program   everything: the start-up wiring
# Checked once every target of the folder exists: what each library links,
# and what each layer's files include.
function(tw_check_layers)
  set(dir ${PROJECT_SOURCE_DIR}/apps/tessarwind/src)
  set(layers core update platform bridge shell program)
  set(lib_core tessarwind_core)
  set(lib_update tessarwind_update)
  set(lib_platform tessarwind_platform)
  set(lib_bridge tessarwind_bridge)
  set(lib_shell tessarwind_shell)
  set(lib_program tessarwind_program)
  set(may_core "")
  set(may_update "")
  set(may_platform core)
  set(may_bridge core)
  set(may_shell core)
  set(may_program core update platform bridge shell)
  set(all_libs tessarwind_core tessarwind_update tessarwind_update_app tessarwind_platform tessarwind_bridge
               tessarwind_shell tessarwind_program)
  foreach(layer IN LISTS layers)
    set(allowed ${lib_${layer}})
    foreach(m IN LISTS may_${layer})
      list(APPEND allowed ${lib_${m}})
      if(m STREQUAL "update")
        list(APPEND allowed tessarwind_update_app)
      endif()
    endforeach()
    if(TARGET ${lib_${layer}})
      get_target_property(linked ${lib_${layer}} LINK_LIBRARIES)
      foreach(l IN LISTS linked)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        if(l IN_LIST all_libs AND NOT l IN_LIST allowed)
          message(FATAL_ERROR "${lib_${layer}} links ${l}, which the ${layer} layer may not use")
        endif()
      endforeach()
    endif()
    # Includes of another layer's headers.
    set(forbidden "")
    foreach(other IN LISTS layers)
      if(NOT other STREQUAL layer AND NOT other IN_LIST may_${layer})
        list(APPEND forbidden ${other})
      endif()
    endforeach()
    file(GLOB files ${dir}/${layer}/*.cpp ${dir}/${layer}/*.hpp)
    if(layer STREQUAL "update")
      list(FILTER files EXCLUDE REGEX "/app_host\\.(c|h)pp$")
    endif()
    list(JOIN forbidden "|" forbidden_re)
    set(rules "")
    if(forbidden_re)
      list(APPEND rules "^#include \"(${forbidden_re})/")
    endif()
    if(layer STREQUAL "core")
      list(APPEND rules "^#include <(windows|winsock2|shellapi|unistd|pthread|fcntl|dlfcn|xcb/|X11/|gtk/|glib|sys/)")
    endif()
    foreach(f IN LISTS files)
      foreach(rule IN LISTS rules)
        file(STRINGS ${f} bad REGEX "${rule}")
        if(bad)
          list(GET bad 0 first)
          message(FATAL_ERROR "${f}: ${first}: the ${layer} layer may use only the layers '${may_${layer}}'"
                              " (and the core no OS header)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL tw_check_layers)
