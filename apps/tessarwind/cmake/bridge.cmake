# The page's bridge: the loopback HTTP + WebSocket server (Boost.Beast and
# Boost.Asio, header-only, in bridge_server.cpp alone), the page's files, the
# icon scheme and the page messages. Library tessarwind_bridge. The server
# needs no application state; the program's start-up (program/bridge_app.cpp)
# hands the page's requests to the application core through BridgeHandler.

# Boost's headers come from Debian (libboost-dev). The cross build may not look
# in /usr/include, so it gets a folder that holds only a link to Boost.
if(WIN32)
  set(kx_boost_dir ${CMAKE_BINARY_DIR}/boost-include)
  if(NOT EXISTS ${kx_boost_dir}/boost)
    file(MAKE_DIRECTORY ${kx_boost_dir})
    file(CREATE_LINK /usr/include/boost ${kx_boost_dir}/boost SYMBOLIC)
  endif()
else()
  find_path(kx_boost_dir boost/beast/websocket.hpp)
  if(NOT kx_boost_dir)
    message(FATAL_ERROR "Boost.Beast not found (libboost-dev); run scripts/setup.sh")
  endif()
endif()
if(NOT TARGET kx_boost)
  add_library(kx_boost INTERFACE)
  target_include_directories(kx_boost SYSTEM INTERFACE ${kx_boost_dir})
  target_compile_definitions(kx_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ALL_NO_LIB)
  target_link_libraries(kx_boost INTERFACE Threads::Threads)
  if(WIN32)
    target_link_libraries(kx_boost INTERFACE ws2_32 mswsock)
  endif()
endif()

if(NOT TARGET tessarwind_core)
  return()
endif()

if(WIN32)
  # Who owns a connection's peer socket (bridge_peer_win32.cpp).
  set(tw_bridge_os_libs iphlpapi advapi32)
else()
  set(tw_bridge_os_libs "")
endif()
# src/bridge, headers "bridge/bridge_server.hpp"; tests in tests/bridge (the
# core's temporary folders from tests/core), fuzz targets in fuzz/bridge.
# libsodium makes the page's token.
kx_module(tessarwind_bridge SOURCE_DIRS src/bridge INCLUDE_DIR src TESTS_DIR tests/bridge FUZZ_DIR fuzz/bridge
          TESTSUPPORT_DIR NONE
          DEPS kx_json tessarwind_core
          PRIVATE_DEPS kx_model kx_messages kx::sodium kx_boost ${tw_bridge_os_libs}
          TEST_DEPS tessarwind_bridge_testsupport kx_model tessarwind_platform)
# A development build (-DTESSARWIND_DEV_PAGE=ON) also admits the page's
# WebSocket from the Vite development server (npm run dev, port 1420), which
# forwards /ws and /icone to the running program.
option(TESSARWIND_DEV_PAGE "The page's WebSocket also admits Vite's development origin http://127.0.0.1:1420" OFF)
if(TESSARWIND_DEV_PAGE)
  target_compile_definitions(tessarwind_bridge PRIVATE TESSARWIND_DEV_PAGE_ORIGIN="http://127.0.0.1:1420")
endif()

# A small WebSocket/HTTP test client (tests/bridge/support) for the bridge's
# tests and the program's other tests.
if(NOT KORVANIX_FUZZ)
  add_library(tessarwind_bridge_testsupport STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/bridge/support/page_client.cpp)
  target_include_directories(tessarwind_bridge_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/bridge/support)
  target_link_libraries(tessarwind_bridge_testsupport PUBLIC kx_options kx_json PRIVATE kx_boost)
endif()
if(TARGET tessarwind_bridge_tests)
  target_include_directories(tessarwind_bridge_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/core)
endif()
