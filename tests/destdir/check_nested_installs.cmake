# cmake -D NINJA=PROGRAM -D BUILD=DIR -D SCRATCH=DIR -D STEPS=a|b -P check_nested_installs.cmake
# Runs the commands that make each of STEPS (the install steps' stamp files,
# relative to BUILD) in the build in BUILD, as Ninja would, with DESTDIR set
# to SCRATCH, made empty first; fails if a step has no command, a command
# fails, or anything landed in SCRATCH.
string(REPLACE "|" ";" steps "${STEPS}")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(ENV{DESTDIR} ${SCRATCH})

set(problems "")
foreach(step ${steps})
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands -s ${step}
    OUTPUT_VARIABLE command OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT command)
    string(APPEND problems "\n  ${step}: Ninja knows no command for it")
    continue()
  endif()
  message(STATUS "${step}: ${command}")
  execute_process(COMMAND sh -c "${command}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(APPEND problems "\n  ${step}: its command answered ${status}")
  endif()
endforeach()
file(GLOB_RECURSE landed LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
foreach(file ${landed})
  string(APPEND problems "\n  wrote ${SCRATCH}/${file}")
endforeach()
if(problems)
  message(FATAL_ERROR "The nested projects' install steps:${problems}")
endif()
list(LENGTH steps count)
message(STATUS "The install steps of the ${count} nested projects wrote nothing into DESTDIR")
