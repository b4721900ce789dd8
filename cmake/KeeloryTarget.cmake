# Project-wide compile settings for our own targets. Third-party headers are
# included as SYSTEM so their warnings do not fail our build. -Wnull-dereference
# is left out: at -O2 GCC 12 reports false positives inside libstdc++'s streams.
function(keelory_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wformat=2)
  # GCC 12 at -O3 takes "literal" + std::string&& inlined from libstdc++ for an
  # overlapping copy (-Wrestrict) wherever that concatenation is written.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(KEELORY_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# How CTest tells a skipped test: by the status our test main ends with when
# every test that ran skipped itself, never by the "[  SKIPPED ]" that
# GoogleTest also prints for the tests of a suite whose set-up failed.
set(KEELORY_GTEST_SKIP_PROPERTIES
    SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "^keelory: never matched$")

# A GoogleTest program registered test by test with CTest.
function(keelory_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  keelory_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest keelory_gtest_main GTest::gmock)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ${KEELORY_GTEST_SKIP_PROPERTIES} ${ARG_PROPERTIES})
endfunction()
