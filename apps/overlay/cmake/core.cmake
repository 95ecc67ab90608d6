# The overlay's portable core, module kx_overlay_core (src/core): command
# line, positions file, the frame step, command and event lines, collector
# link, the panel view models and the GUI toolkit's colours, and the seams the
# layers above implement (window_system.hpp, repaint.hpp, hotkeys.hpp,
# panel_painter.hpp, console_io.hpp). Tests in tests/core, fakes of the seams
# in testsupport/core (library kx_overlay_fakes), fuzz targets in fuzz/core.
set(kx_overlay_dir ${CMAKE_CURRENT_SOURCE_DIR})

find_package(Threads REQUIRED)
kx_module(kx_overlay_core DEPS kx_overlay_lines kx_model kx_messages kx_json Threads::Threads
          SOURCE_DIRS src/core INCLUDE_DIR src TESTS_DIR tests/core FUZZ_DIR fuzz/core
          TESTSUPPORT_DIR testsupport/core TESTSUPPORT_NAME kx_overlay_fakes
          TEST_DEPS kx_overlay_lines_testsupport kx_messages_testsupport)
# The core links none of the OS-typed helpers (libs/support-os).
kx_forbid_links(kx_support_os TARGETS kx_overlay_core)
if(TARGET kx_overlay_core_tests)
  # The meter's event builders of the model's own tests.
  target_include_directories(kx_overlay_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/varo-model/tests)
endif()

# End-to-end checks through tools/overlay-host: command and event lines,
# positions file, the collector link against a fake server and against the
# collector replaying the raid scene (overlay-reference makes the capture and
# what the summary must say). The Windows build runs the line protocol and the
# collector run under wine, over a real named pipe.
find_package(Python3 COMPONENTS Interpreter)
file(GLOB kx_overlay_e2e_tables ${PROJECT_SOURCE_DIR}/protocol/tables/global/*.json)
if(Python3_Interpreter_FOUND AND kx_overlay_e2e_tables AND NOT KORVANIX_FUZZ AND TARGET korvanix-collector
   AND TARGET kx_overlay_fakes AND TARGET kx_protocol_testsupport AND TARGET kx_wire_testsupport
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/overlay-host/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/traffic-gen/CMakeLists.txt)
  list(SORT kx_overlay_e2e_tables)
  list(GET kx_overlay_e2e_tables -1 kx_overlay_e2e_table)
  set(kx_overlay_e2e_args ${kx_overlay_dir}/e2e/overlay_core_e2e.py
      $<TARGET_FILE:overlay-host> $<TARGET_FILE:overlay-reference> $<TARGET_FILE:korvanix-collector>
      ${kx_overlay_e2e_table} ${PROJECT_SOURCE_DIR}/libs/overlay-lines/tests/data/command_lines.json)
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME overlay_core_e2e COMMAND ${Python3_EXECUTABLE} ${kx_overlay_e2e_args})
    set_tests_properties(overlay_core_e2e PROPERTIES TIMEOUT 900)
    kx_gl_tests(overlay_core_e2e)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " kx_overlay_e2e_runner)
    add_test(NAME overlay_core_e2e
      COMMAND ${Python3_EXECUTABLE} ${kx_overlay_e2e_args} --runner ${kx_overlay_e2e_runner}
              --only command_table,command_ends,collector_summary)
    # The overlay always reads the collector's default pipe name.
    set_tests_properties(overlay_core_e2e PROPERTIES TIMEOUT 1200 RESOURCE_LOCK korvanix_default_pipe)
  endif()
endif()
