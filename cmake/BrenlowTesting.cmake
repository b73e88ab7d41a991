# GoogleTest built from Debian's sources for whichever target this build is
# for, the Wine fixture of a cross build, brenlow_add_test() and
# brenlow_add_gtest(), and Python for the tests that drive programs from
# outside.
include(GoogleTest)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BRENLOW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${BRENLOW_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not in ${BRENLOW_GOOGLETEST_SOURCE}: "
                      "install Debian's googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${BRENLOW_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A cross build's tests run their programs under CMAKE_CROSSCOMPILING_EMULATOR,
# which the Windows presets set to cmake/wine-run.sh and a prefix in the build.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "The tests of this Windows build run their programs under Wine, and no "
                  "CMAKE_CROSSCOMPILING_EMULATOR is set: give it as "
                  "-DCMAKE_CROSSCOMPILING_EMULATOR=\"${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;<a Wine prefix>\" "
                  "(the Windows presets do), or ctest cannot run them.")
endif()

set(brenlow_test_properties "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # One persistent wineserver for the whole run: starting Wine is slow, and a
  # test program under a live server starts in a fraction of a second.
  add_test(NAME wine.start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
  add_test(NAME wine.stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
  set(brenlow_test_properties FIXTURES_REQUIRED wine)
endif()

# brenlow_add_test(NAME name COMMAND command [args...] [add_test's other options])
# A test that runs one of the build's programs (under Wine for the cross
# build, inside the fixture that keeps one wineserver up for the run).
function(brenlow_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "")
  add_test(${ARGV})
  if(brenlow_test_properties)
    set_tests_properties(${arg_NAME} PROPERTIES ${brenlow_test_properties})
  endif()
endfunction()

# brenlow_add_gtest(target sources... [PROPERTIES properties...])
# A GoogleTest program whose cases become ctest tests, each run in a process
# of its own (under Wine for the cross build), with these test properties.
function(brenlow_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  brenlow_add_program(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE GTest::gmock_main brenlow_test_support)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES ${brenlow_test_properties} ${arg_PROPERTIES})
endfunction()

# brenlow_skipped_binding_test(name needs packages): a binding's or an engine's
# test on a machine without its runtime. It says what is missing and counts
# as skipped, and the rest of the suite still runs; with
# BRENLOW_REQUIRE_ENGINES on (scripts/test.sh sets it, after setup.sh has
# installed them all) it fails instead, so that a broken install step cannot
# pass the test command.
function(brenlow_skipped_binding_test name needs packages)
  set(message "${name} skipped: it needs ${needs}: run sh scripts/setup.sh, or install Debian's ${packages}")
  if(BRENLOW_REQUIRE_ENGINES)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\" >&2; exit 1" sh
             "${name} failed: it needs ${needs}, and BRENLOW_REQUIRE_ENGINES is on: run sh scripts/setup.sh")
  else()
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh "${message}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# The tests' own helpers, and their tests.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_BINARY_DIR}/tests/support)
