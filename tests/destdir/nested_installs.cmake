# build.destdir: every nested project's install step, run again with DESTDIR
# set to an empty scratch folder, must leave it empty. A nested project's
# default install step writes into its CMAKE_INSTALL_PREFIX, the system's, so
# its files would land there; and a look at the system's prefix itself would
# miss a file an earlier run left. Added once the whole build is configured,
# so that it finds every ExternalProject, wherever it was added.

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
  include(ExternalProject)
  set(stamps "")
  foreach(project ${projects})
    ExternalProject_Get_Property(${project} STAMP_DIR)
    list(APPEND stamps ${STAMP_DIR}/${project}-install)
  endforeach()
  string(REPLACE ";" "|" projects "${projects}")
  string(REPLACE ";" "|" stamps "${stamps}")
  add_test(NAME build.destdir
    COMMAND ${CMAKE_COMMAND} -D BUILD=${PROJECT_BINARY_DIR} -D SCRATCH=${PROJECT_BINARY_DIR}/destdir-scratch
            -D "PROJECTS=${projects}" -D "STAMPS=${stamps}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_nested_installs.cmake)
  # It builds in this build's tree: no other test may run meanwhile.
  set_tests_properties(build.destdir PROPERTIES RUN_SERIAL ON TIMEOUT 900)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL brenlow_destdir_test)
