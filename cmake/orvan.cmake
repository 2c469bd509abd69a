# orvan_test(<name> SOURCES ... LIBS ... [PROGRAMS <target> ...] [DEFINITIONS <NAME=value> ...]
#            [TIMEOUT <seconds>] [RUN_SERIAL]):
# one GoogleTest binary registered with CTest. Each program of PROGRAMS is built first and its
# path reaches the test as <TARGET>_PATH (pdefedit: PDEFEDIT_PATH), for end-to-end tests.
# TIMEOUT (default 120) is each test's limit; RUN_SERIAL runs each test with no other beside it.
function(orvan_test name)
  if(NOT ORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;PROGRAMS;DEFINITIONS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  foreach(program ${T_PROGRAMS})
    add_dependencies(${name} ${program})
    string(TOUPPER "${program}_PATH" variable)
    target_compile_definitions(${name} PRIVATE ${variable}="$<TARGET_FILE:${program}>")
  endforeach()
  target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  # A test that waits on a terminal must fail, never hang the run.
  set(properties ENVIRONMENT "LC_ALL=C.UTF-8" TIMEOUT ${T_TIMEOUT})
  if(T_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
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

# orvan_library(<name> <source>...): a library of the programs, a folder's own. Built without C++
# exceptions: a run ends by values that go up to main (a recorded screen_ending, a console whose
# output was lost), never by a throw, and the compiler refuses any throw, try or catch that comes
# back. What the standard library throws (an allocation that fails) ends the program as before:
# nothing of ours ever caught it.
function(orvan_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fno-exceptions)
endfunction()

# orvan_program(<target>): how a shipped program is linked, for a quick start
# (scripts/bench-startup.sh measures it): the C++ runtime (libstdc++, libgcc) inside the program,
# so that no shared copy of it is loaded and relocated, and the code nothing calls left out. Not
# under the sanitizers, whose runtimes work with the shared ones. Its own sources are built without
# exceptions, as its libraries are (orvan_library).
function(orvan_program target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  if(NOT ORVAN_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  endif()
endfunction()

# orvan_test_library(<name> [SOURCES ...] LIBS ...): the test support of a folder (its testing/),
# built only with the tests; without SOURCES a library of headers only. Programs link none of it:
# the programs test (package/programs_test.cpp) finds every symbol these define absent from them.
function(orvan_test_library name)
  if(NOT ORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
    set_property(GLOBAL APPEND PROPERTY ORVAN_TEST_LIBRARIES ${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
