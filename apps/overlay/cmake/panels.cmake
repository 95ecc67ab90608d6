# The panels: module kx_overlay_panels, portable (the number formats, the
# layout on a Canvas, the three panel bodies, the minimap with its toolbar,
# the tile choice, cache and reader with libwebp). Sources in src/panels,
# tests in tests/panels (with the recording canvas and the fake texture store
# of testsupport/panels, library kx_overlay_panel_fakes), fuzz targets in
# fuzz/panels.
kx_module(kx_overlay_panels DEPS kx_overlay_core PRIVATE_DEPS kx::webp TEST_DEPS kx_overlay_fakes kx::webp
          SOURCE_DIRS src/panels INCLUDE_DIR src TESTS_DIR tests/panels FUZZ_DIR fuzz/panels
          TESTSUPPORT_DIR testsupport/panels TESTSUPPORT_NAME kx_overlay_panel_fakes)
kx_forbid_links(kx_support_os TARGETS kx_overlay_panels)
if(TARGET kx_overlay_panels_tests)
  target_include_directories(kx_overlay_panels_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/varo-model/tests)
endif()

# kx_overlay_imgui: the panels' painter of korvanix-overlay over Dear ImGui
# (the canvas, the data site's link), in src/imgui. It draws in the GUI
# contexts of the platform layer, which lends it the tiles' texture store and
# the fonts (imgui/imgui_painter.hpp); like the panels it includes and links
# nothing of that layer.
if(EXISTS ${kx_overlay_dir}/cmake/platform.cmake AND TARGET kx::imgui)
  kx_module(kx_overlay_imgui DEPS kx_overlay_panels PRIVATE_DEPS kx::imgui kx_site
            SOURCE_DIRS src/imgui INCLUDE_DIR src TESTS_DIR NONE FUZZ_DIR NONE TESTSUPPORT_DIR NONE)
endif()

# The panels on a display of their own, fed by the raid scene: screenshots in
# the build folder (overlay-panel-shots) for a person to look at, and their
# pixels checked (bars, side colours, tiles where the map says, marks, zoom,
# the list's swatches, no tiles, a broken tile).
find_package(Python3 COMPONENTS Interpreter)
file(GLOB kx_overlay_panels_tables ${PROJECT_SOURCE_DIR}/protocol/tables/global/*.json)
if(NOT WIN32 AND NOT KORVANIX_FUZZ AND Python3_Interpreter_FOUND AND kx_overlay_panels_tables
   AND TARGET kx_overlay_imgui AND TARGET korvanix-collector AND TARGET kx_protocol_testsupport
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/x11-probe/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/overlay-host/CMakeLists.txt)
  list(SORT kx_overlay_panels_tables)
  list(GET kx_overlay_panels_tables -1 kx_overlay_panels_table)
  add_test(NAME overlay_panels_e2e
    COMMAND ${Python3_EXECUTABLE} ${kx_overlay_dir}/e2e/overlay_panels_e2e.py
            $<TARGET_FILE:korvanix-overlay> $<TARGET_FILE:x11-probe> $<TARGET_FILE:korvanix-collector>
            $<TARGET_FILE:overlay-reference> ${kx_overlay_panels_table}
            ${PROJECT_SOURCE_DIR}/libs/varo-model/data/spawns.json ${DATA_SITE_BASE}
            --shots ${CMAKE_BINARY_DIR}/overlay-panel-shots)
  set_tests_properties(overlay_panels_e2e PROPERTIES TIMEOUT 1200 SKIP_RETURN_CODE 77)
  kx_gl_tests(overlay_panels_e2e)
endif()
