# The tessarwind program: the window shell (library tessarwind_shell in
# src/shell: GTK 3 + WebKitGTK 4.1 + ayatana-appindicator on Linux, Win32 +
# Edge on Windows; the window, its tray and, on Windows, Edge's window each in
# files of their own, the shell the glue), the start-up that wires settings,
# collector link, application, update commands, page server and shell
# (library tessarwind_program in src/program) and the program itself
# (main.cpp); its icons in the program folder's icons/; its end-to-end tests.
if(NOT TARGET tessarwind_core OR NOT TARGET tessarwind_bridge OR KORVANIX_FUZZ)
  return()
endif()

if(WIN32)
  set(tw_shell_os_libs user32 shell32 gdi32 ole32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  set(tw_shell_os_libs PkgConfig::TW_GTK)
endif()
kx_module(tessarwind_shell SOURCE_DIRS src/shell INCLUDE_DIR src TESTS_DIR tests/shell FUZZ_DIR NONE TESTSUPPORT_DIR NONE
          DEPS tessarwind_core PRIVATE_DEPS kx_support_os ${tw_shell_os_libs})

set(tw_icon_files 32x32.png 128x128.png 128x128@2x.png icon.ico)
set(tw_icon_dir ${CMAKE_CURRENT_SOURCE_DIR}/icons)

# The start-up (tessarwind_main, src/program/entry.hpp) and the page's
# requests handed to the core (bridge_app.cpp), shared with
# tools/tessarwind-host; the program (main.cpp) adds this platform's shell.
kx_module(tessarwind_program SOURCE_DIRS src/program INCLUDE_DIR src TESTS_DIR NONE FUZZ_DIR NONE
          TESTSUPPORT_DIR NONE EXCLUDE main.cpp
          DEPS tessarwind_shell tessarwind_bridge tessarwind_platform tessarwind_core tessarwind_update_app
               tessarwind_update)

set(tw_program_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/program)
set(tw_program_libs tessarwind_program tessarwind_shell)
if(WIN32)
  enable_language(RC)
  # The icon and the version record as resources (numbers of "0.1.0-beta.4": 0,1,0,4).
  string(REGEX MATCHALL "[0-9]+" tw_version_numbers "${TESSARWIND_VERSION}")
  list(APPEND tw_version_numbers 0 0 0 0)
  list(SUBLIST tw_version_numbers 0 4 tw_version_numbers)
  list(JOIN tw_version_numbers "," TW_VERSION_COMMAS)
  set(TW_ICON_FILE ${tw_icon_dir}/icon.ico)
  set(TW_MANIFEST_FILE ${tw_program_dir}/tessarwind.manifest)
  configure_file(${tw_program_dir}/tessarwind.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tessarwind.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/tessarwind.rc PROPERTIES OBJECT_DEPENDS "${TW_MANIFEST_FILE}")
  add_executable(tessarwind WIN32 ${tw_program_dir}/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/tessarwind.rc)
else()
  add_executable(tessarwind ${tw_program_dir}/main.cpp)
endif()
target_link_libraries(tessarwind PRIVATE ${tw_program_libs})
kx_program(tessarwind)

# The icons beside the program, as the window and the tray read them.
foreach(f IN LISTS tw_icon_files)
  list(APPEND tw_icon_sources ${tw_icon_dir}/${f})
endforeach()
add_custom_command(TARGET tessarwind POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_PROGRAM_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tw_icon_sources} ${KX_PROGRAM_DIR}/icons
  VERBATIM)
install(FILES ${tw_icon_sources} DESTINATION icons)

# The committed icons are what icons/make_icons.py draws.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME tessarwind_icons_source COMMAND ${Python3_EXECUTABLE} ${tw_icon_dir}/make_icons.py --check ${tw_icon_dir})
endif()

# End to end on a virtual display: a program folder made by the test (the
# fake overlay, the real collector, a fixture page), screenshots in
# build/<preset>/tessarwind-shots.
if(NOT WIN32 AND Python3_Interpreter_FOUND AND TARGET korvanix-collector
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/x11-probe/CMakeLists.txt)
  add_test(NAME tessarwind_e2e
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tessarwind_e2e.py
            $<TARGET_FILE:tessarwind> $<TARGET_FILE:fake-overlay> $<TARGET_FILE:korvanix-collector>
            ${KX_PROGRAM_DIR}/protocol ${CMAKE_BINARY_DIR}/sample/sample.pcapng $<TARGET_FILE:x11-probe>
            ${tw_icon_dir} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fixture ${CMAKE_BINARY_DIR}/tessarwind-shots ${KX_PROGRAM_DIR}/web)
  # The focus watcher's case runs a process named like the game.
  set_tests_properties(tessarwind_e2e PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK game_process)
endif()

# The Windows build under the emulator (wine): single instance and stop
# request between tessarwind.exe processes and the Windows collector; the
# tray and window "main" with a stand-in for Edge.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND Python3_Interpreter_FOUND AND TARGET korvanix-collector
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/pipe-probe/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/edge-stand-in/CMakeLists.txt)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 tw_runner)
  add_test(NAME tessarwind_wine_e2e
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tessarwind_wine_e2e.py ${tw_runner} ${CMAKE_BINARY_DIR}/.wine
            $<TARGET_FILE:tessarwind> $<TARGET_FILE:fake-overlay> $<TARGET_FILE:korvanix-collector>
            $<TARGET_FILE:pipe-probe> ${KX_PROGRAM_DIR}/protocol ${tw_icon_dir} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fixture
            $<TARGET_FILE:edge-stand-in> $<TARGET_FILE:tray-probe>)
  # The collector's default pipe and the instance pipe live in the build's prefix, which
  # every wine test shares: one test at a time on the default collector pipe. Its live
  # collector must find no game, which the capture tests' game stand-in would be.
  set_tests_properties(tessarwind_wine_e2e PROPERTIES TIMEOUT 900
                       RESOURCE_LOCK "tessarwind_default_pipes;korvanix_default_pipe;game_process")
endif()
