# cmake -D SOURCE=... -D INCLUDE=... -D LIBRARY=... -D HEADER=... -D ABI=... -D BUILT=<module's record>
#       -D SCRATCH=... -D GENERATOR=... -D TOOLCHAIN=<file, or empty> -P platform_build_test.cmake
# What an SDK build's module says it was built for (the PlatformBuild value
# of a Windows version resource, the build note's text elsewhere) is the same
# for the release unpacked in another folder, and names no folder; a changed
# header of the release changes it, and so does a changed import library
# with the headers as they were. Each build here is configured only: the
# value is in the file the configure step writes (BUILT, a file in the
# build's module/ folder: <module>_version.rc or <slice>_build_note.cpp).
function(platform_build_of record out_var)
  if(record MATCHES "[.]rc$")
    set(pattern "\"PlatformBuild\", *\"([^\"]*)\"")
  else()
    set(pattern "{[0-9]+, [0-9]+, 2, \"Brenlow\", \"([^\"]*)\"}")
  endif()
  file(STRINGS ${record} line REGEX "${pattern}")
  string(REGEX REPLACE ".*${pattern}.*" "\\1" value "${line}")
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# The release copied elsewhere, its build configured there.
function(configure_elsewhere name out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} --fresh -S ${SOURCE} -B ${SCRATCH}/${name} -G ${GENERATOR}
                          ${toolchain} -DBRENLOW_TESTS=OFF
                          -DBRENLOW_PLATFORM_INCLUDE_DIR=${SCRATCH}/release/include
                          -DBRENLOW_PLATFORM_HEADER=${HEADER}
                          -DBRENLOW_PLATFORM_IMPORT_LIBRARY=${SCRATCH}/release/lib/${library_name}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring against the copied release failed")
  endif()
  platform_build_of(${SCRATCH}/${name}/module/${record_name} value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

get_filename_component(library_name ${LIBRARY} NAME)
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain --toolchain ${TOOLCHAIN})
endif()
get_filename_component(record_name ${BUILT} NAME)
platform_build_of(${BUILT} built)
message(STATUS "built: ${built}")
if(NOT built MATCHES "^SDK header ${HEADER}, ${ABI}, SHA-256 [0-9a-f]+$" OR built MATCHES "[/\\\\]")
  message(FATAL_ERROR "the module's build text is not the header's name, the ABI and a hash alone")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${INCLUDE}/ DESTINATION ${SCRATCH}/release/include)
file(COPY ${LIBRARY} DESTINATION ${SCRATCH}/release/lib)
configure_elsewhere(same copied)
message(STATUS "elsewhere: ${copied}")
if(NOT copied STREQUAL built)
  message(FATAL_ERROR "the same release in another folder gives another build text")
endif()

# The release as copied, but for what the caller changed in it, configured
# elsewhere: its build text must differ from the one of the release as it is.
function(expect_another_platform_build name change)
  configure_elsewhere(${name} value)
  message(STATUS "${change}: ${value}")
  if(value STREQUAL copied)
    message(FATAL_ERROR "a release with ${change} gives the same build text")
  endif()
endfunction()

file(APPEND ${SCRATCH}/release/include/${HEADER} "\n// a release that differs in one line\n")
expect_another_platform_build(changed "a changed header")

file(COPY ${INCLUDE}/${HEADER} DESTINATION ${SCRATCH}/release/include)
file(APPEND ${SCRATCH}/release/lib/${library_name} "a release that differs in its import library")
expect_another_platform_build(other_library "a changed import library alone")
