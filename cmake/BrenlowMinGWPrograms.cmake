# The MinGW half of a build in Microsoft's ABI: what that build cannot make
# here for want of a C runtime. A MinGW build of its own, given this build's
# module in place of building one, makes brenlow-cli, which this build
# ships; the exports are plain C, so a MinGW host uses this module as it would
# MinGW's. When the tests are on (tests/ has made the stand-in SDK's release
# for them), that build also runs the whole suite against this module and the
# package tests against this build's package, and ctest here runs its tests
# with this one's, under this build's CMAKE_CROSSCOMPILING_EMULATOR.
set(BRENLOW_TEST_PROGRAMS_TOOLCHAIN "" CACHE FILEPATH
    "MinGW toolchain file for brenlow-cli, the test programs and the local platform (empty: none of them)")
if(NOT BRENLOW_TEST_PROGRAMS_TOOLCHAIN)
  return()
endif()

include(ExternalProject)
set(mingw_programs ${PROJECT_BINARY_DIR}/mingw)
set(tests_arguments -DBRENLOW_TESTS=OFF)
set(depends ${BRENLOW_MODULE})
if(TARGET standin_module)
  # The emulator is a list: | stands for its separator on the way.
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(tests_arguments -DBRENLOW_STANDIN_RELEASE=${PROJECT_BINARY_DIR}/standin
      -DBRENLOW_PACKAGE_UNDER_TEST=${PROJECT_BINARY_DIR} -DBRENLOW_PACKAGE_ABI=${BRENLOW_PACKAGE_ABI}
      -DBRENLOW_PACKAGE_KIND=${BRENLOW_PACKAGE_KIND}
      -DCMAKE_CROSSCOMPILING_EMULATOR=${emulator})
  list(APPEND depends standin_module)
endif()
ExternalProject_Add(mingw_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${mingw_programs}
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${BRENLOW_TEST_PROGRAMS_TOOLCHAIN} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DBRENLOW_MODULE_UNDER_TEST=$<TARGET_FILE:${BRENLOW_MODULE}> ${tests_arguments}
             -DBRENLOW_SOURCE_DATE_EPOCH=${BRENLOW_SOURCE_DATE_EPOCH}
             -DBRENLOW_REQUIRE_ENGINES=${BRENLOW_REQUIRE_ENGINES}
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  INSTALL_COMMAND ""
  DEPENDS ${depends})
if(TARGET standin_module)
  file(WRITE ${PROJECT_BINARY_DIR}/mingw_programs_tests.cmake "subdirs(\"${mingw_programs}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/mingw_programs_tests.cmake)
endif()

# Its brenlow-cli, and for the developer kit its local platform and sample
# host, each with the debug file its MinGW link split off.
function(mingw_program target file)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${mingw_programs}/bin/${file} BRENLOW_DEBUG_FILE ${mingw_programs}/bin/${file}.debug)
endfunction()
add_executable(brenlow-cli IMPORTED)
mingw_program(brenlow-cli brenlow-cli.exe)
add_library(steam_api SHARED IMPORTED)
mingw_program(steam_api ${BRENLOW_STEAM_API}.dll)
add_executable(sample_host IMPORTED)
mingw_program(sample_host sample_host.exe)
