# Run by CPack once it has made the ZIP (CPACK_POST_BUILD_SCRIPTS): writes it
# again from the same staged tree, before CPack copies it out. CPack's own
# ZIP takes the files in the order the file system lists them and records
# their owners and times; this one is the same bytes for the same files.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(
    COMMAND ${CPACK_BRENLOW_PYTHON} ${CPACK_BRENLOW_ZIP_WRITER} ${CPACK_TEMPORARY_DIRECTORY}
            ${CPACK_PACKAGE_FILE_NAME} ${package} ${CPACK_BRENLOW_SOURCE_DATE_EPOCH}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
