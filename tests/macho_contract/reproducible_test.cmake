# cmake -D SOURCE=... -D BUILT=<the build's libBrenlow.dylib> -D SCRATCH=... -D GENERATOR=...
#       -D TOOLCHAIN=... -D BUILD_TYPE=... -D TARGET=<its universal target> -P reproducible_test.cmake
# The module built again from the same sources in another folder is the same
# file, byte for byte.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR} --toolchain ${TOOLCHAIN}
                        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBRENLOW_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target ${TARGET}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()
get_filename_component(name ${BUILT} NAME)
file(SHA256 ${BUILT} built)
file(SHA256 ${SCRATCH}/bin/${name} again)
message(STATUS "${built}  ${BUILT}\n${again}  ${SCRATCH}/bin/${name}")
if(NOT built STREQUAL again)
  message(FATAL_ERROR "two builds of the same sources in two folders differ")
endif()
file(REMOVE_RECURSE ${SCRATCH})
