# The panels: kx_overlay_panels, portable (the number formats, the layout on a
# Canvas, the three panel bodies, the minimap with its toolbar, the tile
# choice, cache and reader with libwebp). Sources in src/panels and
# src/minimap, tests in tests/panels (with the recording canvas and the fake
# texture store of testsupport), fuzz targets in fuzz/panels.
file(GLOB kx_overlay_panels_srcs CONFIGURE_DEPENDS ${kx_overlay_dir}/src/panels/*.cpp ${kx_overlay_dir}/src/minimap/*.cpp)
list(FILTER kx_overlay_panels_srcs EXCLUDE REGEX "/imgui_[^/]*\\.cpp$")
kx_library(kx_overlay_panels SOURCES ${kx_overlay_panels_srcs} PUBLIC_LIBS kx_overlay_core PRIVATE_LIBS kx::webp)

file(GLOB kx_overlay_panels_tests CONFIGURE_DEPENDS ${kx_overlay_dir}/tests/panels/*.cpp)
if(kx_overlay_panels_tests)
  kx_test(kx_overlay_panels_tests SOURCES ${kx_overlay_panels_tests} LIBS kx_overlay_panels kx_overlay_fakes kx::webp)
  if(TARGET kx_overlay_panels_tests)
    target_include_directories(kx_overlay_panels_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/varo-model/tests)
  endif()
endif()

file(GLOB kx_overlay_panels_fuzzers CONFIGURE_DEPENDS ${kx_overlay_dir}/fuzz/panels/*.cpp)
foreach(f IN LISTS kx_overlay_panels_fuzzers)
  get_filename_component(fname ${f} NAME_WE)
  kx_fuzz(${fname} SOURCES ${f} LIBS kx_overlay_panels)
endforeach()
