# 32-bit Windows in Microsoft's ABI, built with LLVM (clang-cl and lld-link).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BRENLOW_CLANG_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/llvm-msvc-toolchain.cmake)
