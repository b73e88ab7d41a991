# cmake -D BUILD=DIR -D SCRATCH=DIR -D PROJECTS=a|b -D STAMPS=a|b -P check_nested_installs.cmake
# Builds the nested projects PROJECTS of the build in BUILD again, each install
# step made to run by removing its stamp (STAMPS; one that always runs has
# none), with DESTDIR set to SCRATCH, made empty first; fails if a step did not
# run, as the build's output says, or anything landed in SCRATCH.
string(REPLACE "|" ";" projects "${PROJECTS}")
string(REPLACE "|" ";" stamps "${STAMPS}")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(REMOVE ${stamps})

set(ENV{DESTDIR} ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${projects}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building ${projects} again answered ${status}")
endif()

set(problems "")
foreach(project ${projects})
  if(NOT output MATCHES "(Performing|No) install step for '${project}'")
    string(APPEND problems "\n  the install step of ${project} did not run")
  endif()
endforeach()
file(GLOB_RECURSE landed LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
foreach(file ${landed})
  string(APPEND problems "\n  ${SCRATCH}/${file}")
endforeach()
if(problems)
  message(FATAL_ERROR "The install steps of ${projects} wrote outside the build:${problems}")
endif()
list(LENGTH projects count)
message(STATUS "The install steps of the ${count} nested projects (${projects}) wrote nothing into DESTDIR")
