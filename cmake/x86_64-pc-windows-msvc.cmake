# 64-bit (x86-64) Windows in Microsoft's ABI, built with LLVM (clang-cl and lld-link).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BRENLOW_CLANG_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/llvm-msvc-toolchain.cmake)
