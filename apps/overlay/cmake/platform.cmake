# The overlay's platform layer, module kx_overlay_platform (src/platform): the
# standard streams and the end requests, the GUI loop, panel windows, GL and
# GUI contexts, the tiles' GL textures, hotkey thread (files ending _linux.cpp
# or _win32.cpp build only for that platform), and the rules they follow,
# portable and tested on both (shortcut texts, window styles, frame
# arithmetic, X11 key logic). Tests in tests/platform (_linux_test /
# _win32_test: one platform only), fuzz targets in fuzz/platform. The program
# korvanix-overlay is src/program/main.cpp.
if(WIN32)
  set(kx_ovp_os_libs dwmapi)
else()
  set(kx_ovp_os_libs kx::glfw kx::gl kx::x11)
endif()
kx_module(kx_overlay_platform DEPS kx_overlay_core kx_support_os kx::imgui ${kx_ovp_os_libs}
          SOURCE_DIRS src/platform INCLUDE_DIR src TESTS_DIR tests/platform FUZZ_DIR fuzz/platform
          TESTSUPPORT_DIR NONE TEST_DEPS kx_overlay_fakes)

# The layers below draw and run through the core's seams alone (the program
# lends the painter its textures and fonts, and the core its console): the
# core, the panels and their painter link nothing of this layer, directly or
# through another library.
function(kx_overlay_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
foreach(t kx_overlay_core kx_overlay_panels kx_overlay_imgui)
  if(TARGET ${t})
    kx_overlay_link_closure(${t} kx_ovp_closure)
    foreach(p kx_overlay_platform ${kx_ovp_os_libs})
      if(p IN_LIST kx_ovp_closure)
        message(FATAL_ERROR "${t} links ${p} of the overlay's platform layer")
      endif()
    endforeach()
  endif()
endforeach()
# Nor do they include its headers or an OS header.
foreach(layer core panels imgui)
  file(GLOB kx_ovp_layer_files CONFIGURE_DEPENDS ${kx_overlay_dir}/src/${layer}/*.cpp ${kx_overlay_dir}/src/${layer}/*.hpp)
  foreach(f IN LISTS kx_ovp_layer_files)
    file(STRINGS ${f} kx_ovp_bad REGEX "^#include [<\"](platform/|GLFW/|GL/|X11/|sys/|windows\\.h|unistd\\.h|poll\\.h|fcntl\\.h|io\\.h)")
    if(kx_ovp_bad)
      message(FATAL_ERROR "${f} includes a header of the platform layer or of the system: ${kx_ovp_bad}")
    endif()
  endforeach()
endforeach()

# DejaVu Sans is assembled into the program (fonts-dejavu-core).
find_file(KX_OVERLAY_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH)
if(NOT KX_OVERLAY_FONT)
  message(FATAL_ERROR "DejaVuSans.ttf not found (fonts-dejavu-core); run scripts/setup.sh")
endif()
set_source_files_properties(${kx_overlay_dir}/src/platform/gui_font.cpp PROPERTIES
  COMPILE_DEFINITIONS "KX_OVERLAY_FONT_FILE=\"${KX_OVERLAY_FONT}\""
  OBJECT_DEPENDS ${KX_OVERLAY_FONT})

add_executable(korvanix-overlay ${kx_overlay_dir}/src/program/main.cpp)
target_link_libraries(korvanix-overlay PRIVATE kx_overlay_platform kx_overlay_imgui)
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
    COMMAND ${Python3_EXECUTABLE} ${kx_overlay_dir}/e2e/overlay_screen_e2e.py
            $<TARGET_FILE:korvanix-overlay> $<TARGET_FILE:x11-probe>
            --shots ${CMAKE_BINARY_DIR}/overlay-shots ${kx_ovp_core_args})
  # The core's checks serve the collector's default pipe name.
  set_tests_properties(overlay_screen_e2e PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77 RESOURCE_LOCK korvanix_default_pipe)
  kx_gl_tests(overlay_screen_e2e)
endif()

# The Windows build under wine on a display of its own: it starts and its
# --segundos summary comes, and the end of the session writes a pending
# position (skipped when wine has no OpenGL there).
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND Python3_Interpreter_FOUND)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 kx_ovp_wine_run)
  add_test(NAME overlay_wine_e2e
    COMMAND ${Python3_EXECUTABLE} ${kx_overlay_dir}/e2e/overlay_wine_e2e.py ${kx_ovp_wine_run}
            $<TARGET_FILE:korvanix-overlay>)
  set_tests_properties(overlay_wine_e2e PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK "wine_x11;korvanix_default_pipe")
endif()
