# orvan_test(<name> SOURCES ... LIBS ... [PROGRAMS <target> ...] [DEFINITIONS <NAME=value> ...]):
# one GoogleTest binary registered with CTest. Each program of PROGRAMS is built first and its
# path reaches the test as <TARGET>_PATH (pdefedit: PDEFEDIT_PATH), for end-to-end tests.
function(orvan_test name)
  if(NOT ORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROGRAMS;DEFINITIONS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  foreach(program ${T_PROGRAMS})
    add_dependencies(${name} ${program})
    string(TOUPPER "${program}_PATH" variable)
    target_compile_definitions(${name} PRIVATE ${variable}="$<TARGET_FILE:${program}>")
  endforeach()
  target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    # A test that waits on a terminal must fail, never hang the run.
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" TIMEOUT 120)
endfunction()

# orvan_fuzz(<name> SOURCES ... [LIBS ...]): one libFuzzer target (clang), built with
# -DORVAN_FUZZ=ON. The code under test belongs in SOURCES, not in LIBS, so that it is
# instrumented for coverage and the sanitizers.
function(orvan_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(ORVAN_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endfunction()
