# macOS from Linux: clang 14 and ld64.lld, with no Apple SDK. The module
# needs none: it is compiled freestanding and linked -nostdlib against text
# stubs the build writes (cmake/BrenlowMachO.cmake), once per processor, and
# the slices are joined into one universal file. The target named here is
# only what CMake checks the compilers with; each slice names its own.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos)
# Nothing links without the SDK's libraries: the compilers are checked by
# compiling alone.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_LIPO llvm-lipo-14)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# By name: clang finds ld64.lld for a Darwin target and passes it the
# -platform_version it needs, which a full path to the linker loses.
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
