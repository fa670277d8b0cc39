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

# tovik_test(NAME SOURCES... [LIBS libs...]) makes the test binary NAME_test, run by CTest.
function(tovik_test name)
  if(NOT TOVIK_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_test ${arg_SOURCES})
  target_compile_options(${name}_test PRIVATE ${tovik_warnings})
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
