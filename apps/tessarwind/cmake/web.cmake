# The page: TypeScript + React built with Vite into the program folder's web/
# (build/<preset>/bin/web), where tessarwind's loopback server serves it. Every
# preset builds it (Node runs on the build machine). The sources are staged in
# build/<preset>/page with their own node_modules, so two presets can build at
# once; `npm ci` runs only when the lock file changed.
include(KorvanixSite)
if(KORVANIX_FUZZ)
  return()
endif()

set(KX_PAGE_SRC ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(KX_PAGE_STAGE ${CMAKE_BINARY_DIR}/page)
set(KX_PAGE_OUT ${KX_PROGRAM_DIR}/web)
set(KX_MODEL_DATA_DIR ${PROJECT_SOURCE_DIR}/libs/varo-model/data)

find_program(KX_NODE node)
find_program(KX_NPM npm)
if(NOT KX_NODE OR NOT KX_NPM)
  message(FATAL_ERROR "the page needs Node.js and npm; run scripts/setup.sh")
endif()
file(READ ${KX_PAGE_SRC}/package.json _kx_page_package)
string(JSON _kx_node_need GET "${_kx_page_package}" engines node)
string(REGEX REPLACE "^>=" "" _kx_node_need "${_kx_node_need}")
execute_process(COMMAND ${KX_NODE} --version OUTPUT_VARIABLE _kx_node_have OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" _kx_node_have "${_kx_node_have}")
if(_kx_node_have VERSION_LESS _kx_node_need)
  message(FATAL_ERROR "the page needs Node.js ${_kx_node_need} or newer, ${KX_NODE} is ${_kx_node_have}")
endif()

set(KX_PAGE_ENV
    KX_MODEL_DATA_DIR=${KX_MODEL_DATA_DIR}
    KX_OVERLAY_GOLDEN_DIR=${PROJECT_SOURCE_DIR}/libs/overlay-lines/tests/golden
    KX_DATA_SITE_BASE=${DATA_SITE_BASE}
    KX_DATA_SITE_NAME=${DATA_SITE_NAME}
    KX_GAME_PUBLISHER_NAME=${GAME_PUBLISHER_NAME})

set(_kx_page_installed ${KX_PAGE_STAGE}/node_modules/.kx-installed)
add_custom_command(
  OUTPUT ${_kx_page_installed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_PAGE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KX_PAGE_SRC}/package.json ${KX_PAGE_SRC}/package-lock.json
          ${KX_PAGE_SRC}/.npmrc ${KX_PAGE_STAGE}
  COMMAND ${KX_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${_kx_page_installed}
  WORKING_DIRECTORY ${KX_PAGE_STAGE}
  DEPENDS ${KX_PAGE_SRC}/package.json ${KX_PAGE_SRC}/package-lock.json ${KX_PAGE_SRC}/.npmrc
  COMMENT "page: npm ci"
  VERBATIM)

file(GLOB_RECURSE _kx_page_sources CONFIGURE_DEPENDS
     ${KX_PAGE_SRC}/src/* ${KX_PAGE_SRC}/public/* ${KX_PAGE_SRC}/plugins/* ${KX_PAGE_SRC}/test/*
     ${KX_PAGE_SRC}/e2e/* ${KX_PAGE_SRC}/bench/*)
file(GLOB _kx_page_top CONFIGURE_DEPENDS ${KX_PAGE_SRC}/*.ts ${KX_PAGE_SRC}/*.json ${KX_PAGE_SRC}/*.html)
file(GLOB _kx_model_data CONFIGURE_DEPENDS ${KX_MODEL_DATA_DIR}/*.json)

add_custom_command(
  OUTPUT ${KX_PAGE_OUT}/index.html
  COMMAND ${CMAKE_COMMAND} -DSRC=${KX_PAGE_SRC} -DDST=${KX_PAGE_STAGE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/page_sync.cmake
  COMMAND ${CMAKE_COMMAND} -E env ${KX_PAGE_ENV} ${KX_NODE} node_modules/typescript/bin/tsc --noEmit -p tsconfig.json
  COMMAND ${CMAKE_COMMAND} -E env ${KX_PAGE_ENV} ${KX_NODE} node_modules/typescript/bin/tsc --noEmit -p tsconfig.node.json
  COMMAND ${CMAKE_COMMAND} -E env ${KX_PAGE_ENV} ${KX_NODE} node_modules/vite/bin/vite.js build
          --outDir ${KX_PAGE_OUT} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${KX_PAGE_STAGE}
  DEPENDS ${_kx_page_installed} ${_kx_page_sources} ${_kx_page_top} ${_kx_model_data}
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/page_sync.cmake
  COMMENT "page: type check and build into ${KX_PAGE_OUT}"
  VERBATIM)
add_custom_target(tessarwind_page ALL DEPENDS ${KX_PAGE_OUT}/index.html)
install(DIRECTORY ${KX_PAGE_OUT}/ DESTINATION web)

# The page's own tests run with Node on the build machine; the Windows build
# builds and installs the same page but leaves its tests to the Linux build.
if(NOT WIN32)
  add_test(NAME page_unit COMMAND ${KX_NODE} node_modules/vitest/vitest.mjs run --reporter=dot
           WORKING_DIRECTORY ${KX_PAGE_STAGE})
  # KX_GOLDEN_DIR: tessarwind's golden records, checked against the page's types.
  set_tests_properties(page_unit PROPERTIES ENVIRONMENT "${KX_PAGE_ENV};KX_GOLDEN_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")

  # Browser tests: Debian's chromium against a fake bridge serving the built
  # page. Exit code 77 (no chromium) counts as skipped.
  add_test(NAME page_bridge_e2e
           COMMAND ${KX_NODE} e2e/run.mjs --reporter=dot
           WORKING_DIRECTORY ${KX_PAGE_STAGE})
  set_tests_properties(page_bridge_e2e PROPERTIES
    ENVIRONMENT "${KX_PAGE_ENV};KX_PAGE_DIR=${KX_PAGE_OUT};KX_SHOT_DIR=${CMAKE_BINARY_DIR}/page-shots"
    SKIP_RETURN_CODE 77
    TIMEOUT 600)

  # The same browser against the real backend: tessarwind-host with the fake
  # overlay, beside the collector replaying the short raid scene at its pace.
  set(KX_PAGE_HOST_ENV
      KX_TESSARWIND_HOST=$<TARGET_FILE:tessarwind-host> KX_COLLECTOR_EXE=$<TARGET_FILE:korvanix-collector>
      KX_FAKE_OVERLAY=$<TARGET_FILE:fake-overlay> KX_PROGRAM_DIR=${KX_PROGRAM_DIR}
      KX_SAMPLE_DIR=${CMAKE_BINARY_DIR}/sample)
  add_test(NAME page_e2e
           COMMAND ${KX_NODE} e2e/run.mjs --host --reporter=dot
           WORKING_DIRECTORY ${KX_PAGE_STAGE})
  set_tests_properties(page_e2e PROPERTIES
    ENVIRONMENT "${KX_PAGE_ENV};KX_PAGE_DIR=${KX_PAGE_OUT};KX_SHOT_DIR=${CMAKE_BINARY_DIR}/page-shots-host;${KX_PAGE_HOST_ENV}"
    SKIP_RETURN_CODE 77
    TIMEOUT 900)
endif()

# Benchmarks of the page (a release build's): navigation to the first drawn
# snapshot against the fake bridge and against the real host; the renderer's
# processor time and the page's part at a busy raid's rate (raid-rate.bench.ts).
# `cmake --build --preset linux-release --target page_bench`
if(NOT WIN32)
  add_custom_target(page_bench
    COMMAND ${CMAKE_COMMAND} -E env ${KX_PAGE_ENV} KX_PAGE_DIR=${KX_PAGE_OUT} ${KX_PAGE_HOST_ENV}
            KX_TRAFFIC_GEN=$<TARGET_FILE:traffic-gen> KX_TABLES_DIR=${PROJECT_SOURCE_DIR}/protocol/tables/global
            KX_PIPE_LISTEN=$<TARGET_FILE:korvanix-pipe-listen>
            ${KX_NODE} node_modules/vitest/vitest.mjs run --config vitest.bench.config.ts
    WORKING_DIRECTORY ${KX_PAGE_STAGE}
    DEPENDS tessarwind_page tessarwind-host korvanix-collector fake-overlay traffic-gen korvanix-pipe-listen sample
    USES_TERMINAL
    VERBATIM)
endif()
