# The tessarwind program: the window shell (GTK 3 + WebKitGTK 4.1 +
# ayatana-appindicator on Linux, Win32 + Edge on Windows) around the core and
# the page server; its icons in the program folder's icons/; its end-to-end
# tests.
if(NOT TARGET tessarwind_core OR NOT TARGET tessarwind_bridge OR KORVANIX_FUZZ)
  return()
endif()

set(tw_icon_files 32x32.png 128x128.png 128x128@2x.png icon.ico)
set(tw_icon_dir ${CMAKE_CURRENT_SOURCE_DIR}/icons)

if(WIN32 AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/main/shell_win32.cpp)
  return()  # the Windows shell comes with its own change
endif()
if(WIN32)
  add_executable(tessarwind WIN32 src/main/main.cpp src/main/shell_win32.cpp src/main/tessarwind.rc)
  target_link_libraries(tessarwind PRIVATE tessarwind_bridge tessarwind_core user32 shell32 gdi32 ole32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  add_executable(tessarwind src/main/main.cpp src/main/shell_gtk_linux.cpp)
  target_link_libraries(tessarwind PRIVATE tessarwind_bridge tessarwind_core PkgConfig::TW_GTK)
endif()
kx_program(tessarwind)

# The icons beside the program, as the window and the tray read them.
foreach(f IN LISTS tw_icon_files)
  list(APPEND tw_icon_sources ${tw_icon_dir}/${f})
endforeach()
add_custom_command(TARGET tessarwind POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_PROGRAM_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tw_icon_sources} ${KX_PROGRAM_DIR}/icons
  VERBATIM)
install(FILES ${tw_icon_sources} DESTINATION icons)

# The committed icons are what icons/make_icons.py draws.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME tessarwind_icons_source COMMAND ${Python3_EXECUTABLE} ${tw_icon_dir}/make_icons.py --check ${tw_icon_dir})
endif()
