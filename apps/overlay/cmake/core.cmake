# The overlay's portable core, library kx_overlay_core: command line, positions
# file, frame loop logic, command and event lines, collector link and the
# panel view models. Sources in src/main (files ending _linux.cpp or
# _win32.cpp build only for that platform: the standard streams), public
# headers in include/overlay, tests in tests/core, fakes of the platform seams
# in testsupport (library kx_overlay_fakes), fuzz targets in fuzz/core.
#
# The platform layer (platform.cmake) and the panels (panels.cmake) keep their
# sources in folders of their own and implement the seams declared in
# include/overlay (window_system.hpp, repaint.hpp, hotkeys.hpp,
# panel_painter.hpp).
set(kx_overlay_dir ${CMAKE_CURRENT_SOURCE_DIR})

file(GLOB kx_overlay_core_srcs CONFIGURE_DEPENDS ${kx_overlay_dir}/src/main/*.cpp)
if(WIN32)
  list(FILTER kx_overlay_core_srcs EXCLUDE REGEX "_linux\\.cpp$")
else()
  list(FILTER kx_overlay_core_srcs EXCLUDE REGEX "_win32\\.cpp$")
endif()
kx_library(kx_overlay_core SOURCES ${kx_overlay_core_srcs} PUBLIC_LIBS kx_model kx_messages kx_support)
find_package(Threads REQUIRED)
target_link_libraries(kx_overlay_core PUBLIC Threads::Threads)

file(GLOB kx_overlay_fakes_srcs CONFIGURE_DEPENDS ${kx_overlay_dir}/testsupport/*.cpp)
if(kx_overlay_fakes_srcs)
  add_library(kx_overlay_fakes STATIC ${kx_overlay_fakes_srcs})
  target_include_directories(kx_overlay_fakes PUBLIC ${kx_overlay_dir}/testsupport)
  target_link_libraries(kx_overlay_fakes PUBLIC kx_overlay_core)
endif()

file(GLOB kx_overlay_core_tests CONFIGURE_DEPENDS ${kx_overlay_dir}/tests/core/*.cpp)
if(WIN32)
  list(FILTER kx_overlay_core_tests EXCLUDE REGEX "_linux_test\\.cpp$")
else()
  list(FILTER kx_overlay_core_tests EXCLUDE REGEX "_win32_test\\.cpp$")
endif()
if(kx_overlay_core_tests)
  kx_test(kx_overlay_core_tests SOURCES ${kx_overlay_core_tests} LIBS kx_overlay_core kx_overlay_fakes)
  if(TARGET kx_overlay_core_tests)
    # The meter's event builders of the model's own tests.
    target_include_directories(kx_overlay_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/varo-model/tests)
  endif()
endif()

file(GLOB kx_overlay_core_fuzzers CONFIGURE_DEPENDS ${kx_overlay_dir}/fuzz/core/*.cpp)
foreach(f IN LISTS kx_overlay_core_fuzzers)
  get_filename_component(fname ${f} NAME_WE)
  kx_fuzz(${fname} SOURCES ${f} LIBS kx_overlay_core)
endforeach()
