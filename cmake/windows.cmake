# The Windows program, cross-built with MinGW-w64 (cmake/mingw-w64.cmake) and tested under wine.
# The native build folder (KINLOOM_HOST_BUILD) provides what runs on the build machine: the web
# app's asset table and the icon's sizes.
enable_language(C)
enable_language(RC)

set(KINLOOM_HOST_BUILD "${CMAKE_CURRENT_SOURCE_DIR}/build" CACHE PATH
  "The native build folder whose generators and asset table this build uses")
set(KINLOOM_WINDOWS_DEPS "${CMAKE_CURRENT_SOURCE_DIR}/.deps/windows" CACHE PATH
  "Brotli's sources and the WebView2 SDK, as scripts/windows-deps.sh fetches them")
foreach(needed ${KINLOOM_HOST_BUILD}/generated/asset_table.cpp ${KINLOOM_HOST_BUILD}/kinloom-icon-sizes
    ${KINLOOM_WINDOWS_DEPS}/brotli/.complete ${KINLOOM_WINDOWS_DEPS}/webview2/.complete)
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "Missing ${needed}: run `make windows`, which makes it first")
  endif()
endforeach()

set(KINLOOM_WARNINGS -Wall -Wextra -Werror)
set(WINDOWS_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
# Nothing beside the program: the C and C++ runtimes and winpthread go inside it.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# Brotli's decoder, from Debian's source package.
set(BROTLI_DIR ${KINLOOM_WINDOWS_DEPS}/brotli/c)
file(GLOB BROTLI_DECODER_SOURCES ${BROTLI_DIR}/common/*.c ${BROTLI_DIR}/dec/*.c)
add_library(brotlidec STATIC ${BROTLI_DECODER_SOURCES})
target_include_directories(brotlidec SYSTEM PUBLIC ${BROTLI_DIR}/include)

# tl::expected is header only: its one header is taken from the build machine's package
# (libexpected-dev) into a folder of its own, as the build machine's /usr/include must stay out of
# the cross compiler's search.
find_file(TL_EXPECTED_HEADER tl/expected.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
configure_file(${TL_EXPECTED_HEADER} ${WINDOWS_GENERATED}/expected/tl/expected.hpp COPYONLY)
add_library(tl_expected INTERFACE)
target_include_directories(tl_expected SYSTEM INTERFACE ${WINDOWS_GENERATED}/expected)

find_package(Threads REQUIRED)
add_library(kinloom_lib STATIC
  src/lib/assets.cpp
  src/lib/big_stack_thread.cpp
  src/lib/config.cpp
  src/lib/content_type.cpp
  src/lib/document_folder.cpp
  src/lib/feed_rules.cpp
  src/lib/file_system_win32.cpp
  src/lib/policy.cpp
  src/lib/upload_parts.cpp
  ${KINLOOM_HOST_BUILD}/generated/asset_table.cpp)
target_include_directories(kinloom_lib PUBLIC src)
target_link_libraries(kinloom_lib PUBLIC brotlidec tl_expected Threads::Threads ws2_32)
target_compile_options(kinloom_lib PRIVATE ${KINLOOM_WARNINGS})

# --- the icon, in six sizes, made from icons/ ---------------------------------------------------
set(ICON_SIZES 16 24 32 48 64 256)
set(ICON_BITMAPS "")
foreach(size 16 24 32 48 64)
  list(APPEND ICON_BITMAPS ${WINDOWS_GENERATED}/icon-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${WINDOWS_GENERATED}/kinloom.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WINDOWS_GENERATED}
  COMMAND ${KINLOOM_HOST_BUILD}/kinloom-icon-sizes ${WINDOWS_GENERATED}/icon
    ${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128@2x.png ${ICON_SIZES}
  # The largest as PNG, as Windows keeps it; the others as 32-bit bitmaps.
  COMMAND icotool --create --output=${WINDOWS_GENERATED}/kinloom.ico ${ICON_BITMAPS}
    --raw=${WINDOWS_GENERATED}/icon-256.png
  DEPENDS ${KINLOOM_HOST_BUILD}/kinloom-icon-sizes ${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128@2x.png
  COMMENT "Making the six-size icon"
  VERBATIM)

# --- the program --------------------------------------------------------------------------------
set(WEBVIEW2_INCLUDE ${KINLOOM_WINDOWS_DEPS}/webview2/include)
add_library(kinloom_win32 STATIC
  src/platform/win32/environment_options.cpp
  src/platform/win32/feed_fetch.cpp
  src/platform/win32/runtime.cpp
  src/platform/win32/scheme_handler.cpp
  src/platform/win32/webview_host.cpp
  src/platform/win32/window.cpp)
target_include_directories(kinloom_win32 SYSTEM PUBLIC ${WEBVIEW2_INCLUDE} src/platform/win32/sdk_shims)
target_link_libraries(kinloom_win32 PUBLIC kinloom_lib ole32 oleaut32 shell32 shlwapi user32 gdi32
  comdlg32 winhttp advapi32 ws2_32 uuid)
target_compile_options(kinloom_win32 PRIVATE ${KINLOOM_WARNINGS})

configure_file(src/platform/win32/version.rc.in ${WINDOWS_GENERATED}/version.rc @ONLY)
set_source_files_properties(${WINDOWS_GENERATED}/version.rc PROPERTIES
  OBJECT_DEPENDS "${WINDOWS_GENERATED}/kinloom.ico;${CMAKE_CURRENT_SOURCE_DIR}/src/platform/win32/kinloom.manifest")
add_executable(kinloom WIN32 src/main.cpp src/run.cpp src/platform/win32/app.cpp
  ${WINDOWS_GENERATED}/version.rc)
target_link_libraries(kinloom PRIVATE kinloom_win32)
target_compile_options(kinloom PRIVATE ${KINLOOM_WARNINGS})
target_link_options(kinloom PRIVATE -s)
set_target_properties(kinloom PROPERTIES OUTPUT_NAME Kinloom
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/dist-windows)

# --- tests, under wine ------------------------------------------------------------------------------
enable_testing()
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(WINE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 300 ${WINE64})

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Made once, before any test runs under wine (wine makes it slowly and noisily on first use).
add_test(NAME wine_prefix COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine-prefix.sh ${WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

add_executable(kinloom_tests
  src/lib/assets_test.cpp
  src/lib/config_test.cpp
  src/lib/document_folder_test.cpp
  src/lib/feed_rules_test.cpp
  src/lib/file_system_test.cpp
  src/lib/policy_test.cpp
  src/lib/upload_parts_test.cpp)
target_link_libraries(kinloom_tests PRIVATE kinloom_lib gtest_main)
target_compile_options(kinloom_tests PRIVATE ${KINLOOM_WARNINGS})
target_compile_definitions(kinloom_tests PRIVATE KINLOOM_DIST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/dist")
# One test per program: each start of wine costs a second or more.
add_test(NAME windows_lib_tests COMMAND kinloom_tests)
set_tests_properties(windows_lib_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# --- the per-user installer -----------------------------------------------------------------------
find_program(MAKENSIS makensis REQUIRED)
set(INSTALLER ${CMAKE_CURRENT_SOURCE_DIR}/dist-windows/Kinloom-${PROJECT_VERSION}-setup.exe)
add_custom_command(
  OUTPUT ${INSTALLER}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DEXE=$<TARGET_FILE:kinloom>
    -DICON=${WINDOWS_GENERATED}/kinloom.ico -DOUT=${INSTALLER}
    ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/win32/installer.nsi
  DEPENDS kinloom ${WINDOWS_GENERATED}/kinloom.ico
    ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/win32/installer.nsi
  COMMENT "Making the installer"
  VERBATIM)
add_custom_target(kinloom-installer ALL DEPENDS ${INSTALLER})

# --- the program and its installer under wine -----------------------------------------------------
set(WINDOWS_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows)
add_test(NAME windows_resources COMMAND bash ${WINDOWS_TESTS}/resources_test.sh $<TARGET_FILE:kinloom>)
add_test(NAME windows_no_runtime COMMAND bash ${WINDOWS_TESTS}/no_runtime_test.sh $<TARGET_FILE:kinloom>)
add_test(NAME windows_installer COMMAND bash ${WINDOWS_TESTS}/installer_test.sh ${INSTALLER})
set_tests_properties(windows_no_runtime windows_installer PROPERTIES
  FIXTURES_REQUIRED wine ENVIRONMENT WINEPREFIX=${WINE_PREFIX} TIMEOUT 300 RUN_SERIAL TRUE)

# A stand-in for the WebView2 runtime, installed into the test prefix the way the runtime is.
add_library(fake_webview2 SHARED e2e/windows/fake_webview2/common.cpp
  e2e/windows/fake_webview2/events.cpp e2e/windows/fake_webview2/runtime.cpp)
target_include_directories(fake_webview2 SYSTEM PRIVATE ${WEBVIEW2_INCLUDE} src/platform/win32/sdk_shims)
target_link_libraries(fake_webview2 PRIVATE shlwapi ole32 user32)
set_target_properties(fake_webview2 PROPERTIES OUTPUT_NAME EmbeddedBrowserWebView PREFIX "")
add_test(NAME windows_webview COMMAND bash ${WINDOWS_TESTS}/webview_test.sh $<TARGET_FILE:kinloom>
  $<TARGET_FILE:fake_webview2> ${CMAKE_CURRENT_SOURCE_DIR}/dist)
set_tests_properties(windows_webview PROPERTIES
  FIXTURES_REQUIRED wine ENVIRONMENT WINEPREFIX=${WINE_PREFIX} TIMEOUT 300 RUN_SERIAL TRUE)
