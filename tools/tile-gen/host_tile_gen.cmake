# Runs a Linux build's tile-gen for the Windows build's program folder:
# KX_HOST_TILE_GEN when set, else the newest tile-gen of build/linux-*.
# Without one, the program folder gets no tiles or icons (and the next build
# tries again).
set(tool "${KX_HOST_TILE_GEN}")
if(NOT tool OR NOT EXISTS "${tool}")
  set(tool "")
  file(GLOB candidates "${KX_SOURCE_DIR}/build/linux-*/tools/tile-gen/tile-gen")
  foreach(c IN LISTS candidates)
    if(NOT tool OR "${c}" IS_NEWER_THAN "${tool}")
      set(tool "${c}")
    endif()
  endforeach()
endif()
if(NOT tool)
  message(WARNING "No tile-gen of a Linux build (build the linux-debug or linux-release preset first, or set "
                  "KX_HOST_TILE_GEN): the Windows program folder has no map tiles or skill icons.")
  return()
endif()
execute_process(COMMAND "${tool}" --out "${KX_OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${tool} failed (${rc})")
endif()
file(TOUCH "${KX_STAMP}")
