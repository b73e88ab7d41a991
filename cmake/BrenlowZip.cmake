# Run by CPack once it has made the ZIP or tarball (CPACK_POST_BUILD_SCRIPTS):
# writes it again from the same staged tree, before CPack copies it out.
# CPack's own archive takes the files in the order the file system lists them
# and records their owners and times; this one is the same bytes for the same
# files (cmake/brenlow_archive.py).
#
# The sources' ZIP first loses the files git does not track, when the sources
# are a repository, and gains the file that holds the time stamped into
# the build (cmake/BrenlowPackage.cmake reads it where there is no git).
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  if(CPACK_BRENLOW_GIT)
    execute_process(COMMAND ${CPACK_BRENLOW_GIT} -c core.quotePath=false ls-files --others --directory
      WORKING_DIRECTORY ${CPACK_BRENLOW_SOURCE_DIR} OUTPUT_VARIABLE untracked COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" untracked "${untracked}")
    foreach(name IN LISTS untracked)
      if(NOT name STREQUAL "")
        file(REMOVE_RECURSE ${CPACK_TEMPORARY_DIRECTORY}/${name})
      endif()
    endforeach()
  endif()
  file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_BRENLOW_EPOCH_FILE_NAME} "${CPACK_BRENLOW_SOURCE_DATE_EPOCH}\n")
endif()
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(
    COMMAND ${CPACK_BRENLOW_PYTHON} ${CPACK_BRENLOW_ARCHIVE_WRITER} ${CPACK_TEMPORARY_DIRECTORY}
            ${CPACK_PACKAGE_FILE_NAME} ${package} ${CPACK_BRENLOW_SOURCE_DATE_EPOCH}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
