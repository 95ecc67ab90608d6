# The overlay's platform layer and the program korvanix-overlay.
#   platform/src        module kx_overlay_gui: the GUI loop, panel windows, GL
#                       and GUI contexts, the tiles' GL textures, hotkey thread
#                       (files ending _linux.cpp or _win32.cpp build only for
#                       that platform), and the rules they follow, portable and
#                       tested on both (shortcut texts, window styles, frame
#                       arithmetic, X11 key logic)
#   platform/src/main.cpp  the program
#   platform/tests      kx_overlay_gui_tests (_linux_test / _win32_test: one
#                       platform only); platform/e2e the end-to-end checks
#   platform/fuzz       fuzz targets
set(kx_ovp_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform)

if(WIN32)
  set(kx_ovp_os_libs dwmapi)
else()
  set(kx_ovp_os_libs kx::glfw kx::gl kx::x11)
endif()
kx_module(kx_overlay_gui DIR ${kx_ovp_dir} EXCLUDE main.cpp DEPS kx_overlay_core kx::imgui ${kx_ovp_os_libs}
          TEST_DEPS kx_overlay_fakes)

# The panels draw through the core's seams alone (the painter is lent the
# textures and fonts by main.cpp): they link nothing of this layer.
foreach(t kx_overlay_panels kx_overlay_imgui)
  if(TARGET ${t})
    get_target_property(kx_ovp_libs ${t} LINK_LIBRARIES)
    if(kx_overlay_gui IN_LIST kx_ovp_libs)
      message(FATAL_ERROR "${t} links the platform layer kx_overlay_gui")
    endif()
  endif()
endforeach()

# DejaVu Sans is assembled into the program (fonts-dejavu-core).
find_file(KX_OVERLAY_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH)
if(NOT KX_OVERLAY_FONT)
  message(FATAL_ERROR "DejaVuSans.ttf not found (fonts-dejavu-core); run scripts/setup.sh")
endif()
set_source_files_properties(${kx_ovp_dir}/src/gui_font.cpp PROPERTIES
  COMPILE_DEFINITIONS "KX_OVERLAY_FONT_FILE=\"${KX_OVERLAY_FONT}\""
  OBJECT_DEPENDS ${KX_OVERLAY_FONT})

add_executable(korvanix-overlay ${kx_ovp_dir}/src/main.cpp)
target_link_libraries(korvanix-overlay PRIVATE kx_overlay_gui kx_overlay_imgui)
kx_program(korvanix-overlay)

# The program on a virtual display of the test's own (Xvfb + xcompmgr):
# windows, positions, drag, click-through, shortcuts, markers, and the core's
# own end-to-end checks through the real windows. Screenshots land in the
# build folder (overlay-shots) for a person to look at.
find_package(Python3 COMPONENTS Interpreter)
if(NOT WIN32 AND NOT KORVANIX_FUZZ AND Python3_Interpreter_FOUND
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/x11-probe/CMakeLists.txt)
  set(kx_ovp_core_args "")
  file(GLOB kx_ovp_tables ${PROJECT_SOURCE_DIR}/protocol/tables/global/*.json)
  if(kx_ovp_tables AND TARGET korvanix-collector AND EXISTS ${kx_overlay_dir}/e2e/overlay_core_e2e.py
     AND EXISTS ${PROJECT_SOURCE_DIR}/tools/overlay-host/CMakeLists.txt
     AND TARGET kx_protocol_testsupport AND TARGET kx_wire_testsupport)
    list(SORT kx_ovp_tables)
    list(GET kx_ovp_tables -1 kx_ovp_table)
    set(kx_ovp_core_args --core-script ${kx_overlay_dir}/e2e/overlay_core_e2e.py
        --reference $<TARGET_FILE:overlay-reference> --collector $<TARGET_FILE:korvanix-collector>
        --table ${kx_ovp_table} --commands ${PROJECT_SOURCE_DIR}/libs/overlay-lines/tests/data/command_lines.json)
  endif()
  add_test(NAME overlay_screen_e2e
    COMMAND ${Python3_EXECUTABLE} ${kx_ovp_dir}/e2e/overlay_screen_e2e.py
            $<TARGET_FILE:korvanix-overlay> $<TARGET_FILE:x11-probe>
            --shots ${CMAKE_BINARY_DIR}/overlay-shots ${kx_ovp_core_args})
  # The core's checks serve the collector's default pipe name.
  set_tests_properties(overlay_screen_e2e PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77 RESOURCE_LOCK korvanix_default_pipe)
endif()

# The Windows build under wine on a display of its own: it starts and its
# --segundos summary comes, and the end of the session writes a pending
# position (skipped when wine has no OpenGL there).
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND Python3_Interpreter_FOUND)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 kx_ovp_wine_run)
  add_test(NAME overlay_wine_e2e
    COMMAND ${Python3_EXECUTABLE} ${kx_ovp_dir}/e2e/overlay_wine_e2e.py ${kx_ovp_wine_run}
            $<TARGET_FILE:korvanix-overlay>)
  set_tests_properties(overlay_wine_e2e PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK "wine_x11;korvanix_default_pipe")
endif()
