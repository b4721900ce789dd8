# The Windows side of the host, cross-built with MinGW-w64 (toolchain file
# cmake/mingw-w64-x86_64.cmake, `scripts/build --windows`): the host library
# with its Windows seams, the embedded asset table, the resource script, and
# the supervisor's tests with their stand-in server, run under Wine.
#
# The webview backend (WebView2) and the Brotli decoder are not built here:
# neither has a MinGW build among Debian's packages. The library therefore
# leaves out the asset server, which decodes the table when a page asks.
enable_language(RC)

if(NOT KEELORY_ASSET_PACKER)
  message(FATAL_ERROR "KEELORY_ASSET_PACKER must name a native keelory-asset-packer")
endif()
add_executable(keelory-asset-packer IMPORTED)
set_target_properties(keelory-asset-packer PROPERTIES IMPORTED_LOCATION "${KEELORY_ASSET_PACKER}")
include(cmake/KeeloryPackAssets.cmake)
include(cmake/KeeloryBuildSettings.cmake)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00)
# One self-contained executable each: no MinGW runtime DLLs to copy beside them.
add_link_options(-static)

add_library(keelory_log_file STATIC common/log_file_win32.cpp)
keelory_target_defaults(keelory_log_file)
target_include_directories(keelory_log_file PUBLIC "${PROJECT_SOURCE_DIR}")

set(generated "${CMAKE_BINARY_DIR}/generated")
keelory_generate_build_settings(OUTPUT "${generated}/build_settings.h")

add_library(keelory_host_lib STATIC
  src/lib/log.cpp
  src/lib/utf8.cpp
  src/lib/port_file.cpp
  src/lib/supervisor.cpp
  src/lib/url_opener.cpp
  src/lib/open_policy.cpp
  src/lib/assets/asset_resolver.cpp
  src/lib/assets/content_policy.cpp
  src/lib/assets/media_type.cpp
  src/lib/platform/console_win32.cpp
  src/lib/platform/folders_win32.cpp
  src/lib/platform/listeners_win32.cpp
  src/lib/platform/loopback_win32.cpp
  src/lib/platform/process_win32.cpp
  src/lib/platform/wide_win32.cpp)
keelory_target_defaults(keelory_host_lib)
target_include_directories(keelory_host_lib PUBLIC src/lib PRIVATE "${generated}")
target_link_libraries(keelory_host_lib PUBLIC ws2_32 iphlpapi PRIVATE keelory_log_file)

keelory_ui_dir(KEELORY_UI_DIR)
keelory_pack_assets(OUTPUT "${generated}/embedded_assets.cpp" UI_DIR "${KEELORY_UI_DIR}"
                    FUNCTION embedded_assets)
add_library(keelory_embedded_assets STATIC "${generated}/embedded_assets.cpp")
target_link_libraries(keelory_embedded_assets PUBLIC keelory_host_lib)

# The executable's resources (icon, manifest, version record), as an object
# library that the host executable, and here the test program, link in.
add_library(keelory_windows_resources OBJECT src/windows/keelory-ai-desktop.rc)

if(KEELORY_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources (package googletest), built with our compiler.
  set(gtest_disable_pthreads OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

  add_executable(keelory-fake-api src/lib/tests/fake_api_server.cpp)
  keelory_target_defaults(keelory-fake-api)
  target_link_libraries(keelory-fake-api PRIVATE ws2_32)

  add_executable(keelory-dying-host src/lib/tests/dying_host.cpp)
  keelory_target_defaults(keelory-dying-host)
  target_link_libraries(keelory-dying-host PRIVATE keelory_host_lib)

  add_executable(keelory_supervisor_tests
    src/lib/tests/supervisor_test.cpp
    src/lib/tests/windows_platform_test.cpp
    src/lib/tests/test_platform_win32.cpp
    $<TARGET_OBJECTS:keelory_windows_resources>)
  keelory_target_defaults(keelory_supervisor_tests)
  target_link_libraries(keelory_supervisor_tests PRIVATE keelory_embedded_assets keelory_host_lib
                        gtest gtest_main)
  add_dependencies(keelory_supervisor_tests keelory-fake-api keelory-dying-host)
  add_test(NAME keelory_supervisor_tests COMMAND keelory_supervisor_tests)
endif()
