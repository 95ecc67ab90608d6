# The page's commands, snapshot pump and records live in the core
# (src/core: commands*, settings_commands, player_detail, snapshot_*,
# ui_records; library tessarwind_core). Here: their tests (tests/commands,
# with the core's fakes) and the fuzz target of the command reader.
if(NOT TARGET tessarwind_core)
  return()
endif()

set(tw_commands_dir ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB tw_commands_tests CONFIGURE_DEPENDS ${tw_commands_dir}/tests/commands/*.cpp)
kx_test(tessarwind_commands_tests SOURCES ${tw_commands_tests} LIBS tessarwind_core kx::gmock)
if(TARGET tessarwind_commands_tests)
  # The core's fakes, and the meter tests' event builders.
  target_include_directories(tessarwind_commands_tests PRIVATE ${tw_commands_dir}/tests/core ${tw_commands_dir}/tests/commands
                                                               ${PROJECT_SOURCE_DIR}/libs/varo-model/tests)
endif()

# The golden records (tests/golden, rewritten with KX_REWRITE_GOLDEN=1) come
# from the raid scene of the traffic generator, whose library is defined after
# this folder: the test is defined at the end of the top folder.
function(tw_define_golden_test)
  set(dir ${PROJECT_SOURCE_DIR}/apps/tessarwind)
  if(TARGET kx_trafficgen AND DEFINED KX_SHIPPED_TABLE)
    kx_test(tessarwind_golden_tests SOURCES ${dir}/tests/golden/golden_records_test.cpp
            LIBS tessarwind_core kx_trafficgen)
    if(TARGET tessarwind_golden_tests)
      set_property(TEST tessarwind_golden_tests APPEND PROPERTY ENVIRONMENT "KX_SHIPPED_TABLE=${KX_SHIPPED_TABLE}")
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tw_define_golden_test)

# The page's request (the bridge's message reader) and every command's
# arguments, with the bodies run over the core's fakes.
if(TARGET tessarwind_bridge)
  file(GLOB tw_commands_fuzzers CONFIGURE_DEPENDS ${tw_commands_dir}/fuzz/commands/*.cpp)
  foreach(f IN LISTS tw_commands_fuzzers)
    get_filename_component(fname ${f} NAME_WE)
    kx_fuzz(${fname} SOURCES ${f} LIBS tessarwind_core tessarwind_bridge)
    if(TARGET fuzz_${fname})
      target_include_directories(fuzz_${fname} PRIVATE ${tw_commands_dir}/tests/core)
    endif()
  endforeach()
endif()
