# cmake -D SOURCE=... -D INCLUDE=... -D LIBRARY=... -D HEADER=... -D BUILT=<module's rc file>
#       -D SCRATCH=... -D GENERATOR=... -D TOOLCHAIN=... -P platform_build_test.cmake
# What an SDK build's version resource says it was built for is the same for
# the release unpacked in another folder, and names no folder; a changed
# header of the release changes it, and so does a changed import library
# with the headers as they were. Each build here is configured only: the
# value is in the resource file the configure step writes.
function(platform_build_of rc out_var)
  file(STRINGS ${rc} line REGEX "\"PlatformBuild\"")
  string(REGEX REPLACE ".*\"PlatformBuild\", *\"([^\"]*)\".*" "\\1" value "${line}")
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# The release copied elsewhere, its build configured there.
function(configure_elsewhere name out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} --fresh -S ${SOURCE} -B ${SCRATCH}/${name} -G ${GENERATOR}
                          --toolchain ${TOOLCHAIN} -DBRENLOW_TESTS=OFF
                          -DBRENLOW_PLATFORM_INCLUDE_DIR=${SCRATCH}/release/include
                          -DBRENLOW_PLATFORM_HEADER=${HEADER}
                          -DBRENLOW_PLATFORM_IMPORT_LIBRARY=${SCRATCH}/release/lib/${library_name}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring against the copied release failed")
  endif()
  file(GLOB rc ${SCRATCH}/${name}/module/*_version.rc)
  platform_build_of(${rc} value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

get_filename_component(library_name ${LIBRARY} NAME)
platform_build_of(${BUILT} built)
message(STATUS "built: ${built}")
if(NOT built MATCHES "^SDK header ${HEADER}, Microsoft ABI, SHA-256 [0-9a-f]+$" OR built MATCHES "[/\\\\]")
  message(FATAL_ERROR "the module's PlatformBuild is not the header's name, the ABI and a hash alone")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${INCLUDE}/ DESTINATION ${SCRATCH}/release/include)
file(COPY ${LIBRARY} DESTINATION ${SCRATCH}/release/lib)
configure_elsewhere(same copied)
message(STATUS "elsewhere: ${copied}")
if(NOT copied STREQUAL built)
  message(FATAL_ERROR "the same release in another folder gives another PlatformBuild")
endif()

# The release as copied, but for what the caller changed in it, configured
# elsewhere: its PlatformBuild must differ from the one of the release as it is.
function(expect_another_platform_build name change)
  configure_elsewhere(${name} value)
  message(STATUS "${change}: ${value}")
  if(value STREQUAL copied)
    message(FATAL_ERROR "a release with ${change} gives the same PlatformBuild")
  endif()
endfunction()

file(APPEND ${SCRATCH}/release/include/${HEADER} "\n// a release that differs in one line\n")
expect_another_platform_build(changed "a changed header")

file(COPY ${INCLUDE}/${HEADER} DESTINATION ${SCRATCH}/release/include)
file(APPEND ${SCRATCH}/release/lib/${library_name} "a release that differs in its import library")
expect_another_platform_build(other_library "a changed import library alone")
