# Shared settings for Tovik's own targets.

set(tovik_warnings -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# GCC 12 at -O3 reports overlaps in inlined std::string copies that cannot happen (its bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND tovik_warnings -Wno-restrict)
endif()
set(tovik_sanitizers)
if(TOVIK_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined": a number from outside converted beyond its
  # target's range must fail the tests too.
  set(tovik_sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined,float-cast-overflow)
endif()

# tovik_module(NAME SOURCES... [LIBS libs...]) makes the static library tovik_NAME.
function(tovik_module name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_library(tovik_${name} STATIC ${arg_SOURCES})
  target_include_directories(tovik_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(tovik_${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${tovik_warnings}>)
  target_compile_options(tovik_${name} PUBLIC ${tovik_sanitizers})
  target_link_options(tovik_${name} PUBLIC ${tovik_sanitizers})
  target_link_libraries(tovik_${name} PUBLIC ${arg_LIBS})
endfunction()

# tovik_test_headers(TARGET) gives a test program the headers nearly every test file reads (the
# standard library, GoogleTest, fmt, nlohmann::json) precompiled once for all test programs: they
# were most of what each file parsed. GCC takes a precompiled header only where the macros it saw
# are the same, so the test programs all compile with -pthread, as the GTK ones already do.
function(tovik_test_headers target)
  if(NOT TARGET tovik_test_headers)
    add_library(tovik_test_headers OBJECT "${CMAKE_SOURCE_DIR}/cmake/test_headers.cpp")
    target_compile_options(tovik_test_headers PRIVATE ${tovik_warnings} ${tovik_sanitizers} -pthread)
    target_link_libraries(tovik_test_headers PRIVATE
      GTest::gmock GTest::gtest fmt::fmt nlohmann_json::nlohmann_json)
    target_precompile_headers(tovik_test_headers PRIVATE
      <algorithm> <atomic> <chrono> <condition_variable> <filesystem> <fstream> <functional> <map>
      <memory> <mutex> <optional> <set> <string> <string_view> <thread> <vector>
      <fmt/format.h> <nlohmann/json.hpp> <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM tovik_test_headers)
endfunction()

# tovik_test(NAME SOURCES... [LIBS libs...]) makes the test binary NAME_test, run by CTest.
function(tovik_test name)
  if(NOT TOVIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_test ${arg_SOURCES})
  target_compile_options(${name}_test PRIVATE ${tovik_warnings})
  tovik_test_headers(${name}_test)
  target_link_libraries(${name}_test PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest_main)
  # The sanitizers' options come from the environment the test command sets.
  gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60)
endfunction()

# tovik_types(NAME [LIBS libs...]) makes the header-only library tovik_NAME for a module that so
# far holds only vocabulary types.
function(tovik_types name)
  cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
  add_library(tovik_${name} INTERFACE)
  target_include_directories(tovik_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(tovik_${name} INTERFACE ${arg_LIBS})
endfunction()
