# The Python interpreter that runs the test scripts. A launcher found on the
# PATH (a version manager's shim, a wrapper script) can stand between ctest
# and a script, and then a signal that stops a test reaches the launcher
# only, while the script and the programs it started keep running. The
# interpreter names itself (sys.executable); every find_package(Python3) of
# the tree then uses that program.
if(NOT Python3_EXECUTABLE)
  find_program(KX_PYTHON_LAUNCHER NAMES python3 python)
  if(KX_PYTHON_LAUNCHER)
    execute_process(COMMAND ${KX_PYTHON_LAUNCHER} -c "import sys; print(sys.executable)"
                    OUTPUT_VARIABLE _kx_python OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _kx_python_rc ERROR_QUIET)
    if(_kx_python_rc EQUAL 0 AND IS_ABSOLUTE "${_kx_python}" AND EXISTS "${_kx_python}")
      set(Python3_EXECUTABLE "${_kx_python}" CACHE FILEPATH
          "The Python interpreter of the test scripts (the program itself, not a launcher)")
    endif()
  endif()
endif()
