# tarvel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [THREADED])
#
# Builds one GoogleTest program and registers each of its tests with CTest as a
# separate process, so that tests of process-wide singletons start clean.
# THREADED tests carry the label "threaded" and join the target
# `threaded_tests`, which the ThreadSanitizer configuration builds and runs.
# Every test links `test_support` (tests/support: the helpers shared by the
# test folders, included as "support/...").
include(GoogleTest)
find_package(GTest REQUIRED)

if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()

function(tarvel_add_test name)
  cmake_parse_arguments(T "THREADED" "" "SOURCES;LIBS" ${ARGN})
  # The ThreadSanitizer configuration builds and registers only threaded tests.
  if(TARVEL_TSAN AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(T_THREADED)
    set(labels threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
