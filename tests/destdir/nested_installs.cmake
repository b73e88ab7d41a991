# build.destdir: every nested project's install step, run again with DESTDIR
# set to an empty scratch folder, must leave it empty. A nested project's
# default install step writes into its CMAKE_INSTALL_PREFIX, the system's, so
# its files would land there; and a look at the system's prefix itself would
# miss a file an earlier run left. Added once the whole build is configured,
# so that it finds every ExternalProject, wherever it was added.
#
# The steps are read off Ninja's build file and run as they are, not by
# building again: a build of this tree could configure it again, under the
# other tests' feet.

function(brenlow_nested_projects directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(projects "")
  foreach(target ${targets})
    # ExternalProject marks its own targets so.
    get_property(nested TARGET ${target} PROPERTY _EP_IS_EXTERNAL_PROJECT)
    if(nested)
      list(APPEND projects ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    brenlow_nested_projects(${subdirectory} found)
    list(APPEND projects ${found})
  endforeach()
  set(${out} ${projects} PARENT_SCOPE)
endfunction()

function(brenlow_destdir_test)
  brenlow_nested_projects(${PROJECT_SOURCE_DIR} projects)
  if(NOT projects)
    return()
  endif()
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    message(WARNING "build.destdir reads Ninja's build file: with ${CMAKE_GENERATOR}, there is none")
    return()
  endif()
  include(ExternalProject)
  # Each install step by the stamp file it makes, which names it to Ninja.
  set(steps "")
  foreach(project ${projects})
    ExternalProject_Get_Property(${project} STAMP_DIR)
    file(RELATIVE_PATH step ${PROJECT_BINARY_DIR} ${STAMP_DIR}/${project}-install)
    list(APPEND steps ${step})
  endforeach()
  string(REPLACE ";" "|" steps "${steps}")
  add_test(NAME build.destdir
    COMMAND ${CMAKE_COMMAND} -D NINJA=${CMAKE_MAKE_PROGRAM} -D BUILD=${PROJECT_BINARY_DIR}
            -D SCRATCH=${PROJECT_BINARY_DIR}/destdir-scratch -D "STEPS=${steps}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_nested_installs.cmake)
  # A step may build its nested project first: no other test runs meanwhile.
  set_tests_properties(build.destdir PROPERTIES RUN_SERIAL ON)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL brenlow_destdir_test)
