cmake_minimum_required(VERSION 3.25)
# cmake -P: configures the fixture project (forbid_links/) once per case and
# checks that exactly the cases where `core` reaches `os_lib` fail, naming
# the way it does.
foreach(v KX_CMAKE_DIR FIXTURE WORK GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

# case;expected chain ("" = configuring succeeds)
set(cases
  "clean|"
  "direct|core -> os_lib"
  "alias|core -> os_lib"
  "private_below|core -> portable -> os_lib"
  "defined_later|core -> later -> middle -> os_lib")
set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(chain "")
  if(n GREATER 1)
    list(GET parts 1 chain)
  endif()
  file(REMOVE_RECURSE ${WORK}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK}/${name} -G ${GENERATOR}
                          -DCASE=${name} -DKX_CMAKE_DIR=${KX_CMAKE_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE errout)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${errout}")
  if(chain STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${name}: configuring failed: ${errout}")
    endif()
  else()
    if(rc EQUAL 0)
      list(APPEND failures "${name}: configuring succeeded, expected it to fail (${chain})")
    elseif(NOT said MATCHES "core may not link os_lib, but does: ${chain}")
      list(APPEND failures "${name}: expected 'core may not link os_lib, but does: ${chain}', got: ${errout}")
    endif()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "kx_forbid_links: every case as expected")
