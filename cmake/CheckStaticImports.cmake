# ctest script: fails when a Windows program of the build imports a DLL other
# than the system's own, or when one of the product's programs imports a DLL
# beyond its own list. Run with -DKX_BINARY_DIR=<build> -DKX_OBJDUMP=<objdump>.
cmake_minimum_required(VERSION 3.25)  # never follow links (wine's prefix links to /)

# The KnownDLLs of Windows 10 and 11 (the loader takes them from the system
# folder, whatever lies beside the program), the API sets (resolved by the
# loader itself) and ntdll (loaded into every process first).
set(known_dlls advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll gdiplus.dll
    imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll
    rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll
    ntdll.dll)

# What each of the product's programs may import statically. The collector runs
# elevated from the installation folder: KnownDLLs only (any other DLL it needs
# is loaded from the system folder at run time). tessarwind and the overlay run
# with the user's own rights, where a DLL planted beside them gains nothing;
# both open their data files relative to an open folder (ntdll, loaded into
# every process anyway).
set(allowed_korvanix-collector ${known_dlls})
set(allowed_tessarwind advapi32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll ntdll.dll ole32.dll
    shell32.dll user32.dll ws2_32.dll)
set(allowed_korvanix-overlay advapi32.dll dwmapi.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll
    opengl32.dll shell32.dll user32.dll)
set(product_programs korvanix-collector tessarwind korvanix-overlay)

file(GLOB programs ${KX_BINARY_DIR}/*.exe)
file(GLOB children LIST_DIRECTORIES true ${KX_BINARY_DIR}/*)
foreach(child IN LISTS children)
  get_filename_component(leaf ${child} NAME)
  if(IS_DIRECTORY ${child} AND NOT IS_SYMLINK ${child} AND NOT leaf MATCHES "^(\\..*|CMakeFiles|Testing)$")
    file(GLOB_RECURSE found ${child}/*.exe)
    list(APPEND programs ${found})
  endif()
endforeach()
list(FILTER programs EXCLUDE REGEX "/CMakeFiles/")
if(NOT programs)
  message(FATAL_ERROR "no Windows programs found under ${KX_BINARY_DIR}")
endif()
set(bad "")
set(checked "")
foreach(p IN LISTS programs)
  execute_process(COMMAND ${KX_OBJDUMP} -p ${p} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${KX_OBJDUMP} failed on ${p}")
  endif()
  file(RELATIVE_PATH rel ${KX_BINARY_DIR} ${p})
  get_filename_component(name ${p} NAME_WE)
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${out}")
  foreach(n IN LISTS names)
    string(REPLACE "DLL Name: " "" dll "${n}")
    string(TOLOWER "${dll}" dll)
    # The compiler's and the libraries' DLLs are named lib*.dll; the system's are not.
    if(dll MATCHES "^lib|zstd|lz4|sodium|gtest|gmock")
      list(APPEND bad "${rel}: ${dll}")
    elseif(DEFINED allowed_${name} AND NOT dll IN_LIST allowed_${name} AND NOT dll MATCHES "^api-ms-win-")
      list(APPEND bad "${rel}: ${dll}, not among the DLLs ${name} may import")
    endif()
  endforeach()
  if(DEFINED allowed_${name})
    list(APPEND checked ${name})
  endif()
endforeach()
foreach(name IN LISTS product_programs)
  if(NOT name IN_LIST checked)
    list(APPEND bad "${name}.exe: not found (build it before this test)")
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "programs that import DLLs they may not:\n  ${text}")
endif()
list(LENGTH programs count)
message(STATUS "${count} programs, none needs a non-system DLL; ${product_programs} import only their own lists")
