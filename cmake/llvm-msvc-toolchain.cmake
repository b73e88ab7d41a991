# Cross-building in Microsoft's ABI with LLVM: clang-cl, lld-link and LLVM's
# librarian, resource compiler and dlltool. CMake takes clang-cl for MSVC, so
# the build follows the same MSVC rules as Microsoft's own compiler would.
# Included by the toolchain file of each processor, which first sets
# CMAKE_SYSTEM_PROCESSOR and BRENLOW_CLANG_TARGET (the target triple).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET ${BRENLOW_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${BRENLOW_CLANG_TARGET})
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_DLLTOOL llvm-dlltool CACHE FILEPATH "dlltool for import libraries")
# GNU's objdump reads any PE file, and the binary checks read its output.
set(CMAKE_OBJDUMP objdump CACHE FILEPATH "objdump for the binary checks")

# There is no Windows SDK or C runtime to link CMake's test programs against:
# the compilers are checked by building a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
