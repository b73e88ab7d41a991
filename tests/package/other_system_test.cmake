# cmake -D SOURCE=DIR -D PACKAGE=DIR -D SYSTEM=NAME -D TOOLCHAIN=FILE -D GENERATOR=NAME -D SCRATCH=DIR
#       -P other_system_test.cmake
# The consumer project (tests/package/consumer) configured for Windows by
# TOOLCHAIN, of the package's width, with the package PACKAGE, made for SYSTEM
# (Linux or Darwin, as CMake names them), on CMAKE_PREFIX_PATH, as every
# consumer test configures it (find_isolation.cmake beside this file):
# find_package must refuse the package for its system, and
# then find none of the decoys, Brenlow packages that fail the configure if
# they are as much as looked at, left where an earlier install would be: under
# a folder of CMAKE_SYSTEM_PREFIX_PATH, in <d>/lib/cmake/Brenlow with <d>/bin
# on PATH, and in the user's package registry (its HOME here in SCRATCH).
file(REMOVE_RECURSE ${SCRATCH})

function(decoy folder)
  foreach(file BrenlowConfig.cmake BrenlowConfigVersion.cmake)
    file(WRITE ${folder}/${file} "message(FATAL_ERROR \"a decoy Brenlow package was looked at: \${CMAKE_CURRENT_LIST_FILE}\")\n")
  endforeach()
endfunction()
decoy(${SCRATCH}/system-prefix/lib/cmake/Brenlow)
decoy(${SCRATCH}/on-path/lib/cmake/Brenlow)
file(MAKE_DIRECTORY ${SCRATCH}/on-path/bin)
decoy(${SCRATCH}/registered)
file(WRITE ${SCRATCH}/home/.cmake/packages/Brenlow/decoy "${SCRATCH}/registered\n")

set(ENV{PATH} "${SCRATCH}/on-path/bin:$ENV{PATH}")
set(ENV{HOME} ${SCRATCH}/home)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/package/consumer -B ${SCRATCH}/build -G ${GENERATOR}
          --toolchain ${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PACKAGE}
          -DCMAKE_PROJECT_INCLUDE=${SOURCE}/tests/package/find_isolation.cmake
          -DCMAKE_SYSTEM_PREFIX_PATH=${SCRATCH}/system-prefix
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
string(REGEX REPLACE "[ \r\n]+" " " output "${output}")
set(refusal "considered but not accepted: ${PACKAGE}/lib/cmake/Brenlow/BrenlowConfig.cmake, version: [0-9.]+ [(]${SYSTEM}[)]")
if(status EQUAL 0 OR output MATCHES "decoy" OR NOT output MATCHES "${refusal}")
  message(FATAL_ERROR "The configure for Windows answered ${status}: it must fail, refusing ${PACKAGE} for its "
                      "system, and look at no decoy")
endif()
message(STATUS "The configure for Windows refused the ${SYSTEM} package and found no other")
